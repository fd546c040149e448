#!/usr/bin/python3
"""The preview's reading of a settings file against the running plug-in: for every key of many
generated files (key spellings and letter case, signs, blanks, leading zeros, long and wrapping
numbers, comments, repeated keys, every line end, a byte order mark, binary bytes), the value that
the preview's reason implies must be the value the plug-in holds after its start.

    test_reasons.py                    the fixed sample, as the host suite runs it
    test_reasons.py --files N [--seed S]   N files of seed S, by hand; prints each disagreement

TRY_BUILD names the host build (default build/host)."""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import types
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("TRY_BUILD", os.path.join(TREE, "build", "host")))
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.plugin_facts import read_facts  # noqa: E402
from preview.report import ReportWriter  # noqa: E402
from preview.settings_file import settings_text  # noqa: E402

FACTS = read_facts(os.path.join(BUILD, "Vesperon.tap"))
SAMPLE_SEED, SAMPLE_FILES = 1, 400
SETTINGS = FACTS.settings_path

LINE_ENDS = [b"\r\n", b"\n", b"\r", b"\r\r\n", b"\n\r", b"\r\n\r\n"]
# Values around each rule: the 11 checked characters, the range, the 32-bit wrap of the reading,
# the magnitude past 4294967295, a sign where the store takes none.
VALUES = [b"", b"0", b"-0", b"5", b"-1", b"-2", b"23", b"24", b"59", b"60", b"1440", b"1441",
          b"2", b"3", b"+5", b" 5", b"5 ", b"5.0", b"-", b"--5", b"5-", b"0x10", b"1e3", b"\t7",
          b"00000000023", b"00000000023x", b"000000000023", b"0000000002x3", b"-0000000023x",
          b"2147483647", b"2147483648", b"-2147483648", b"-2147483649", b"4294967295",
          b"4294967296", b"-4294967295", b"-4294967296", b"4294967319", b"99999999999",
          b"-99999999999", b"12345678901234567890", b"00000000000000000007", b"1440 minutes",
          b"7;comment", b"7#", b"\xfc", b"1\xff", b"\x01\x02", b"\x7f"]


def spelled(rng, name):
    """NAME as an owner might write it: any letter case, now and then a typo or a space."""
    kind = rng.randrange(8)
    if kind == 0:
        return name.lower()
    if kind == 1:
        return name.upper()
    if kind == 2:
        return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)
    if kind == 3:
        return name + " "
    if kind == 4:
        at = rng.randrange(len(name))
        return name[:at] + name[at + 1:]
    return name


def a_line(rng):
    roll = rng.random()
    if roll < 0.08:
        return rng.choice([b"", b"[Vesperon]", b"; a comment", b"# Vesperon", b"=", b"  "])
    if roll < 0.12:
        return bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 12)))
    key = rng.choice(FACTS.keys).name
    value = rng.choice(VALUES) if rng.random() < 0.8 else str(rng.randrange(-3000, 3000)).encode()
    before = rng.choice([b""] * 10 + [b"#", b";", b" ", b"# ", b"; ", b"x", b"\t", b"##"])
    return before + spelled(rng, key).encode("latin-1") + b"=" + value


def settings_file(rng):
    lines = [a_line(rng) for _ in range(rng.randrange(0, 14))]
    for _ in range(rng.randrange(3)):  # a key written twice
        if lines:
            lines.insert(rng.randrange(len(lines) + 1), rng.choice(lines))
    mixed = rng.random() < 0.2
    end = rng.choice(LINE_ENDS)
    text = b"".join(line + (rng.choice(LINE_ENDS) if mixed else end) for line in lines)
    if rng.random() < 0.3:
        text = text.rstrip(b"\r\n")
    if rng.random() < 0.1:
        text = b"\xef\xbb\xbf" + text
    if rng.random() < 0.03:
        text = text.decode("latin-1").encode("utf-16")
    elif rng.random() < 0.03 and text:
        at = rng.randrange(len(text))
        text = text[:at] + b"\0" + text[at:]
    return text


def generated(seed, count):
    rng = random.Random(seed)
    return [settings_file(rng) for _ in range(count)]


def scenario_text(data):
    """DATA as a scenario's quoted text: printable ASCII as it is, every other byte escaped."""
    return "".join(chr(b) if 32 <= b < 127 and b not in b'"\\' else f"\\x{b:02X}" for b in data)


class Receiver:
    """Starts the plug-in with one settings file after another and reads back its values. Every
    start is made on a receiver just switched on, with the plug-in loaded afresh: the power cut
    after each start makes the emulated receiver boot, so that one emulator run serves many
    files."""

    def __init__(self, folder):
        description = os.path.join(folder, "firmware.txt")
        with open(description, "w", encoding="ascii") as f:
            f.write("date 2024-06-01\nmodel 0x1234 remote 1 slots 4\n")
        self.firmware = os.path.join(folder, "FirmwareTMS.dat")
        subprocess.run([os.path.join(BUILD, "fwdat"), "write", description, self.firmware],
                       check=True)

    def values(self, files):
        """The values the plug-in holds after a start with each of FILES, in their order."""
        lines = [f"copy {self.firmware} /ProgramFiles/FirmwareTMS.dat",
                 f"mkdir {FACTS.settings_dir.rsplit('/', 1)[0]}", f"mkdir {FACTS.settings_dir}"]
        for data in files:
            # The uptime and tick of a receiver that has run for 5 minutes, as at the first start.
            lines += ["uptime 300", f'file {SETTINGS} "{scenario_text(data)}"', "load"]
            lines += [f"peek {k.variable}" for k in FACTS.keys] + ["power-cut"]
        r = subprocess.run([os.path.join(BUILD, "tmsemu"), "-"],
                           input="\n".join(lines + [""]).encode("latin-1"), capture_output=True)
        if r.returncode != 0:
            raise RuntimeError(f"tmsemu failed ({r.returncode}): {r.stderr.decode('latin-1')}")
        peeks = re.findall(r"^\d+ peek (\S+) (-?\d+)$", r.stdout.decode("latin-1"), re.M)
        variables = [k.variable for k in FACTS.keys] * len(files)
        if [name for name, _ in peeks] != variables:
            raise RuntimeError(f"tmsemu gave {len(peeks)} values for {len(variables)}: "
                               f"{r.stdout.decode('latin-1')[-2000:]}")
        values = iter(int(v) for _, v in peeks)
        return [{k.name: next(values) for k in FACTS.keys} for _ in files]


# Files a run of the emulator: a few runs side by side, each making many starts.
FILES_A_RUN = 50


def disagreements(files):
    """(file, key, the reason's value, the plug-in's value) wherever the two differ."""
    runs = [files[i:i + FILES_A_RUN] for i in range(0, len(files), FILES_A_RUN)]
    with tempfile.TemporaryDirectory() as folder:
        receiver = Receiver(folder)
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            held = [values for run in pool.map(receiver.values, runs) for values in run]
    out = []
    for data, values in zip(files, held):
        found = settings_text(data, FACTS.keys).found
        out += [(data, name, found[name].value, value) for name, value in values.items()
                if found[name].value != value]
    return out


class Differential(unittest.TestCase):
    def test_the_reasons_value_is_the_plug_ins_for_every_key_of_the_sample(self):
        files = generated(SAMPLE_SEED, SAMPLE_FILES)
        self.assertEqual([(d, n, mine, theirs) for d, n, mine, theirs in disagreements(files)], [])

    def test_the_sample_reaches_every_rule(self):
        # A sample that misses a rule would let a fault in its reading pass.
        readings = [r for data in generated(SAMPLE_SEED, SAMPLE_FILES)
                    for r in settings_text(data, FACTS.keys).found.values()]
        reached = {
            "missing": any(r.line is None for r in readings),
            "not a whole number": any(r.line and not r.whole_number for r in readings),
            "past the 11 characters": any(r.past_the_check for r in readings),
            "too large for 32 bits": any(r.too_large for r in readings),
            "wrapped": any(r.wrapped and not r.too_large for r in readings),
            "held to the range": any(r.held for r in readings),
            "as written": any(r.whole_number and not (r.past_the_check or r.wrapped or r.held)
                              for r in readings),
            "a key passed over": any(r.also for r in readings),
        }
        self.assertEqual([rule for rule, seen in reached.items() if not seen], [])


# Files and the lines the preview prints for them: a value past the 11 checked characters, the
# 32-bit reading's wrap and its limit, CR CR LF line ends (a file with CR LF sent in text mode,
# counted as its owner wrote it), a key written twice, the first time with no whole number.
WORDS = [
    (b"Vesperon Hour=00000000023x\r\r\nVesperon Minute=30\r\r\n"
     b"Vesperon after Minutes=99999999999\r\r\nVesperon Mode=2\r\r\nvesperon mode=1\r\r\n",
     ['Vesperon Hour             23   line 1 says "00000000023x": only its first 11 characters '
      'are checked, and the plug-in reads the number 00000000023',
      "Vesperon Minute           30   as written on line 2",
      'Vesperon after Minutes     0   line 3 says "99999999999": too large for 32 bits, so the '
      "plug-in reads -1, then held to its range, 0 to 1440",
      "Vesperon Mode              2   as written on line 4; line 5 for the same key is passed over",
      "line 5: \"vesperon mode=1\"  a second line for 'Vesperon Mode': the first one counts"]),
    (b"Vesperon Hour=-4294967295\r\nVesperon Mode=\x1b[1m\r\nVesperon Mode=1\r\n"
     b"Vesperon Minute=-5\r\n",
     ['Vesperon Hour              1   line 1 says "-4294967295": outside -2147483648 to '
      "2147483647, so the plug-in's 32 bits make it 1",
      'Vesperon Minute           -1   line 4 says "-5": held to its range, -1 to 59',
      'Vesperon Mode              0   line 2 says "\\x1b[1m": not a whole number, so the '
      "default; line 3 for the same key is passed over"]),
]


class Words(unittest.TestCase):
    def test_the_preview_tells_how_the_plug_in_reads_each_value(self):
        for data, expected in WORDS:
            with self.subTest(data), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, FACTS.settings_file)
                with open(path, "wb") as f:
                    f.write(data)
                with open(os.path.join(folder, "evening"), "w", encoding="ascii") as f:
                    f.write("19:00 on\n19:05 end\n")
                r = subprocess.run([os.path.join(TREE, "scripts", "try"), path,
                                    os.path.join(folder, "evening"), "--out",
                                    os.path.join(folder, "out"), "--build", BUILD,
                                    "--no-timeline"],
                                   capture_output=True, text=True, encoding="latin-1")
                self.assertEqual(r.returncode, 0, r.stderr)
                for line in expected:
                    self.assertIn(line, r.stdout)
                # No byte of the file goes raw to the terminal: no CR, no escape sequence.
                self.assertNotRegex(r.stdout, "[\x00-\x09\x0b-\x1f\x7f]")

    def test_a_value_the_rules_do_not_give_is_told_as_the_plug_ins_with_no_reason(self):
        # The reason is checked against the value the plug-in holds, never trusted alone.
        settings = settings_text(b"Vesperon Mode=1\r\n", FACTS.keys)
        writer = ReportWriter(types.SimpleNamespace(
            settings=settings, facts=FACTS, observation=types.SimpleNamespace(settings_read=True)))
        mode, hour = FACTS.key("Vesperon Mode"), FACTS.key("Vesperon Hour")
        self.assertEqual(writer._why(mode, 2), 'line 1 says "1": the plug-in reads 2, and the '
                                               "preview cannot tell why")
        self.assertEqual(writer._why(hour, 5), "missing, yet the plug-in reads 5, and the preview "
                                               "cannot tell why")
        self.assertEqual(writer._why(mode, 1), "as written on line 1")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--files", type=int, help="generate this many files and compare them")
    p.add_argument("--seed", type=int, default=SAMPLE_SEED)
    a, rest = p.parse_known_args()
    if a.files is None:
        unittest.main(argv=[sys.argv[0]] + rest)
        return
    found = disagreements(generated(a.seed, a.files))
    for data, name, mine, theirs in found:
        print(f"{data!r}: {name}: the reason gives {mine}, the plug-in holds {theirs}")
    print(f"{a.files} files of seed {a.seed}, {a.files * len(FACTS.keys)} keys: "
          f"{len(found)} disagreements")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
