"""A start on the owner's receiver folder: which of its copies the plug-in read and checked, told
from what the plug-in shows (its values in force, its start-up check's verdict) rather than from
a copy of its search, and what the start did to the folder, from the emulated disk."""
import dataclasses
import datetime
import os

from .firmware import read_firmware
from .observer import observe
from .receiver_folder import FIRMWARE_NAME, SETTINGS_NAME
from .settings_file import settings_text


@dataclasses.dataclass
class FolderSummary:
    owner: str                    # the owner's folder, as given
    copy: str                     # where the preview's copy of it lies
    settings_copies: list         # receiver paths of the Vesperon.ini files, shallowest first
    settings_read: list           # those whose values are the ones in force
    firmware_copies: list         # receiver paths of the FirmwareTMS.dat files
    firmware_checked: list        # those whose verdict is the start-up check's
    changes: list                 # receiver_folder.Change, in path order
    not_copied: list              # receiver paths of links and other things that are no file


class FolderStart:
    def __init__(self, folder, disk, facts, build, scratch):
        self.folder, self.disk, self.facts, self.build = folder, disk, facts, build
        self.scratch = scratch
        self.observation = None
        self.settings_read, self.firmware_checked = [], []

    def observe(self, lines, model, slots, language):
        copies = self.folder.copies(FIRMWARE_NAME)
        dumps = {path: self._dump(i, path) for i, path in enumerate(copies)}
        first = copies[0] if copies else None
        o = observe(lines, self.facts, read_firmware(dumps.get(first), model, slots), language)
        self.firmware_checked = [p for p in copies if self._verdict(dumps[p]) == o.firmware]
        if self.firmware_checked and self.firmware_checked[0] != first:
            o = observe(lines, self.facts,
                        read_firmware(dumps[self.firmware_checked[0]], model, slots), language)
        if o.settings_read:
            self.settings_read = [p for p in self.folder.copies(SETTINGS_NAME)
                                  if self._values(p) == o.values]
        self.observation = o
        return o

    def _dump(self, i, path):
        scratch = os.path.join(self.scratch, f"{i}-{FIRMWARE_NAME}")
        with open(scratch, "wb") as f:
            f.write(self.folder.contents[path])
        return self.build.firmware_dump(scratch)

    def _verdict(self, dump):
        date = read_firmware(dump, 0, 1).date
        if date is None:
            return "missing"
        return "too old" if datetime.date.fromisoformat(date) < \
            self.facts.oldest_firmware_date else "accepted"

    def _values(self, path):
        found = settings_text(self.folder.contents[path], self.facts.keys).found
        return {name: reading.value for name, reading in found.items()}

    def read_path(self):
        """The receiver path of the copy read, or None when none was or the preview cannot
        tell."""
        return self.settings_read[0] if self.settings_read else None

    def settings_data(self):
        path = self.read_path()
        return self.folder.contents[path] if path else None

    def written_settings(self):
        """The receiver path of the settings file that the start wrote, or None."""
        return next((c.path for c in self.folder.changes(self.disk)
                     if c.path.rsplit("/", 1)[1] == SETTINGS_NAME and
                     c.change in ("new", "rewritten", "written-same")), None)

    def summary(self, owner, copy):
        return FolderSummary(owner, copy, self.folder.copies(SETTINGS_NAME), self.settings_read,
                             self.folder.copies(FIRMWARE_NAME), self.firmware_checked,
                             self.folder.changes(self.disk), self.folder.not_copied)
