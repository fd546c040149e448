"""The host build's tools: fwdat makes and reads firmware information files, tmsemu runs the
scenario with the real plug-in."""
import os
import re
import subprocess

# The emulated receiver's model, in a file dated well after the plug-in's threshold.
VALID_FIRMWARE = "date 2024-06-01\nmodel 0x1234 remote 1 slots 4\n"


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

    def firmware_date(self, path):
        """The date of a firmware information file, or None when fwdat cannot read it."""
        r = subprocess.run([self.fwdat, "dump", path], capture_output=True, text=True)
        m = re.match(r"date (\d{4}-\d\d-\d\d)", r.stdout)
        return m.group(1) if r.returncode == 0 and m else None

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
