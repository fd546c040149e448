"""Turns an evening into a tmsemu scenario. The receiver boots at the switch-on (uptime 0), gets
the firmware information file and the user's settings file, loads the plug-in, and then lives
through the evening. After the start and after every key the plug-in's idle deadline is peeked,
so that the trace shows it at any moment, and so is the flag that holds the daily times back
after a cancel; a change of service is said in the trace, so that it stands there in its order
with everything else. What the plug-in took from the firmware information file is peeked as
well: its remote type after the start, its slot count at the end (0 when its idle rule never
asked for it)."""
from .evening import RECORDING_SLOTS
from .firmware import REMOTE_PEEK, SLOTS_PEEK
from .observer import HOLD_PEEK

SYSTEM_ID = 0x1234                  # the receiver model of the preview's own firmware file
REMOTE_KEY = 0x10001                # a key of the remote control, as the plug-in receives it


class ScenarioWriter:
    def __init__(self, evening, settings, firmware, keys, settings_path, language=0,
                 system_id=SYSTEM_ID, slots=RECORDING_SLOTS, disk_trace=False):
        """SETTINGS and FIRMWARE are paths relative to the folder tmsemu runs in; SETTINGS None
        for a first start without a settings file, FIRMWARE None for a receiver without
        FirmwareTMS.dat. KEYS are the plug-in's settings keys and SETTINGS_PATH the receiver
        path of its settings file, from its facts; LANGUAGE is the receiver's number for its
        language."""
        self.evening, self.settings, self.firmware, self.keys = evening, settings, firmware, keys
        self.settings_path = settings_path
        self.language, self.system_id, self.slots = language, system_id, slots
        self.disk_trace = disk_trace
        self.out, self.now = [], 0

    def write(self):
        e = self.evening
        self._emit(f"# The evening from {e.switched_on:%Y-%m-%d %H:%M:%S}, as scripts/try plays it.",
                   *self.receiver(e.switched_on), "service 0")
        if self.firmware:
            self._emit(f"copy {self.firmware} /ProgramFiles/FirmwareTMS.dat")
        if self.settings:
            folder = self.settings_path.rsplit("/", 1)[0]
            self._emit(f"mkdir {folder.rsplit('/', 1)[0]}", f"mkdir {folder}",
                       f"copy {self.settings} {self.settings_path}")
        if self.disk_trace:
            self._emit("disk-trace")
        self._emit("load", "peek dialogisActive", *(f"peek {k.variable}" for k in self.keys),
                   "peek vesperontick", f"peek {REMOTE_PEEK}")
        for h in e.happenings:
            self._wait_until(h.at)
            self._happening(h)
        self._wait_until(e.end)
        self._emit(f"peek {SLOTS_PEEK}")
        return "\n".join(self.out) + "\n"

    def receiver(self, switched_on):
        """The lines that set up the emulated receiver as the owner's, switched on then."""
        return [f"clock {switched_on:%Y-%m-%d %H:%M:%S}", "uptime 0",
                f"system-id 0x{self.system_id:X}", f"rec-slots {self.slots}",
                f"language {self.language}"]

    def next_start(self):
        """A start of the plug-in, and no more, on the receiver as the evening leaves it."""
        return "\n".join(self.receiver(self.evening.switched_on) + ["disk-trace", "load"]) + "\n"

    def _emit(self, *lines):
        self.out.extend(lines)

    def _wait_until(self, at):
        if at > self.now:
            self._emit(f"wait {at - self.now}s")
            self.now = at

    def _happening(self, h):
        if h.what == "key":
            self._emit(f"key 0x{REMOTE_KEY:X}", "peek vesperontick", f"peek {HOLD_PEEK}")
        elif h.what == "service":
            self._emit(f"service {h.value}", f'say "service {h.value}"')
        elif h.what == "record-start":
            self._emit(f"recording {h.value} 1")
        elif h.what == "record-end":
            self._emit(f"recording {h.value} 0")
