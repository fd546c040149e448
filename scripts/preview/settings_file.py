"""What a settings file says, read the way the plug-in looks keys up: KEY= anywhere in the text,
letter case aside, the first occurrence counting unless a '#' or ';' stands right before it. This
tells which line gave each key's text and which lines the plug-in passes over; the values in
force are never worked out here, they are read from the running plug-in."""
import dataclasses
import difflib


@dataclasses.dataclass(frozen=True)
class Key:
    name: str
    variable: str     # the plug-in's global
    default: int
    low: int
    high: int


KEYS = [
    Key("Vesperon Hour", "vesperonhour", -1, -1, 23),
    Key("Vesperon Minute", "vesperonmin", -1, -1, 59),
    Key("Vesperon Hour 2", "vesperonhour_a", -1, -1, 23),
    Key("Vesperon Minute 2", "vesperonmin_a", -1, -1, 59),
    Key("Vesperon Hour 3", "vesperonhour_b", -1, -1, 23),
    Key("Vesperon Minute 3", "vesperonmin_b", -1, -1, 59),
    Key("Vesperon after Minutes", "vesperonminutes", 0, 0, 1440),
    Key("Vesperon Mode", "vesperonmode", 0, 0, 2),
]

COMMENT_MARKS = (ord("#"), ord(";"))


def daily_times(values):
    """The daily times in force, as (hour, minute): those whose hour and minute are both set."""
    pairs = [(values[f"Vesperon Hour{n}"], values[f"Vesperon Minute{n}"]) for n in ("", " 2", " 3")]
    return [(h, m) for h, m in pairs if 0 <= h <= 23 and 0 <= m <= 59]


@dataclasses.dataclass
class Found:
    line: int         # 1-based line number of the user's file
    text: str         # the value as written
    also: list        # line numbers of later occurrences, which the plug-in passes over


@dataclasses.dataclass
class Dropped:
    line: int
    text: str
    why: str


class SettingsText:
    """The user's file: each key's text and the lines that no key uses."""

    def __init__(self, data):
        self.data = data
        self.lines = _lines(data)
        self.found = {k.name: self._find(k.name) for k in KEYS}

    def dropped(self):
        used = {f.line: name for name, f in self.found.items() if f}
        seconds = {n: name for name, f in self.found.items() if f for n in f.also}
        out = []
        for number, (_, _, text) in enumerate(self.lines, 1):
            if number in used or not text.strip():
                continue
            out.append(Dropped(number, text, self._why(text, seconds.get(number))))
        return out

    def _find(self, name):
        pattern = (name + "=").lower().encode("latin-1")
        low = self.data.lower()
        hits, at = [], low.find(pattern)
        while at >= 0:
            before = self.data[at - 1] if at > 0 else self.data[at]
            if before not in COMMENT_MARKS:
                hits.append(at)
            at = low.find(pattern, at + 1)
        if not hits:
            return None
        first = hits[0] + len(pattern)
        return Found(self._line_of(hits[0]), _value(self.data, first).decode("latin-1"),
                     sorted({self._line_of(h) for h in hits[1:]} - {self._line_of(hits[0])}))

    def _line_of(self, offset):
        for number, (start, end, _) in enumerate(self.lines, 1):
            if start <= offset < end:
                return number
        return len(self.lines)

    def _why(self, text, second_of):
        if second_of:
            return f"a second line for '{second_of}': the first one counts"
        bare = text.strip()
        if bare[:1] in ("#", ";"):
            return "a comment"
        if "=" not in bare:
            return "not a setting (no '=')"
        name = bare.split("=", 1)[0].strip()
        near = difflib.get_close_matches(name.lower(), [k.name.lower() for k in KEYS], 1, 0.6)
        if near:
            nearest = next(k.name for k in KEYS if k.name.lower() == near[0])
            return f"not a key of the plug-in: did you mean '{nearest}'?"
        return "not a key of the plug-in"


def _lines(data):
    """(start, end, text) of each line; end is past its line end."""
    out, start = [], 0
    while start < len(data):
        end = start
        while end < len(data) and data[end] not in (10, 13):
            end += 1
        text = data[start:end].decode("latin-1")
        if data[end:end + 2] == b"\r\n":
            end += 2
        elif end < len(data):
            end += 1
        out.append((start, end, text))
        start = end
    return out


def _value(data, start):
    """The value from START to its line end: at the first CR when no LF comes first or the LF
    follows it at once, otherwise at the first LF."""
    cr, lf = data.find(b"\r", start), data.find(b"\n", start)
    if cr >= 0 and (lf < 0 or lf == cr + 1):
        return data[start:cr]
    if lf >= 0:
        return data[start:lf]
    return data[start:]


def settings_text(data):
    # The plug-in's text ends at the first zero byte.
    return SettingsText(data.split(b"\0", 1)[0])
