"""The preview in plain words and clock times, for the receiver's owner."""
import dataclasses
import datetime
import textwrap

from .owner_warnings import find_warnings
from .plain_text import receiver_text
from .settings_file import DAILY_KEYS, VALUE_CHARS, daily_times

SWITCHED_ON = "the receiver is switched on"
# However large a file, the report shows a bounded part of it.
DROPPED_SHOWN = 10            # dropped lines
REWRITTEN_SHOWN = 40          # lines of a rewritten file
TEXT_SHOWN = 100              # characters of a line or value
HOUR_KEYS = [hour for hour, _ in DAILY_KEYS]


@dataclasses.dataclass
class Preview:
    """Everything the report tells: the inputs as given and what the running plug-in did."""
    settings_name: str            # as the user gave it, None for a start without a file
    evening_name: str             # None for the default evening
    settings: object              # SettingsText, None without a file
    facts: object                 # PluginFacts of the plug-in that ran
    firmware_date: str            # YYYY-MM-DD or None
    observation: object
    rewritten: bytes              # the settings file after the start, None when not written
    rewritten_path: str
    pictures: list                # (path, what it shows)
    trace_path: str
    firmware_absent: str = None   # the --firmware-dat path where no file was, as given
    hints: list = ()              # advice about the inputs, told before anything else
    folder: object = None         # folder_start.FolderSummary of a start on the owner's folder


def _day(d):
    return f"{d:%A} {d.day} {d:%B %Y}"


def _clock(t):
    return f"{t:%H:%M:%S}"


def _date_words(iso):
    return _day(datetime.date.fromisoformat(iso)).split(" ", 1)[1]


class ReportWriter:
    def __init__(self, preview):
        self.p, self.o = preview, preview.observation
        self.out = []

    def write(self):
        self._title()
        self._firmware()
        self._folder_found()
        self._values()
        self._dropped()
        self._rewritten()
        self._folder_after()
        self._evening()
        self._warnings()
        self._outcome()
        self._pictures()
        return "\n".join(self.out) + "\n"

    def _say(self, *lines):
        self.out.extend(lines)

    def _title(self):
        settings = self.p.settings_name or "no settings file (a first start)"
        evening = self.p.evening_name or "the default evening"
        self._say(f"Vesperon preview of {settings}, over {evening}", "")
        for hint in self.p.hints:
            self._say(f"Note: {hint}.", "")

    def _firmware(self):
        verdict = self.o.firmware
        date = f"dated {_date_words(self.p.firmware_date)}" if self.p.firmware_date else None
        oldest = _date_words(self.p.facts.oldest_firmware_date.isoformat())
        if verdict == "accepted":
            words = f"accepted ({date}; the plug-in needs {oldest} or later)"
        elif verdict == "too old":
            words = f"too old ({date}; the plug-in needs {oldest} or later)"
        elif self.p.firmware_absent:
            words = f"missing (there is no file {self.p.firmware_absent}: the receiver starts " \
                    "without one)"
        elif self.p.folder and not self.p.folder.firmware_checked:
            words = "missing (the plug-in found none where it looks: in " \
                    f"{_listed(self.p.folder.firmware_looked_in)})"
        elif self.p.folder:
            words = f"missing ({self.p.folder.firmware_checked[0]} is not a valid firmware " \
                    "information file)"
        else:
            words = "missing (not a valid firmware information file)"
        self._say(f"FirmwareTMS.dat: {words}.")
        if verdict != "missing":
            self._say(_model_words(self.o.firmware_facts))
        if verdict == "accepted":
            self._say(*textwrap.wrap(_taken_words(self.o.firmware_facts), 96))
        elif verdict == "too old":
            self._say("The plug-in takes nothing else from it: its start stops at the date.")
        self._say("")

    def _values(self):
        if not self.o.settings_read:
            self._say("The plug-in did not read the settings file: its start stops at the "
                      "FirmwareTMS.dat check, and it keeps its initial values:")
        else:
            self._say("The values in force, read from the running plug-in:")
        keys = self.p.facts.keys
        width = max(len(k.name) for k in keys)
        for k in keys:
            value = self.o.values[k.name]
            self._say(f"  {k.name:<{width}}  {value:>4}   {self._why(k, value)}")
        self._say(f"In short: {self._in_short()}.", "")

    def _folder_found(self):
        f = self.p.folder
        if f is None:
            return
        self._say(f"In the receiver folder {f.owner}:")
        facts = self.p.facts
        for name, copies in ((facts.settings_file, f.settings_copies),
                             ("FirmwareTMS.dat", f.firmware_copies)):
            self._say(f"  {name}: " + (", ".join(copies) if copies else "none"))
        if f.save_copies:
            self._say(f"  {facts.save_file}: " + ", ".join(f.save_copies))
        for n in f.not_copied:
            why = {"link": "it is a link", "not a file": "it is no file or folder",
                   "unreadable": f"it cannot be read ({n.error})"}[n.why]
            self._say(f"  {n.path}: not copied, as {why}")
        for t in f.plugin_files:
            same = "the same build as the one the preview runs" if t.same_build else \
                "another build than the one the preview runs, which tells what its own build " \
                "does"
            self._say(*textwrap.wrap(f"{t.path}: {same} (SHA-256 {t.sha256[:16]}...)", 96,
                                     initial_indent="  ", subsequent_indent="    "))
        self._say(*textwrap.wrap(self._checked_words(f) + " " + self._read_words(f), 96))
        for n in f.not_looked_at:
            self._say(*textwrap.wrap(self._not_looked_at_words(n), 96, initial_indent="  - ",
                                     subsequent_indent="    "))
        for save in f.save_files:
            self._say(*textwrap.wrap(self._save_words(save, f), 96))
        self._say("")

    def _save_words(self, save, f):
        """What the start did with a save file of the settings file and with the settings files,
        as the disk trace shows it: the next start on the receiver does the same."""
        read = "read it" if save.read else "opened it"
        if not save.deleted:
            written = ", left it there and wrote no settings file" if not f.settings_written \
                else " and left it there"
            return f"{save.path}: the start {read}{written}. The next start " \
                   "on the receiver does the same, and so does every start while it lies there."
        did = []
        if save.written:
            did.append(f"wrote the settings it holds into {_listed(save.written)}")
        if save.left:
            were = "it was" if len(save.left) == 1 else "they were"
            did.append(f"left {_listed(save.left)} as {were}")
        if save.missing:
            did.append(f"left {_listed(save.missing)} missing")
        return f"{save.path}: the start {read}, {', '.join(did or ['touched no other file'])} " \
               "and deleted it; then it read its settings as every start does. The next start " \
               "on the receiver does the same."

    def _checked_words(self, f):
        if not f.firmware_checked:
            return "The start-up check found no FirmwareTMS.dat where it looks, in " \
                   f"{_listed(f.firmware_looked_in)}."
        checked = f.firmware_checked[0]
        passed = [p for p in f.firmware_found if p != checked]
        also = f" It also found {_listed(passed)}, but read {checked}." if passed else ""
        return f"The start-up check read {checked}.{also}"

    def _read_words(self, f):
        if not self.o.settings_read:
            return f"The plug-in reads no {self.p.facts.settings_file}, as its start stops at the " \
                   "check."
        if not f.settings_read:
            written = f" and wrote them into {f.settings_written[-1]}" if f.settings_written \
                else ""
            return f"The plug-in found no {self.p.facts.settings_file} where it looks, in " \
                   f"{_listed(f.settings_looked_in)}: it took the defaults{written}."
        first, *more = f.settings_read
        words = f"The plug-in read {first}: its values are the ones in force."
        if more:
            written = f", and wrote the values into {_listed(f.settings_written)}" \
                if f.settings_written else ""
            words += f" It read {_listed(more)} too{written}."
        return words

    def _not_looked_at_words(self, n):
        where, spelled = n.path.rsplit("/", 1)
        if not n.looked_in:
            return f"{n.path}: not looked at, as the start stops at the check before the " \
                   f"plug-in looks for {n.name}."
        rename = "" if spelled == n.name else \
            f"; the plug-in looks for the name {n.name}, in those letters: rename it so"
        if where in n.looked_in:
            return f"{n.path}: not looked at{rename}."
        looked = f"this start looked for {n.name} in {_listed(n.looked_in)}"
        if n.found_instead:
            return f"{n.path}: not looked at, as {looked} and found " \
                   f"{_listed(n.found_instead)} there first{rename}."
        return f"{n.path}: not looked at, as {looked} alone: to be used, it must lie in one of " \
               f"them{rename}."

    def _folder_after(self):
        f = self.p.folder
        if f is None:
            return
        words = {"new": "new: the start wrote it", "new-folder": "new folder",
                 "rewritten": "rewritten", "written-same": "written again, with the same text",
                 "deleted": "deleted", "untouched": "untouched"}
        shown = [c for c in f.changes if c.change != "untouched" or
                 c.path in f.settings_copies + f.firmware_copies]
        self._say(f"The receiver folder after the start (the preview's copy, {f.copy}; yours "
                  "is not written):")
        width = max((len(c.path) for c in shown), default=0)
        for c in shown:
            self._say(f"  {c.path:<{width}}  {words[c.change]}")
        others = len(f.changes) - len(shown)
        if others:
            self._say(f"  {others} other files and folders: untouched" if others > 1 else
                      "  1 other file or folder: untouched")
        if f.later_starts_read:
            self._say(*textwrap.wrap("A second start on the folder as this one leaves it "
                                     f"reads {f.later_starts_read}, and so does every later "
                                     "start: edit that copy to change the settings.", 96))
        elif self.o.settings_read:
            self._say(*textwrap.wrap("A second start on the folder as this one leaves it reads "
                                     f"no {self.p.facts.settings_file}, nor does any later "
                                     "start.", 96))
        self._say("")

    def _why(self, key, value):
        if self.p.settings is None and not self.o.settings_read:
            return "not read, as the start stops at the check: the initial value" \
                if value == key.default else _unexplained(value)
        if self.p.settings is None and self.p.folder:
            return "no file found: the default" if value == key.default else _unexplained(value)
        if self.p.settings is None:
            return "no file: the default" if value == key.default else _unexplained(value)
        r = self.p.settings.found[key.name]
        if r.line is None:
            return "missing: the default" if value == r.value else \
                f"missing, yet {_unexplained(value)}"
        said = f'line {r.line} says "{_escaped(_shortened(r.text))}"'
        if not self.o.settings_read:
            return said + ", not read"
        if value != r.value:
            return f"{said}: {_unexplained(value)}"
        also = f"; line{'s' if len(r.also) > 1 else ''} {', '.join(map(str, r.also))} " \
               f"for the same key {'are' if len(r.also) > 1 else 'is'} passed over" \
            if r.also else ""
        text = self.p.settings.lines[r.line - 1][2].lstrip()
        looks_commented = f"; line {r.line} is read: only a '#' or ';' right before the key " \
                          "makes a comment" if text[:1] in ("#", ";") else ""
        return _reading_words(r, said) + also + looks_commented

    def _in_short(self):
        v = self.o.values
        daily = sorted(set(daily_times(v)))
        parts = []
        if daily:
            parts.append(f"off every day at {', '.join(f'{h}:{m:02d}' for h, m in daily)}")
        minutes = v["Vesperon after Minutes"]
        if minutes:
            unless = {1: "on radio and ", 2: "on TV and "}.get(v["Vesperon Mode"], "")
            parts.append(f"off after {minutes} minute{'s' if minutes != 1 else ''} without a key, "
                         f"except {unless}during recordings")
        return "; ".join(parts) if parts else "Vesperon never switches the receiver off"

    def _dropped(self):
        if self.p.settings is None:
            return
        dropped = self.p.settings.dropped()
        if not dropped:
            return
        if self.p.folder:
            self._say(f"Lines of {self.p.folder.settings_read[0]} that the plug-in does not use:")
        else:
            self._say("Lines of your file that the plug-in does not use (its rewrite drops them):")
        for d in dropped[:DROPPED_SHOWN]:
            self._say(f'  line {d.line}: "{_shortened(d.text)}"  {d.why}')
        if len(dropped) > DROPPED_SHOWN:
            self._say(f"  ... and {len(dropped) - DROPPED_SHOWN:,} lines more, {len(dropped):,} "
                      "in all (the JSON file of --json holds every one)")
        self._say("")

    def _rewritten(self):
        if self.p.rewritten is None:
            self._say("The plug-in did not write the settings file.", "")
            return
        self._say(f"The file as the plug-in rewrites it ({self.p.rewritten_path}):")
        lines = receiver_text(self.p.rewritten).splitlines()
        self._say(*("  " + _shortened(line) for line in lines[:REWRITTEN_SHOWN]))
        if len(lines) > REWRITTEN_SHOWN:
            self._say(f"  ... and {len(lines) - REWRITTEN_SHOWN:,} lines more")
        self._say("")

    def _evening(self):
        date = None
        for time, text in self._lines():
            if time.date() != date:
                heading = "The evening" if date is None else "The next day"
                date = time.date()
                self._say(f"{heading}, {_day(date)}:")
            first, *more = text.split("\n")
            self._say(f"  {_clock(time)}  {first}", *(f"            {m}" for m in more))
        self._say("")

    def _lines(self):
        """(time, text) of each happening, in time order."""
        out = [(t, f"{'radio' if s else 'TV'} from now on") for t, s in self.o.services[1:]]
        for r in self.o.recordings:
            until = f" (until {_clock(r.end or r.planned_end)})" if r.end or r.planned_end else ""
            unwatched = "" if r.watched or self.o.firmware != "accepted" else \
                f" in slot {r.slot},\nwhich the plug-in does not watch: it does not hold the " \
                "idle rule back"
            out.append((r.start, f"a recording starts{until}{unwatched}"))
            if r.end:
                out.append((r.end, "the recording ends"))
        for n in self.o.not_started:
            why = f":\nthe countdown cancelled at {_clock(n.held_by.time)} still holds the daily " \
                  "times back\n(they start again after a minute without one)" if n.held_by else \
                ", for a reason the preview cannot tell"
            out.append((n.time, f"the daily time {n.daily[0]}:{n.daily[1]:02d} does not start{why}"))
        out += self._event_lines()
        # The switch-on comes first in its second: everything else happens to a receiver that is on.
        out.sort(key=lambda x: (x[0], not x[1].startswith(SWITCHED_ON)))
        return [x for x in out if x[0] <= self.o.last]

    def _event_lines(self):
        out, keys = [], []
        events = self.o.events
        for i, e in enumerate(events):
            following = events[i + 1] if i + 1 < len(events) else None
            if e.what == "key" and not e.removes_notice and not (
                    following and following.what == "cancelled" and following.time == e.time):
                keys.append(e.time)
                continue
            out += _key_lines(keys)
            keys = []
            out += self._event_line(e)
        return out + _key_lines(keys)

    def _event_line(self, e):
        if e.what == "start":
            first = e.time + datetime.timedelta(minutes=1)
            return [(e.time, f"{SWITCHED_ON} and Vesperon starts\n"
                             f"(no countdown starts in the first minute, until {_clock(first)})")]
        if e.what == "notice":
            return [(e.time, f'the notice "{e.text}" is shown')]
        if e.what == "key" and e.removes_notice:
            return [(e.time, "a key removes the notice")]
        if e.what == "countdown":
            seconds = self.p.facts.countdown_seconds
            lines = [(e.time, f"a countdown of {seconds} seconds starts, {_cause(e.countdown)}")]
            c = e.countdown
            if c.how == "run out" and c.end != self.o.power_off:
                lines.append((c.end, "the countdown has run out"))
            elif c.how is None:
                lines.append((self.o.last, "the countdown still runs when the preview ends"))
            return lines
        if e.what == "cancelled":
            seconds = round((e.time - e.countdown.start).total_seconds())
            return [(e.time, f"a key cancels the countdown after {seconds} seconds")]
        if e.what == "device-event":
            return [(e.time, f"the plug-in sends the receiver the device event {e.text}")]
        if e.what == "power-off":
            ran_out = any(c.how == "run out" and c.end == e.time for c in self.o.countdowns)
            return [(e.time, ("the countdown has run out: " if ran_out else "")
                     + "the receiver switches off")]
        return []

    def _warnings(self):
        found = find_warnings(self.o)
        if not found:
            return
        self._say("Warnings:")
        for w in found:
            self._say(*textwrap.wrap(w.text, 98, initial_indent="  - ", subsequent_indent="    "))
        self._say("")

    def _outcome(self):
        o = self.o
        if o.firmware != "accepted":
            self._say("Outcome: Vesperon does nothing until its next start, as FirmwareTMS.dat "
                      f"is {o.firmware}.", "")
        elif o.power_off:
            last = [c for c in o.countdowns if c.how == "run out"][-1]
            self._say(f"Outcome: the receiver switches off at {_clock(o.power_off)}"
                      f"{self._next_day(o.power_off)}, {_cause(last, short=True)}.", "")
        else:
            self._say(f"Outcome: the receiver stays on until the preview ends at "
                      f"{_clock(o.last)}{self._next_day(o.last)}.", "")

    def _next_day(self, t):
        return " the next day" if t.date() != self.o.switched_on.date() else ""

    def _pictures(self):
        self._say("Pictures:")
        width = max(len(p) for p, _ in self.p.pictures + [(self.p.trace_path, "")])
        for path, what in self.p.pictures:
            self._say(f"  {path:<{width}}  {what}")
        self._say(f"  {self.p.trace_path:<{width}}  the emulator's whole trace")


def _reading_words(r, said):
    """Why the rules give R's value, step by step."""
    if not r.whole_number:
        return f"{said}: not a whole number, so the default"
    steps = []
    if r.past_the_check:
        steps.append(f"only its first {VALUE_CHARS} characters are checked, and the plug-in "
                     f"reads the number {r.number_text}")
    if r.wrapped:
        if r.too_large:
            steps.append(f"too large for 32 bits, so the plug-in reads {r.number}")
        else:
            steps.append(f"outside -2147483648 to 2147483647, so the plug-in's 32 bits make it "
                         f"{r.number}")
    if r.held:
        steps.append(f"held to its range, {r.key.low} to {r.key.high}")
        if r.number == 24 and r.key.name in HOUR_KEYS:
            steps[-1] += " (midnight is hour 0)"
    if not steps:
        return f"as written on line {r.line}"
    return f"{said}: " + ", then ".join(steps)


def _listed(items):
    """ITEMS in words: "a", "a and b", "a, b and c"."""
    items = list(items)
    if len(items) < 2:
        return "".join(items) or "no folder"
    return ", ".join(items[:-1]) + " and " + items[-1]


def _shortened(text):
    """TEXT, or its first characters and how many more there are."""
    if len(text) <= TEXT_SHOWN:
        return text
    return f"{text[:TEXT_SHOWN]}... ({len(text) - TEXT_SHOWN:,} characters more)"


def _unexplained(value):
    return f"the plug-in reads {value}, and the preview cannot tell why"


def _escaped(text):
    """TEXT with the bytes that are not printable written as \\xHH."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)


def _cause(c, short=False):
    if c.cause == "daily":
        words = f"at the daily time {c.daily[0]}:{c.daily[1]:02d}"
        if short or not c.after_cancel:
            return words
        before = c.after_cancel.start
        return f"{words}:\nthe countdown just cancelled began at {_clock(before)}, in a minute " \
               f"without a daily time,\nso it does not hold the daily times back (only a " \
               f"countdown begun in a daily time's\nminute keeps the daily times back after its " \
               f"cancel, until a minute without one)"
    if c.cause == "unknown":
        return "for a reason the preview cannot tell" + ("" if short else f":\n{c.puzzle}")
    if short:
        return "by the idle rule"
    unit = "minute" if c.minutes == 1 else "minutes"
    words = f"by the idle rule:\nno key since {_clock(c.idle_since)}, so its {c.minutes} {unit} " \
            f"ran out at {_clock(c.ran_out_at)}"
    held = [f"while {h} was on" if h != "a recording" else "while a recording ran"
            for h in c.held_back_by]
    if c.held_back_by == ["a recording"]:
        words += ";\na recording held the rule back until now"
    elif held:
        words += f";\nthe rule was held back {' and '.join(held)}"
    for r in c.unwatched:
        words += f";\nthe recording in slot {r.slot} does not hold it back: the plug-in does " \
                 "not watch that slot"
    return words


def _model_words(f):
    record = f.slot_record
    if record is None:
        return f"It has no record for the receiver's model, 0x{f.system_id:X}."
    low = "" if f.system_id <= 0xFFFF else \
        f" (the low 16 bits of its system identifier 0x{f.system_id:X})"
    return f"It holds the receiver's model, 0x{record.system_id:04X}{low}: " \
           f"{_slot_count(record.slots)}, remote type {record.remote_type}."


def _slot_count(n):
    return "no count of recording slots (0)" if n == 0 else \
        f"{n} recording slot{'s' if n != 1 else ''}"


def _taken_words(f):
    watched = f.slots_watched
    slots = "no recording slot" if watched == 0 else "recording slot 0" if watched == 1 else \
        "recording slots 0 and 1" if watched == 2 else f"recording slots 0 to {watched - 1}"
    why = ""
    if f.plugin_slots and f.plugin_slots != f.slots_by_rule:
        why = f"; the plug-in holds {f.slots}, for a reason the preview cannot tell"
    elif f.slot_record is None or f.slot_record.slots == 0:
        why = "; 2 when the file gives no count"
    remote = f"remote type {f.remote_type}: " + (
        "it translates some of the remote's key codes before it acts on them"
        if f.remote_type == 2 else "the remote's keys pass unchanged")
    if f.remote_type != f.remote_by_rule:
        remote += ", for a reason the preview cannot tell from the file"
    return f"The plug-in watches {slots} (the receiver has {f.receiver_slots}{why}) and takes " \
           f"{remote}."


def _key_lines(times):
    if len(times) < 3:
        return [(t, "a key") for t in times]
    steps = {(b - a).total_seconds() for a, b in zip(times, times[1:])}
    if len(steps) == 1:
        step = int(steps.pop())
        if step % 60 == 0:
            every = "minute" if step == 60 else f"{step // 60} minutes"
        else:
            every = "second" if step == 1 else f"{step} seconds"
        return [(times[0], f"a key every {every} until {_clock(times[-1])} ({len(times)} keys)")]
    return [(times[0], f"{len(times)} keys, the last at {_clock(times[-1])}")]


def write_report(preview):
    return ReportWriter(preview).write()


def value_reasons(preview):
    """Each key's line in the user's file (None when no line gives it) and the report's reason
    for its value."""
    writer, out = ReportWriter(preview), {}
    for k in preview.facts.keys:
        found = preview.settings.found[k.name] if preview.settings else None
        out[k.name] = (found.line if found else None,
                       writer._why(k, preview.observation.values[k.name]))
    return out
