"""The evening: happenings at clock times, one a line, as a receiver owner writes them.

    date 2026-12-24                      optional, before the first happening
    19:00 on                             the receiver is switched on (it boots)
    19:00 tv / 20:00 radio               what is watched from then on (TV until told otherwise)
    19:30 key                            one remote key
    19:30 keys every 20m until 22:00     a key at 19:30, 19:50, ... up to 22:00
    20:15 record until 22:15             a recording from 20:15 until 22:15
    23:45 end                            where the preview stops

The lines go in time order, and an evening lasts at most 24 hours from "on". A time earlier than
the one before is the next day only when it is also earlier than the time of "on", the evening
having passed midnight; an "until" time earlier than its line's own time is the next day too.
Everything is counted in seconds from the moment the receiver is switched on. As in a settings
file, a UTF-8 byte order mark is passed over and a line ends at LF, CR LF or CR.
"""
import dataclasses
import datetime
import re

from .plain_text import utf16_hint

DAY = 24 * 3600
RECORDING_SLOTS = 4    # the emulated receiver's, unless the preview is told otherwise

DEFAULT_EVENING = """\
19:00 on
19:15 keys every 15m until 22:00
"""


class EveningError(Exception):
    """A line that cannot be understood: its file, its number and why."""

    def __init__(self, name, line, why):
        super().__init__(f"{name}:{line}: {why}" if line else f"{name}: {why}")


@dataclasses.dataclass(frozen=True)
class Happening:
    at: int          # seconds after the receiver was switched on
    what: str        # "service", "key", "record-start", "record-end"
    value: int = 0   # service type (0 TV, 1 radio) or recording slot


@dataclasses.dataclass
class Evening:
    switched_on: datetime.datetime
    end: int                     # seconds after switched_on
    happenings: list             # Happening, in time order, none after the end


_LINE_END = re.compile(r"\r\n|\r|\n")
_TIME = re.compile(r"^(\d{1,2}):(\d{2})(?::(\d{2}))?$")
_DURATION = re.compile(r"^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s)?$")


class _Line:
    """One line's words, reporting faults with its place."""

    def __init__(self, name, number, words):
        self.name, self.number, self.words = name, number, words

    def fail(self, why):
        raise EveningError(self.name, self.number, why)

    def time_of_day(self, word):
        m = _TIME.match(word)
        if not m:
            self.fail(f"'{word}' is not a clock time (HH:MM or HH:MM:SS)")
        h, mi, s = int(m.group(1)), int(m.group(2)), int(m.group(3) or 0)
        if h > 23 or mi > 59 or s > 59:
            self.fail(f"'{word}' is not a clock time (HH:MM or HH:MM:SS)")
        return (h * 60 + mi) * 60 + s

    def duration(self, word):
        m = _DURATION.match(word)
        if not word or not m:
            self.fail(f"'{word}' is not a duration (such as 20m, 90s, 1h30m)")
        seconds = int(m.group(1) or 0) * 3600 + int(m.group(2) or 0) * 60 + int(m.group(3) or 0)
        if seconds == 0:
            self.fail(f"'{word}' is no time at all")
        return seconds

    def expect(self, *form):
        """The words after the time must read FORM, where None stands for any one word."""
        rest = self.words[2:]
        if len(rest) != len(form) or any(f is not None and f != w for f, w in zip(form, rest)):
            shape = " ".join(f if f is not None else "..." for f in form)
            self.fail(f"'{self.words[1]}' is written '{self.words[1]}{' ' + shape if shape else ''}'")
        return [w for f, w in zip(form, rest) if f is None]


class EveningParser:
    """Reads an evening's text into an Evening; raises EveningError for the first bad line."""

    def __init__(self, name, slots=RECORDING_SLOTS):
        self.name, self.slots = name, slots
        self.date = None
        self.on = None           # seconds of the day at which the receiver is switched on
        self.day = 0             # days after the switch-on day
        self.previous = None     # seconds of the day of the line before
        self.end = None
        self.timed = []          # (seconds after on, order, Happening-like tuple)
        self.recordings = []

    def parse(self, text):
        for number, raw in enumerate(_LINE_END.split(text), 1):
            words = raw.split("#", 1)[0].split()
            if words:
                self._line(_Line(self.name, number, words))
        if self.on is None:
            raise EveningError(self.name, 1, "the evening has no 'HH:MM on' line")
        return self._evening()

    def _line(self, line):
        first = line.words[0]
        if first == "date":
            self._date(line)
            return
        if self.end is not None:
            line.fail("nothing can follow 'end'")
        if _TIME.match(first) is None:
            line.fail(f"a line begins with a clock time or 'date', not '{first}'")
        if len(line.words) < 2:
            line.fail("a clock time needs a happening after it (on, tv, radio, key, keys, record, end)")
        at = self._at(line)
        what = line.words[1]
        handlers = {"on": self._on, "tv": self._service, "radio": self._service, "key": self._key,
                    "keys": self._keys, "record": self._record, "end": self._end}
        if what not in handlers:
            line.fail(f"unknown happening '{what}' (on, tv, radio, key, keys, record, end)")
        if what != "on" and self.on is None:
            line.fail("the evening begins with 'HH:MM on', the moment the receiver is switched on")
        handlers[what](line, at)

    def _date(self, line):
        if self.on is not None:
            line.fail("'date' comes before the first happening")
        if len(line.words) != 2:
            line.fail("'date' is written 'date YYYY-MM-DD'")
        try:
            self.date = datetime.date.fromisoformat(line.words[1])
        except ValueError:
            line.fail(f"'{line.words[1]}' is not a date (YYYY-MM-DD)")

    def _at(self, line):
        """Seconds after the switch-on of the line's time: the next day once it has gone back past
        midnight."""
        word = line.words[0]
        of_day = line.time_of_day(word)
        if self.on is None:
            return 0
        if of_day < self.previous:
            before = f"'{word}' is earlier than {_clock(self.previous)} on the line before"
            if self.day:
                line.fail(f"{before}, and the evening has passed midnight already: its lines go "
                          "in time order")
            if of_day >= self.on:
                line.fail(f"{before}: the lines go in time order (a time earlier than 'on' at "
                          f"{_clock(self.on)} is the next day)")
            self.day = 1
        self.previous = of_day
        at = self.day * DAY + of_day - self.on
        self._within_a_day(line, at, f"'{word}' the next day")
        return at

    def _later(self, line, at, word):
        """Seconds after the switch-on of an 'until' time: the first such clock time from AT."""
        of_day = line.time_of_day(word)
        now_of_day = (self.on + at) % DAY
        later = at + (of_day - now_of_day) % DAY
        self._within_a_day(line, later, f"'until {word}'")
        return later

    def _within_a_day(self, line, at, what):
        if at > DAY:
            line.fail(f"{what} is {_span(at)} after 'on' at {_clock(self.on)}: an evening lasts "
                      "at most 24 hours")

    def _add(self, at, what, value=0):
        self.timed.append(Happening(at, what, value))

    def _on(self, line, at):
        line.expect()
        if self.on is not None:
            line.fail("the receiver is switched on once, on the first line")
        self.on = self.previous = line.time_of_day(line.words[0])

    def _service(self, line, at):
        line.expect()
        self._add(at, "service", 0 if line.words[1] == "tv" else 1)

    def _key(self, line, at):
        line.expect()
        self._add(at, "key")

    def _keys(self, line, at):
        every, until = line.expect("every", None, "until", None)
        step, last = line.duration(every), self._later(line, at, until)
        for t in range(at, last + 1, step):
            self._add(t, "key")

    def _record(self, line, at):
        (until,) = line.expect("until", None)
        last = self._later(line, at, until)
        if last == at:
            line.fail("the recording ends when it begins")
        running = sum(1 for start, stop in self.recordings if start <= at < stop)
        if running >= self.slots:
            line.fail(f"the receiver records at most {self.slots} programme"
                      f"{'s' if self.slots > 1 else ''} at a time (--rec-slots gives it more)")
        self.recordings.append((at, last))

    def _end(self, line, at):
        line.expect()
        self.end = at

    def _evening(self):
        date = self.date or datetime.date.today()
        switched_on = datetime.datetime.combine(date, datetime.time()) + datetime.timedelta(
            seconds=self.on)
        end = DAY if self.end is None else self.end
        happenings = list(self.timed)
        happenings += _recording_happenings(self.recordings, self.slots)
        happenings = sorted((h for h in happenings if h.at <= end), key=_order)
        return Evening(switched_on, end, happenings)


def _recording_happenings(recordings, slots):
    """Start and end of each recording in the lowest slot free when it starts."""
    out, busy = [], {}
    for start, stop in sorted(recordings):
        busy = {slot: until for slot, until in busy.items() if until > start}
        slot = min(set(range(slots)) - set(busy))
        busy[slot] = stop
        out += [Happening(start, "record-start", slot), Happening(stop, "record-end", slot)]
    return out


# At one second: recordings end and what is watched changes before new recordings and keys.
_RANK = {"record-end": 0, "service": 1, "record-start": 2, "key": 3}


def _order(h):
    return (h.at, _RANK[h.what])


def _clock(of_day):
    h, m, sec = of_day // 3600, of_day // 60 % 60, of_day % 60
    return f"{h}:{m:02d}" + (f":{sec:02d}" if sec else "")


def _span(seconds):
    h, m = seconds // 3600, seconds // 60 % 60
    return f"{h} hours" + (f" {m} minute{'s' if m != 1 else ''}" if m else "")


def parse_evening(text, name, slots=RECORDING_SLOTS):
    return EveningParser(name, slots).parse(text)


def read_evening(data, name, slots=RECORDING_SLOTS):
    """An evening file's bytes: UTF-8 or, failing that, Latin-1 text."""
    why = utf16_hint(data)
    if why:
        raise EveningError(name, None, f"the file looks like UTF-16 text ({why}); save it as "
                                       "plain text (ASCII, Latin-1 or UTF-8)")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    return parse_evening(text, name, slots)


def default_evening(slots=RECORDING_SLOTS):
    return parse_evening(DEFAULT_EVENING, "the default evening", slots)
