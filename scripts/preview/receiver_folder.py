"""The owner's copy of the receiver's /ProgramFiles folder, as it lies: it is copied onto the
emulated disk (the owner's folder itself is never written), and after the start the disk is
compared with what was copied, file by file. What the plug-in did to its files is taken from that
comparison alone, so that it stays right whatever way the plug-in writes them."""
import dataclasses
import hashlib
import os

RECEIVER_TOP = "/ProgramFiles"
FIRMWARE_NAME = "FirmwareTMS.dat"


class FolderError(Exception):
    """The owner's folder cannot be used: its path and why."""


@dataclasses.dataclass(frozen=True)
class Entry:
    digest: str        # of the content; None for a folder
    stamp: tuple       # (inode, modification time): a write changes it even with the same text


@dataclasses.dataclass(frozen=True)
class NotCopied:
    path: str          # on the receiver
    why: str           # "link", "not a file" or "unreadable"
    error: str = None  # for an unreadable file, the host's reason


@dataclasses.dataclass(frozen=True)
class Change:
    path: str          # on the receiver, /ProgramFiles/...
    change: str        # new, new-folder, rewritten, written-same, deleted, untouched


def receiver_path(top, host):
    """The receiver path of HOST below TOP: the receiver's names are ISO 8859-1 bytes, which the
    host holds as they are."""
    rel = host[len(top) + 1:] if host.startswith(top + os.sep) else os.path.relpath(host, top)
    return RECEIVER_TOP + "/" + os.fsencode(rel).decode("latin-1").replace(os.sep, "/")


def _snapshot(top):
    """Every file and folder below TOP by its receiver path."""
    out = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            host = os.path.join(folder, name)
            path = receiver_path(top, host)
            st = os.lstat(host)
            digest = None
            if not os.path.isdir(host):
                with open(host, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            out[path] = Entry(digest, (st.st_ino, st.st_mtime_ns))
    return out


class ReceiverFolder:
    """SOUGHT: the names of the files the folder is searched for, wherever they lie and however
    their letters are cased: the plug-in's settings file and its save file, and the firmware
    information file."""

    def __init__(self, owner_folder, settings_names):
        self.sought = tuple(settings_names) + (FIRMWARE_NAME,)
        if not os.path.isdir(owner_folder):
            raise FolderError(f"{owner_folder}: cannot take it as the receiver's folder: "
                              f"{'it is not a folder' if os.path.exists(owner_folder) else 'there is no such folder'}")
        self.owner = owner_folder
        self.not_copied = []      # NotCopied, in path order
        self.before = {}
        self.contents = {}        # receiver path -> bytes, of the settings and firmware files
        self.digests = {}         # receiver path -> SHA-256 of every file copied

    def copy_to(self, disk):
        """Copies the owner's folder to DISK's /ProgramFiles: folders and regular files only, so
        that no link leads the plug-in off the disk."""
        top = os.path.join(disk, RECEIVER_TOP.lstrip("/"))
        try:
            os.makedirs(top, exist_ok=True)
            for folder, folders, files in os.walk(self.owner, onerror=self._unreadable):
                target = os.path.join(top, os.path.relpath(folder, self.owner))
                for name in sorted(folders + files):
                    source = os.path.join(folder, name)
                    path = receiver_path(self.owner, source)
                    if os.path.islink(source) or not (os.path.isdir(source) or
                                                      os.path.isfile(source)):
                        self.not_copied.append(NotCopied(
                            path, "link" if os.path.islink(source) else "not a file"))
                        folders[:] = [f for f in folders if f != name]
                    elif os.path.isdir(source):
                        os.makedirs(os.path.join(target, name), exist_ok=True)
                    else:
                        self._copy_file(source, os.path.join(target, name), path)
        except OSError as e:
            raise FolderError(f"{e.filename or self.owner}: cannot copy the receiver's folder: "
                              f"{e.strerror}")
        self.before = _snapshot(top)

    def _copy_file(self, source, target, path):
        """Copies one file. One that cannot be read is left out, unless it is one of the files
        the preview is about: a file of another plug-in does not stop it."""
        try:
            with open(source, "rb") as f:
                data = f.read()
        except OSError as e:
            if self.sought_name(path):
                raise
            self.not_copied.append(NotCopied(path, "unreadable", e.strerror))
            return
        with open(target, "wb") as f:
            f.write(data)
        self.digests[path] = hashlib.sha256(data).hexdigest()
        if self.sought_name(path):
            self.contents[path] = data

    def sought_name(self, path):
        """The name of the sought files that PATH's file name is, letter case aside, or None."""
        base = path.rsplit("/", 1)[1].lower()
        return next((n for n in self.sought if n.lower() == base), None)

    @staticmethod
    def _unreadable(error):
        raise error

    def copies(self, name):
        """The receiver paths of the copied files called NAME, spelled so, shallowest first."""
        return _shallowest_first(p for p in self.contents if p.rsplit("/", 1)[1] == name)

    def misspelled(self, name):
        """The receiver paths of the copied files called NAME in another letter case."""
        return _shallowest_first(p for p in self.contents if self.sought_name(p) == name and
                                 p.rsplit("/", 1)[1] != name)

    def files_called(self, name):
        """The receiver paths and SHA-256 of the copied files called NAME, letter case aside."""
        return [(p, self.digests[p]) for p in _shallowest_first(self.digests)
                if p.rsplit("/", 1)[1].lower() == name.lower()]

    def changes(self, disk):
        """What the start did: each path of before or after with its change, in path order."""
        after = _snapshot(os.path.join(disk, RECEIVER_TOP.lstrip("/")))
        out = []
        for path in sorted(set(self.before) | set(after)):
            old, new = self.before.get(path), after.get(path)
            if old is None:
                change = "new-folder" if new.digest is None else "new"
            elif new is None:
                change = "deleted"
            elif old.digest != new.digest:
                change = "rewritten"
            elif old.stamp != new.stamp and old.digest is not None:
                change = "written-same"
            else:
                change = "untouched"
            out.append(Change(path, change))
        return out


def _shallowest_first(paths):
    return sorted(paths, key=lambda p: (p.count("/"), p))


def host_path(disk, path):
    """The host path of receiver path PATH on the emulated DISK."""
    return os.path.join(disk, os.fsdecode(path.lstrip("/").encode("latin-1")))
