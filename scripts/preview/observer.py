"""What the plug-in did over the evening, as the emulator's trace and the plug-in's own globals
show it: the values in force, the start-up check, each countdown with its cause and its end, and
the switch-off. Nothing here predicts; a countdown's cause is told from the plug-in's state at the
moment it began (its idle deadline, its daily times) and from what held the idle rule back then."""
import dataclasses
import datetime

from .settings_file import daily_times

POWER_OFF_REQUEST = 0xEF00
TICKS_PER_MINUTE = 6000

FIRMWARE_VERDICT = {-1: "accepted", 0: "missing", 1: "too old"}
STARTUP_NOTICES = (0, 1)      # the plug-in's notice kinds of the start-up check

# Services as the receiver names them.
TV, RADIO = 0, 1
# Modes that keep the idle rule away from a service.
BARRED_BY_MODE = {(1, RADIO): "radio", (2, TV): "TV"}


class ObservationError(Exception):
    """The trace shows something the preview cannot explain."""


@dataclasses.dataclass
class Event:
    time: datetime.datetime
    what: str                     # start, key, notice, countdown, cancelled, power-off
    text: str = None              # a notice's text
    cause: str = None             # a countdown's: idle or daily
    countdown: object = None      # the Countdown of countdown and cancelled events
    removes_notice: bool = False  # a key that took a start-up notice away


@dataclasses.dataclass
class Countdown:
    start: datetime.datetime
    start_tick: int
    cause: str = None
    daily: tuple = None           # (hour, minute) of the daily time that started it
    idle_since: datetime.datetime = None   # the last key, or the start, before an idle countdown
    ran_out_at: datetime.datetime = None   # when the idle minutes were over
    held_back_by: str = None      # what kept the idle rule back after that
    minutes: int = None           # the idle minutes in force
    end: datetime.datetime = None
    how: str = None               # "key" or "run out"; None while it still runs


@dataclasses.dataclass
class Observation:
    switched_on: datetime.datetime
    firmware: str
    values: dict                  # key name -> value in force
    settings_read: bool
    events: list
    countdowns: list
    recordings: list              # (start, end or None) as the receiver had them
    services: list                # (from, service type)
    power_off: datetime.datetime
    last: datetime.datetime       # the preview's last moment
    notice_kind: int = None


def _after(a, b):
    """Whether tick A comes after tick B, across a wrap of the 32-bit counter."""
    return ((a - b) & 0xFFFFFFFF) - (1 << 32 if (a - b) & 0x80000000 else 0) > 0


class TraceObserver:
    """Follows the trace line by line, keeping what the receiver showed at each moment."""

    def __init__(self, facts, language):
        self.facts, self.language = facts, language
        self.main_returned = False
        self.peeks = {}
        self.deadline = None
        self.window = None        # "notice" or the running Countdown
        self.events, self.countdowns = [], []
        self.recording = {}       # slot -> start
        self.recordings = []
        self.service = TV
        self.services = []
        self.switched_on = self.power_off = self.last = self.load_tick = None
        self.notice_kind = None

    def observe(self, lines):
        for line in lines:
            self.last = line.time
            handler = getattr(self, "_" + line.name.replace("-", "_"), None)
            if handler:
                handler(line)
            if self.power_off:
                break
        self.recordings += [(start, None) for start in self.recording.values()]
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
            self.recording[slot] = line.time
        elif slot in self.recording:
            self.recordings.append((self.recording.pop(slot), line.time))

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
            self.events.append(Event(line.time, "cancelled", countdown=self.window))
        if consumed:
            self.window = None

    def _dev_event(self, line):
        if line.number(0) == POWER_OFF_REQUEST and isinstance(self.window, Countdown):
            self.window.end, self.window.how = line.time, "run out"
            self.window = None

    def _power_off(self, line):
        self.power_off = line.time
        self.events.append(Event(line.time, "power-off"))

    def _value(self, key):
        return self.peeks[key.variable]

    def _explain(self, c):
        """The cause of a countdown that began just now: the idle rule when its deadline had
        passed and nothing held it back; otherwise the daily time whose minute it is."""
        v = {k.name: self._value(k) for k in self.facts.keys}
        minutes, mode = v["Vesperon after Minutes"], v["Vesperon Mode"]
        idle_due = minutes != 0 and self.deadline is not None and _after(c.start_tick, self.deadline)
        held = "a recording" if self.recording else BARRED_BY_MODE.get((mode, self.service))
        daily = (c.start.hour, c.start.minute) if (c.start.hour, c.start.minute) in daily_times(v) \
            else None
        if idle_due and not held:
            c.cause, c.minutes = "idle", minutes
            c.ran_out_at = self._time_of(self.deadline)
            c.idle_since = self._time_of(self.deadline - minutes * TICKS_PER_MINUTE)
            c.held_back_by = self._held_back_by(c, mode)
        elif daily:
            c.cause, c.daily = "daily", daily
        else:
            raise ObservationError(f"a countdown began at {c.start:%H:%M:%S} for no reason the "
                                   "preview knows")

    def _time_of(self, tick):
        """The clock time of a tick: the trace gives whole seconds, the start an exact anchor."""
        return self.switched_on + datetime.timedelta(seconds=((tick - self.load_tick) & 0xFFFFFFFF) / 100)

    def _held_back_by(self, c, mode):
        """What kept an idle countdown back when it began well after its minutes were over: what
        ended in the second before it began."""
        if (c.start - c.ran_out_at).total_seconds() < 1:
            return None
        just_before = c.start - datetime.timedelta(seconds=1)
        if any(end and just_before <= end <= c.start for _, end in self.recordings):
            return "a recording"
        if len(self.services) > 1 and just_before <= self.services[-1][0]:
            return BARRED_BY_MODE.get((mode, self.services[-2][1]))
        return None

    def _observation(self):
        if self.switched_on is None:
            raise ObservationError("the plug-in was not started")
        verdict = FIRMWARE_VERDICT[-1 if self.notice_kind is None else self.notice_kind]
        return Observation(
            switched_on=self.switched_on, firmware=verdict,
            values={k.name: self._value(k) for k in self.facts.keys},
            settings_read=self.notice_kind is None,
            events=self.events, countdowns=self.countdowns,
            recordings=sorted(self.recordings), services=self.services,
            power_off=self.power_off, last=self.last, notice_kind=self.notice_kind)


def observe(lines, facts, language="en"):
    return TraceObserver(facts, language).observe(lines)
