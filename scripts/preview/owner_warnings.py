"""Where an owner would lose something: a recording cut short by the switch-off, a daily time that
can never start or is missed after the switch-on, a daily time that a cancel of the one before it
keeps from starting, and recording slots that the plug-in does not watch. Each is worked out from
the values in force, the firmware facts and what the evening showed, by the plug-in's rules: a
countdown needs more than a minute since the boot; after a countdown, a daily time starts again only
once a minute without a daily time has passed."""
import dataclasses
import datetime

from .observer import FIRST_MINUTE
from .settings_file import DAILY_KEYS, daily_times


@dataclasses.dataclass
class OwnerWarning:
    kind: str
    text: str
    time: datetime.datetime = None   # the moment it concerns, where there is one


def _hm(t):
    return f"{t[0]}:{t[1]:02d}"


def _clock(t):
    return f"{t:%H:%M:%S}"


def _slots(n):
    return f"{n} recording slot{'s' if n != 1 else ''}"


def _slot_list(first, last, some, pair="or"):
    """Slots FIRST to LAST in words; SOME leads a list of more than two."""
    if first == last:
        return f"slot {first}"
    if last == first + 1:
        return f"slot {first} {pair} {last}" if pair == "or" else f"slots {first} {pair} {last}"
    return f"{some}slots {first} to {last}"


class WarningFinder:
    def __init__(self, observation):
        self.o = observation
        self.f = observation.firmware_facts
        self.out = []

    def find(self):
        if self.o.firmware == "accepted":
            self._unwatched_slots()
            self._daily_never()
            self._first_minute()
            self._adjacent()
            self._cut_short()
        return self.out

    def _add(self, kind, text, time=None):
        self.out.append(OwnerWarning(kind, text, time))

    def _unwatched_slots(self):
        watched, slots = self.f.slots_watched, self.f.receiver_slots
        if watched >= slots or not self.o.values["Vesperon after Minutes"]:
            return
        why = f"FirmwareTMS.dat has no record for model 0x{self.f.system_id:X}" \
            if self.f.slot_record is None else \
            f"the record for model 0x{self.f.system_id:X} in FirmwareTMS.dat gives " \
            f"{self.f.slot_record.slots}"
        if watched == 0:
            self._add("unwatched-slots",
                      f"The plug-in watches none of the receiver's {_slots(slots)} ({why}): no "
                      f"recording holds the idle rule back, so the idle rule can switch the "
                      f"receiver off while any recording runs.")
            return
        self._add("unwatched-slots",
                  f"The plug-in watches {watched} of the receiver's {_slots(slots)} ({why}). The "
                  f"receiver puts a recording in {_slot_list(watched, slots - 1, 'one of ')} only "
                  f"while {_slot_list(0, watched - 1, 'all of ', 'and')} "
                  f"{'is' if watched == 1 else 'are'} busy, and such a recording does not hold "
                  f"the idle rule back: once {_slot_list(0, watched - 1, '', 'and')} "
                  f"{'is' if watched == 1 else 'are'} free again, the idle rule can switch the "
                  f"receiver off while it still runs.")

    def _daily_never(self):
        v = self.o.values
        for hour_key, minute_key in DAILY_KEYS:
            hour, minute = v[hour_key], v[minute_key]
            if (hour == -1) != (minute == -1):
                set_key, unset_key = (hour_key, minute_key) if minute == -1 else (minute_key, hour_key)
                self._add("daily-time-never-starts",
                          f"{set_key} is {v[set_key]}, but {unset_key} is -1: that daily time "
                          f"never starts (it needs both).")

    def _first_minute(self):
        on = self.o.switched_on
        quiet_until = on + FIRST_MINUTE
        for hm in sorted(set(daily_times(self.o.values))):
            today = on.replace(hour=hm[0], minute=hm[1], second=0)
            minute = next((m for m in (today, today + datetime.timedelta(days=1))
                           if on - FIRST_MINUTE < m < quiet_until), None)
            if minute is None:
                continue
            if minute <= on:
                fate = "so it is missed that day"
            else:
                fate = f"so its countdown waits until {_clock(quiet_until)}"
            self._add("daily-time-in-first-minute",
                      f"The daily time {_hm(hm)} falls in the first minute after the receiver is "
                      f"switched on at {_clock(on)}, when no countdown starts: {fate}.", minute)

    def _adjacent(self):
        times = sorted(set(daily_times(self.o.values)))
        for a in times:
            b = divmod((a[0] * 60 + a[1] + 1) % (24 * 60), 60)
            if b in times:
                self._add("adjacent-daily-times",
                          f"The daily times {_hm(a)} and {_hm(b)} lie in adjacent minutes: a key "
                          f"that cancels the countdown at {_hm(a)} also keeps {_hm(b)} from "
                          f"starting, as a daily time starts again only after a minute without "
                          f"one.")

    def _cut_short(self):
        off = self.o.power_off
        last = next((c for c in reversed(self.o.countdowns) if c.how == "run out"), None)
        if not off or not last:
            return
        for r in self.o.cut_short:
            until = f" until {_clock(r.planned_end)}" if r.planned_end else ""
            if last.cause == "daily":
                why = f"the daily time {_hm(last.daily)} goes ahead during recordings"
            elif not r.watched:
                why = f"the recording is in slot {r.slot}, and the plug-in watches only " \
                      f"{_slots(self.f.slots_watched)}"
            elif r.start > last.start:
                why = f"the recording began at {_clock(r.start)}, during the countdown, which a " \
                      f"recording does not stop"
            else:
                why = "the preview cannot tell why"
            self._add("off-during-recording",
                      f"The receiver switches off at {_clock(off)} while a recording runs (from "
                      f"{_clock(r.start)}{until}): {why}. The recording is cut short.", off)


def find_warnings(observation):
    return WarningFinder(observation).find()
