"""A start on the owner's receiver folder: which of its copies the plug-in looked at, read,
checked and wrote, from the emulator's record of its disk operations (the disk trace), and what
the start did to the folder, from the emulated disk. A second start on the folder as the first
leaves it tells which copy every later start reads."""
import dataclasses
import os
import shutil

from .disk_trace import DiskRecord, read_disk_trace
from .firmware import read_firmware
from .observer import observe
from .receiver_folder import FIRMWARE_NAME, host_path


@dataclasses.dataclass(frozen=True)
class NotLookedAt:
    path: str                     # the receiver path of the copy
    name: str                     # the name the plug-in looks for, spelled as it spells it
    looked_in: list               # the folders where it looked for that name, in its order
    found_instead: list           # the files of that name it found there


@dataclasses.dataclass(frozen=True)
class SaveFile:
    """A save file of the settings file that the start opened, and what it did then: the
    settings files it wrote, and those it looked at and left, between opening the save file and
    deleting it."""
    path: str
    read: bool
    written: list                 # the settings files it wrote
    left: list                    # those it found and left as they were
    missing: list                 # those it looked for, did not find and did not write
    deleted: bool


@dataclasses.dataclass(frozen=True)
class PluginFile:
    path: str
    sha256: str
    same_build: bool              # whether it is the build the preview runs


@dataclasses.dataclass
class FolderSummary:
    owner: str                    # the owner's folder, as given
    copy: str                     # where the preview's copy of it lies
    settings_copies: list         # receiver paths of the settings files, shallowest first
    settings_read: list           # those the start read, in the order it read them
    settings_written: list        # the settings files the start wrote, in that order
    settings_looked_in: list      # the folders where the plug-in looked for its settings file
    firmware_copies: list         # receiver paths of the FirmwareTMS.dat files
    firmware_checked: list        # those the start-up check read
    firmware_found: list          # those the plug-in found, read or not
    firmware_looked_in: list      # the folders where the start-up check looked
    not_looked_at: list           # NotLookedAt: copies in no folder searched, or misspelled
    save_copies: list             # receiver paths of the settings file's save files
    save_files: list              # SaveFile: those the start opened
    later_starts_read: str        # the settings file a start on the folder as left reads, or None
    changes: list                 # receiver_folder.Change, in path order
    not_copied: list              # receiver_folder.NotCopied
    plugin_files: list            # PluginFile: the owner's copies of the plug-in file
    build_sha256: str             # of the plug-in file the preview runs


class FolderStart:
    def __init__(self, folder, disk, facts, build, scratch):
        self.folder, self.disk, self.facts, self.build = folder, disk, facts, build
        self.settings_name = facts.settings_file
        self.scratch = scratch
        self.record = None
        self._saves = None

    def observe(self, lines, trace_text, model, slots, language):
        self.record = read_disk_trace(trace_text)
        checked = self.firmware_checked()
        dump = self._dump(checked[0]) if checked else None
        return observe(lines, self.facts, read_firmware(dump, model, slots), language)

    def firmware_checked(self):
        return [p for p in self.record.read(FIRMWARE_NAME) if p in self.folder.contents]

    def settings_read(self):
        """The owner's copies the start read, and the files it wrote from a save file first."""
        finished = [p for save in self.save_files() for p in save.written]
        return [p for p in self.record.read(self.settings_name)
                if p in self.folder.contents or p in finished]

    def _dump(self, path):
        scratch = os.path.join(self.scratch, FIRMWARE_NAME)
        with open(scratch, "wb") as f:
            f.write(self.folder.contents[path])
        return self.build.firmware_dump(scratch)

    def read_path(self):
        """The receiver path of the copy whose values the plug-in took, or None when it read
        none."""
        read = self.settings_read()
        return read[0] if read else None

    def settings_data(self):
        """The text of the copy read: the owner's, or what the start wrote from a save file, as
        it lies on the emulated disk."""
        path = self.read_path()
        if path is None:
            return None
        if not any(path in save.written for save in self.save_files()):
            return self.folder.contents[path]
        with open(host_path(self.disk, path), "rb") as f:
            return f.read()

    def written_settings(self):
        """The receiver path of the settings file that the start wrote last, or None."""
        written = self.record.written(self.settings_name)
        return written[-1] if written else None

    def not_looked_at(self):
        out = []
        for path in sorted(self.folder.contents, key=lambda p: (p.count("/"), p)):
            name = self.folder.sought_name(path)
            if not self.record.looked_at(path):
                found = [p for p in self.folder.contents if p.rsplit("/", 1)[1] == name and
                         self.record.found(p)]
                out.append(NotLookedAt(path, name, self.record.looked_in(name), found))
        return out

    def save_files(self):
        """SaveFile for each of the owner's save files that the start opened, from the disk
        operations between its opening and its deletion (or its closing, when it stays)."""
        if self._saves is None:
            self._saves = self._save_files()
        return self._saves

    def _save_files(self):
        ops = self.record.ops
        out = []
        for path in self.folder.copies(self.facts.save_file):
            opened = next((i for i, o in enumerate(ops) if o.op == "open" and o.ok and
                           o.path == path), None)
            if opened is None:
                continue
            end = next((i for i in range(opened, len(ops)) if ops[i].op == "delete" and
                        ops[i].ok and ops[i].path == path), None)
            deleted = end is not None
            if not deleted:
                end = next((i for i in range(opened, len(ops)) if ops[i].op == "close" and
                            ops[i].path == path), len(ops))
            then = DiskRecord(ops[opened:end])
            written = then.written(self.settings_name)
            looked = [o.path for o in then.ops if o.op in ("exist", "open") and
                      o.path.rsplit("/", 1)[1] == self.settings_name]
            looked = [p for i, p in enumerate(looked) if p not in looked[:i] and p not in written]
            out.append(SaveFile(
                path, any(o.op == "read" and o.path == path for o in then.ops), written,
                [p for p in looked if then.found(p)], [p for p in looked if not then.found(p)],
                deleted))
        return out

    def later_start(self, scenario, workdir):
        """The settings file that a start on the folder as this start left it reads: such a
        start runs on a copy of the emulated disk."""
        again = os.path.join(workdir, "next-start-disk")
        shutil.copytree(self.disk, again, symlinks=True, copy_function=shutil.copyfile)
        try:
            trace = self.build.run_start(scenario, again)
        finally:
            shutil.rmtree(again)
        read = read_disk_trace(trace).read(self.facts.settings_file)
        return read[0] if read else None

    def summary(self, owner, copy, later_starts_read, build_sha256):
        r = self.record
        return FolderSummary(
            owner, copy, self.folder.copies(self.settings_name), self.settings_read(),
            r.written(self.settings_name), r.looked_in(self.settings_name),
            self.folder.copies(FIRMWARE_NAME), self.firmware_checked(),
            [p for p in self.folder.copies(FIRMWARE_NAME) if r.found(p)],
            r.looked_in(FIRMWARE_NAME), self.not_looked_at(),
            self.folder.copies(self.facts.save_file), self.save_files(), later_starts_read,
            self.folder.changes(self.disk), self.folder.not_copied,
            [PluginFile(p, digest, digest == build_sha256)
             for p, digest in self.folder.files_called(os.path.basename(self.build.tap))],
            build_sha256)

