"""The host build's tools: fwdat makes and reads firmware information files, tmsemu runs the
scenario with the real plug-in."""
import os
import subprocess


def valid_firmware(system_id, slots):
    """A description of the emulated receiver's model, in a file dated well after the plug-in's
    threshold; only the low 16 bits of an identifier go into a model record."""
    return f"date 2024-06-01\nmodel 0x{system_id & 0xFFFF:04X} remote 1 slots {slots}\n"

ELF_MAGIC = b"\x7fELF"
EM_MIPS = 8


class EmulatorError(Exception):
    """A tool of the build failed while it ran."""


class BuildError(Exception):
    """The build folder cannot serve the preview: its path and why."""


class HostBuild:
    def __init__(self, folder):
        self.folder = folder
        self.tmsemu = os.path.join(folder, "tmsemu")
        self.fwdat = os.path.join(folder, "fwdat")
        self.tap = os.path.join(folder, "Vesperon.tap")
        if not os.path.isdir(folder):
            raise BuildError(f"{folder}: there is no such build folder")
        missing = [p for p in (self.tmsemu, self.fwdat, self.tap) if not os.path.exists(p)]
        if missing:
            raise BuildError(f"{', '.join(missing)} not built: run make host (or make try)")
        if _machine(self.tmsemu) == EM_MIPS:
            raise BuildError(f"{self.tmsemu} is the receiver's build (MIPS), which cannot run on "
                             "this machine: give --build the host build, such as build/host "
                             "(make host)")

    def make_firmware_dat(self, description, path):
        text_path = path + ".txt"
        with open(text_path, "w", encoding="ascii") as f:
            f.write(description)
        self._run([self.fwdat, "write", text_path, path])

    def firmware_dump(self, path):
        """fwdat's description of a firmware information file, or None when it cannot read it."""
        try:
            r = subprocess.run([self.fwdat, "dump", path], capture_output=True, text=True,
                               encoding="latin-1")
        except OSError:
            return None
        return r.stdout if r.returncode == 0 else None

    def run_scenario(self, scenario, workdir, every_screen=False):
        """Runs SCENARIO (a file name in WORKDIR) there; gives the trace. The first finished
        picture of each window goes to WORKDIR/windows, and with EVERY_SCREEN the screen at every
        display sync to WORKDIR/shots."""
        command = [self.tmsemu, "--clock-times", "--tap", os.path.abspath(self.tap),
                   "--disk", "disk", "--window-shots", "windows"]
        if every_screen:
            command += ["--shots", "shots"]
        return self._run(command + [scenario], cwd=workdir)

    def run_start(self, scenario, disk):
        """Runs the scenario text SCENARIO on the emulated DISK; gives the trace."""
        return self._run([self.tmsemu, "--tap", os.path.abspath(self.tap), "--disk", disk, "-"],
                         given=scenario)

    @staticmethod
    def _run(command, cwd=None, given=None):
        try:
            r = subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                               encoding="latin-1", input=given)
        except OSError as e:
            raise EmulatorError(f"{command[0]}: cannot run: {e.strerror}")
        if r.returncode != 0:
            raise EmulatorError(f"{os.path.basename(command[0])} failed ({r.returncode}): "
                                f"{r.stderr.strip() or r.stdout.strip()[-500:]}")
        return r.stdout


def _machine(path):
    """The ELF machine number of the program at PATH, or None when it is no ELF file."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return None
    if len(head) < 20 or not head.startswith(ELF_MAGIC):
        return None
    return int.from_bytes(head[18:20], "little" if head[5] == 1 else "big")
