#!/usr/bin/python3
"""scripts/try against the real plug-in on the emulated receiver: settings files and evenings
with the events they must give, the values in force, the dropped lines, the start-up check's
verdict, bad evenings, and the demo's outcome."""
import contextlib
import datetime
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

import jsonschema

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TRY_BUILD", os.path.join(TREE, "build", "host"))
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.cli import main  # noqa: E402
from preview.plugin_facts import read_facts  # noqa: E402

with open(os.path.join(TREE, "scripts", "preview", "schema.json"), encoding="utf-8") as f:
    SCHEMA = json.load(f)
# One validator serves every run of the test process; the schema itself is checked by the
# receiver tests' Schema.
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)

FACTS = read_facts(os.path.join(BUILD, "Vesperon.tap"))
DEFAULTS = {k.name: k.default for k in FACTS.keys}
COUNTDOWN = FACTS.countdown_seconds
# The name a run gives the owner's settings file: the plug-in's.
SETTINGS_NAME = FACTS.settings_file
# Set to rewrite the stored examples (the README's example output, the demo's expected events)
# from what the preview gives now; look at the difference before committing it.
UPDATE = os.environ.get("VESPERON_UPDATE_EXPECTED") == "1"
REFRESH = "if the change is meant, VESPERON_UPDATE_EXPECTED=1 tests/preview/test_try.py {} " \
          "writes it anew"


def later(clock, seconds):
    """The clock time HH:MM:SS, SECONDS later."""
    t = datetime.datetime.strptime(clock, "%H:%M:%S") + datetime.timedelta(seconds=seconds)
    return f"{t:%H:%M:%S}"


def run_out(clock):
    """When a countdown that starts at CLOCK runs out and the receiver switches off."""
    return later(clock, COUNTDOWN)


def read_json(path):
    """The preview's JSON file, checked against its schema."""
    with open(path, encoding="utf-8") as f:
        facts = json.load(f)
    VALIDATOR.validate(facts)
    return facts


def write_file(folder, name, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content.encode("latin-1") if isinstance(content, str) else content)
    return path


def firmware_dat(folder, date):
    """A firmware information file for the emulated receiver, dated DATE."""
    description = write_file(folder, "firmware.txt", f"date {date}\nmodel 0x1234 remote 1 slots 4\n")
    path = os.path.join(folder, "FirmwareTMS.dat")
    subprocess.run([os.path.join(BUILD, "fwdat"), "write", description, path], check=True)
    return path


def try_in(folder, args):
    """scripts/try's main in this process, as the user runs the script from FOLDER: its exit
    status, standard output and standard error, as a run of the script gives them."""
    out, errors = io.StringIO(), io.StringIO()
    with contextlib.chdir(folder), contextlib.redirect_stdout(out), \
            contextlib.redirect_stderr(errors):
        try:
            status = main(args)
        except SystemExit as e:     # the refusal of an option
            status = e.code
    return subprocess.CompletedProcess(args, status, out.getvalue(), errors.getvalue())


class Run:
    """One preview in a folder of its own: its exit status, text, JSON and output folder. The
    timeline picture only where the test looks at it (TIMELINE), as drawing it costs more than
    the emulated evening."""

    def __init__(self, folder, settings=None, evening=None, options=(), timeline=False):
        self.folder = folder
        args = list(options) + ([] if timeline else ["--no-timeline"])
        if settings is None and "--receiver-folder" not in args:
            args.append("--no-settings")
        elif settings is not None:
            args.append(write_file(folder, SETTINGS_NAME, settings))
        if evening is not None:
            args.append(write_file(folder, "evening", evening))
        self.out = os.path.join(folder, "out")
        json_path = os.path.join(folder, "preview.json")
        text, errors = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(text), contextlib.redirect_stderr(errors):
            self.status = main(args + ["--out", self.out, "--json", json_path, "--build", BUILD])
        self.text, self.errors = text.getvalue(), errors.getvalue()
        self.json = None
        if os.path.exists(json_path):
            self.json = read_json(json_path)

    def trace_lines(self, kind):
        """The bodies of the emulator's trace lines of one kind ("osd-clip", "held-block")."""
        with open(os.path.join(self.out, "trace.txt"), encoding="latin-1") as f:
            bodies = [line.rstrip("\n").split("] ", 1)[-1] for line in f]
        return [b for b in bodies if b.split(" ", 1)[0] == kind]

    def events(self):
        """(HH:MM:SS, what[, cause or text]) of each event, keys left out."""
        out = []
        for e in self.json["events"]:
            if e["what"] == "key":
                continue
            extra = e.get("cause") or e.get("text")
            out.append((e["time"][11:], e["what"]) + ((extra,) if extra else ()))
        return out


# The previews that tests only read, by their input: each is run once in a process, in a folder
# of its own that stays until the process ends.
SHARED_RUNS, SHARED_FOLDER = {}, tempfile.TemporaryDirectory()


def shared_run(settings, evening, options=()):
    """The preview of SETTINGS over EVENING with OPTIONS, which the tests that give the same
    input share; OPTIONS name no file of a test's own, which goes when that test ends."""
    key = (settings, evening, tuple(options))
    if key not in SHARED_RUNS:
        SHARED_RUNS[key] = Run(tempfile.mkdtemp(dir=SHARED_FOLDER.name), settings, evening, options)
    return SHARED_RUNS[key]


def ini(*lines):
    return "".join(line + "\r\n" for line in lines)


# Settings file, evening, the events expected (keys left out). Times are worked out from the
# rules: the idle rule fires at the first idle event after the deadline, the power-off comes the
# countdown's length after a countdown starts.
EVENINGS = [
    ("idle rule on TV, a key cancels, then it runs out",
     ini("Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n19:10 key\n19:40:10 key\n21:00 end\n",
     [("19:00:00", "start"), ("19:40:00", "countdown", "idle"), ("19:40:10", "cancelled"),
      ("20:10:10", "countdown", "idle"), (run_out("20:10:10"), "power-off")]),
    ("mode 1 holds the idle rule back on radio until TV is on again",
     ini("Vesperon after Minutes=30", "Vesperon Mode=1"),
     "date 2026-03-02\n19:00 on\n19:05 radio\n20:00 tv\n21:00 end\n",
     [("19:00:00", "start"), ("20:00:00", "countdown", "idle"), (run_out("20:00:00"), "power-off")]),
    ("mode 2 lets the idle rule fire on radio",
     ini("Vesperon after Minutes=30", "Vesperon Mode=2"),
     "date 2026-03-02\n19:00 on\n19:05 radio\n21:00 end\n",
     [("19:00:00", "start"), ("19:30:00", "countdown", "idle"), (run_out("19:30:00"), "power-off")]),
    ("mode 2 keeps the idle rule away from TV",
     ini("Vesperon after Minutes=30", "Vesperon Mode=2"),
     "date 2026-03-02\n19:00 on\n21:00 end\n",
     [("19:00:00", "start")]),
    ("a recording holds the idle rule back until it ends",
     ini("Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n19:20 record until 20:15\n21:00 end\n",
     [("19:00:00", "start"), ("20:15:00", "countdown", "idle"), (run_out("20:15:00"), "power-off")]),
    ("a daily time fires during a recording",
     ini("Vesperon Hour=21", "Vesperon Minute=0"),
     "date 2026-03-02\n19:00 on\n20:30 record until 22:00\n23:00 end\n",
     [("19:00:00", "start"), ("21:00:00", "countdown", "daily"), (run_out("21:00:00"), "power-off")]),
    ("a daily time cancelled by a key does not come back within its minute; the next one fires",
     ini("Vesperon Hour=22", "Vesperon Minute=0", "Vesperon Hour 3=23", "Vesperon Minute 3=15"),
     "date 2026-03-02\n21:00 on\n22:00:05 key\n22:00:40 key\n23:30 end\n",
     [("21:00:00", "start"), ("22:00:00", "countdown", "daily"), ("22:00:05", "cancelled"),
      ("23:15:00", "countdown", "daily"), (run_out("23:15:00"), "power-off")]),
    ("the daily time of the switch-on minute is held back by the first minute and missed",
     ini("Vesperon Hour=19", "Vesperon Minute=0"),
     "date 2026-03-02\n19:00 on\n19:30 end\n",
     [("19:00:00", "start")]),
    ("an evening past midnight: the daily time comes the next day",
     ini("Vesperon Hour=0", "Vesperon Minute=30"),
     "date 2026-12-31\n22:00 on\n23:00 keys every 20m until 0:20\n",
     [("22:00:00", "start"), ("00:30:00", "countdown", "daily"), (run_out("00:30:00"), "power-off")]),
]


class Evenings(unittest.TestCase):
    def test_each_evening_gives_its_events(self):
        for name, settings, evening, expected in EVENINGS:
            with self.subTest(name):
                run = shared_run(settings, evening)
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(run.events(), expected)
                self.assertEqual(run.trace_lines("osd-clip"), [])

    def test_keys_and_dates_stand_in_the_json_as_they_happened(self):
        run = shared_run(ini("Vesperon Hour=0", "Vesperon Minute=30"),
                         "date 2026-12-31\n22:00 on\n23:00 keys every 20m until 0:20\n")
        keys = [e["time"] for e in run.json["events"] if e["what"] == "key"]
        self.assertEqual(keys, ["2026-12-31 23:00:00", "2026-12-31 23:20:00",
                                "2026-12-31 23:40:00", "2027-01-01 00:00:00",
                                "2027-01-01 00:20:00"])
        self.assertEqual(run.json["events"][-1],
                         {"time": f"2027-01-01 {run_out('00:30:00')}", "what": "power-off"})

    def test_keys_at_a_steady_step_are_told_in_one_line_with_the_step_in_words(self):
        for evening_text, words in (
                ("19:00 on\n19:10 keys every 1m until 19:13\n", "a key every minute until 19:13:00 (4 keys)"),
                ("19:00 on\n19:10 keys every 2m until 19:14\n", "a key every 2 minutes until 19:14:00 (3 keys)"),
                ("19:00 on\n19:10 keys every 90s until 19:13\n", "a key every 90 seconds until 19:13:00 (3 keys)")):
            with self.subTest(words), tempfile.TemporaryDirectory() as folder:
                run = Run(folder, ini("Vesperon after Minutes=0"), evening_text + "19:20 end\n")
                self.assertEqual(run.status, 0, run.errors)
                self.assertIn("  19:10:00  " + words + "\n", run.text)

    def test_the_text_tells_the_cause_and_what_held_the_idle_rule_back(self):
        # (settings, evening, the evening's lines that tell it); the last case has radio from the
        # switch-on, told after it, and a recording that holds the rule back after radio has gone.
        cases = [
            (ini("Vesperon after Minutes=30", "Vesperon Mode=1"),
             "date 2026-03-02\n19:00 on\n19:10 key\n19:30 radio\n20:00 tv\n20:30 end\n",
             [f"  20:00:00  a countdown of {COUNTDOWN} seconds starts, by the idle rule:\n"
              "            no key since 19:10:00, so its 30 minutes ran out at 19:40:00;\n"
              "            the rule was held back while radio was on\n"
              f"  {run_out('20:00:00')}  the countdown has run out: the receiver switches off\n",
              f"Outcome: the receiver switches off at {run_out('20:00:00')}, by the idle rule."]),
            (ini("Vesperon after Minutes=30", "Vesperon Mode=1"),
             "date 2026-03-02\n19:00 on\n19:00 radio\n19:50 record until 20:40\n20:00 tv\n"
             "21:30 end\n",
             ["  19:00:00  the receiver is switched on and Vesperon starts\n"
              "            (no countdown starts in the first minute, until 19:01:00)\n"
              "  19:00:00  radio from now on\n",
              f"  20:40:00  a countdown of {COUNTDOWN} seconds starts, by the idle rule:\n"
              "            no key since 19:00:00, so its 30 minutes ran out at 19:30:00;\n"
              "            the rule was held back while radio was on and while a recording ran\n"]),
        ]
        for settings, evening, words in cases:
            with self.subTest(evening), tempfile.TemporaryDirectory() as folder:
                run = Run(folder, settings, evening, timeline=True)
                self.assertEqual(run.status, 0, run.errors)
                for w in words:
                    self.assertIn(w, run.text)
                for picture in ("timeline.png", "countdown-1.png"):
                    with open(os.path.join(run.out, picture), "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class SettingsFiles(unittest.TestCase):
    def test_values_in_force_and_the_lines_the_rewrite_drops(self):
        settings = (b"; my receiver\r\n"
                    b"Vesperon Hour=24\r\n"          # held to 23
                    b"Vesperon Minute=-5\n"          # held to -1, an LF line end
                    b"VESPERON HOUR 2=7\r\n"         # any letter case
                    b"Vesperon Minute 2=+5\r\n"      # not a whole number: the default
                    b"Vesperon after Minutes=2000\r\n"
                    b"Vesperon Minuts=30\r\n"        # a typo
                    b"vesperon hour=3\r\n"           # a second line for the same key
                    b"#Vesperon Mode=2\r\n"          # a comment: the key right after the mark
                    b"; Vesperon Mode=1\r\n"         # read: a blank after the mark
                    b"[Timer]\r\n"
                    b"Vesperon Hour 3 =22\r\n")      # the blank belongs to the key
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, settings, "19:00 on\n19:05 end\n")
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(run.json["settings"], dict(DEFAULTS, **{
                "Vesperon Hour": 23, "Vesperon Minute": -1, "Vesperon Hour 2": 7,
                "Vesperon after Minutes": 1440, "Vesperon Mode": 1}))
            self.assertEqual(run.json["dropped_lines"], [
                "; my receiver", "Vesperon Minuts=30", "vesperon hour=3", "#Vesperon Mode=2",
                "[Timer]", "Vesperon Hour 3 =22"])
            for words in ('Vesperon Hour             23   line 2 says "24": held to its range, '
                          '-1 to 23 (midnight is hour 0); line 8 for the same key is passed over',
                          'Vesperon Minute 2         -1   line 5 says "+5": not a whole number, '
                          'so the default',
                          'line 7: "Vesperon Minuts=30"  not a key of the plug-in: did you mean '
                          "'Vesperon Minute'?",
                          "line 8: \"vesperon hour=3\"  a second line for 'Vesperon Hour': the "
                          "first one counts",
                          "line 12: \"Vesperon Hour 3 =22\"  the blank before '=' belongs to "
                          "the key, so the plug-in does not find 'Vesperon Hour 3' here: write "
                          "'Vesperon Hour 3=22'",
                          "Vesperon Mode              1   as written on line 10; line 10 is "
                          "read: only a '#' or ';' right before the key makes a comment"):
                self.assertIn(words, run.text)
            with open(os.path.join(run.out, "disk", FACTS.settings_path.lstrip("/")),
                      "rb") as f:
                self.assertEqual(f.read(), ini(
                    "Vesperon Hour=23", "Vesperon Minute=-1", "Vesperon Hour 2=7",
                    "Vesperon Minute 2=-1", "Vesperon Hour 3=-1", "Vesperon Minute 3=-1",
                    "Vesperon after Minutes=1440", "Vesperon Mode=1").encode())

    def test_without_a_file_the_defaults_are_written_and_nothing_switches_off(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder)
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(run.json["settings"], DEFAULTS)
            self.assertEqual(run.json["dropped_lines"], [])
            self.assertEqual(run.events(), [("19:00:00", "start")])
            keys = [e["time"][11:] for e in run.json["events"] if e["what"] == "key"]
            self.assertEqual(keys, [f"{19 + 15 * i // 60}:{15 * i % 60:02d}:00" for i in range(1, 13)])
            self.assertIn("  Vesperon after Minutes     0   no file: the default\n", run.text)
            self.assertIn("Vesperon after Minutes=0\n", run.text)
            self.assertIn("Outcome: the receiver stays on until the preview ends at 19:00:00 "
                          "the next day.", run.text)


class FirmwareFiles(unittest.TestCase):
    def test_the_start_up_check_of_the_users_own_file(self):
        # (file: a date or bytes that are no such file, language, verdict, the plug-in's notice)
        cases = [
            ("2010-11-18", "en", "accepted", None),
            ("2010-11-17", "en", "too old", FACTS.notice_text(1, "en")),
            ("2009-01-01", "de", "too old", FACTS.notice_text(1, "de")),
            (b"not a firmware file", "en", "missing", FACTS.notice_text(0, "en")),
        ]
        cancel = later("19:01:00", COUNTDOWN // 2)
        for made, language, verdict, notice in cases:
            with self.subTest(made), tempfile.TemporaryDirectory() as folder:
                path = firmware_dat(folder, made) if isinstance(made, str) else \
                    write_file(folder, "FirmwareTMS.dat", made)
                run = Run(folder, ini("Vesperon after Minutes=1"),
                          f"19:00 on\n{cancel} key\n19:10 end\n",
                          ["--firmware-dat", path, "--language", language])
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(run.json["firmware_dat"], verdict)
                if notice is None:
                    self.assertIn("FirmwareTMS.dat: accepted (dated 18 November 2010;", run.text)
                    # A countdown at 19:01:00, cancelled by the key; the next one a minute later.
                    self.assertEqual(run.events()[-1], (run_out(later(cancel, 60)), "power-off"))
                    continue
                # The plug-in stays inert: its initial values, no countdown, the file kept as is.
                self.assertEqual(run.events(), [("19:00:00", "start"),
                                                ("19:00:00", "notice", notice)])
                self.assertEqual(run.json["settings"], DEFAULTS)
                self.assertIn("a key removes the notice", run.text)
                self.assertTrue(os.path.exists(os.path.join(run.out, "notice.png")))
                if verdict == "too old":
                    self.assertIn(f"too old (dated {int(made[8:])} ", run.text)


class BadInput(unittest.TestCase):
    def test_a_line_that_cannot_be_understood_is_named_with_its_reason(self):
        cases = [
            ("19:00 on\n19:30 zap\n", "evening:2: unknown happening 'zap'"),
            ("19:00 on\n25:00 key\n", "evening:2: '25:00' is not a clock time"),
            ("19:00 key\n", "evening:1: the evening begins with 'HH:MM on'"),
            ("19:00 on\n19:10 end\n19:20 key\n", "evening:3: nothing can follow 'end'"),
            ("19:00 on\n18:00 key\n20:00 key\n", "evening:3: '20:00' the next day is 25 hours "
                                                 "after 'on' at 19:00: an evening lasts at most "
                                                 "24 hours"),
            ("19:00 on\n19:10 keys every 0m until 20:00\n", "evening:2: '0m' is no time at all"),
            ("19:00 on\n19:10 record 20:00\n", "evening:2: 'record' is written 'record until ...'"),
            ("date 2026-02-30\n19:00 on\n", "evening:1: '2026-02-30' is not a date"),
            ("# nothing\n", "evening:1: the evening has no 'HH:MM on' line"),
        ]
        for text, message in cases:
            with self.subTest(text), tempfile.TemporaryDirectory() as folder:
                run = Run(folder, ini("Vesperon after Minutes=30"), text)
                self.assertEqual(run.status, 2)
                self.assertIn(message, run.errors)

    def test_a_file_that_cannot_be_read_gives_status_2_and_its_full_path(self):
        with tempfile.TemporaryDirectory() as folder:
            r = subprocess.run([os.path.join(TREE, "scripts", "try"), "no-such.ini", "--out",
                                os.path.join(folder, "out"), "--build", BUILD],
                               cwd=folder, capture_output=True, text=True)
            self.assertEqual(r.returncode, 2)
            self.assertIn(os.path.join(folder, "no-such.ini") + ": cannot read the settings file",
                          r.stderr)


def indented_span(text, after):
    """Where the indented lines that follow the line AFTER in the README stand: (start, end)."""
    start = text.index("\n", text.index(after)) + 1
    while text[start] == "\n":
        start += 1
    end = start
    while end < len(text):
        line_end = text.find("\n", end)
        line = text[end:line_end]
        if line and not line.startswith("    "):
            break
        end = line_end + 1
    while text[end - 2] == "\n":
        end -= 1
    return start, end


def indented_block(text, after):
    """The indented lines that follow the line AFTER in the README, without their indent."""
    start, end = indented_span(text, after)
    return "".join(line[4:] + "\n" for line in text[start:end].split("\n")[:-1])


class Readme(unittest.TestCase):
    maxDiff = None

    def test_the_example_prints_what_the_readme_shows(self):
        with open(os.path.join(TREE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with tempfile.TemporaryDirectory() as folder:
            write_file(folder, "my-Vesperon.ini", indented_block(readme, "(the last line has a typo):"))
            write_file(folder, "my-evening", indented_block(readme, "`my-evening`:"))
            r = try_in(folder, ["my-Vesperon.ini", "my-evening", "--out", "build/try", "--build",
                                BUILD])
            self.assertEqual(r.returncode, 0, r.stderr)
            marker = "EVENING=my-evening` prints:"
            if UPDATE:
                start, end = indented_span(readme, marker)
                shown = "".join(("    " + line).rstrip() + "\n" for line in r.stdout.splitlines())
                with open(os.path.join(TREE, "README.md"), "w", encoding="utf-8") as f:
                    f.write(readme[:start] + shown + readme[end:])
                return
            self.assertEqual(r.stdout, indented_block(readme, marker),
                             f"README.md's example output (after '{marker}') differs from what "
                             f"the preview prints; " + REFRESH.format("Readme"))


class Demo(unittest.TestCase):
    maxDiff = None

    def test_the_demo_evening_keeps_its_outcome(self):
        with tempfile.TemporaryDirectory() as folder:
            firmware = os.path.join(folder, "FirmwareTMS.dat")
            subprocess.run([os.path.join(BUILD, "fwdat"), "write",
                            os.path.join(TREE, "demo", "firmware.txt"), firmware], check=True)
            with open(os.path.join(TREE, "demo", "Vesperon.ini"), "rb") as f:
                settings = f.read()
            with open(os.path.join(TREE, "demo", "evening"), encoding="latin-1") as f:
                evening = f.read()
            run = Run(folder, settings, evening, ["--firmware-dat", firmware])
            self.assertEqual(run.status, 0, run.errors)
            stored = os.path.join(TREE, "demo", "expected-events.json")
            if UPDATE:
                with open(stored, "w", encoding="utf-8") as f:
                    f.write(json.dumps(run.json["events"], indent=2) + "\n")
            with open(stored, encoding="utf-8") as f:
                expected = json.load(f)
            self.assertEqual(run.json["events"], expected,
                             "demo/expected-events.json differs from the demo evening's events; "
                             + REFRESH.format("Demo"))
            self.assertEqual(run.json["events"][-1]["what"], "power-off")
            # The window is drawn inside its region; the firmware file's image is kept for life.
            self.assertEqual(run.trace_lines("osd-clip"), [])
            held = run.trace_lines("held-block")
            self.assertEqual([line.split(" ")[1] for line in held], [str(os.path.getsize(firmware))])


if __name__ == "__main__":
    unittest.main()
