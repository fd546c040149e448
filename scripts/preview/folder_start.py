"""A start on the owner's receiver folder: which of its copies the plug-in looked at, read,
checked and wrote, from the emulator's record of its disk operations (the disk trace), and what
the start did to the folder, from the emulated disk. A second start on the folder as the first
leaves it tells which copy every later start reads."""
import dataclasses
import os
import shutil

from .disk_trace import read_disk_trace
from .firmware import read_firmware
from .observer import observe
from .receiver_folder import FIRMWARE_NAME, SETTINGS_NAME, sought_name


@dataclasses.dataclass(frozen=True)
class NotLookedAt:
    path: str                     # the receiver path of the copy
    name: str                     # the name the plug-in looks for, spelled as it spells it
    looked_in: list               # the folders where it looked for that name, in its order
    found_instead: list           # the files of that name it found there


@dataclasses.dataclass(frozen=True)
class PluginFile:
    path: str
    sha256: str
    same_build: bool              # whether it is the build the preview runs


@dataclasses.dataclass
class FolderSummary:
    owner: str                    # the owner's folder, as given
    copy: str                     # where the preview's copy of it lies
    settings_copies: list         # receiver paths of the Vesperon.ini files, shallowest first
    settings_read: list           # those the start read, in the order it read them
    settings_written: list        # the settings files the start wrote, in that order
    settings_looked_in: list      # the folders where the plug-in looked for its settings file
    firmware_copies: list         # receiver paths of the FirmwareTMS.dat files
    firmware_checked: list        # those the start-up check read
    firmware_found: list          # those the plug-in found, read or not
    firmware_looked_in: list      # the folders where the start-up check looked
    not_looked_at: list           # NotLookedAt: copies in no folder searched, or misspelled
    later_starts_read: str        # the settings file a start on the folder as left reads, or None
    changes: list                 # receiver_folder.Change, in path order
    not_copied: list              # receiver_folder.NotCopied
    plugin_files: list            # PluginFile: the owner's copies of the plug-in file
    build_sha256: str             # of the plug-in file the preview runs


class FolderStart:
    def __init__(self, folder, disk, facts, build, scratch):
        self.folder, self.disk, self.facts, self.build = folder, disk, facts, build
        self.scratch = scratch
        self.record = None

    def observe(self, lines, trace_text, model, slots, language):
        self.record = read_disk_trace(trace_text)
        checked = self.firmware_checked()
        dump = self._dump(checked[0]) if checked else None
        return observe(lines, self.facts, read_firmware(dump, model, slots), language)

    def firmware_checked(self):
        return [p for p in self.record.read(FIRMWARE_NAME) if p in self.folder.contents]

    def settings_read(self):
        return [p for p in self.record.read(SETTINGS_NAME) if p in self.folder.contents]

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
        path = self.read_path()
        return self.folder.contents[path] if path else None

    def written_settings(self):
        """The receiver path of the settings file that the start wrote last, or None."""
        written = self.record.written(SETTINGS_NAME)
        return written[-1] if written else None

    def not_looked_at(self):
        out = []
        for path in sorted(self.folder.contents, key=lambda p: (p.count("/"), p)):
            name = sought_name(path)
            if not self.record.looked_at(path):
                found = [p for p in self.folder.contents if p.rsplit("/", 1)[1] == name and
                         self.record.found(p)]
                out.append(NotLookedAt(path, name, self.record.looked_in(name), found))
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
        read = read_disk_trace(trace).read(SETTINGS_NAME)
        return read[0] if read else None

    def summary(self, owner, copy, later_starts_read, build_sha256):
        r = self.record
        return FolderSummary(
            owner, copy, self.folder.copies(SETTINGS_NAME), self.settings_read(),
            r.written(SETTINGS_NAME), r.looked_in(SETTINGS_NAME),
            self.folder.copies(FIRMWARE_NAME), self.firmware_checked(),
            [p for p in self.folder.copies(FIRMWARE_NAME) if r.found(p)],
            r.looked_in(FIRMWARE_NAME), self.not_looked_at(), later_starts_read,
            self.folder.changes(self.disk), self.folder.not_copied,
            [PluginFile(p, digest, digest == build_sha256)
             for p, digest in self.folder.files_called(os.path.basename(self.build.tap))],
            build_sha256)

