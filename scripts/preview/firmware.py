"""What FirmwareTMS.dat tells the plug-in about the receiver it runs on: the file's date, whether it
holds the receiver's model, how many recording slots the plug-in watches and which remote type it
takes. The file is read with fwdat; the plug-in's own values (its remote type after the start, its
slot count once its idle rule has asked for it) are peeked and win where they differ."""
import dataclasses
import re

SLOTS_WITHOUT_A_COUNT = 2    # what the plug-in watches when the file gives none for the model
INITIAL_REMOTE_TYPE = 1
SLOT_NUMBERS = 256           # slot numbers reach the firmware as 8 bits
SLOTS_PEEK, REMOTE_PEEK = "MaxRecStreams", "RemoteType"

_MODEL = re.compile(r"^model 0x([0-9A-Fa-f]+) remote (\d+) slots (\d+)(.*)$")


@dataclasses.dataclass(frozen=True)
class Model:
    system_id: int
    remote_type: int
    slots: int


@dataclasses.dataclass
class Firmware:
    date: str                 # YYYY-MM-DD, None when fwdat cannot read the file
    models: list              # the Model records the plug-in walks, in file order
    system_id: int            # the emulated receiver's
    receiver_slots: int       # how many recordings the emulated receiver makes at once
    plugin_slots: int = None  # the plug-in's count, once it asked for it
    plugin_remote: int = None # the plug-in's remote type after its start

    @property
    def slot_record(self):
        """The record the slot count comes from: the first whose identifier is the low 16 bits
        of the receiver's."""
        return next((m for m in self.models if m.system_id == self.system_id & 0xFFFF), None)

    @property
    def remote_record(self):
        """The record the remote type comes from: the first whose identifier equals the
        receiver's whole identifier."""
        return next((m for m in self.models if m.system_id == self.system_id), None)

    @property
    def slots_by_rule(self):
        record = self.slot_record
        return record.slots if record and record.slots else SLOTS_WITHOUT_A_COUNT

    @property
    def slots(self):
        """The slot count the plug-in goes by, signed as it holds it."""
        count = self.plugin_slots or self.slots_by_rule
        return count - (1 << 32) if count >= 1 << 31 else count

    @property
    def slots_watched(self):
        """How many of the slots 0, 1, ... the plug-in asks about."""
        return max(0, min(self.slots, SLOT_NUMBERS))

    def watches(self, slot):
        return slot < self.slots_watched

    @property
    def remote_by_rule(self):
        record = self.remote_record
        return record.remote_type if record else INITIAL_REMOTE_TYPE

    @property
    def remote_type(self):
        return self.remote_by_rule if self.plugin_remote is None else self.plugin_remote

    def take_peeks(self, lines):
        """The plug-in's own slot count and remote type, from the trace's peeks."""
        for line in lines:
            if line.name == "peek" and line.args[0] == SLOTS_PEEK and int(line.args[1]):
                self.plugin_slots = int(line.args[1]) & 0xFFFFFFFF
            elif line.name == "peek" and line.args[0] == REMOTE_PEEK:
                self.plugin_remote = int(line.args[1])


def read_firmware(dump, system_id, receiver_slots):
    """The facts of `fwdat dump`'s text (None when fwdat could not read the file)."""
    date, models = None, []
    for line in (dump or "").splitlines():
        if line.startswith("date "):
            date = line.split()[1]
        m = _MODEL.match(line)
        if m and "beyond the header's count" not in m.group(4):
            models.append(Model(int(m.group(1), 16), int(m.group(2)), int(m.group(3))))
    return Firmware(date, models, system_id, receiver_slots)
