#!/usr/bin/python3
"""scripts/try as a command-line tool: paths that cannot be read or written, evening files as
editors save them, bytes that must not reach a terminal raw, the pictures of the windows, and
make try."""
import contextlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.cli import main  # noqa: E402
from preview.evening import EveningError, read_evening  # noqa: E402
from test_try import (BUILD, SETTINGS_NAME, Run, ini, read_json, run_out,  # noqa: E402
                      write_file)

TRY = os.path.join(TREE, "scripts", "try")
NOBODY = 65534
# The start of an ELF file for 32-bit little-endian MIPS, as the receiver's build is.
MIPS_ELF = b"\x7fELF\x01\x01\x01" + bytes(9) + b"\x03\x00\x08\x00" + bytes(32)


def preview(args):
    """scripts/try's main in this process: its exit status and what it wrote to standard error.
    An exception that it lets through fails the test as a traceback would."""
    errors = io.StringIO()
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(errors):
        status = main(args)
    return status, errors.getvalue()


def run_try(args, cwd, user=None, try_path=TRY):
    """scripts/try as the user runs it; as another user when USER is given."""
    env = dict(os.environ)
    if user is not None:
        home = os.path.join(cwd, "home")
        os.makedirs(home, exist_ok=True)
        os.chmod(home, 0o777)
        env.update(HOME=home, MPLCONFIGDIR=home)
    return subprocess.run([try_path] + args, cwd=cwd, capture_output=True, text=True, env=env,
                          user=user)


def unreachable_by_others(path):
    """The first folder on the way to PATH that other users cannot enter, or None."""
    folder = os.path.abspath(path)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return folder
        if folder == os.path.dirname(folder):
            return None
        folder = os.path.dirname(folder)


def copy_for_another_user(folder):
    """The preview and the host build's tools, copied into FOLDER, which others can enter: the
    tree itself may lie where they cannot (root's home, a folder of mktemp -d). Gives the copy's
    scripts/try and build folder."""
    scripts, build = os.path.join(folder, "tree", "scripts"), os.path.join(folder, "build")
    shutil.copytree(os.path.join(TREE, "scripts", "preview"), os.path.join(scripts, "preview"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(TRY, scripts)
    os.makedirs(build)
    for name in ("tmsemu", "fwdat", "Vesperon.tap"):
        shutil.copy(os.path.join(BUILD, name), build)
    for top, folders, files in os.walk(os.path.join(folder, "tree")):
        for name in folders + files:
            os.chmod(os.path.join(top, name), 0o755)
    for name in os.listdir(build):
        os.chmod(os.path.join(build, name), 0o755)
    os.chmod(os.path.join(folder, "tree"), 0o755)
    os.chmod(build, 0o755)
    return os.path.join(scripts, "try"), build


def golden(name):
    return os.path.join(TREE, "tests", "window", "golden", name + ".png")


def same_picture(path, other):
    """Whether the PNG files PATH and OTHER show the same pixels. The emulator writes every one
    with one encoder, whose bytes follow from the pixels alone: the same stored image data says
    so at once, and only pictures whose data differ are decoded and compared pixel by pixel."""
    if image_data(path) == image_data(other):
        return True
    # Loaded here, for pictures that differ alone: it takes long to load.
    import matplotlib.image
    a, b = matplotlib.image.imread(path), matplotlib.image.imread(other)
    return a.shape == b.shape and bool((a == b).all())


def image_data(path):
    """A PNG file's header and its image data inflated: its rows as stored, each with its
    filter."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise AssertionError(f"{path} is no PNG file")
    header, stored, at = None, [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IHDR":
            header = data[at + 8:at + 8 + length]
        elif kind == b"IDAT":
            stored.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return header, zlib.decompress(b"".join(stored))


# The countdown's golden picture is the window as a countdown opens; the window test keeps it.
GOLDEN_REFRESH = ("differs from tests/window/golden/countdown-en.png: when the window or the "
                  "countdown's length changes on purpose, VESPERON_UPDATE_GOLDEN=1 "
                  "build/host/tests/test_window writes it anew")


class Paths(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        self.settings = write_file(self.folder, SETTINGS_NAME, ini("Vesperon after Minutes=30"))
        self.evening = write_file(self.folder, "evening", "19:00 on\n19:30 end\n")

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def fake_receiver_build(self):
        """A build folder whose tools are the receiver's: tmsemu begins as a MIPS program does."""
        folder = self.path("mips")
        os.mkdir(folder)
        for name in ("tmsemu", "fwdat", "Vesperon.tap"):
            write_file(folder, name, MIPS_ELF)
            os.chmod(os.path.join(folder, name), 0o755)
        return folder

    def test_a_path_that_cannot_serve_ends_with_status_2_naming_it_and_why(self):
        write_file(self.folder, "a-file", "x")
        os.mkdir(self.path("a-folder"))
        receiver_build = self.fake_receiver_build()
        # (what, options, the message)
        cases = [
            ("--json into a folder that does not exist",
             ["--json", self.path("none", "p.json")],
             f"{self.path('none', 'p.json')}: cannot write the JSON file: the folder "
             f"{self.path('none')} does not exist"),
            ("--json naming a folder", ["--json", self.path("a-folder")],
             f"{self.path('a-folder')}: cannot write the JSON file: it is a folder"),
            ("--out naming a file", ["--out", self.path("a-file")],
             f"{self.path('a-file')}: cannot write the pictures and the trace there: it is a "
             "file, not a folder"),
            ("--out below a file", ["--out", self.path("a-file", "out")],
             f"{self.path('a-file', 'out')}: cannot write the pictures and the trace there: "
             "Not a directory"),
            ("--build of the receiver's build", ["--build", receiver_build],
             f"{receiver_build}/tmsemu is the receiver's build (MIPS), which cannot run on this "
             "machine: give --build the host build"),
            ("--build of no folder", ["--build", self.path("none")],
             f"{self.path('none')}: there is no such build folder"),
            ("an evening that is a folder", ["--out", self.path("out")],
             f"{self.path('a-folder')}: cannot read the evening: Is a directory"),
        ]
        for what, options, message in cases:
            with self.subTest(what):
                evening = self.path("a-folder") if what.startswith("an evening") else self.evening
                options = options if "--build" in options else options + ["--build", BUILD]
                status, errors = preview([self.settings, evening] + options)
                self.assertEqual(status, 2, errors)
                self.assertIn(message, errors)

    def test_the_receivers_own_build_is_named_as_such(self):
        tmsemu = os.path.join(os.path.dirname(BUILD), "mips", "tmsemu")
        if not os.path.exists(tmsemu):
            self.skipTest(f"{tmsemu} is not built")
        status, errors = preview([self.settings, "--build", os.path.dirname(tmsemu)])
        self.assertEqual(status, 2, errors)
        self.assertIn("is the receiver's build (MIPS), which cannot run on this machine", errors)

    def test_an_output_folder_that_cannot_be_written(self):
        # Root writes into any folder, so as root the preview runs as nobody, from a copy that
        # nobody can reach.
        os.chmod(self.folder, 0o755)
        try_path, build, user = TRY, BUILD, None
        if os.geteuid() == 0:
            user = NOBODY
            closed = unreachable_by_others(self.folder)
            self.assertIsNone(closed, f"{closed} cannot be entered by others, so the test cannot "
                                      f"run the preview as nobody: give TMPDIR a folder they can "
                                      f"enter")
            try_path, build = copy_for_another_user(self.folder)
            os.chmod(self.settings, 0o644)
            os.chmod(self.evening, 0o644)
        locked = self.path("locked")
        os.mkdir(locked)
        os.chmod(locked, 0o555)
        out = os.path.join(locked, "out")
        r = run_try([self.settings, self.evening, "--out", out, "--build", build], self.folder,
                    user, try_path)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(f"{out}: cannot write the pictures and the trace there: Permission denied",
                      r.stderr)
        r = run_try([self.settings, self.evening, "--json", os.path.join(locked, "p.json"),
                     "--out", self.path("home", "out"), "--build", build], self.folder, user,
                    try_path)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(f"{locked}/p.json: cannot write the JSON file: Permission denied", r.stderr)

    def test_a_json_file_of_an_earlier_run_goes_when_a_run_fails(self):
        json_path = write_file(self.folder, "p.json", '{"events": []}')
        bad = write_file(self.folder, "bad", "19:00 on\n19:30 zap\n")
        status, errors = preview([self.settings, bad, "--json", json_path, "--out",
                                  self.path("out"), "--build", BUILD])
        self.assertEqual(status, 2, errors)
        self.assertFalse(os.path.exists(json_path))

    def test_a_firmware_file_that_does_not_exist_is_a_receiver_without_one(self):
        # The notice is on screen from the start; a key in that second removes it.
        run = Run(self.folder, ini("Vesperon after Minutes=30"), "19:00 on\n19:00 key\n19:05 end\n",
                  ["--firmware-dat", self.path("no", "FirmwareTMS.dat")])
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(run.json["firmware_dat"], "missing")
        self.assertIn(f"FirmwareTMS.dat: missing (there is no file {self.path('no', 'FirmwareTMS.dat')}"
                      ": the receiver starts without one).", run.text)
        self.assertIn("a key removes the notice", run.text)
        self.assertTrue(same_picture(os.path.join(run.out, "notice.png"), golden("missing-en")))


class Pictures(unittest.TestCase):
    def test_a_countdown_is_pictured_with_its_whole_length_and_every_screen_on_request(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, ini("Vesperon after Minutes=1"), "19:00 on\n19:01:05 key\n19:01:30 end\n",
                      ["--every-screen"])
            self.assertEqual(run.status, 0, run.errors)
            self.assertTrue(same_picture(os.path.join(run.out, "countdown-1.png"),
                                         golden("countdown-en")), GOLDEN_REFRESH)
            with open(os.path.join(run.out, "trace.txt"), encoding="latin-1") as f:
                syncs = sum(1 for line in f if line.rstrip().endswith("] osd-sync"))
            shots = sorted(os.listdir(os.path.join(run.out, "shots")))
            self.assertEqual(len(shots), syncs)
            self.assertFalse(same_picture(os.path.join(run.out, "shots", shots[0]),
                                          golden("countdown-en")), "the first drawing shows 00")
            self.assertIn("the screen at every display sync", run.text)
            self.assertFalse(os.path.exists(os.path.join(run.out, "windows")))

    def test_without_every_screen_only_the_named_pictures_are_written(self):
        # With and without --no-timeline: the pictures written, and those the report names.
        for timeline, pictures in ((True, ["countdown-1.png", "countdown-2.png", "timeline.png"]),
                                   (False, ["countdown-1.png", "countdown-2.png"])):
            with self.subTest(timeline=timeline), tempfile.TemporaryDirectory() as folder:
                run = Run(folder, ini("Vesperon after Minutes=1"),
                          "19:00 on\n19:01:10 key\n19:05 end\n", timeline=timeline)
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(sorted(p for p in os.listdir(run.out) if p.endswith(".png")),
                                 pictures)
                self.assertEqual(sorted(re.findall(r"[\w-]+\.png", run.text)), pictures)
                self.assertFalse(os.path.exists(os.path.join(run.out, "shots")))


class EveningFiles(unittest.TestCase):
    PLAIN = b"date 2026-03-02\n19:00 on\n19:10 key\n20:00 radio\n21:00 end\n"

    def test_byte_order_mark_and_line_ends_are_read_as_in_a_settings_file(self):
        expected = read_evening(self.PLAIN, "plain")
        for what, data in [("CR LF", self.PLAIN.replace(b"\n", b"\r\n")),
                           ("CR", self.PLAIN.replace(b"\n", b"\r")),
                           ("UTF-8 byte order mark", b"\xef\xbb\xbf" + self.PLAIN.replace(b"\n", b"\r\n"))]:
            with self.subTest(what):
                self.assertEqual(read_evening(data, "e"), expected)

    def test_a_utf16_file_is_named_as_such(self):
        text = self.PLAIN.decode()
        for what, data in [("with its mark", b"\xff\xfe" + text.encode("utf-16-le")),
                           ("big-endian", text.encode("utf-16-be")),
                           ("without a mark", text.encode("utf-16-le"))]:
            with self.subTest(what), self.assertRaises(EveningError) as e:
                read_evening(data, "e")
            self.assertIn("e: the file looks like UTF-16 text", str(e.exception))
            self.assertIn("save it as plain text", str(e.exception))

    def test_time_order_and_the_24_hours(self):
        # (evening after its 'on' line, the seconds from 'on' to its end or the message)
        cases = [
            ("23:00 key\n0:30 end\n", 5 * 3600 + 1800),
            ("18:59 end\n", 23 * 3600 + 59 * 60),
            ("19:30 key\n19:10 key\n", "e:3: '19:10' is earlier than 19:30 on the line before: the "
                                       "lines go in time order (a time earlier than 'on' at 19:00 "
                                       "is the next day)"),
            ("1:00 key\n0:30 key\n", "e:3: '0:30' is earlier than 1:00 on the line before, and the "
                                     "evening has passed midnight already"),
            ("18:00 key\n20:00 key\n", "e:3: '20:00' the next day is 25 hours after 'on' at 19:00: "
                                       "an evening lasts at most 24 hours"),
            ("20:00 record until 19:30\n", "e:2: 'until 19:30' is 24 hours 30 minutes after 'on' "
                                           "at 19:00: an evening lasts at most 24 hours"),
        ]
        for lines, expected in cases:
            with self.subTest(lines):
                data = ("19:00 on\n" + lines).encode()
                if isinstance(expected, int):
                    self.assertEqual(read_evening(data, "e").end, expected)
                    continue
                with self.assertRaises(EveningError) as e:
                    read_evening(data, "e")
                self.assertIn(expected, str(e.exception))


class Terminal(unittest.TestCase):
    def test_bytes_a_terminal_acts_on_are_shown_escaped(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = Run(folder, ini("Vesperon after Minutes=30"), b"19:00 on\n19:30 k\x1b[2Jey\x07\n")
            self.assertEqual(bad.status, 2)
            self.assertIn("unknown happening 'k\\x1B[2Jey\\x07'", bad.errors)
            run = Run(folder, b"Vesperon Mode=1\r\n\x1b]0;title\x07\x9b31m\r\n", "19:00 on\n19:05 end\n")
            self.assertEqual(run.status, 0, run.errors)
            self.assertIn('"\\x1B]0;title\\x07\\x9B31m"', run.text)
            for text in (bad.errors, run.text):
                self.assertFalse(any(c in text for c in "\x1b\x07\x9b\r"), repr(text))

    def test_a_utf16_settings_file_gets_advice(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, b"\xff\xfe" + "Vesperon Mode=1\r\n".encode("utf-16-le"),
                      "19:00 on\n19:05 end\n")
            self.assertEqual(run.status, 0, run.errors)
            self.assertIn(f"{SETTINGS_NAME} looks like UTF-16 text (it begins with a UTF-16 byte "
                          "order mark); save it as plain text", run.text)


# Files whose every line the rewrite drops: (what, the file, whether it looks like text). The
# binary lines hold no line end and no '='.
GARBAGE_LINE = bytes(range(0x01, 0x09)) + bytes(range(0x80, 0xA0)) + b"\xfe\xff" * 5
LARGE_FILES = [
    ("binary", (GARBAGE_LINE + b"\n") * 2000, False),
    ("text", b"".join(b"; note %d\r\n" % n for n in range(2000)), True),
]


class LargeFiles(unittest.TestCase):
    def test_a_large_file_is_told_in_bounded_output_and_whole_in_the_json(self):
        for what, data, text in LARGE_FILES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                run = Run(folder, data, "19:00 on\n19:05 end\n")
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(len(run.json["dropped"]), 2000)
                self.assertEqual([d["line"] for d in run.json["dropped"]], list(range(1, 2001)))
                self.assertIn("  ... and 1,990 lines more, 2,000 in all (the JSON file of --json "
                              "holds every one)\n", run.text)
                self.assertEqual(run.text.count('"  '), 10)
                self.assertLess(len(run.text), 8000)
                note = f"{folder}/{SETTINGS_NAME} does not look like text"
                if text:
                    self.assertNotIn(note, run.text)
                else:
                    # Each line: 8 control codes of ASCII, 32 of Latin-1 (the file is no UTF-8).
                    self.assertIn(f"Note: {note} ({40 * 2000:,} of its {len(data):,} bytes are "
                                  "control codes, which text does not hold)", run.text)

    def test_the_note_on_a_file_that_is_not_text_begins_above_one_byte_in_ten(self):
        for controls, noted in ((100, False), (101, True)):
            with self.subTest(controls=controls), tempfile.TemporaryDirectory() as folder:
                head = b"Vesperon Mode=1\r\n"
                data = head + b"\x01" * controls + b"x" * (1000 - len(head) - controls)
                run = Run(folder, data, "19:00 on\n19:05 end\n")
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(run.json["settings"]["Vesperon Mode"], 1)
                note = f"Note: {folder}/{SETTINGS_NAME} does not look like text ({controls} of its " \
                       "1,000 bytes are control codes, which text does not hold)"
                self.assertEqual(note in run.text, noted)
                self.assertEqual(len(run.json["notes"]), int(noted))

    def test_a_long_value_is_shown_cut_short(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, b"Vesperon Hour=" + b"7" * 300 + b"\r\n", "19:00 on\n19:05 end\n")
            self.assertEqual(run.status, 0, run.errors)
            self.assertIn('Vesperon Hour             -1   line 1 says "' + "7" * 100 +
                          '... (200 characters more)": too large for 32 bits, so the plug-in '
                          'reads -1\n', run.text)


class MakeTry(unittest.TestCase):
    def make_try(self, folder, *assignments):
        """make try in the tree's top, with the preview's build taken as it is."""
        out, json_path = os.path.join(folder, "out"), os.path.join(folder, "p.json")
        options = f"--build '{BUILD}' --out '{out}' --json '{json_path}' --no-timeline"
        r = subprocess.run(["make", "-s", "-o", "build/host/preview-build.stamp", "try"] +
                           [a.format(options=options) for a in assignments],
                           cwd=TREE, capture_output=True, text=True)
        if r.returncode == 0:
            read_json(json_path)
        return r

    def test_paths_with_spaces_and_a_start_without_settings(self):
        with tempfile.TemporaryDirectory() as folder:
            spaced = os.path.join(folder, "my files")
            os.mkdir(spaced)
            settings = write_file(spaced, "my Vesperon.ini", ini("Vesperon after Minutes=30"))
            evening = write_file(spaced, "my evening", "19:00 on\n20:00 end\n")
            r = self.make_try(folder, f"SETTINGS={settings}", f"EVENING={evening}",
                              "TRY_OPTIONS={options}")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(f"Outcome: the receiver switches off at {run_out('19:30:00')}, by the idle rule.",
                          r.stdout)
            r = self.make_try(folder, f"EVENING={evening}", "TRY_OPTIONS=--no-settings {options}")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Vesperon preview of no settings file (a first start)", r.stdout)
            r = self.make_try(folder, f"EVENING={evening}")
            self.assertEqual(r.returncode, 2)
            self.assertIn("usage: make try SETTINGS=FILE|TRY_OPTIONS=--no-settings", r.stdout)


def load_tests(loader, tests, pattern):
    """The timeline's tests join these, as the pictures here draw with the same library, which
    then loads once."""
    import test_timeline
    tests.addTests(loader.loadTestsFromModule(test_timeline))
    return tests


if __name__ == "__main__":
    unittest.main()
