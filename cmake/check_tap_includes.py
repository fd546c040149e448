#!/usr/bin/env python3
"""Checks the includes of the code built as the plug-in: a header of the tree is included by its
bare name, found on the plug-in's include path (the platform and the plug-in's own folders) or
beside the including file, and a system header only when the compiler provides it freestanding.
A path in an include ("../../emulator/Memory.h") would reach past the include path, so it fails.

check_tap_includes.py STAMP --path DIR... --sources DIR...
Writes STAMP when every include passes; otherwise names each bad one (file:line) and exits 1.
"""
import os
import re
import sys

FREESTANDING = {"stddef.h", "stdint.h", "stdarg.h", "stdbool.h", "float.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


def arguments(argv):
    stamp, lists, current = argv[0], {"--path": [], "--sources": []}, None
    for arg in argv[1:]:
        if arg in lists:
            current = lists[arg]
        else:
            current.append(arg)
    return stamp, lists["--path"], lists["--sources"]


def problems(path_dirs, source_dirs):
    for folder in source_dirs:
        for top, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                source = os.path.join(top, name)
                with open(source, encoding="latin-1") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, header = match.groups()
                        where = f"{source}:{number}: #include {kind}{header}{'>' if kind == '<' else kind}"
                        if kind == "<":
                            if header not in FREESTANDING:
                                yield f"{where}: not a header the compiler provides freestanding"
                        elif "/" in header:
                            yield f"{where}: a path; include the header by its name"
                        elif not any(os.path.isfile(os.path.join(d, header)) for d in [top, *path_dirs]):
                            yield f"{where}: on neither the plug-in's include path nor beside it"


def main():
    stamp, path_dirs, source_dirs = arguments(sys.argv[1:])
    found = list(problems(path_dirs, source_dirs))
    for p in found:
        print(p, file=sys.stderr)
    if found:
        print("the plug-in compiles against platform/ and its own folders only "
              "(lib/<area>, data, plugin)", file=sys.stderr)
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
