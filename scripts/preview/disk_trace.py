"""What the receiver saw of the plug-in's disk: the `disk-...` lines that tmsemu writes after the
scenario's `disk-trace`. Names and paths are the receiver's bytes, ISO 8859-1, given here as the
text they stand for."""
import dataclasses
import re

_LINE = re.compile(r"^\d+ (?:\[[^]]*\] )?disk-(\w+) (.*)$")
_QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ESCAPES = {"n": 10, "r": 13, "t": 9, "0": 0, '"': 34, "\\": 92}


def _unquote(body):
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
        elif body[i + 1] == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(_ESCAPES[body[i + 1]])
            i += 2
    return out.decode("latin-1")


@dataclasses.dataclass(frozen=True)
class DiskOp:
    op: str            # chdir, exist, create, delete, open, read, write, close
    path: str          # the receiver path it acted on
    name: str = None   # the name as the plug-in gave it (None for read, write and close)
    ok: bool = True    # whether it was made: the folder entered, the file found, created,
                       # opened or deleted, every block read or written


def read_disk_trace(text):
    ops = []
    for raw in text.splitlines():
        m = _LINE.match(raw)
        if not m:
            continue
        op, rest = m.group(1), m.group(2)
        texts = [_unquote(q) for q in _QUOTED.findall(rest)]
        words = _QUOTED.sub("", rest).split()
        if op in ("read", "write"):
            size, count, blocks = map(int, words)
            ops.append(DiskOp(op, texts[0], ok=blocks == count))
        elif op == "close":
            ops.append(DiskOp(op, texts[0]))
        else:
            ops.append(DiskOp(op, texts[1], texts[0], words[-1] != "0"))
    return DiskRecord(ops)


def _base(path):
    return path.rsplit("/", 1)[1]


class DiskRecord:
    """The plug-in's disk operations in their order, and what they say about each file."""

    def __init__(self, ops):
        self.ops = ops

    def looked_in(self, name):
        """The folders where the plug-in asked for a file called NAME, in order, once each."""
        out = []
        for o in self.ops:
            if o.op in ("exist", "open") and _base(o.path) == name:
                folder = o.path.rsplit("/", 1)[0] or "/"
                if folder not in out:
                    out.append(folder)
        return out

    def looked_at(self, path):
        return any(o.op in ("exist", "open") and o.path == path for o in self.ops)

    def found(self, path):
        return any(o.op in ("exist", "open") and o.ok and o.path == path for o in self.ops)

    def read(self, name):
        """The paths of files called NAME that the plug-in opened and read (or opened and
        neither read nor wrote, as for an empty file), in the order of their first reading."""
        return self._opened(name, lambda ops: not any(o.op == "write" for o in ops))

    def written(self, name):
        """The paths of files called NAME that the plug-in wrote, in the order of their first
        writing."""
        return self._opened(name, lambda ops: any(o.op == "write" for o in ops))

    def deleted(self, path):
        return any(o.op == "delete" and o.ok and o.path == path for o in self.ops)

    def _opened(self, name, kind):
        out, open_now = [], {}
        for o in self.ops:
            if o.op == "open" and o.ok and _base(o.path) == name:
                open_now[o.path] = []
            elif o.op in ("read", "write") and o.path in open_now:
                open_now[o.path].append(o)
            elif o.op == "close" and o.path in open_now:
                if kind(open_now.pop(o.path)) and o.path not in out:
                    out.append(o.path)
        return out + [p for p, ops in open_now.items() if kind(ops) and p not in out]
