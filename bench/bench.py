#!/usr/bin/env python3
"""Runs the bench driver under callgrind and prints the figures, the plain ways beside them.

bench.py HOST_BUILD MIPS_BUILD [--check BASELINE | --write BASELINE]

Each count is the instructions executed inside the plug-ins' own objects (Vesperon.tap, the bench's
Empty.tap and NaiveCompose.so): the emulated firmware, libc and the loader are left out. Counts
repeat exactly for the same binaries and inputs, so --check fails when a figure has grown more than
3 % over the baseline.

The baseline names the commit it was measured on. --check builds that commit beside the host build
(in bench-base/COMMIT, kept for the next run) and measures it in the same run as the tree, so that
a figure is compared with the baseline's as this machine and tool chain count it today; the file's
own figures are shown beside, as recorded. --write records the figures and the commit checked out,
which must hold no change.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

COUNTED_OBJECTS = ("Vesperon.tap", "Empty.tap", "NaiveCompose.so")
TOLERANCE = 1.03
TRIGGER = "desc: Trigger: Client Request: "

# name, what it is, goal (or None); the order of the table.
FIGURES = [
    ("idle.watching", "idle event while watching", 100),
    ("idle.recording", "idle event, deadline passed, a recording holds it back", None),
    ("idle.countdown", "idle event in a countdown, same second", None),
    ("redraw.countdown", "countdown redraw (idle event, whole window of kind 2)", 200000),
    ("text.transparent", "FM_PutStringAA widest text, transparent background", None),
    ("text.opaque", "FM_PutStringAA widest text, opaque background", None),
    ("pixel.transparent", "  per glyph pixel, transparent", 12),
    ("pixel.opaque", "  per glyph pixel, opaque", 8),
    ("hook.nonkey", "key hook on a non-key event", 12),
    ("main.1k", "TAP_Main, 20 models, settings 1 KiB", None),
    ("main.64k", "TAP_Main, settings 64 KiB", None),
    ("main.1m", "TAP_Main, settings 1 MiB", None),
    ("main.perbyte", "  start-up growth per settings byte, 64 KiB to 1 MiB", None),
    ("size.file", "receiver Vesperon.tap, bytes in the file", 65536),
    ("size.code", "  code (.text, stubs)", None),
    ("size.rodata", "  read-only data (with the header sections)", None),
    ("size.data", "  data (.data, .data.rel.ro, .got)", None),
    ("size.loader", "  the loader's tables (.dynsym, .dynstr, .hash, .rel)", None),
    ("size.font", "  the font bitmap's share", None),
    ("redraw.memory", "most memory held at once during a redraw, bytes", None),
]
SIMPLER = [
    ("naive.transparent", "plain compose, transparent", "text.transparent"),
    ("naive.opaque", "plain compose, opaque", "text.opaque"),
    ("empty.idle", "empty plug-in's idle event (the dispatch)", "idle.watching"),
]
# Figures the check leaves out: derived ones, and the glyph count, which is no cost.
UNCHECKED = {"glyph.pixels", "pixel.transparent", "pixel.opaque", "main.perbyte"}


def counted_instructions(path):
    """The label of one callgrind dump and the instructions it counts in the counted objects."""
    label, total, obj, skip_next = None, 0, "", False
    with open(path) as f:
        for line in f:
            if line.startswith(TRIGGER):
                label = line[len(TRIGGER):].strip()
            elif line.startswith("ob="):
                obj = line[3:].strip()
            elif line.startswith("calls="):
                skip_next = True  # the next cost line is the call's inclusive cost
            elif line[:1].isdigit() or line[:1] in "+-*":
                if skip_next:
                    skip_next = False
                    continue
                if os.path.basename(obj) in COUNTED_OBJECTS:
                    total += int(line.split()[1])
    return label, total


def run_driver(host_build):
    driver = os.path.join(host_build, "bench", "vesperon_bench")
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--compress-strings=no",
             "--compress-pos=no", "--callgrind-out-file=" + out, driver],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            raise SystemExit("bench: the driver failed")
        for line in result.stdout.splitlines():
            words = line.split()
            if len(words) == 3 and words[0] == "value":
                figures[words[1]] = int(words[2])
        for name in os.listdir(tmp):
            if re.fullmatch(r"cg\.out\.\d+", name):
                label, total = counted_instructions(os.path.join(tmp, name))
                if label:
                    figures[label] = total
    return figures


def sections(tap):
    out = subprocess.run(["readelf", "-S", "-W", tap], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    found = {}
    for m in re.finditer(r"\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*A\S*)?",
                         out):
        name, kind, size, flags = m.group(1), m.group(2), int(m.group(3), 16), m.group(4) or ""
        if "A" in flags and kind != "NOBITS":
            found[name] = size
    return found


def symbol_size(tap, name):
    out = subprocess.run(["readelf", "-s", "-W", tap], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 8 and words[7] == name:
            return int(words[2], 0)
    return 0


def size_figures(mips_build):
    # The file a user copies, which the build strips of debugging data and static symbols.
    tap = os.path.join(mips_build, "Vesperon.tap")
    file_size = os.path.getsize(tap)
    s = sections(tap)
    code = sum(v for k, v in s.items() if k in (".text", ".MIPS.stubs", ".plt", ".init", ".fini"))
    rodata = sum(v for k, v in s.items() if k == ".rodata" or k.startswith("._tap_"))
    data = sum(v for k, v in s.items() if k in (".data", ".data.rel.ro", ".got", ".sdata"))
    loader = sum(v for k, v in s.items() if k in (".dynsym", ".dynstr", ".hash", ".rel.dyn",
                                                  ".rel.plt", ".dynamic"))
    return {"size.file": file_size, "size.code": code, "size.rodata": rodata, "size.data": data,
            "size.loader": loader, "size.font": symbol_size(tap, "Arial_14_Bitmap")}


def derive(f):
    px = f["glyph.pixels"]
    f["pixel.transparent"] = f["text.transparent"] / px
    f["pixel.opaque"] = f["text.opaque"] / px
    f["main.perbyte"] = (f["main.1m"] - f["main.64k"]) / (1048576 - 65536)


def show(value):
    return f"{value:.2f}" if isinstance(value, float) else str(value)


def print_table(f):
    print(f"{'figure':<58} {'count':>12} {'goal':>8}")
    for name, what, goal in FIGURES:
        mark = ""
        if goal is not None:
            mark = "ok" if f[name] <= goal else "over"
        print(f"{what:<58} {show(f[name]):>12} {'' if goal is None else goal:>8} {mark}")
    print(f"  (the widest text has {f['glyph.pixels']} glyph pixels; the 1 KiB start-up "
          f"grows {f['main.64k'] / f['main.1k']:.1f}x to 64 KiB and "
          f"{f['main.1m'] / f['main.64k']:.1f}x from 64 KiB to 1 MiB, 16x the bytes)")
    print()
    print(f"{'the simpler way':<58} {'count':>12} {'ratio':>8}")
    for name, what, against in SIMPLER:
        ratio = f[name] / f[against] if f[against] else float("inf")
        print(f"{what:<58} {f[name]:>12} {ratio:>7.2f}x  ({against} = {f[against]})")


def read_baseline(path):
    """The baseline's commit and its figures as recorded."""
    commit, base = None, {}
    with open(path) as fh:
        for line in fh:
            words = line.split("#", 1)[0].split()
            if len(words) == 2 and words[0] == "commit":
                commit = words[1]
            elif len(words) == 2:
                base[words[0]] = int(words[1])
    return commit, base


def git(*args):
    return subprocess.run(["git", "-C", TREE, *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


def write_baseline(path, f):
    if git("status", "--porcelain", "--untracked-files=no"):
        raise SystemExit("bench: the tree holds changes; commit them, then make bench-baseline")
    with open(path, "w") as fh:
        fh.write("# Bench figures of the commit named (make bench-baseline rewrites this file);\n"
                 "# make check builds that commit, measures it beside the tree and fails when a\n"
                 "# figure of the tree grows more than 3 % over the commit's.\n")
        fh.write(f"commit {git('rev-parse', 'HEAD')}\n")
        for name in sorted(f):
            if name not in UNCHECKED:
                fh.write(f"{name} {f[name]}\n")


def build_commit(commit, folder):
    """The host and receiver builds of COMMIT under FOLDER, made once and kept."""
    source, host, mips = (os.path.join(folder, d) for d in ("source", "host", "mips"))
    done = os.path.join(folder, "built")
    if os.path.exists(done):
        return host, mips
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(source)
    try:
        archive = subprocess.run(["git", "-C", TREE, "archive", commit], stdout=subprocess.PIPE,
                                 check=True).stdout
    except subprocess.CalledProcessError:
        raise SystemExit(f"bench: the baseline's commit {commit} is not in this clone's history "
                         "(a shallow clone?): fetch it, or make bench-baseline")
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    jobs = os.environ.get("JOBS") or str(os.cpu_count())
    for build, chain, target in ((host, "i686", "vesperon_bench"), (mips, "mipsel", "vesperon_tap")):
        log = build + ".log"
        with open(log, "w") as out:
            ok = subprocess.run(["cmake", "-S", source, "-B", build,
                                 "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", chain + ".cmake")],
                                stdout=out, stderr=subprocess.STDOUT).returncode == 0 and \
                subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", target],
                               stdout=out, stderr=subprocess.STDOUT).returncode == 0
        if not ok:
            raise SystemExit(f"bench: the baseline's commit {commit} does not build; see {log}")
    open(done, "w").close()
    return host, mips


def measure(host_build, mips_build):
    figures = run_driver(host_build)
    figures.update(size_figures(mips_build))
    derive(figures)
    return figures


def check(path, f, host_build):
    commit, recorded = read_baseline(path)
    if commit is None:
        raise SystemExit(f"bench: {path} names no commit; make bench-baseline")
    folder = os.path.join(os.path.dirname(os.path.abspath(host_build)), "bench-base", commit)
    base = measure(*build_commit(commit, folder))
    print()
    print(f"{'against the baseline, ' + commit[:12] + ', measured now':<46} {'tree':>12} "
          f"{'baseline':>12} {'recorded':>12}")
    failures = []
    for name, value in sorted(recorded.items()):
        print(f"{name:<46} {show(f.get(name, '-')):>12} {show(base.get(name, '-')):>12} {value:>12}")
        if name not in f:
            failures.append(f"{name}: no longer measured")
        elif name in base and f[name] > base[name] * TOLERANCE:
            failures.append(f"{name}: {f[name]} is more than 3 % over the baseline's {base[name]}, "
                            f"measured now")
    for failure in failures:
        print("bench: " + failure)
    if not failures:
        print(f"bench: every figure within 3 % of the baseline's commit {commit[:12]}, measured now")
    return not failures


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] not in ("--check", "--write")):
        raise SystemExit(__doc__)
    figures = measure(argv[1], argv[2])
    print_table(figures)
    if len(argv) == 5 and argv[3] == "--write":
        write_baseline(argv[4], figures)
    elif len(argv) == 5:
        return 0 if check(argv[4], figures, argv[1]) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
