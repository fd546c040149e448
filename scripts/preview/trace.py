"""Reads the trace of `tmsemu --clock-times`: `TICK [YYYY-MM-DD HH:MM:SS] NAME ARGS...`. Lines of
other forms, and names the reader of the trace does not know, are left to it to ignore."""
import dataclasses
import datetime
import re

_LINE = re.compile(r"^(\d+) \[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] (\S+)(?: (.*))?$")


@dataclasses.dataclass(frozen=True)
class TraceLine:
    tick: int
    time: datetime.datetime
    name: str
    args: list

    def number(self, i):
        """Argument I as a number, decimal or 0x hex."""
        return int(self.args[i], 0)


def read_trace(text):
    out = []
    for raw in text.splitlines():
        m = _LINE.match(raw)
        if m:
            out.append(TraceLine(int(m.group(1)), datetime.datetime.fromisoformat(m.group(2)),
                                 m.group(3), (m.group(4) or "").split()))
    return out
