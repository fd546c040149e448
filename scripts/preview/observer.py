"""What the plug-in did over the evening, as the emulator's trace and the plug-in's own globals
show it: the values in force, the start-up check, each countdown with its cause and its end, and
the switch-off. Nothing here predicts; a countdown's cause is told from the plug-in's state at the
moment it began (its idle deadline, its daily times) and from what held the idle rule back then:
a recording holds it back only in a slot that the plug-in watches. A countdown that none of this
explains is told as what it is, with the plug-in's state at that moment."""
import dataclasses
import datetime

from .settings_file import daily_times

POWER_OFF_REQUEST = 0xEF00
TICKS_PER_MINUTE = 6000
FIRST_MINUTE = datetime.timedelta(minutes=1)
# Set when a countdown starts; while it is set, no daily time starts, until an idle event in a
# minute that is no daily time clears it.
HOLD_PEEK = "reachedvesperontime"

FIRMWARE_VERDICT = {-1: "accepted", 0: "missing", 1: "too old"}
STARTUP_NOTICES = (0, 1)      # the plug-in's notice kinds of the start-up check

# Services as the receiver names them.
TV, RADIO = 0, 1
# Modes that keep the idle rule away from a service.
BARRED_BY_MODE = {(1, RADIO): "radio", (2, TV): "TV"}


class ObservationError(Exception):
    """The trace does not show the plug-in's start."""


@dataclasses.dataclass
class Event:
    time: datetime.datetime
    what: str                     # start, key, notice, countdown, cancelled, power-off,
                                  # device-event
    text: str = None              # a notice's text
    cause: str = None             # a countdown's: idle, daily or unknown
    countdown: object = None      # the Countdown of countdown and cancelled events
    removes_notice: bool = False  # a key that took a start-up notice away
    holds_daily_times: bool = None  # a cancel's: whether the plug-in still holds them back


@dataclasses.dataclass
class Countdown:
    start: datetime.datetime
    start_tick: int
    cause: str = None
    daily: tuple = None           # (hour, minute) of the daily time that started it
    idle_since: datetime.datetime = None   # the last key, or the start, before an idle countdown
    ran_out_at: datetime.datetime = None   # when the idle minutes were over
    held_back_by: list = None     # what kept the idle rule back after that: "a recording", or
                                  # the service the mode bars
    minutes: int = None           # the idle minutes in force
    unwatched: list = None        # Recordings running in slots the plug-in does not watch
    puzzle: str = None            # for an unknown cause: the plug-in's state when it began
    after_cancel: object = None   # for a daily one that starts as a key cancels another: that
                                  # other Countdown, which did not hold the daily times back
    end: datetime.datetime = None
    how: str = None               # "key" or "run out"; None while it still runs


@dataclasses.dataclass
class NotStarted:
    """A daily time whose whole minute passed while the plug-in ran, without a countdown."""
    time: datetime.datetime
    daily: tuple                  # (hour, minute)
    held_by: object = None        # the cancelled Event whose countdown still held it back


@dataclasses.dataclass
class Recording:
    start: datetime.datetime
    end: datetime.datetime        # None while it still runs when the preview ends
    slot: int
    watched: bool                 # whether the plug-in asks about its slot
    planned_end: datetime.datetime = None   # for one cut short by the switch-off


@dataclasses.dataclass
class Observation:
    switched_on: datetime.datetime
    firmware: str
    values: dict                  # key name -> value in force
    settings_read: bool
    events: list
    countdowns: list
    recordings: list              # Recording, by start, as the receiver had them
    services: list                # (from, service type)
    power_off: datetime.datetime
    last: datetime.datetime       # the preview's last moment
    firmware_facts: object = None # Firmware: what the plug-in took from the file
    cut_short: list = None        # Recordings still running at the power-off
    not_started: list = None      # NotStarted, in time order
    notice_kind: int = None


def _after(a, b):
    """Whether tick A comes after tick B, across a wrap of the 32-bit counter."""
    return ((a - b) & 0xFFFFFFFF) - (1 << 32 if (a - b) & 0x80000000 else 0) > 0


class TraceObserver:
    """Follows the trace line by line, keeping what the receiver showed at each moment."""

    def __init__(self, facts, firmware, language):
        self.facts, self.firmware, self.language = facts, firmware, language
        self.main_returned = False
        self.peeks = {}
        self.deadline = None
        self.window = None        # "notice" or the running Countdown
        self.events, self.countdowns = [], []
        self.recording = {}       # slot -> Recording
        self.recordings = []
        self.service = TV
        self.services = []
        self.switched_on = self.power_off = self.last = self.load_tick = None
        self.notice_kind = None
        self.cut_short = []
        self.cancel_peeked = None # the cancel whose hold flag the next peek gives

    def observe(self, lines):
        self.firmware.take_peeks(lines)
        for line in lines:
            if self.power_off:
                self._after_power_off(line)
                continue
            self.last = line.time
            handler = getattr(self, "_" + line.name.replace("-", "_"), None)
            if handler:
                handler(line)
        self.recordings += self.recording.values()
        return self._observation()

    def _load(self, line):
        self.switched_on, self.load_tick = line.time, line.tick
        self.services.append((line.time, self.service))
        self.events.append(Event(line.time, "start"))

    def _main(self, line):
        self.main_returned = True

    def _peek(self, line):
        name, value = line.args[0], int(line.args[1])
        if name == "vesperontick":
            self.deadline = value & 0xFFFFFFFF
        elif name == HOLD_PEEK:
            if self.cancel_peeked:
                self.cancel_peeked.holds_daily_times = value != 0
            self.cancel_peeked = None
        else:
            self.peeks.setdefault(name, value)
        if name == "dialogisActive" and value in STARTUP_NOTICES and self.window == "notice":
            self.notice_kind = value
            self.events.append(Event(self.switched_on, "notice",
                                     text=self.facts.notice_text(value, self.language)))

    def _say(self, line):
        text = " ".join(line.args).strip('"')
        if text.startswith("service "):
            self.service = int(text.split()[1])
            self.services.append((line.time, self.service))

    def _recording(self, line):
        slot, kind = line.number(0), line.number(1)
        if kind:
            watched = self.notice_kind is None and self.firmware.watches(slot)  # none when inert
            self.recording[slot] = Recording(line.time, None, slot, watched)
        elif slot in self.recording:
            self.recording[slot].end = line.time
            self.recordings.append(self.recording.pop(slot))

    def _after_power_off(self, line):
        """The evening goes on without the receiver: when each cut recording would have ended."""
        if line.name == "recording" and line.number(1) == 0 and line.number(0) in self.recording:
            self.recording[line.number(0)].planned_end = line.time

    def _osd_create(self, line):
        if not self.main_returned:
            self.window = "notice"
            return
        c = Countdown(line.time, line.tick)
        self._explain(c)
        self.window = c
        self.countdowns.append(c)
        self.events.append(Event(line.time, "countdown", cause=c.cause, countdown=c))

    def _key(self, line):
        consumed = line.number(1) == 0
        self.events.append(Event(line.time, "key", removes_notice=consumed and self.window == "notice"))
        if consumed and isinstance(self.window, Countdown):
            self.window.end, self.window.how = line.time, "key"
            self.cancel_peeked = Event(line.time, "cancelled", countdown=self.window)
            self.events.append(self.cancel_peeked)
        if consumed:
            self.window = None

    def _dev_event(self, line):
        if line.number(0) != POWER_OFF_REQUEST:
            self.events.append(Event(line.time, "device-event", text=line.args[0]))
        elif isinstance(self.window, Countdown):
            self.window.end, self.window.how = line.time, "run out"
            self.window = None

    def _power_off(self, line):
        self.power_off = line.time
        self.cut_short = sorted(self.recording.values(), key=lambda r: (r.start, r.slot))
        self.events.append(Event(line.time, "power-off"))

    def _value(self, key):
        return self.peeks[key.variable]

    def _explain(self, c):
        """The cause of a countdown that began just now: the idle rule when its deadline had
        passed and nothing held it back; otherwise the daily time whose minute it is."""
        v = {k.name: self._value(k) for k in self.facts.keys}
        minutes, mode = v["Vesperon after Minutes"], v["Vesperon Mode"]
        idle_due = minutes != 0 and self.deadline is not None and _after(c.start_tick, self.deadline)
        watched = [r for r in self.recording.values() if r.watched]
        held = "a recording" if watched else BARRED_BY_MODE.get((mode, self.service))
        daily = (c.start.hour, c.start.minute) if (c.start.hour, c.start.minute) in daily_times(v) \
            else None
        if idle_due and not held:
            c.cause, c.minutes = "idle", minutes
            c.ran_out_at = self._time_of(self.deadline)
            c.idle_since = self._time_of(self.deadline - minutes * TICKS_PER_MINUTE)
            c.held_back_by = self._held_back_by(c, mode)
            c.unwatched = sorted((r for r in self.recording.values() if not r.watched),
                                 key=lambda r: r.slot)
        elif daily:
            c.cause, c.daily = "daily", daily
            cancel = next((e for e in reversed(self.events) if e.what == "cancelled"), None)
            began = cancel and cancel.countdown.start
            if cancel and cancel.holds_daily_times is False and \
                    (c.start - cancel.time).total_seconds() <= 1 and \
                    (began.hour, began.minute) not in daily_times(v):
                c.after_cancel = cancel.countdown
        else:
            c.cause, c.puzzle = "unknown", self._puzzle(c, minutes, idle_due, held)

    def _puzzle(self, c, minutes, idle_due, held):
        """The plug-in's state when a countdown began that neither rule explains."""
        if minutes == 0:
            idle = "the idle rule is off"
        elif self.deadline is None:
            idle = "the preview does not know the idle deadline"
        elif not idle_due:
            idle = f"the idle minutes run out only at {self._time_of(self.deadline):%H:%M:%S}"
        else:
            why = "a recording ran in a slot it watches" if held == "a recording" else \
                f"{held} was on"
            idle = f"the idle minutes ran out at {self._time_of(self.deadline):%H:%M:%S}, " \
                   f"but {why}"
        return f"{idle}, and no daily time is {c.start.hour}:{c.start.minute:02d}"

    def _time_of(self, tick):
        """The clock time of a tick: the trace gives whole seconds, the start an exact anchor."""
        return self.switched_on + datetime.timedelta(seconds=((tick - self.load_tick) & 0xFFFFFFFF) / 100)

    def _held_back_by(self, c, mode):
        """What kept an idle countdown back when it began well after its minutes were over: each
        thing that held the rule back between then and its start, in the order they began: the
        service that the mode bars, a recording in a slot the plug-in watches."""
        if (c.start - c.ran_out_at).total_seconds() < 1:
            return []
        held = []
        spans = list(zip(self.services, self.services[1:] + [(c.start, None)]))
        for (since, service), (until, _) in spans:
            barred = BARRED_BY_MODE.get((mode, service))
            if barred and since < c.start and until > c.ran_out_at:
                held.append((max(since, c.ran_out_at), barred))
        for r in self.recordings + list(self.recording.values()):
            if r.watched and r.start < c.start and (r.end is None or r.end > c.ran_out_at):
                held.append((max(r.start, c.ran_out_at), "a recording"))
        reasons = []
        for _, reason in sorted(held, key=lambda h: h[0]):
            if reason not in reasons:
                reasons.append(reason)
        return reasons

    def _not_started(self):
        """Each daily time whose whole minute passed after the first minute, with the plug-in at
        work, without a countdown starting in it; and the cancel that held it back, when the
        plug-in's flag was still set then and no minute since was free of daily times."""
        v = {k.name: self._value(k) for k in self.facts.keys}
        daily = set(daily_times(v))
        if self.notice_kind is not None or not daily:
            return []
        out, day = [], self.switched_on.replace(hour=0, minute=0, second=0)
        while day <= self.last:
            for hm in sorted(daily):
                m = day.replace(hour=hm[0], minute=hm[1])
                if m < self.switched_on + FIRST_MINUTE or m + FIRST_MINUTE > self.last or any(
                        m <= c.start < m + FIRST_MINUTE for c in self.countdowns):
                    continue
                out.append(NotStarted(m, hm, self._held_by(m, daily)))
            day += datetime.timedelta(days=1)
        return sorted(out, key=lambda n: n.time)

    def _held_by(self, minute, daily):
        cancels = [e for e in self.events if e.what == "cancelled" and e.time < minute + FIRST_MINUTE]
        if not cancels or not cancels[-1].holds_daily_times:
            return None
        held = cancels[-1]
        t = held.time.replace(second=0)
        while t < minute:
            if (t.hour, t.minute) not in daily:
                return None
            t += FIRST_MINUTE
        return held

    def _observation(self):
        if self.switched_on is None:
            raise ObservationError("the plug-in was not started")
        verdict = FIRMWARE_VERDICT[-1 if self.notice_kind is None else self.notice_kind]
        return Observation(
            switched_on=self.switched_on, firmware=verdict,
            values={k.name: self._value(k) for k in self.facts.keys},
            settings_read=self.notice_kind is None,
            events=self.events, countdowns=self.countdowns,
            recordings=sorted(self.recordings, key=lambda r: (r.start, r.slot)),
            services=self.services, power_off=self.power_off, last=self.last,
            firmware_facts=self.firmware, cut_short=self.cut_short,
            not_started=self._not_started(), notice_kind=self.notice_kind)


def observe(lines, facts, firmware, language="en"):
    return TraceObserver(facts, firmware, language).observe(lines)
