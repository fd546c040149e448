#!/usr/bin/env python3
"""Tells in plain words what happened in a run of the emulator: when countdowns began, what ended
them, and when the receiver went off. The clock is read from the scenario's first clock and
uptime lines, which set the local time and the tick counter together."""
import datetime
import re
import sys


def start_of(scenario):
    clock, tick = datetime.datetime(2026, 1, 1, 12, 0), 30000
    for line in open(scenario, encoding="latin-1"):
        words = line.split("#")[0].split()
        if words[:1] == ["clock"]:
            clock = datetime.datetime.fromisoformat(words[1] + " " + words[2])
        elif words[:1] == ["uptime"]:
            tick = int(words[1]) * 100
        elif words[:1] == ["load"]:
            break
    return clock, tick


def main(scenario, trace):
    clock0, tick0 = start_of(scenario)

    def at(tick):
        return (clock0 + datetime.timedelta(seconds=(tick - tick0) / 100)).strftime("%H:%M:%S")

    events, shown, began = [], False, None
    for line in open(trace, encoding="latin-1"):
        m = re.match(r"(\d+) (\S+)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        tick, what, rest = int(m.group(1)), m.group(2), m.group(3) or ""
        if what == "say":
            events.append(f"{at(tick)}  -- {rest.strip(chr(34))}")
        elif what == "load":
            events.append(f"{at(tick)}  the receiver starts the plug-in {rest}")
        elif what == "osd-create":
            shown, began = True, tick
            events.append(f"{at(tick)}  a countdown window opens: 30 seconds to switch-off")
        elif what == "key" and rest.endswith(" 0x0") and shown:
            shown = False
            events.append(f"{at(tick)}  key {rest.split()[0]} cancels it after "
                          f"{(tick - began) / 100:.0f} seconds")
        elif what == "key":
            events.append(f"{at(tick)}  key {rest.split()[0]} pressed: the idle time starts again")
        elif what == "recording":
            slot, kind = rest.split()
            events.append(f"{at(tick)}  recording on slot {slot} "
                          + ("stops" if kind == "0" else "starts"))
        elif what == "dev-event":
            shown = False
            events.append(f"{at(tick)}  the countdown has run out after {(tick - began) / 100:.0f}"
                          " seconds: the plug-in asks the receiver to switch off")
        elif what == "power-off":
            events.append(f"{at(tick)}  the receiver switches off")
    print("What happened:")
    for e in events:
        print("  " + e)


if __name__ == "__main__":
    main(*sys.argv[1:3])
