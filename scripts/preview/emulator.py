"""The host build's tools: fwdat makes and reads firmware information files, tmsemu runs the
scenario with the real plug-in."""
import os
import subprocess


def valid_firmware(system_id, slots):
    """A description of the emulated receiver's model, in a file dated well after the plug-in's
    threshold; only the low 16 bits of an identifier go into a model record."""
    return f"date 2024-06-01\nmodel 0x{system_id & 0xFFFF:04X} remote 1 slots {slots}\n"


class EmulatorError(Exception):
    pass


class HostBuild:
    def __init__(self, folder):
        self.folder = folder
        self.tmsemu = os.path.join(folder, "tmsemu")
        self.fwdat = os.path.join(folder, "fwdat")
        self.tap = os.path.join(folder, "Vesperon.tap")
        missing = [p for p in (self.tmsemu, self.fwdat, self.tap) if not os.path.exists(p)]
        if missing:
            raise EmulatorError(f"{', '.join(missing)} not built: run make host (or make try)")

    def make_firmware_dat(self, description, path):
        text_path = path + ".txt"
        with open(text_path, "w", encoding="ascii") as f:
            f.write(description)
        self._run([self.fwdat, "write", text_path, path])

    def firmware_dump(self, path):
        """fwdat's description of a firmware information file, or None when it cannot read it."""
        r = subprocess.run([self.fwdat, "dump", path], capture_output=True, text=True)
        return r.stdout if r.returncode == 0 else None

    def run_scenario(self, scenario, workdir):
        """Runs SCENARIO (a file name in WORKDIR) there; gives the trace."""
        return self._run([self.tmsemu, "--clock-times", "--tap", os.path.abspath(self.tap),
                          "--disk", "disk", "--shots", "shots", scenario], cwd=workdir)

    @staticmethod
    def _run(command, cwd=None):
        r = subprocess.run(command, cwd=cwd, capture_output=True, text=True, encoding="latin-1")
        if r.returncode != 0:
            raise EmulatorError(f"{os.path.basename(command[0])} failed ({r.returncode}): "
                                f"{r.stderr.strip() or r.stdout.strip()[-500:]}")
        return r.stdout
