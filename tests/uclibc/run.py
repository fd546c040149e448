#!/usr/bin/env python3
"""The third receiver: the shipped plug-in loaded by uClibc-ng's own loader under qemu-mipsel,
by a firmware stand-in in C (firmware.c) that fills the platform library's service variables
before the plug-in starts. The scenarios: a start that reads and rewrites the settings file, a
key, the idle countdown to the switch-off request, a daily time, a loader error left pending,
a plug-in that does not name the platform library, and the stand-in's date rule.

run.py BUILD_DIR TAP FWDAT   (the folder for this receiver's files, the plug-in to play, and the
                              tool that writes a firmware information file)

Times are worked out from tests/harness/Timings.h, which the product's countdown is compared with.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
BUILD, TAP, FWDAT = (os.path.abspath(a) for a in sys.argv[1:4]) if len(sys.argv) >= 4 else (None,) * 3
PLATFORM_LIBRARY = "/tapapi/TMS/libtap.so"
CC, CXX = "mipsel-linux-gnu-gcc", "mipsel-linux-gnu-g++"
# The receivers' cores and floating point, as the plug-in is built for them.
MACHINE = ["-march=mips32", "-mfp32", "-mno-odd-spreg"]


def read_settings_path():
    """The settings file's path below the disk's top, from the tests' copy of the plug-in's
    exported settings folder and file name, tests/harness/SettingsPaths.h (which
    tests/settings/KeyTableTest compares with the plug-in)."""
    with open(os.path.join(TREE, "tests", "harness", "SettingsPaths.h")) as f:
        names = dict(re.findall(r'#define (HARNESS_SETTINGS_\w+) "([^"]*)"', f.read()))
    return names["HARNESS_SETTINGS_DIR"].lstrip("/"), names["HARNESS_SETTINGS_FILE"]


SETTINGS_DIR, SETTINGS_NAME = read_settings_path()
SETTINGS = SETTINGS_DIR + "/" + SETTINGS_NAME
# The receiver this plays: one model of the firmware information file, the one of its system id.
FIRMWARE_TEXT = "date 2012-03-15\nmodel 0x1234 remote 1 slots 4\n"
SYSTEM_ID = "system-id 0x1234\n"
# The tick at the start of a scenario: uptime 300 seconds.
START = 30000
# A key of the remote, one the key rule looks at.
KEY = 0x10001
DEFAULT_SETTINGS = (b"Vesperon Hour=-1\r\nVesperon Minute=-1\r\nVesperon Hour 2=-1\r\n"
                    b"Vesperon Minute 2=-1\r\nVesperon Hour 3=-1\r\nVesperon Minute 3=-1\r\n"
                    b"Vesperon after Minutes=0\r\nVesperon Mode=0\r\n")


def read_timings():
    """The constants of tests/harness/Timings.h, by name."""
    path = os.path.join(TREE, "tests", "harness", "Timings.h")
    values = {}
    with open(path) as f:
        for name, expression in re.findall(r"constexpr \w+ (k\w+) = ([^;]+);", f.read()):
            values[name] = eval(expression, {}, dict(values))  # noqa: S307 - the tree's own header
    return values


T = read_timings()


def from_timings(*names):
    return ("the expectation is worked out from " + ", ".join(names) +
            " of tests/harness/Timings.h; when the product's timing moved on purpose, change it there")


def run(cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise RuntimeError(" ".join(cmd) + " failed:\n" + result.stdout + result.stderr)
    return result.stdout


def newer(target, *sources):
    return not os.path.exists(target) or any(os.path.getmtime(s) > os.path.getmtime(target)
                                             for s in sources)


class Receiver:
    """The runtime, the firmware stand-in, the platform library and the no-library plug-in."""

    def __init__(self):
        os.makedirs(BUILD, exist_ok=True)
        self.runtime = run([os.path.join(HERE, "build-runtime.sh"), BUILD]).strip()
        headers = ["-nostdinc", "-isystem", self.runtime + "/usr/include",
                   "-isystem", self.runtime + "/kernel-headers",
                   "-isystem", run([CC, "-print-file-name=include"]).strip(),
                   # The C library's assert.h has no static_assert, which the platform headers use.
                   "-Dstatic_assert=_Static_assert", "-I" + os.path.join(TREE, "platform")]
        flags = MACHINE + ["-O2", "-Wall", "-Wextra", "-Werror"] + headers
        lib = self.runtime + "/usr/lib/"
        self.firmware = os.path.join(BUILD, "firmware")
        source = os.path.join(HERE, "firmware.c")
        platform = [os.path.join(TREE, "platform", h) for h in ("tap.h", "firmware.h")]
        if newer(self.firmware, source, self.runtime + "/done", *platform):
            crt = [run([CC, "-print-file-name=" + f]).strip() for f in ("crtbegin.o", "crtend.o")]
            run([CC, *flags, "-no-pie", "-nostdlib", "-rdynamic", "-Wl,--hash-style=sysv",
                 "-Wl,--dynamic-linker=/lib/ld-uClibc.so.0", lib + "crt1.o", lib + "crti.o", crt[0],
                 source, "-L" + self.runtime + "/lib", "-L" + lib, "-lc",
                 run([CC, "-print-libgcc-file-name"]).strip(), crt[1], lib + "crtn.o",
                 "-o", self.firmware])
        # The platform library as the plug-in is linked against it: its variables, that SONAME.
        self.library = os.path.join(BUILD, "libtap.so")
        source = os.path.join(TREE, "platform", "libtap.cpp")
        if newer(self.library, source, *platform):
            run([CXX, "-x", "c++", "-shared", "-nostdlib", "-fPIC", "-Wl,-soname," + PLATFORM_LIBRARY,
                 "-Wl,--hash-style=sysv", *MACHINE, "-I" + os.path.join(TREE, "platform"),
                 source, "-o", self.library])
        self.nolib = os.path.join(BUILD, "NoLibrary.tap")
        source = os.path.join(HERE, "nolib.c")
        if newer(self.nolib, source, *platform):
            run([CC, *flags, "-fPIC", "-shared", "-nostdlib", "-Wl,--hash-style=sysv",
                 "-Wl,-T," + os.path.join(TREE, "plugin", "tap_sections.ld"), source,
                 "-o", self.nolib])
        self.fwdat = os.path.join(BUILD, "FirmwareTMS.dat")
        text = os.path.join(BUILD, "firmware.txt")
        with open(text, "w") as f:
            f.write(FIRMWARE_TEXT)
        run([FWDAT, "write", text, self.fwdat])

    def play(self, name, scenario, settings=None, tap=None):
        """Plays a scenario on a fresh disk; the trace as (tick, text) pairs, the exit status, the
        disk's folder and the whole output."""
        folder = os.path.join(BUILD, "runs", name)
        shutil.rmtree(folder, ignore_errors=True)
        disk, root = os.path.join(folder, "disk"), os.path.join(folder, "root")
        os.makedirs(os.path.join(disk, "ProgramFiles"))
        shutil.copy(self.fwdat, os.path.join(disk, "ProgramFiles"))
        if settings is not None:
            os.makedirs(os.path.dirname(os.path.join(disk, SETTINGS)))
            with open(os.path.join(disk, SETTINGS), "wb") as f:
                f.write(settings)
        # qemu's -L root serves the receiver's paths: the loader and the C library in /lib, the
        # platform library at its path, and the uptime and terminal files the stand-in keeps.
        shutil.copytree(self.runtime + "/lib", os.path.join(root, "lib"), symlinks=True)
        os.makedirs(os.path.join(root, os.path.dirname(PLATFORM_LIBRARY[1:])))
        shutil.copy(self.library, os.path.join(root, PLATFORM_LIBRARY[1:]))
        for path in ("proc/uptime", "dev/pts/0"):
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            open(os.path.join(root, path), "w").close()
        scn = os.path.join(folder, "scenario")
        with open(scn, "w") as f:
            f.write(scenario)
        result = subprocess.run(["qemu-mipsel", "-L", root, self.firmware, "--disk", disk,
                                 "--tap", tap or TAP, scn], capture_output=True, text=True,
                                timeout=120)
        trace = []
        for line in result.stdout.splitlines():
            tick, _, text = line.partition(" ")
            trace.append((int(tick), text))
        return Run(trace, result.returncode, disk, result.stdout + result.stderr)


class Run:
    # Lines that every redraw of the window repeats; a failure's message leaves them out.
    REDRAWN = re.compile(r"\d+ (drawn|osd-sync|exit-normal)")

    def __init__(self, trace, status, disk, output):
        self.trace, self.status, self.disk = trace, status, disk
        self.output = "\n".join(line for line in output.splitlines() if not self.REDRAWN.match(line))

    def ticks(self, pattern):
        """The ticks of the lines that match pattern from their start."""
        return [tick for tick, text in self.trace if re.match(pattern, text)]

    def settings(self):
        path = os.path.join(self.disk, SETTINGS)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


RECEIVER = None
RUNS = {}


def first_after(tick, since):
    """The first tick of an idle event after tick, where the events come in steps of the idle
    interval from since, a tick before it."""
    steps = (tick - since) // T["kIdleInterval"] + 1
    return since + steps * T["kIdleInterval"]


# Day numbers whose dates the firmware stand-in's calendar is checked at: day 0, the end of
# February 1900 (no leap day), the turn of 2000 and its leap day, and the last 16-bit day number.
CALENDAR_DAYS = [0, 15078, 15079, 40587, 51543, 51544, 51603, 51604, 61041, 65535]


# Each scenario: its settings file (None: none), and its commands after the system id.
SCENARIOS = {
    # A file in LF lines, with one value out of range and six keys missing; the daily time it
    # names is 22:59.
    "start": (b"Vesperon Hour=22\nVesperon Minute=75\n", "clock 2026-01-01 22:58\nload\n"),
    "first start": (None, "load\n"),
    "daily time": (b"Vesperon Hour=22\nVesperon Minute=75\n",
                   "clock 2026-01-01 22:58\nload\nwait 2m\n"),
    # 22:59 falls 30 seconds after a boot, inside the quiet time after it.
    "daily time after a boot": (b"Vesperon Hour=22\nVesperon Minute=59\n",
                                "uptime 10\nclock 2026-01-01 22:58:30\nload\nwait 2m\n"),
    "key and idle countdown": (b"Vesperon after Minutes=2\r\n",
                               "load\npeek countdownticks\nwait 60s\nkey %#x\nwait 3m\n" % KEY),
    "key in the countdown": (b"Vesperon after Minutes=2\r\n",
                             "load\nwait 60s\nkey %#x\nwait 2m\nwait 10t\nwait 10s\n"
                             "key %#x\nwait 2m\n" % (KEY, KEY)),
    "error pending at the load": (b"Vesperon after Minutes=1\r\n",
                                  "loader-probe\npending-loader-error\nload\nwait 2m\n"),
    # The countdown has shown its window, so the switch-off's is the first lookup after the error.
    "error pending at the switch-off": (b"Vesperon after Minutes=1\r\n",
                                        "load\nwait 70s\npending-loader-error\nwait 40s\n"),
    "calendar": (None, "".join("calendar %d\n" % mjd for mjd in CALENDAR_DAYS)),
    "no library": (None, "load\n"),
    "no library, loader alone": (None, "trust-loader\nload\n"),
}


def setUpModule():
    global RECEIVER
    RECEIVER = Receiver()
    with ThreadPoolExecutor(max_workers=4) as pool:
        futures = {name: pool.submit(RECEIVER.play, name, SYSTEM_ID + scenario, settings,
                                     RECEIVER.nolib if name.startswith("no library") else None)
                   for name, (settings, scenario) in SCENARIOS.items()}
        RUNS.update({name: f.result() for name, f in futures.items()})


class ScenarioTest(unittest.TestCase):
    def played(self, name):
        r = RUNS[name]
        self.assertEqual(r.ticks("crash"), [], name + ": the plug-in crashed\n" + r.output)
        self.assertEqual(r.status, 0, name + ":\n" + r.output)
        return r

    def assertSwitchOff(self, r, at, why, name):
        self.assertEqual(r.ticks(r"dev-event 0xEF00 0x0$"), [at], name + ": " + why + "\n" + r.output)
        self.assertEqual(r.ticks("power-off$"), [at], name + "\n" + r.output)


class StartTest(ScenarioTest):
    def test_start_reads_and_rewrites_the_settings_file(self):
        # The values held to their ranges, the missing ones at their defaults, all eight in file
        # order with CR LF; no save file is left beside it.
        cases = [("start", b"Vesperon Hour=22\r\nVesperon Minute=59\r\nVesperon Hour 2=-1\r\n"
                           b"Vesperon Minute 2=-1\r\nVesperon Hour 3=-1\r\nVesperon Minute 3=-1\r\n"
                           b"Vesperon after Minutes=0\r\nVesperon Mode=0\r\n"),
                 ("first start", DEFAULT_SETTINGS)]
        for name, expected in cases:
            with self.subTest(name):
                r = self.played(name)
                self.assertEqual(r.ticks("load "), [START], r.output)
                self.assertEqual(r.ticks("hook$"), [START], name + ": no key hook\n" + r.output)
                self.assertEqual(r.ticks("main 1$"), [START], r.output)
                self.assertEqual(r.ticks("osd-create"), [], name + ": a notice at the start\n" + r.output)
                self.assertEqual(r.settings(), expected)
                self.assertEqual(os.listdir(os.path.join(r.disk, SETTINGS_DIR)), [SETTINGS_NAME])


class CountdownTest(ScenarioTest):
    def test_the_product_counts_down_as_timings_say(self):
        r = self.played("key and idle countdown")
        self.assertEqual(r.ticks("peek countdownticks %d$" % T["kCountdown"]), [START],
                         "the product's countdown is not kCountdown of tests/harness/Timings.h\n" +
                         r.output)

    def test_a_key_moves_the_idle_deadline_and_the_countdown_ends_in_the_switch_off(self):
        r = self.played("key and idle countdown")
        key = START + T["kMinute"]
        self.assertEqual(r.ticks("key %#x %#x$" % (KEY, KEY)), [key], "the key is passed on\n" + r.output)
        opened = first_after(key + 2 * T["kMinute"], START)
        why = from_timings("kMinute", "kIdleInterval", "kCountdown")
        self.assertEqual(r.ticks("osd-create 180 212 360 155 "), [opened], why + "\n" + r.output)
        self.assertIn(opened, r.ticks(r"drawn \d+ [1-9]"), "the window was not drawn\n" + r.output)
        self.assertSwitchOff(r, first_after(opened + T["kCountdown"], START), why, "idle countdown")
        self.assertEqual([t for t, _ in r.trace[:-1] if t > opened + T["kCountdown"] + T["kIdleInterval"]],
                         [], "an event reached the plug-in after the switch-off\n" + r.output)

    def test_a_key_in_the_countdown_closes_it_and_is_kept_from_the_receiver(self):
        r = self.played("key in the countdown")
        key = START + T["kMinute"]
        opened = first_after(key + 2 * T["kMinute"], START)
        second = opened + 10 * T["kSecond"]
        why = from_timings("kMinute", "kIdleInterval", "kSecond")
        self.assertEqual(r.ticks("osd-create"), [opened], why + "\n" + r.output)
        self.assertEqual(r.ticks("key %#x 0x0$" % KEY), [second], why + "\n" + r.output)
        self.assertEqual(r.ticks("osd-delete"), [second], why + "\n" + r.output)
        self.assertEqual(r.ticks("dev-event"), [], "the countdown went on after the key\n" + r.output)

    def test_a_daily_time_starts_the_countdown_once_the_boot_is_past(self):
        # (scenario, the tick at 22:59:00); the uptime is the tick in every scenario.
        cases = [("daily time", START + T["kMinute"]),
                 ("daily time after a boot", 10 * T["kSecond"] + 30 * T["kSecond"])]
        for name, at_time in cases:
            with self.subTest(name):
                r = self.played(name)
                since = r.ticks("load ")[0]
                # The countdown waits for the uptime to pass the quiet time after the boot.
                opened = at_time if at_time > T["kBootGrace"] else first_after(T["kBootGrace"], since)
                why = from_timings("kMinute", "kSecond", "kBootGrace", "kIdleInterval", "kCountdown")
                self.assertEqual(r.ticks("osd-create 180 212 360 155 "), [opened], why + "\n" + r.output)
                self.assertSwitchOff(r, first_after(opened + T["kCountdown"], since), why, name)


class PendingLoaderErrorTest(ScenarioTest):
    def test_the_c_library_keeps_a_failed_lookup_s_error_across_successful_calls(self):
        r = self.played("error pending at the load")
        self.assertEqual(r.ticks('loader-probe found pending "'), [START],
                         "the premise of the pending error's scenarios\n" + r.output)

    def test_an_error_left_pending_spoils_no_lookup_of_the_plug_in(self):
        why = from_timings("kMinute", "kIdleInterval", "kCountdown")
        opened = first_after(START + T["kMinute"], START)
        for name in ("error pending at the load", "error pending at the switch-off"):
            with self.subTest(name):
                r = self.played(name)
                self.assertEqual(r.ticks("hook$"), [START], name + ": no key hook\n" + r.output)
                self.assertEqual(r.ticks("osd-create")[:1], [opened],
                                 name + ": a notice at the start, or no countdown\n" + r.output)
                self.assertSwitchOff(r, first_after(opened + T["kCountdown"], START), why, name)


class CalendarTest(unittest.TestCase):
    def test_the_stand_in_s_date_rule_is_the_calendar_s(self):
        # Day 0 is 17 November 1858, a Wednesday; the weekday counts from Monday, 0.
        r = RUNS["calendar"]
        self.assertEqual(r.status, 0, r.output)
        expected = []
        for mjd in CALENDAR_DAYS:
            date = datetime.date(1858, 11, 17) + datetime.timedelta(days=mjd)
            expected.append("calendar %d %s %d %d" % (mjd, date.isoformat(), date.weekday(), mjd))
        self.assertEqual([text for _, text in r.trace if text.startswith("calendar ")], expected,
                         r.output)


class NoLibraryTest(unittest.TestCase):
    def test_a_plug_in_that_names_no_platform_library_is_refused_before_it_runs(self):
        r = RUNS["no library"]
        self.assertEqual(r.status, 1, r.output)
        self.assertEqual(r.ticks('refused ".*' + re.escape(PLATFORM_LIBRARY) + '.*TAP_Print'), [START],
                         r.output)
        self.assertEqual(r.ticks("load |crash"), [], r.output)

    def test_the_loader_alone_loads_it_with_a_null_service_and_the_stand_in_tells_the_crash(self):
        # The C library's loader writes 0 for the name it cannot resolve and says nothing: the
        # plug-in's first service call reads address 0.
        r = RUNS["no library, loader alone"]
        self.assertEqual(r.status, 1, r.output)
        self.assertEqual([text for _, text in r.trace], ['load "No library"', "crash 11 0x0"], r.output)


if __name__ == "__main__":
    if BUILD is None:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=1)
