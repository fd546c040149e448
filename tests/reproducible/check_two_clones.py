#!/usr/bin/env python3
"""Two builds of the receiver's plug-in from two clones of the tree's commit, at paths of
different lengths, in different time zones, under different umasks and locales, give the same
Vesperon.tap byte for byte, and its header carries the commit's date (UTC, spelt as __DATE__).
Each names the receiver's platform library as its one needed library, by its name on the
receiver and no path of the build's.
Only the plug-in is built. Exits 77 (skipped) when the tree is no git checkout.

Where the tree is a clean checkout of its commit, its own build of the plug-in is such a build
already, at its own path and in the environment it was made in: one clone, in the environment
least like a usual one, is built and compared with it. Only where the two differ (the tree's
build may have been configured with options of its own) is the second clone built, and the two
clones decide.

check_two_clones.py TREE TOOLCHAIN_FILE [TREE_BUILD_OF_THE_PLUGIN]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

SKIP = 77
BUILDS = [  # (folder, TZ, umask, LC_ALL)
    ("a", "WST+8", 0o022, "C"),
    ("a clone at a longer path/b", "EST-14", 0o077, "C.UTF-8"),
]
JOBS = 4
PLATFORM_LIBRARY = "/tapapi/TMS/libtap.so"


def git(*args, cwd):
    return subprocess.run(["git", *args], cwd=cwd, capture_output=True, text=True)


def build(tree, commit, where, tz, umask, lc_all, toolchain):
    os.makedirs(os.path.dirname(where), exist_ok=True)
    for args in (["clone", "-q", "--no-checkout", tree, where], ["checkout", "-q", "--detach", commit]):
        result = git(*args, cwd=where if args[0] == "checkout" else tree)
        if result.returncode:
            sys.exit(f"git {args[0]} failed: {result.stderr.strip()}")
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "LANG", "LANGUAGE")}
    env.update(TZ=tz, LC_ALL=lc_all)
    out = os.path.join(where, "build", "mips")
    old = os.umask(umask)
    try:
        for command in (["cmake", "-S", where, "-B", out, f"-DCMAKE_TOOLCHAIN_FILE={where}/{toolchain}"],
                        ["cmake", "--build", out, "-j", str(JOBS), "--target", "vesperon_tap"]):
            result = subprocess.run(command, env=env, capture_output=True, text=True)
            if result.returncode:
                sys.exit(f"{' '.join(command)} failed:\n{result.stdout[-3000:]}{result.stderr[-3000:]}")
    finally:
        os.umask(old)
    with open(os.path.join(out, "Vesperon.tap"), "rb") as f:
        return f.read()


def tree_is_clean(tree):
    status = git("status", "--porcelain", cwd=tree)
    return status.returncode == 0 and status.stdout == ""


def sections(path):
    """(name, file offset, size) of each section."""
    out = subprocess.run(["readelf", "-W", "-S", path], capture_output=True, text=True).stdout
    rows = re.finditer(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)", out, re.M)
    return [(m.group(1), int(m.group(2), 16), int(m.group(3), 16)) for m in rows]


def section_at(path, offset):
    return next((name for name, start, size in sections(path) if start <= offset < start + size),
                "no section")


def dynamic_paths(path):
    """The needed libraries and search paths that the file's dynamic section names."""
    out = subprocess.run(["readelf", "-W", "-d", path], capture_output=True, text=True).stdout
    return re.findall(r"\((NEEDED|RPATH|RUNPATH)\)\s+[^\[]*\[(.*)\]", out)


def etcinfo_date(path, data):
    for name, start, size in sections(path):
        if name == "._tap_etcinfo":
            return data[start:start + size].rstrip(b"\0").decode("latin-1")
    return None


def main():
    tree = os.path.abspath(sys.argv[1])
    toolchain = sys.argv[2]
    head = git("rev-parse", "HEAD", cwd=tree)
    if head.returncode:
        print("skipped: the tree is no git checkout")
        return SKIP
    commit = head.stdout.strip()
    seconds = int(git("log", "-1", "--format=%ct", commit, cwd=tree).stdout)
    t = time.gmtime(seconds)
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    expected_date = f"{months[t.tm_mon - 1]} {t.tm_mday:2d} {t.tm_year}"

    tree_build = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory(prefix="vesperon-clones-") as scratch:
        def clone_build(row):
            folder, tz, umask, lc_all = row
            where = os.path.join(scratch, folder)
            return os.path.join(where, "build", "mips", "Vesperon.tap"), \
                build(tree, commit, where, tz, umask, lc_all, toolchain)

        last = clone_build(BUILDS[-1])
        files = None
        if tree_build and os.path.exists(tree_build) and tree_is_clean(tree):
            with open(tree_build, "rb") as f:
                files = [(tree_build, f.read()), last]
            if files[0][1] != last[1]:
                print(f"the tree's own build {tree_build} differs from a clone's; two clones decide")
                files = None
        if files is None:
            files = [clone_build(BUILDS[0]), last]
        for path, _ in files:
            paths = dynamic_paths(path)
            if paths != [("NEEDED", PLATFORM_LIBRARY)]:
                print(f"the build {path} names {paths}, not only the platform library")
                return 1
        (first, a), (second, b) = files
        if a != b:
            offset = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            where = section_at(first, offset)
            print(f"the two builds of {commit[:12]} differ: {len(a)} and {len(b)} bytes, "
                  f"first at offset {offset:#x} ({where})")
            return 1
        date = etcinfo_date(first, a)
        if date != expected_date:
            print(f"the plug-in's header gives the date {date!r}, the commit's is {expected_date!r}")
            return 1
    print(f"two builds of {commit[:12]} ({first} and {second}) give the same Vesperon.tap, "
          f"{len(a)} bytes, dated {date}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
