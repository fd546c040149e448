"""The facts the plug-in fixes, read from the exported data of its .tap file: the settings keys
with the globals they fill, their defaults and ranges (`vesperonsettings`), the countdown's length
(`countdownticks`), the settings folder, file name and save file's name (`vesperonsettingsdir`,
`vesperonsettingsfile`, `vesperonsavefile`), the oldest date of FirmwareTMS.dat that its start-up
check accepts (`oldestfirmwaredat`), and the notice texts in each language of its message table
(`noticelines` and `translation`).
The preview keeps no copy of them; what it tells follows from the plug-in it runs."""
import dataclasses
import datetime
import struct

TICKS_PER_SECOND = 100        # the receiver's tick rate
# The message table keeps each language's texts in the slot of the receiver's number for that
# language (its system variable 1); a slot without texts is no language of the plug-in. The
# receiver's numbers of the languages known here by name; any other is named by its number.
RECEIVER_LANGUAGE_NAMES = {0: "en", 2: "de"}
SLOT_SIZE = 256
_SLOTS_PER_MESSAGE = 3
END_OF_LINES = -1             # ends a notice's list of lines

_SHT_DYNSYM, _SHT_REL, _SHT_NOBITS = 11, 9, 8
_SETTING = struct.Struct("<IIiii")   # key, value, initial, minimum, maximum
_NOTICE_LINE = struct.Struct("<iI")  # message, y
_NOTICE_LINES_PER_KIND = 4


class FactsError(Exception):
    """The .tap lacks a fact, or holds it in a form this reader does not know."""


@dataclasses.dataclass(frozen=True)
class Key:
    name: str
    variable: str     # the plug-in's global
    default: int
    low: int
    high: int


@dataclasses.dataclass(frozen=True)
class PluginFacts:
    keys: tuple                   # Key, in file order
    countdown_seconds: int
    oldest_firmware_date: datetime.date   # the start-up check takes FirmwareTMS.dat from then on
    notices: dict                 # notice kind -> language -> [its lines]; None for the seconds line
    messages: dict                # language -> every message of the table
    languages: dict               # language -> the receiver's number for it, for each language
                                  # the message table has texts in
    settings_dir: str             # the receiver folder of the settings file
    settings_file: str            # the settings file's name
    save_file: str                # the name of the file by way of which the settings file is
                                  # rewritten, beside it in the settings folder

    @property
    def settings_path(self):
        """The settings file's receiver path."""
        return self.settings_dir + "/" + self.settings_file

    def key(self, name):
        """The settings key of that name."""
        return next(k for k in self.keys if k.name == name)

    def notice_text(self, kind, language):
        """A start-up notice as one line of text, its lines joined."""
        return " ".join(line for line in self.notices[kind][language] if line is not None)


class _Elf:
    """Just enough of a 32-bit little-endian ELF file: its dynamic symbols, the bytes at an
    address, and pointers as the dynamic relocations make them."""

    def __init__(self, data, path):
        self.data, self.path = data, path
        if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
            raise FactsError(f"{path}: not a 32-bit little-endian ELF file")
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
        self.sections = [struct.unpack_from("<10I", data, shoff + i * shentsize)
                         for i in range(shnum)]
        self.symbols, symbol_names = {}, []
        for s in self.sections:
            if s[1] == _SHT_DYNSYM:
                strings = self.sections[s[6]]
                for at in range(s[4], s[4] + s[5], 16):
                    name, value, size, _, _, shndx = struct.unpack_from("<IIIBBH", data, at)
                    text = data[strings[4] + name:data.index(b"\0", strings[4] + name)].decode()
                    symbol_names.append(text)
                    if shndx:
                        self.symbols[text] = (value, size)
        self.relocated = {}   # address -> symbol name of a relocation against a symbol
        for s in self.sections:
            if s[1] == _SHT_REL:
                for at in range(s[4], s[4] + s[5], 8):
                    offset, info = struct.unpack_from("<II", data, at)
                    if info >> 8:
                        self.relocated[offset] = symbol_names[info >> 8]

    def symbol(self, name, record_size=1):
        if name not in self.symbols:
            raise FactsError(f"{self.path}: exports no {name}")
        address, size = self.symbols[name]
        if size == 0 or size % record_size:
            raise FactsError(f"{self.path}: {name} has {size} bytes, not whole records of "
                             f"{record_size}")
        return self.read(address, size)

    def read(self, address, size):
        for s in self.sections:
            addr, offset, length = s[3], s[4], s[5]
            if s[1] != _SHT_NOBITS and addr and addr <= address and address + size <= addr + length:
                return self.data[offset + address - addr:offset + address - addr + size]
        raise FactsError(f"{self.path}: no file bytes at 0x{address:x}")

    def string(self, address):
        for s in self.sections:
            addr, offset, length = s[3], s[4], s[5]
            if s[1] != _SHT_NOBITS and addr and addr <= address < addr + length:
                start = offset + address - addr
                return self.data[start:self.data.index(b"\0", start)].decode("latin-1")
        raise FactsError(f"{self.path}: no string at 0x{address:x}")

    def pointer_target(self, address, stored):
        """The symbol that the pointer at ADDRESS, holding STORED, points to."""
        if address in self.relocated:
            return self.relocated[address]
        for name, (value, _) in self.symbols.items():
            if value == stored:
                return name
        raise FactsError(f"{self.path}: the pointer at 0x{address:x} names no exported symbol")


def _keys(elf):
    table_address = elf.symbols.get("vesperonsettings", (0, 0))[0]
    table = elf.symbol("vesperonsettings", _SETTING.size)
    keys = []
    for at in range(0, len(table), _SETTING.size):
        key, value, initial, low, high = _SETTING.unpack_from(table, at)
        keys.append(Key(elf.string(key), elf.pointer_target(table_address + at + 4, value),
                        initial, low, high))
    return tuple(keys)


def _notices(elf, messages):
    lines = elf.symbol("noticelines", _NOTICE_LINE.size * _NOTICE_LINES_PER_KIND)
    rows = [_NOTICE_LINE.unpack_from(lines, at)[0] for at in range(0, len(lines), _NOTICE_LINE.size)]
    notices = {}
    for kind in range(len(rows) // _NOTICE_LINES_PER_KIND):
        kind_rows = rows[kind * _NOTICE_LINES_PER_KIND:(kind + 1) * _NOTICE_LINES_PER_KIND]
        listed = kind_rows[:kind_rows.index(END_OF_LINES)] if END_OF_LINES in kind_rows else kind_rows
        # A message number past the table stands for the countdown's formatted seconds.
        notices[kind] = {language: [texts[m] if 0 <= m < len(texts) else None for m in listed]
                         for language, texts in messages.items()}
    return notices


def _messages(elf):
    table = elf.symbol("translation", SLOT_SIZE * _SLOTS_PER_MESSAGE)
    rows = len(table) // (SLOT_SIZE * _SLOTS_PER_MESSAGE)
    def text(m, slot):
        start = (m * _SLOTS_PER_MESSAGE + slot) * SLOT_SIZE
        return table[start:start + SLOT_SIZE].split(b"\0", 1)[0].decode("latin-1")
    slots = {slot: [text(m, slot) for m in range(rows)] for slot in range(_SLOTS_PER_MESSAGE)}
    return {RECEIVER_LANGUAGE_NAMES.get(slot, str(slot)): (slot, texts)
            for slot, texts in slots.items() if any(texts)}


def _text(elf, name):
    data = elf.symbol(name)
    if b"\0" not in data:
        raise FactsError(f"{elf.path}: {name} is no text")
    return data[:data.index(b"\0")].decode("latin-1")


def read_facts(tap_path):
    try:
        with open(tap_path, "rb") as f:
            elf = _Elf(f.read(), tap_path)
    except OSError as e:
        raise FactsError(f"{tap_path}: cannot read the plug-in: {e.strerror}")
    try:
        ticks, = struct.unpack("<I", elf.symbol("countdownticks", 4))
        oldest = datetime.date(*struct.unpack("<3I", elf.symbol("oldestfirmwaredat", 12)))
        languages = _messages(elf)
        messages = {language: texts for language, (_, texts) in languages.items()}
        return PluginFacts(keys=_keys(elf), countdown_seconds=ticks // TICKS_PER_SECOND,
                           oldest_firmware_date=oldest, notices=_notices(elf, messages),
                           messages=messages,
                           languages={language: slot for language, (slot, _) in languages.items()},
                           settings_dir=_text(elf, "vesperonsettingsdir"),
                           settings_file=_text(elf, "vesperonsettingsfile"),
                           save_file=_text(elf, "vesperonsavefile"))
    except (struct.error, ValueError, IndexError, UnicodeDecodeError) as e:
        raise FactsError(f"{tap_path}: its exported data cannot be read ({e})")
