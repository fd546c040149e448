"""Text as the preview meets it: files that may have been saved as UTF-16, and words from them that
must not reach a terminal as raw control bytes."""

_NAMED = {"\t": "\\t", "\r": "\\r", "\0": "\\0"}
UTF8_BOM = b"\xef\xbb\xbf"
BOM_SHOWN = "[UTF-8 byte order mark]"   # how the report shows one at the start of a file


def receiver_text(data, at_start=True):
    """DATA as the receiver holds text, ISO 8859-1; at a file's start, a UTF-8 byte order mark,
    as Notepad writes one, is shown as what it is."""
    if at_start and data.startswith(UTF8_BOM):
        return BOM_SHOWN + data[len(UTF8_BOM):].decode("latin-1")
    return data.decode("latin-1")


def printable(text):
    """TEXT with every character that a terminal would act on written as an escape; line ends
    stay."""
    out = []
    for c in text:
        if c == "\n" or c.isprintable():
            out.append(c)
        elif c in _NAMED:
            out.append(_NAMED[c])
        elif ord(c) < 0x100:
            out.append(f"\\x{ord(c):02X}")
        else:
            out.append(f"\\u{ord(c):04X}")
    return "".join(out)


def utf16_hint(data):
    """Why DATA looks like UTF-16 text, or None: a UTF-16 byte order mark, or a zero byte beside
    most others, as plain letters saved in UTF-16 have."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return "it begins with a UTF-16 byte order mark"
    half = len(data) // 2
    if half >= 2 and max(data[0::2].count(0), data[1::2].count(0)) * 2 > half:
        return "every other byte is zero"
    return None


def utf16_advice(name, data):
    """The advice for a file that looks like UTF-16, or None."""
    why = utf16_hint(data)
    if why is None:
        return None
    return (f"{name} looks like UTF-16 text ({why}); save it as plain text "
            "(ASCII, Latin-1 or UTF-8)")


# Bytes that no text holds: control codes other than tab, line feed, vertical tab, form feed and
# carriage return, and delete; in a file that is not UTF-8 also the Latin-1 control codes.
_CONTROL = bytes(set(range(0x20)) - set(b"\t\n\x0b\x0c\r")) + b"\x7f"
_LATIN1_CONTROL = bytes(range(0x80, 0xA0))
NOT_TEXT_SHARE = 10   # per cent of a file's bytes


def binary_hint(data):
    """Why DATA does not look like text, or None: more than one byte in ten is a control code
    that text does not hold."""
    if not data:
        return None
    controls = len(data) - len(data.translate(None, _CONTROL))
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        controls += len(data) - len(data.translate(None, _LATIN1_CONTROL))
    if controls * 100 <= len(data) * NOT_TEXT_SHARE:
        return None
    return f"{controls:,} of its {len(data):,} bytes are control codes, which text does not hold"


def text_advice(name, data):
    """The advice for a settings file that looks like UTF-16 or not like text at all, or None."""
    advice = utf16_advice(name, data)
    if advice:
        return advice
    why = binary_hint(data)
    return why and (f"{name} does not look like text ({why}); a settings file is plain text "
                    "that an editor such as Notepad saves")
