#!/usr/bin/env python3
"""Checks the plug-in file as the firmware will see it, with readelf: the kind of object, the
header sections in order with their sizes and bytes, the exported entry points, that it names
the platform library as its one needed library and asks for no symbol version and no search
path, that every service it uses is a variable of that library, and that it carries no debugging
data or static symbol table while its dynamic symbols are those of the unstripped copy. The
receiver's file must also run on a MIPS32 release 1 core: its ABI flags say so and its code holds
no later instruction. The platform library it was linked against defines exactly the services
that platform/tap.h declares, each a 32-bit variable, and holds no code.

check_tap.py TAP MACHINE DEBUG_TAP PLATFORM_LIBRARY
"""
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import unittest

TAP = sys.argv[1] if len(sys.argv) > 1 else "Vesperon.tap"
MACHINE = sys.argv[2] if len(sys.argv) > 2 else "MIPS R3000"
DEBUG_TAP = sys.argv[3] if len(sys.argv) > 3 else "Vesperon.debug.tap"
PLATFORM_LIBRARY = sys.argv[4] if len(sys.argv) > 4 else "libtap.so"
PLATFORM_SONAME = "/tapapi/TMS/libtap.so"
READELF = "readelf"
HERE = os.path.dirname(os.path.abspath(__file__))

HEADER_SECTIONS = [  # (section, symbol, size)
    ("._tap_etcinfo", "__tap_etc_str__", 64),
    ("._tap_description", "__tap_description__", 128),
    ("._tap_author_name", "__tap_author_name__", 64),
    ("._tap_program_name", "__tap_program_name__", 64),
    ("._tap_id", "__tap_ud__", 4),
    ("._tap_header", "__tap_Header__", 32),
]
EXPORTS = ["__TAP_Init_", "TAP_Main", "TAP_EventHandler", "abort", "__builtin_new", "_init", "_finit"]
# What the firmware process offers besides its TAP services.
LIBC = {"strlen", "strcpy", "strncpy", "strcat", "strcmp", "strncmp", "strchr", "memcpy", "memmove",
        "memset", "memcmp", "strtoul", "fopen", "fgets", "sscanf", "fclose", "setlocale", "open",
        "write", "close", "dlopen", "dlsym", "dlerror", "dlclose"}


def readelf(*args, path=TAP):
    return subprocess.run([READELF, "-W", *args, path], check=True, capture_output=True,
                          text=True).stdout


def sections(path=TAP):
    out = []
    for line in readelf("-S", path=path).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            out.append((m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)))
    return out


def symbol_rows(option, path=TAP):
    """(value, size, type, bind, visibility, section, name) of each symbol that readelf lists."""
    rows = []
    for line in readelf(option, path=path).splitlines():
        f = line.split()
        if len(f) >= 8 and f[0].rstrip(":").isdigit():
            rows.append((int(f[1], 16), int(f[2], 0), f[3], f[4], f[5], f[6], f[7]))
    return rows


def dynamic_symbols(path=TAP):
    return {r[6]: (r[0], r[5], r[1]) for r in symbol_rows("--dyn-syms", path)}


class TapFile(unittest.TestCase):
    def setUp(self):
        with open(TAP, "rb") as f:
            self.data = f.read()

    def section_bytes(self, name):
        for n, _, off, size in sections():
            if n == name:
                return self.data[off:off + size]
        self.fail("no section " + name)

    def test_kind_of_object(self):
        h = readelf("-h")
        self.assertRegex(h, r"Class:\s+ELF32")
        self.assertRegex(h, r"Data:\s+2's complement, little endian")
        self.assertRegex(h, r"Type:\s+DYN")
        self.assertRegex(h, r"Machine:\s+" + re.escape(MACHINE))

    def test_header_sections_in_order_with_their_sizes(self):
        names = [s[0] for s in sections()]
        found = [n for n in names if n.startswith("._tap_")]
        self.assertEqual(found, [s[0] for s in HEADER_SECTIONS])
        offsets = {s[0]: s[2] for s in sections()}
        ordered = [offsets[s[0]] for s in HEADER_SECTIONS]
        self.assertEqual(ordered, sorted(ordered))
        syms = dynamic_symbols()
        addrs = {s[0]: s[1] for s in sections()}
        for section, symbol, size in HEADER_SECTIONS:
            self.assertEqual(len(self.section_bytes(section)), size, section)
            self.assertIn(symbol, syms)
            self.assertEqual(syms[symbol][0], addrs[section], symbol)
            self.assertEqual(syms[symbol][2], size, symbol)

    def assertText(self, section, text):
        raw = self.section_bytes(section)
        self.assertEqual(raw[:len(text)], text)
        self.assertEqual(raw[len(text):], bytes(len(raw) - len(text)), section + " zero-filled")

    def test_header_section_contents(self):
        self.assertText("._tap_description", b"f\xfcr TMS / for TMS")
        self.assertText("._tap_program_name", b"Vesperon 1.3")
        etc = self.section_bytes("._tap_etcinfo")
        date = etc.rstrip(b"\0").decode("latin-1")
        self.assertRegex(date, r"^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4}$")
        self.assertText("._tap_etcinfo", date.encode())
        author = self.section_bytes("._tap_author_name").rstrip(b"\0")
        self.assertTrue(author)
        self.assertText("._tap_author_name", author)
        self.assertEqual(self.section_bytes("._tap_header"),
                         b"TFAPMIPS" + (0x10).to_bytes(4, "little") + bytes(20))

    def test_entry_points_are_exported(self):
        syms = dynamic_symbols()
        for name in EXPORTS:
            self.assertIn(name, syms)
            self.assertNotEqual(syms[name][1], "UND", name)
        init = re.search(r"\(INIT\)\s+0x([0-9a-f]+)", readelf("-d"))
        self.assertIsNotNone(init)
        self.assertEqual(int(init.group(1), 16), syms["_init"][0])

    def test_names_the_platform_library_and_no_symbol_version(self):
        dyn = readelf("-d")
        self.assertEqual(needed(TAP), [PLATFORM_SONAME])
        for tag in ("VERNEED", "RPATH", "RUNPATH", "GNU_HASH"):
            self.assertNotIn(f"({tag})", dyn)
        self.assertNotIn(".gnu.version_r", [s[0] for s in sections()])
        undefined = {n for n, (v, ndx, size) in dynamic_symbols().items() if ndx == "UND" and n}
        services = {n for n in undefined if n.startswith("TAP_")}
        self.assertEqual(undefined - services - LIBC, set())
        self.assertEqual(services - set(defined_symbols(PLATFORM_LIBRARY)), set())


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", readelf("-d", path=path))


def defined_symbols(path):
    """Name: (type, size, section) of each symbol the object defines for others."""
    return {r[6]: (r[2], r[1], r[5]) for r in symbol_rows("--dyn-syms", path)
            if r[5] != "UND" and r[3] in ("GLOBAL", "WEAK")}


def declared_services():
    with open(os.path.join(HERE, "..", "..", "platform", "tap.h")) as f:
        return re.findall(r"^extern [^;]*\(\*(TAP_\w+)\)\(", f.read(), re.M)


class PlatformLibrary(unittest.TestCase):
    """The stand-in of the receiver's library, against which the plug-in is linked."""

    def test_soname_and_nothing_needed(self):
        dyn = readelf("-d", path=PLATFORM_LIBRARY)
        self.assertIn(f"Library soname: [{PLATFORM_SONAME}]", dyn)
        self.assertEqual(needed(PLATFORM_LIBRARY), [])

    def test_one_variable_for_each_declared_service(self):
        services = declared_services()
        self.assertEqual(len(services), len(set(services)))
        self.assertIn("TAP_MemAlloc", services)
        defined = defined_symbols(PLATFORM_LIBRARY)
        self.assertEqual(sorted(defined), sorted(services))
        for name, (kind, size, _) in defined.items():
            self.assertEqual((kind, size), ("OBJECT", 4), name)

    def test_holds_no_code(self):
        code = [s for s in sections(PLATFORM_LIBRARY)
                if s[0] in (".text", ".init", ".fini", ".plt", ".init_array", ".fini_array")
                and s[3]]
        self.assertEqual(code, [])


class ShippedFile(unittest.TestCase):
    """The file a user copies is the linked one less what only a debugger reads."""

    def test_no_debugging_data_or_static_symbol_table(self):
        names = [s[0] for s in sections()]
        self.assertEqual([n for n in names if n.startswith(".debug") or n == ".pdr"], [])
        self.assertNotIn(".symtab", names)
        self.assertNotIn(".strtab", names)
        self.assertIn(".symtab", [s[0] for s in sections(DEBUG_TAP)], "the debug copy keeps it")

    def test_dynamic_symbols_are_the_linked_ones(self):
        self.assertEqual(symbol_rows("--dyn-syms"), symbol_rows("--dyn-syms", DEBUG_TAP))
        exported = dynamic_symbols()
        linked = {r[6] for r in symbol_rows("--syms", DEBUG_TAP)
                  if r[3] in ("GLOBAL", "WEAK") and r[4] in ("DEFAULT", "PROTECTED")
                  and r[5] != "UND"}
        self.assertEqual(sorted(n for n in linked if n not in exported), [])


def abi_problems(path):
    """What in the ELF header flags and the ABI flags asks for more than a MIPS32 release 1 core
    with 32-bit FPU registers, as plain o32 has it."""
    problems = []
    flags = int(re.search(r"Flags:\s+0x([0-9a-f]+)", readelf("-h", path=path)).group(1), 16)
    if flags & 0xF0000000 != 0x50000000:  # EF_MIPS_ARCH must be EF_MIPS_ARCH_32
        problems.append(f"ELF header architecture 0x{flags >> 28:x}0000000, not MIPS32")
    if flags & 0x0000F000 != 0x00001000:  # EF_MIPS_ABI must be o32
        problems.append("ELF header ABI is not o32")
    if flags & 0x00FF0000:
        problems.append("ELF header names a machine extension")
    if flags & 0x00000600:
        problems.append("ELF header asks for 64-bit FPU registers or IEEE 754-2008 NaNs")
    wanted = {"ISA": "MIPS32", "GPR size": "32", "CPR1 size": "32",
              "FP ABI": "Hard float (double precision)", "ISA Extension": "None", "ASEs": "",
              "FLAGS 1": "00000000"}
    found = dict(re.findall(r"^(ISA|GPR size|CPR1 size|FP ABI|ISA Extension|ASEs|FLAGS 1):"
                            r"[ \t]*(.*?)\s*$", readelf("-A", path=path), re.M))
    for key, value in wanted.items():
        if found.get(key) != value:
            problems.append(f"ABI flags {key}: {found.get(key)!r}, not {value!r}")
    return problems


def later_instructions(path):
    """(address, mnemonic) of every instruction that release 1 lacks. The code is decoded as
    release 2, so that such an instruction shows by its name whatever the file's flags say."""
    with open(os.path.join(HERE, "mips32r2_mnemonics.txt")) as f:
        patterns = [w for w in (line.split("#", 1)[0].strip() for line in f) if w]
    out = subprocess.run(["mipsel-linux-gnu-objdump", "-d", "-m", "mips:isa32r2", path],
                         check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) >= 3 and fields[0].strip().endswith(":"):
            mnemonic = fields[2].strip()
            if any(fnmatch.fnmatchcase(mnemonic, p) for p in patterns):
                found.append((fields[0].strip().rstrip(":"), mnemonic))
    return found, patterns, out


@unittest.skipUnless(MACHINE.startswith("MIPS"), "the receiver's file only")
class ReleaseOneCore(unittest.TestCase):
    def test_abi_flags_ask_for_mips32_release_1_with_fp32(self):
        self.assertEqual(abi_problems(TAP), [])

    def test_code_holds_no_release_2_instruction(self):
        found, _, _ = later_instructions(TAP)
        self.assertEqual(found, [])

    def test_checks_catch_release_2_code(self):
        with tempfile.TemporaryDirectory() as tmp:
            obj = os.path.join(tmp, "r2.o")
            subprocess.run(["mipsel-linux-gnu-as", "-march=mips32r2", "-mfp64", "-o", obj,
                            os.path.join(HERE, "mips32r2_fixture.s")], check=True)
            problems = " ".join(abi_problems(obj))
            self.assertIn("architecture 0x70000000", problems)
            self.assertIn("FP ABI", problems)
            self.assertIn("MIPS32r2", problems)
            found, patterns, listing = later_instructions(obj)
        flagged = {m for _, m in found}
        decoded = {line.split("\t")[2].strip() for line in listing.splitlines()
                   if line.count("\t") >= 2 and line.split("\t")[0].strip().endswith(":")}
        # Every line of the list names something objdump prints, and every fixture instruction
        # but the jump's delay slot is caught.
        self.assertEqual([p for p in patterns if not fnmatch.filter(flagged, p)], [])
        self.assertEqual(decoded - flagged, {"nop"})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
