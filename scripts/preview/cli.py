"""scripts/try: runs the real plug-in on the emulated receiver with the user's settings file over
an evening and tells what it did."""
import argparse
import glob
import os
import re
import shutil
import sys

from .emulator import VALID_FIRMWARE, EmulatorError, HostBuild
from .evening import EveningError, default_evening, parse_evening
from .json_report import preview_json
from .observer import ObservationError, observe
from .plugin_facts import FactsError, read_facts
from .report import Preview, write_report
from .scenario import SETTINGS_ON_DISK, ScenarioWriter
from .settings_file import settings_text
from .timeline import plot_timeline
from .trace import read_trace

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OURS = ["disk", "shots", "input", "scenario.scn", "trace.txt", "timeline.png", "notice.png"]


class UsageError(Exception):
    """Input that cannot be read or understood: exit status 2."""


def arguments(argv):
    p = argparse.ArgumentParser(
        prog="scripts/try",
        description="Preview a Vesperon.ini: run the plug-in on the emulated receiver over an "
                    "evening and tell when the receiver would switch off, and why.")
    p.add_argument("settings", nargs="?", metavar="SETTINGS", help="your Vesperon.ini")
    p.add_argument("evening", nargs="?", metavar="EVENING",
                   help="the evening, a text file of happenings at clock times (default: on at "
                        "19:00, TV, a key every 15 minutes until 22:00, then none)")
    p.add_argument("--no-settings", action="store_true",
                   help="a first start without a settings file, in place of SETTINGS")
    p.add_argument("--firmware-dat", metavar="FILE", help="check your own FirmwareTMS.dat")
    p.add_argument("--language", choices=["en", "de"], default="en", help="the window's language")
    p.add_argument("--out", metavar="DIR", default=os.path.join(TREE, "build", "try"),
                   help="where the pictures and the trace go (default build/try/)")
    p.add_argument("--json", metavar="FILE", help="write the same facts as JSON")
    p.add_argument("--build", metavar="DIR", default=os.path.join(TREE, "build", "host"),
                   help="the host build with tmsemu, fwdat and Vesperon.tap")
    a = p.parse_args(argv)
    if a.no_settings and a.settings and not a.evening:
        a.settings, a.evening = None, a.settings
    if a.no_settings == bool(a.settings):
        p.error("give SETTINGS or --no-settings")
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


def _prepare(out):
    os.makedirs(out, exist_ok=True)
    for name in OURS + [os.path.basename(p) for p in glob.glob(os.path.join(out, "countdown-*.png"))]:
        path = os.path.join(out, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    os.makedirs(os.path.join(out, "input"))


def _screens(out, observation):
    """The screenshot of each countdown's start and of a start-up notice, with what they show."""
    shots = {}
    for path in sorted(glob.glob(os.path.join(out, "shots", "*.png"))):
        m = re.match(r"(\d+)-(\d+)\.png$", os.path.basename(path))
        if m:
            shots[int(m.group(2))] = path  # the last screen of a tick is the finished one
    out_list = []
    if observation.notice_kind is not None and shots:
        target = os.path.join(out, "notice.png")
        shutil.copyfile(shots[min(shots)], target)
        out_list.append((target, "the notice on screen"))
    for i, c in enumerate(observation.countdowns, 1):
        if c.start_tick in shots:
            target = os.path.join(out, f"countdown-{i}.png")
            shutil.copyfile(shots[c.start_tick], target)
            out_list.append((target, f"the countdown window at {c.start:%H:%M:%S}"))
    return out_list


def preview(a):
    evening_name = a.evening and os.path.abspath(a.evening)
    try:
        evening = (parse_evening(_read(evening_name, "evening").decode("latin-1"), a.evening)
                   if a.evening else default_evening())
    except EveningError as e:
        raise UsageError(str(e))
    settings_path = a.settings and os.path.abspath(a.settings)
    settings_data = settings_path and _read(settings_path, "settings file")
    firmware_data = a.firmware_dat and _read(os.path.abspath(a.firmware_dat), "firmware file")

    build = HostBuild(os.path.abspath(a.build))
    facts = read_facts(build.tap)
    out = os.path.abspath(a.out)
    _prepare(out)
    firmware = os.path.join(out, "input", "FirmwareTMS.dat")
    if firmware_data is not None:
        with open(firmware, "wb") as f:
            f.write(firmware_data)
    else:
        build.make_firmware_dat(VALID_FIRMWARE, firmware)
    if settings_data is not None:
        with open(os.path.join(out, "input", "Vesperon.ini"), "wb") as f:
            f.write(settings_data)

    scenario = ScenarioWriter(evening, settings_data is not None and "input/Vesperon.ini",
                              "input/FirmwareTMS.dat", facts.keys, a.language).write()
    with open(os.path.join(out, "scenario.scn"), "w", encoding="latin-1") as f:
        f.write(scenario)
    trace = build.run_scenario("scenario.scn", out)
    trace_path = os.path.join(out, "trace.txt")
    with open(trace_path, "w", encoding="latin-1") as f:
        f.write(trace)

    observation = observe(read_trace(trace), facts, a.language)
    on_disk = os.path.join(out, "disk", SETTINGS_ON_DISK.lstrip("/"))
    rewritten = None
    if observation.settings_read and os.path.exists(on_disk):
        rewritten = _read(on_disk, "rewritten settings file")
    timeline = os.path.join(out, "timeline.png")
    plot_timeline(observation, f"Vesperon: {os.path.basename(a.settings or 'no settings file')} "
                               f"over {os.path.basename(a.evening or 'the default evening')}",
                  timeline)
    pictures = [(timeline, "the evening as a timeline")] + _screens(out, observation)
    pictures.append((os.path.join(out, "shots"), "every screen the plug-in showed"))
    return Preview(
        settings_name=settings_path and _shown(settings_path),
        evening_name=evening_name and _shown(evening_name),
        settings=settings_text(settings_data, facts.keys) if settings_data is not None else None,
        facts=facts,
        firmware_date=build.firmware_date(firmware), observation=observation,
        rewritten=rewritten, rewritten_path=_shown(on_disk),
        pictures=[(_shown(p) + (os.sep if os.path.isdir(p) else ""), what)
                  for p, what in pictures], trace_path=_shown(trace_path))


def main(argv=None):
    a = arguments(sys.argv[1:] if argv is None else argv)
    try:
        p = preview(a)
    except UsageError as e:
        print(f"try: {e}", file=sys.stderr)
        return 2
    except (EmulatorError, FactsError, ObservationError) as e:
        print(f"try: {e}", file=sys.stderr)
        return 1
    sys.stdout.write(write_report(p))
    if a.json:
        with open(os.path.abspath(a.json), "w", encoding="utf-8") as f:
            f.write(preview_json(p))
    return 0
