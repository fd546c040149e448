"""scripts/try: runs the real plug-in on the emulated receiver with the user's settings file over
an evening and tells what it did."""
import argparse
import glob
import hashlib
import os
import re
import shutil
import sys

from .emulator import BuildError, EmulatorError, HostBuild, valid_firmware
from .evening import RECORDING_SLOTS, EveningError, default_evening, read_evening
from .firmware import read_firmware
from .json_report import preview_json
from .observer import ObservationError, observe
from .plain_text import printable, text_advice
from .plugin_facts import RECEIVER_LANGUAGE_NAMES, FactsError, read_facts
from .folder_start import FolderStart
from .receiver_folder import RECEIVER_TOP, FolderError, ReceiverFolder, host_path
from .report import Preview, write_report
from .scenario import SYSTEM_ID, ScenarioWriter
from .settings_file import settings_text
from .trace import read_trace

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OURS = ["disk", "shots", "windows", "input", "scenario.scn", "trace.txt", "timeline.png",
        "notice.png"]
SHOT = re.compile(r"(\d+)-(\d+)\.png$")


MOST_SLOTS = 16    # the most the emulated receiver can have


class UsageError(Exception):
    """A path or an input that the preview cannot use: exit status 2."""


def _system_id(text):
    try:
        value = int(text, 0)
    except ValueError:
        value = -1
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"'{text}' is not a system identifier (0 to 0xFFFFFFFF)")
    return value


def _slot_count(text):
    if not text.isdigit() or not 1 <= int(text) <= MOST_SLOTS:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number of slots (1 to {MOST_SLOTS})")
    return int(text)


def arguments(argv):
    p = argparse.ArgumentParser(
        prog="scripts/try",
        description="Preview the plug-in's settings file: run the plug-in on the emulated "
                    "receiver over an evening and tell when the receiver would switch off, and "
                    "why.")
    p.add_argument("settings", nargs="?", metavar="SETTINGS", help="your settings file")
    p.add_argument("evening", nargs="?", metavar="EVENING",
                   help="the evening, a text file of happenings at clock times (default: on at "
                        "19:00, TV, a key every 15 minutes until 22:00, then none)")
    p.add_argument("--no-settings", action="store_true",
                   help="a first start without a settings file, in place of SETTINGS")
    p.add_argument("--receiver-folder", metavar="DIR",
                   help="in place of SETTINGS and --firmware-dat: a copy of the receiver's "
                        "/ProgramFiles folder, with every settings file and FirmwareTMS.dat where "
                        "they lie (the preview works on a copy of it)")
    p.add_argument("--firmware-dat", metavar="FILE",
                   help="check your own FirmwareTMS.dat (a FILE that does not exist: a receiver "
                        "without one)")
    p.add_argument("--model", metavar="ID", type=_system_id, default=SYSTEM_ID,
                   help=f"the receiver's system identifier, decimal or 0x hex (default "
                        f"0x{SYSTEM_ID:X})")
    p.add_argument("--rec-slots", metavar="N", type=_slot_count, default=RECORDING_SLOTS,
                   help=f"how many recordings the receiver makes at once, 1 to {MOST_SLOTS} "
                        f"(default {RECORDING_SLOTS})")
    p.add_argument("--language", default="en",
                   help="the window's language, one that the plug-in's message table has texts "
                        f"in: {', '.join(RECEIVER_LANGUAGE_NAMES.values())}, or the receiver's "
                        "number for a language without a name here (default en)")
    p.add_argument("--out", metavar="DIR", default=os.path.join(TREE, "build", "try"),
                   help="where the pictures and the trace go (default build/try/)")
    p.add_argument("--json", metavar="FILE", help="write the same facts as JSON")
    p.add_argument("--no-timeline", action="store_true",
                   help="leave out the timeline picture: the text, the JSON and the window's "
                        "pictures come sooner")
    p.add_argument("--every-screen", action="store_true",
                   help="also keep the screen at every display sync, in DIR/shots/")
    p.add_argument("--build", metavar="DIR", default=os.path.join(TREE, "build", "host"),
                   help="the host build with tmsemu, fwdat and Vesperon.tap")
    a = p.parse_args(argv)
    if (a.no_settings or a.receiver_folder) and a.settings and not a.evening:
        a.settings, a.evening = None, a.settings
    if [bool(a.settings), a.no_settings, bool(a.receiver_folder)].count(True) != 1:
        p.error("give SETTINGS, --no-settings or --receiver-folder")
    if a.receiver_folder and a.firmware_dat:
        p.error("--receiver-folder takes FirmwareTMS.dat from the folder: put your file there "
                "in place of --firmware-dat")
    return a


def _read(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise UsageError(f"{path}: cannot read the {what}: {e.strerror}")


def _shown(path):
    """A path as the user would type it from where they are."""
    rel = os.path.relpath(path)
    return path if rel.startswith("..") else rel


class JsonFile:
    """The --json file. An earlier run's file goes at once, so that only a run that succeeds
    leaves one; a folder that cannot take it stops the preview before it runs."""

    def __init__(self, path):
        self.path = path
        folder = os.path.dirname(path)
        if os.path.isdir(path):
            self._fail("it is a folder")
        if not os.path.isdir(folder):
            self._fail(f"the folder {folder} {'is a file' if os.path.exists(folder) else 'does not exist'}")
        try:
            with open(path, "w"):
                pass
            os.remove(path)
        except OSError as e:
            self._fail(e.strerror)

    def write(self, text):
        try:
            with open(self.path, "w", encoding="utf-8") as f:
                f.write(text)
        except OSError as e:
            if os.path.isfile(self.path):
                os.remove(self.path)
            self._fail(e.strerror)

    def _fail(self, why):
        raise UsageError(f"{self.path}: cannot write the JSON file: {why}")


def _prepare(out):
    """The output folder, emptied of what an earlier preview left there."""
    if os.path.exists(out) and not os.path.isdir(out):
        raise UsageError(f"{out}: cannot write the pictures and the trace there: it is a file, "
                         "not a folder")
    try:
        os.makedirs(out, exist_ok=True)
        earlier = OURS + [os.path.basename(p) for p in glob.glob(os.path.join(out, "countdown-*.png"))]
        for name in earlier:
            path = os.path.join(out, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
        os.makedirs(os.path.join(out, "input"))
    except OSError as e:
        raise UsageError(f"{e.filename or out}: cannot write the pictures and the trace there: "
                         f"{e.strerror}")


def _windows(out, observation):
    """The picture of the start-up notice and of each countdown, as the plug-in first showed
    them: tmsemu leaves one screenshot for each window it opened, numbered by display sync."""
    folder = os.path.join(out, "windows")
    shots = sorted((int(m.group(1)), int(m.group(2)), os.path.join(folder, m.group(0)))
                   for m in map(SHOT.match, os.listdir(folder)) if m)
    at_tick = {}
    for _, tick, path in shots:
        at_tick.setdefault(tick, path)
    pictures = []
    if observation.notice_kind is not None and shots:
        # The notice is the start's window: no countdown opens before it.
        target = os.path.join(out, "notice.png")
        os.replace(shots[0][2], target)
        pictures.append((target, "the notice on screen"))
    for i, c in enumerate(observation.countdowns, 1):
        if c.start_tick in at_tick:
            target = os.path.join(out, f"countdown-{i}.png")
            os.replace(at_tick[c.start_tick], target)
            pictures.append((target, f"the countdown window at {c.start:%H:%M:%S}"))
    shutil.rmtree(folder)
    return pictures


def _sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def _firmware_file(path):
    """The user's FirmwareTMS.dat, or None when there is none at PATH."""
    return _read(path, "firmware file") if os.path.lexists(path) else None


def preview(a):
    evening_name = a.evening and os.path.abspath(a.evening)
    try:
        evening = (read_evening(_read(evening_name, "evening"), a.evening, a.rec_slots)
                   if a.evening else default_evening(a.rec_slots))
    except EveningError as e:
        raise UsageError(str(e))
    settings_path = a.settings and os.path.abspath(a.settings)
    settings_data = settings_path and _read(settings_path, "settings file")
    firmware_path = a.firmware_dat and os.path.abspath(a.firmware_dat)
    firmware_data = firmware_path and _firmware_file(firmware_path)

    try:
        build = HostBuild(os.path.abspath(a.build))
    except BuildError as e:
        raise UsageError(str(e))
    facts = read_facts(build.tap)
    if a.language not in facts.languages:
        raise UsageError(f"--language {a.language}: the plug-in has texts in "
                         f"{', '.join(facts.languages)} only")
    try:
        folder = a.receiver_folder and ReceiverFolder(os.path.abspath(a.receiver_folder),
                                                        (facts.settings_file, facts.save_file))
    except FolderError as e:
        raise UsageError(str(e))
    out = os.path.abspath(a.out)
    _prepare(out)
    disk = os.path.join(out, "disk")
    firmware = os.path.join(out, "input", "FirmwareTMS.dat")
    if folder:
        try:
            folder.copy_to(disk)
        except FolderError as e:
            raise UsageError(str(e))
    elif firmware_path is None:
        build.make_firmware_dat(valid_firmware(a.model, a.rec_slots), firmware)
    elif firmware_data is not None:
        with open(firmware, "wb") as f:
            f.write(firmware_data)
    if settings_data is not None:
        with open(os.path.join(out, "input", facts.settings_file), "wb") as f:
            f.write(settings_data)

    writer = ScenarioWriter(evening, settings_data is not None and f"input/{facts.settings_file}",
                            os.path.exists(firmware) and "input/FirmwareTMS.dat",
                            facts.keys, facts.settings_path, facts.languages[a.language], a.model,
                            a.rec_slots, disk_trace=bool(folder))
    scenario = writer.write()
    with open(os.path.join(out, "scenario.scn"), "w", encoding="latin-1") as f:
        f.write(scenario)
    trace = build.run_scenario("scenario.scn", out, a.every_screen)
    trace_path = os.path.join(out, "trace.txt")
    with open(trace_path, "w", encoding="latin-1") as f:
        f.write(trace)

    lines = read_trace(trace)
    if folder:
        seen = FolderStart(folder, disk, facts, build, os.path.join(out, "input"))
        observation = seen.observe(lines, trace, a.model, a.rec_slots, a.language)
        firmware_facts = observation.firmware_facts
        settings_data = seen.settings_data()
        written = seen.written_settings()
        on_disk = written and host_path(disk, written)
    else:
        firmware_facts = read_firmware(build.firmware_dump(firmware), a.model, a.rec_slots)
        observation = observe(lines, facts, firmware_facts, a.language)
        written, on_disk = None, os.path.join(disk, facts.settings_path.lstrip("/"))
    rewritten = None
    if observation.settings_read and on_disk and os.path.exists(on_disk):
        rewritten = _read(on_disk, "rewritten settings file")
    pictures = _windows(out, observation)
    if not a.no_timeline:
        # Loaded here, as matplotlib takes half a second to load and a run that stops early or
        # draws no timeline has no use for it.
        from .timeline import plot_timeline
        timeline = os.path.join(out, "timeline.png")
        given = a.settings or (a.receiver_folder and os.path.abspath(a.receiver_folder)) or \
            "no settings file"
        plot_timeline(observation, f"Vesperon: {os.path.basename(given)} "
                                   f"over {os.path.basename(a.evening or 'the default evening')}",
                      timeline)
        pictures.insert(0, (timeline, "the evening as a timeline"))
    if a.every_screen:
        pictures.append((os.path.join(out, "shots"), "the screen at every display sync"))
    if folder:
        settings_path = seen.read_path()
        advice = settings_path and text_advice(settings_path, settings_data)
        settings_name = f"the receiver folder {_shown(folder.owner)}"
    else:
        advice = settings_path and text_advice(_shown(settings_path), settings_data)
        settings_name = settings_path and _shown(settings_path)
    return Preview(
        settings_name=settings_name,
        evening_name=evening_name and _shown(evening_name),
        settings=settings_text(settings_data, facts.keys) if settings_data is not None else None,
        facts=facts, firmware_date=firmware_facts.date,
        observation=observation, rewritten=rewritten,
        rewritten_path=on_disk and (f"{written} on the receiver, {_shown(on_disk)} here"
                                    if folder else _shown(on_disk)),
        pictures=[(_shown(p) + (os.sep if os.path.isdir(p) else ""), what)
                  for p, what in pictures], trace_path=_shown(trace_path),
        firmware_absent=firmware_path and firmware_data is None and _shown(firmware_path),
        hints=[advice] if advice else [],
        folder=folder and seen.summary(
            _shown(folder.owner), _shown(os.path.join(disk, RECEIVER_TOP.lstrip("/"))),
            seen.later_start(writer.next_start(), out), _sha256(build.tap)))


def _fail(message, status):
    print(printable(f"try: {message}"), file=sys.stderr)
    return status


def main(argv=None):
    a = arguments(sys.argv[1:] if argv is None else argv)
    try:
        json_file = a.json and JsonFile(os.path.abspath(a.json))
        p = preview(a)
        report = write_report(p)
        if json_file:
            json_file.write(preview_json(p))
    except UsageError as e:
        return _fail(e, 2)
    except OSError as e:
        return _fail(f"{e.filename}: {e.strerror}", 2)
    except (EmulatorError, FactsError, ObservationError) as e:
        return _fail(e, 1)
    try:
        sys.stdout.write(printable(report))
        sys.stdout.flush()
    except BrokenPipeError:
        # Nothing more reaches the reader that went away, not even the interpreter's last flush.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return _fail("standard output: the reader went away", 2)
    return 0
