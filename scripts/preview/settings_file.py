"""What a settings file says to the plug-in, by the rules of its text store:

- the text ends at its first zero byte;
- a key is found as KEY= anywhere in the text, letter case of A to Z aside: the first occurrence
  that has no '#' or ';' right before it counts;
- its value runs to the first CR or LF after it;
- only the value's first 11 characters are checked: digits, after a '-' at most; anything else
  gives the default;
- the number is then read as the C library's strtoul reads it, so every digit of the run counts,
  past the 11 too: a magnitude above 4294967295 gives 4294967295, a '-' negates it modulo 2^32,
  and the 32 bits are taken as a signed number;
- that number is held to the key's range.

Each key's Reading carries the value these rules give; the report checks it against the value
read from the running plug-in, which alone is the value in force."""
import dataclasses
import difflib
import re

from .plain_text import BOM_SHOWN, receiver_text

COMMENT_MARKS = (ord("#"), ord(";"))
VALUE_CHARS = 11                      # the characters of a value that the store checks
_WHOLE_NUMBER = re.compile(rb"-?[0-9]+")


# The keys of each daily time's hour and minute.
DAILY_KEYS = [(f"Vesperon Hour{n}", f"Vesperon Minute{n}") for n in ("", " 2", " 3")]


def daily_times(values):
    """The daily times in force, as (hour, minute): those whose hour and minute are both set."""
    pairs = [(values[hour], values[minute]) for hour, minute in DAILY_KEYS]
    return [(h, m) for h, m in pairs if 0 <= h <= 23 and 0 <= m <= 59]


@dataclasses.dataclass
class Reading:
    """How the plug-in reads one key: the line it takes, the text there and what the rules make
    of it. VALUE is the value the rules give; the other fields say how it came about."""
    key: object                # plugin_facts.Key
    value: int
    line: int = None           # 1-based line number of the occurrence read; None: missing
    text: str = None           # the value as written, up to its line end
    also: list = dataclasses.field(default_factory=list)  # later lines with the key, passed over
    number_text: str = None    # the digits the plug-in reads; None: not a whole number
    number: int = None         # what its reading makes of them, before the range

    @property
    def whole_number(self):
        return self.number_text is not None

    @property
    def past_the_check(self):
        """Whether the number read is not the whole text: the store checks only its first
        characters."""
        return self.whole_number and self.number_text != self.text

    @property
    def wrapped(self):
        """Whether the 32-bit reading made another number of the digits."""
        return self.whole_number and self.number != int(self.number_text)

    @property
    def too_large(self):
        """Whether the digits are more than the reading takes: it gives 4294967295 then."""
        return self.whole_number and abs(int(self.number_text)) > 0xFFFFFFFF

    @property
    def held(self):
        return self.whole_number and self.value != self.number


def read_number(text):
    """(digits read, number) of a value's bytes by the store's rules, or (None, None) when its
    checked characters are not a whole number."""
    if not _WHOLE_NUMBER.fullmatch(text[:VALUE_CHARS]):
        return None, None
    digits = _WHOLE_NUMBER.match(text).group()
    magnitude = int(digits.lstrip(b"-"))
    if magnitude > 0xFFFFFFFF:
        bits = 0xFFFFFFFF
    else:
        bits = (-magnitude if digits.startswith(b"-") else magnitude) & 0xFFFFFFFF
    return digits.decode("ascii"), bits - (1 << 32) if bits & 0x80000000 else bits


@dataclasses.dataclass
class Dropped:
    line: int
    text: str
    why: str


class SettingsText:
    """The user's file: each key's text and the lines that no key uses."""

    def __init__(self, data, keys):
        self.data, self.keys = data, keys
        self.lines = _lines(data)
        self.found = {k.name: self._read(k) for k in keys}

    def dropped(self):
        used = {f.line: name for name, f in self.found.items() if f.line}
        seconds = {n: name for name, f in self.found.items() for n in f.also}
        out = []
        for number, (_, _, text) in enumerate(self.lines, 1):
            if number in used or not text.strip():
                continue
            out.append(Dropped(number, text, self._why(text, seconds.get(number))))
        return out

    def _read(self, key):
        pattern = (key.name + "=").lower().encode("latin-1")
        low = self.data.lower()
        hits, at = [], low.find(pattern)
        while at >= 0:
            before = self.data[at - 1] if at > 0 else self.data[at]
            if before not in COMMENT_MARKS:
                hits.append(at)
            at = low.find(pattern, at + 1)
        if not hits:
            return Reading(key, key.default)
        text = _value(self.data, hits[0] + len(pattern))
        line = self._line_of(hits[0])
        also = sorted({self._line_of(h) for h in hits[1:]} - {line})
        digits, number = read_number(text)
        value = key.default if digits is None else min(max(number, key.low), key.high)
        return Reading(key, value, line, text.decode("latin-1"), also, digits, number)

    def _line_of(self, offset):
        for number, (start, end, _) in enumerate(self.lines, 1):
            if start <= offset < end:
                return number
        return len(self.lines)

    def _why(self, text, second_of):
        if second_of:
            return f"a second line for '{second_of}': the first one counts"
        bare = text.removeprefix(BOM_SHOWN).strip()
        if bare[:1] in ("#", ";"):
            return "a comment"
        if "=" not in bare:
            return "not a setting (no '=')"
        written, value = bare.split("=", 1)
        name = written.strip()
        exact = next((k.name for k in self.keys if k.name.lower() == name.lower()), None)
        if exact and written != written.rstrip():
            return f"the blank before '=' belongs to the key, so the plug-in does not find " \
                   f"'{exact}' here: write '{exact}={value.strip()}'"
        near = difflib.get_close_matches(name.lower(), [k.name.lower() for k in self.keys], 1, 0.6)
        if near:
            nearest = next(k.name for k in self.keys if k.name.lower() == near[0])
            return f"not a key of the plug-in: did you mean '{nearest}'?"
        return "not a key of the plug-in"


def _lines(data):
    """(start, end, text) of each line; end is past its line end: CR LF, CR CR LF (a CR LF file
    sent in text mode, which its owner wrote as one line end), or a CR or LF alone."""
    out, start = [], 0
    while start < len(data):
        end = start
        while end < len(data) and data[end] not in (10, 13):
            end += 1
        text = receiver_text(data[start:end], start == 0)
        if data[end:end + 3] == b"\r\r\n":
            end += 3
        elif data[end:end + 2] == b"\r\n":
            end += 2
        elif end < len(data):
            end += 1
        out.append((start, end, text))
        start = end
    return out


def _value(data, start):
    """The value from START to the first CR or LF."""
    return re.match(rb"[^\r\n]*", data[start:]).group()


def settings_text(data, keys):
    # The plug-in's text ends at the first zero byte.
    return SettingsText(data.split(b"\0", 1)[0], keys)
