#!/usr/bin/python3
"""scripts/try on the owner's own receiver: the model and slot count, what the plug-in takes from
FirmwareTMS.dat, recordings in slots it does not watch, the warnings where an owner would lose
something, and a countdown the preview cannot explain."""
import copy
import datetime
import errno
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_try import (BUILD, COUNTDOWN, FACTS, SCHEMA, TREE, VALIDATOR, Run,  # noqa: E402
                      ini, run_out, shared_run, try_in, write_file)
from preview import cli, evening, report  # noqa: E402
from preview.firmware import read_firmware  # noqa: E402
from preview.json_report import preview_json  # noqa: E402
from preview.observer import observe  # noqa: E402
from preview.trace import read_trace  # noqa: E402


# The settings folder and file as the plug-in names them, and the folder below /ProgramFiles.
INI, SETTINGS_DIR = FACTS.settings_file, FACTS.settings_dir
SETTINGS_REL = SETTINGS_DIR[len("/ProgramFiles/"):]


def firmware_file(folder, *models, date="2024-06-01"):
    """A FirmwareTMS.dat with MODELS, each (system identifier, remote type, slots)."""
    text = f"date {date}\n" + "".join(f"model 0x{m:04X} remote {r} slots {s}\n" for m, r, s in models)
    description = write_file(folder, "firmware.txt", text)
    path = os.path.join(folder, "FirmwareTMS.dat")
    subprocess.run([os.path.join(BUILD, "fwdat"), "write", description, path], check=True)
    return path


def countdowns(run):
    return [(e["time"][11:], e["cause"]) for e in run.json["events"] if e["what"] == "countdown"]


class OwnersReceiver(unittest.TestCase):
    def test_three_recordings_with_a_file_that_lacks_the_model(self):
        # Two slots watched: once slots 0 and 1 are free, the recording in slot 2 does not hold
        # the idle rule back, and the switch-off cuts it short.
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, ini("Vesperon after Minutes=30"),
                      "date 2026-03-02\n19:00 on\n19:10 record until 20:00\n"
                      "19:10 record until 20:30\n19:20 record until 21:00\n21:30 end\n",
                      ["--firmware-dat", firmware_file(folder, (0x0FA0, 2, 4))])
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(countdowns(run), [("20:30:00", "idle")])
            self.assertEqual(run.json["events"][-1]["time"], "2026-03-02 " + run_out("20:30:00"))
            self.assertEqual(run.json["firmware"], {
                "verdict": "accepted", "date": "2024-06-01", "model": 0x1234,
                "model_in_file": False, "file_slots": None, "file_remote_type": None,
                "receiver_slots": 4, "slots_watched": 2, "remote_type": 1})
            self.assertEqual([(r["slot"], r["watched"], r["end"], r["until"], r["cut_short"])
                              for r in run.json["recordings"]],
                             [(0, True, "2026-03-02 20:00:00", "2026-03-02 20:00:00", False),
                              (1, True, "2026-03-02 20:30:00", "2026-03-02 20:30:00", False),
                              (2, False, None, "2026-03-02 21:00:00", True)])
            self.assertEqual([w["kind"] for w in run.json["warnings"]],
                             ["unwatched-slots", "off-during-recording"])
            for words in ("It has no record for the receiver's model, 0x1234.\n"
                          "The plug-in watches recording slots 0 and 1 (the receiver has 4; 2 "
                          "when the file gives no count)",
                          "  19:20:00  a recording starts (until 21:00:00) in slot 2,\n"
                          "            which the plug-in does not watch: it does not hold the "
                          "idle rule back\n",
                          "the recording in slot 2 does not hold it back: the plug-in does not "
                          "watch that slot\n",
                          "while a recording runs (from 19:20:00 until 21:00:00): the recording "
                          "is in slot 2, and the plug-in watches only 2 recording slots."):
                self.assertIn(" ".join(words.split()), " ".join(run.text.split()))

    def test_what_the_plug_in_takes_from_the_file_for_each_receiver(self):
        # (options, the file's models or None for the preview's own file, receiver slots,
        #  expected firmware facts). The receiver's last slot records alone from 19:20 to 20:00,
        # past the idle deadline at 19:30: the countdown waits for it only when that slot is
        # watched.
        cases = [
            ("the preview's own file for the model and slots given",
             ["--model", "0xBEEF", "--rec-slots", "6"], None, 6,
             dict(model=0xBEEF, model_in_file=True, file_slots=6, file_remote_type=1,
                  slots_watched=6, remote_type=1)),
            ("a record that gives no slot count: two",
             [], [(0x1234, 1, 0)], 4,
             dict(model_in_file=True, file_slots=0, file_remote_type=1, slots_watched=2,
                  remote_type=1)),
            ("the first of two records for the model decides",
             ["--rec-slots", "3"], [(0x1234, 2, 3), (0x1234, 1, 1)], 3,
             dict(model_in_file=True, file_slots=3, file_remote_type=2, slots_watched=3,
                  remote_type=2)),
            ("slots by the identifier's low 16 bits, the remote type by all of it",
             ["--model", "0x11234", "--rec-slots", "3"], [(0x1234, 2, 3)], 3,
             dict(model=0x11234, model_in_file=True, file_slots=3, file_remote_type=2,
                  slots_watched=3, remote_type=1)),
            ("a file with more slots than the receiver has",
             ["--rec-slots", "2"], [(0x1234, 1, 8)], 2,
             dict(model_in_file=True, file_slots=8, file_remote_type=1, slots_watched=8,
                  remote_type=1)),
        ]
        for name, options, models, slots, facts in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                if models:
                    options = options + ["--firmware-dat", firmware_file(folder, *models)]
                recordings = "19:10 record until 19:20\n" * (slots - 1) + "19:10 record until 20:00\n"
                run = Run(folder, ini("Vesperon after Minutes=30"),
                          f"date 2026-03-02\n19:00 on\n{recordings}20:30 end\n", options)
                self.assertEqual(run.status, 0, run.errors)
                expected = dict(verdict="accepted", date="2024-06-01", model=0x1234,
                                receiver_slots=slots)
                self.assertEqual(run.json["firmware"], dict(expected, **facts))
                last = run.json["recordings"][-1]
                self.assertEqual(last["slot"], slots - 1)
                watched = slots - 1 < facts["slots_watched"]
                self.assertEqual(last["watched"], watched)
                self.assertEqual(countdowns(run), [("20:00:00" if watched else "19:30:00", "idle")])

    def test_a_file_the_plug_in_refuses_gives_nothing_to_take(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, ini("Vesperon after Minutes=30"), "19:00 on\n19:10 end\n",
                      ["--firmware-dat", firmware_file(folder, (0x1234, 2, 4), date="2009-05-01")])
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(run.json["firmware"]["verdict"], "too old")
            self.assertEqual(run.json["firmware"]["slots_watched"], None)
            self.assertEqual(run.json["firmware"]["remote_type"], None)
            self.assertIn("It holds the receiver's model, 0x1234: 4 recording slots, remote type 2.\n"
                          "The plug-in takes nothing else from it: its start stops at the date.\n",
                          run.text)

    def test_options_and_evenings_beyond_the_receiver(self):
        cases = [
            (["--rec-slots", "0"], "'0' is not a number of slots (1 to 16)"),
            (["--rec-slots", "17"], "'17' is not a number of slots (1 to 16)"),
            (["--model", "-1"], "'-1' is not a system identifier"),
            (["--model", "0x100000000"], "'0x100000000' is not a system identifier"),
            (["--rec-slots", "2"], "evening:4: the receiver records at most 2 programmes at a "
                                   "time (--rec-slots gives it more)"),
            (["--language", "fr"], "--language fr: the plug-in has texts in "
                                   f"{', '.join(FACTS.languages)} only"),
        ]
        for options, message in cases:
            with self.subTest(options), tempfile.TemporaryDirectory() as folder:
                write_file(folder, "s.ini", ini("Vesperon after Minutes=30"))
                write_file(folder, "evening", "19:00 on\n19:10 record until 20:00\n"
                                              "19:20 record until 20:00\n19:30 record until 20:00\n")
                r = try_in(folder, ["s.ini", "evening", "--out", "out", "--build", BUILD] + options)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)

    def test_the_preview_knows_the_emulators_slot_counts(self):
        # Copies of the emulated receiver's default and largest slot count.
        with open(os.path.join(TREE, "emulator", "Receiver.h"), encoding="utf-8") as f:
            header = f.read()
        for name, copy_of_it in (("kDefaultRecordingSlots", evening.RECORDING_SLOTS),
                                 ("kMaxRecordingSlots", cli.MOST_SLOTS)):
            m = re.search(rf"\b{name} = (\d+);", header)
            self.assertEqual(int(m.group(1)), copy_of_it, name)


def snapshot(top):
    """Every file below TOP with its bytes, and every folder (None), by relative path."""
    out = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or os.path.isdir(path):
                out[os.path.relpath(path, top)] = None if os.path.isdir(path) else "link"
            else:
                with open(path, "rb") as f:
                    out[os.path.relpath(path, top)] = f.read()
    return out


EIGHT_LINES = "".join(f"{k.name}={{{i}}}\r\n" for i, k in enumerate(FACTS.keys))
VALID, OLD = "2024-06-01", "2009-05-01"
# The owner's folder (relative path: text, or a date for a FirmwareTMS.dat), the copy read, the
# copies checked, and what the start leaves (relative path: its change, and its text when
# written), all worked out from the guide's rules.
FOLDERS = [
    ("the settings folder's copy alone is read and written anew",
     {"Settings/FirmwareTMS.dat": VALID,
      f"{SETTINGS_REL}/{INI}": "; mine\r\nVesperon after Minutes=30\r\n"},
     [f"{SETTINGS_DIR}/{INI}"], ["/ProgramFiles/Settings/FirmwareTMS.dat"],
     {f"{SETTINGS_REL}/{INI}": ("rewritten",
                                         EIGHT_LINES.format(-1, -1, -1, -1, -1, -1, 30, 0))}),
    ("a copy in /ProgramFiles takes the settings folder's values, which is deleted",
     {"FirmwareTMS.dat": VALID, INI: "; keep me\nVesperon Hour=23\nVesperon Minute=0\n",
      f"{SETTINGS_REL}/{INI}": "Vesperon after Minutes=30\r\n"},
     [f"{SETTINGS_DIR}/{INI}", f"/ProgramFiles/{INI}"],
     ["/ProgramFiles/FirmwareTMS.dat"],
     {f"{SETTINGS_REL}/{INI}": ("deleted", None),
      INI: ("rewritten", "; keep me\nVesperon Hour=-1\nVesperon Minute=-1\n" +
                       EIGHT_LINES.split("\r\n", 2)[2].format(None, None, -1, -1, -1, -1, 30, 0))}),
    ("no copy anywhere: the folders and a file of defaults are made",
     {"FirmwareTMS.dat": VALID},
     [], ["/ProgramFiles/FirmwareTMS.dat"],
     {"Settings": ("new-folder", None), SETTINGS_REL: ("new-folder", None),
      f"{SETTINGS_REL}/{INI}": ("new", EIGHT_LINES.format(-1, -1, -1, -1, -1, -1, 0, 0))}),
    ("the first FirmwareTMS.dat found is too old: nothing is read or written",
     {"Settings/FirmwareTMS.dat": OLD, "FirmwareTMS.dat": VALID,
      f"Settings/{INI}": "Vesperon Mode=1\r\n"},
     [], ["/ProgramFiles/Settings/FirmwareTMS.dat"],
     {SETTINGS_REL: ("new-folder", None)}),
]


def save_file(folder, text):
    """A whole save file as a rewrite writes it before a cut: the mark, the INIFolder code of the
    file's folder (3: the settings folder, 5: /ProgramFiles), the text's length and its 32-bit
    FNV-1a, little-endian, then the text."""
    check = 2166136261
    for b in text:
        check = ((check ^ b) * 16777619) & 0xFFFFFFFF
    return b"\x7fINIsave" + struct.pack("<III", folder, len(text), check) + text


SAVED = EIGHT_LINES.format(-1, -1, -1, -1, -1, -1, 45, 1).encode()
SAVE_REL = f"{SETTINGS_REL}/{FACTS.save_file}"
SAVE_PATH = f"{SETTINGS_DIR}/{FACTS.save_file}"
TARGET = f"{SETTINGS_DIR}/{INI}"
# An owner's folder with a save file in the settings folder: what the start did with it (the
# JSON's save_files entry), the settings files' texts after the start (relative path: its text,
# the usual rewrite included; None: as the owner left it, or still missing), and words of the
# report. What a cut leaves is finished or deleted; the owner's edit, a copy the owner moved and a
# file of the owner's own stand.
MINE_REL = f"{SETTINGS_REL}/{INI}"
SAVES = [
    ("a whole save file whose settings file is missing: the start writes the file",
     {SAVE_REL: save_file(3, SAVED)},
     {"written": [TARGET], "left": [], "missing": [], "deleted": True}, {MINE_REL: SAVED},
     [f"{SAVE_PATH}: the start read it, wrote the settings it holds into {TARGET} and deleted it",
      f"The plug-in read {TARGET}: its values are the ones in force."]),
    ("a whole save file beside the owner's own edit: the edit stands",
     {SAVE_REL: save_file(3, SAVED), MINE_REL: b"Vesperon Mode=2\r\n"},
     {"written": [], "left": [TARGET], "missing": [], "deleted": True},
     {MINE_REL: EIGHT_LINES.format(-1, -1, -1, -1, -1, -1, 0, 2).encode()},
     [f"{SAVE_PATH}: the start read it, left {TARGET} as it was and deleted it"]),
    ("a whole save file for /ProgramFiles, whose copy the owner moved into Settings",
     {SAVE_REL: save_file(5, SAVED), f"Settings/{INI}": b"Vesperon Mode=2\r\n"},
     {"written": [], "left": [f"/ProgramFiles/Settings/{INI}"],
      "missing": [f"/ProgramFiles/{INI}"], "deleted": True},
     {f"Settings/{INI}": ("Vesperon Mode=2\r\n" + "".join(EIGHT_LINES.splitlines(True)[:-1])
                          .format(-1, -1, -1, -1, -1, -1, 0)).encode(), INI: None, MINE_REL: None},
     [f"{SAVE_PATH}: the start read it, left /ProgramFiles/Settings/{INI} as it was, left "
      f"/ProgramFiles/{INI} missing and deleted it"]),
    ("a save file cut short within its mark: deleted, nothing else touched",
     {SAVE_REL: b"\x7fINIs", MINE_REL: b"Vesperon Mode=1\r\n"},
     {"written": [], "left": [], "missing": [], "deleted": True},
     {MINE_REL: EIGHT_LINES.format(-1, -1, -1, -1, -1, -1, 0, 1).encode()},
     [f"{SAVE_PATH}: the start read it, touched no other file and deleted it"]),
    ("a file of the owner's own of that name: kept, and no settings are written",
     {SAVE_REL: b"my notes\r\n", MINE_REL: "Vesperon Hour=25\r\n"},
     {"written": [], "left": [], "missing": [], "deleted": False}, {MINE_REL: None},
     [f"{SAVE_PATH}: the start read it, left it there and wrote no settings file."]),
]


class ReceiverFolders(unittest.TestCase):
    @staticmethod
    def owners_folder(folder, files):
        """The owner's ProgramFiles folder with FILES: relative path (its ISO 8859-1 name) to
        text or bytes, or for a FirmwareTMS.dat in any letter case its date, or its date and the
        model it describes."""
        top = os.path.join(folder, "ProgramFiles")
        for path, content in files.items():
            host = os.fsdecode(os.path.join(os.fsencode(top), path.encode("latin-1")))
            os.makedirs(os.path.dirname(host), exist_ok=True)
            if path.lower().endswith("firmwaretms.dat"):
                date, model = (content, 0x1234) if isinstance(content, str) else content
                os.replace(firmware_file(folder, (model, 1, 4), date=date), host)
            else:
                with open(host, "wb") as f:
                    f.write(content.encode("latin-1") if isinstance(content, str) else content)
        return top

    def test_a_start_on_the_owners_folder_as_it_lies(self):
        for name, files, read, checked, after in FOLDERS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                top = self.owners_folder(folder, files)
                owners = snapshot(top)
                run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual(snapshot(top), owners, "the owner's folder was written")
                j = run.json["receiver_folder"]
                self.assertEqual((j["settings_read"], j["firmware_checked"]), (read, checked))
                text = " ".join(run.text.split())
                if read:
                    self.assertIn(f"The plug-in read {read[0]}: its values are the ones in "
                                  "force.", text)
                self.assertIn(f"The start-up check read {checked[0]}.", text)
                changed = {c["path"][len("/ProgramFiles/"):]: c["change"] for c in j["files"]
                           if c["change"] != "untouched"}
                self.assertEqual(changed, {path: change for path, (change, _) in after.items()})
                disk = os.path.join(run.out, "disk", "ProgramFiles")
                for path, (change, text) in after.items():
                    if text is not None:
                        with open(os.path.join(disk, path), "rb") as f:
                            self.assertEqual(f.read(), text.encode(), path)
                for path, change in changed.items():
                    self.assertIn(f"/ProgramFiles/{path}", run.text)

    def test_a_save_file_left_by_a_cut_is_finished_and_an_owners_file_stands(self):
        for name, files, did, text_after, sentences in SAVES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                files = dict(files, **{"FirmwareTMS.dat": VALID})
                top = self.owners_folder(folder, files)
                run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
                self.assertEqual(run.status, 0, run.errors)
                j = run.json["receiver_folder"]
                self.assertEqual(j["save_copies"], [SAVE_PATH])
                self.assertEqual(j["save_files"], [dict(path=SAVE_PATH, read=True, **did)])
                changes = {c["path"]: c["change"] for c in j["files"]}
                self.assertEqual(changes[SAVE_PATH], "deleted" if did["deleted"] else "untouched")
                if not did["deleted"]:
                    self.assertEqual(j["settings_written"], [])
                for path, text in text_after.items():
                    if text is None:
                        text = files.get(path)
                        text = text.encode("latin-1") if isinstance(text, str) else text
                    on_disk = os.path.join(run.out, "disk", "ProgramFiles", path)
                    with self.subTest(path):
                        self.assertEqual(os.path.exists(on_disk), text is not None)
                        if text is not None:
                            with open(on_disk, "rb") as f:
                                self.assertEqual(f.read(), text)
                text = " ".join(run.text.split())
                for sentence in sentences:
                    self.assertIn(sentence, text)
                if did["deleted"]:
                    self.assertIn("The next start on the receiver does the same.", text)

    def test_what_the_plug_in_did_with_each_copy_as_the_receiver_saw_it(self):
        for name, files, facts, firmware, sentences in COPIES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                top = self.owners_folder(folder, files)
                run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
                self.assertEqual(run.status, 0, run.errors)
                j = run.json["receiver_folder"]
                self.assertEqual({k: j[k] for k in facts}, facts)
                self.assertEqual({k: run.json["firmware"][k] for k in firmware}, firmware)
                text = " ".join(run.text.split())
                for sentence in sentences:
                    self.assertIn(sentence, text)
                self.assertNotIn("cannot tell", text)
                # Valid Unicode throughout, as strict readers of JSON want it.
                json.dumps(run.json, ensure_ascii=False).encode("utf-8")

    def test_a_file_that_cannot_be_read_stops_the_preview_only_when_it_is_one_of_its_own(self):
        # Root reads every file whatever its mode: the host's refusal is made here.
        real_open = open

        def refusing(name):
            def opener(path, *args, **kwargs):
                if os.path.basename(path) == name:
                    raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
                return real_open(path, *args, **kwargs)
            return opener

        for name, status, words in (
                ("Other.tap", 0, "/ProgramFiles/Other/Other.tap: not copied, as it cannot be "
                                 f"read ({os.strerror(errno.EACCES)})"),
                (INI, 2, f"{INI}: cannot copy the receiver's folder: "
                                    f"{os.strerror(errno.EACCES)}")):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                top = self.owners_folder(folder, {"FirmwareTMS.dat": VALID, "Other/Other.tap": "x",
                                                  f"{SETTINGS_REL}/{INI}": MODE_1})
                with mock.patch("preview.receiver_folder.open", refusing(name), create=True):
                    run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
                self.assertEqual(run.status, status, run.errors)
                self.assertIn(words, run.text + run.errors)
                if status == 0:
                    self.assertEqual(run.json["receiver_folder"]["not_copied"], [
                        {"path": "/ProgramFiles/Other/Other.tap", "why": "unreadable",
                         "error": os.strerror(errno.EACCES)}])
                    self.assertEqual(run.json["settings"]["Vesperon Mode"], 1)

    def test_a_host_folder_name_the_host_cannot_decode_is_valid_unicode_in_the_json(self):
        with tempfile.TemporaryDirectory() as folder:
            owner = os.fsdecode(os.path.join(os.fsencode(folder), b"Sp\xe4ter"))
            top = self.owners_folder(owner, {"FirmwareTMS.dat": VALID})
            run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(run.json["receiver_folder"]["path"],
                             os.path.join(folder, "Sp\\xe4ter", "ProgramFiles"))

    def test_a_link_in_the_folder_is_not_followed(self):
        with tempfile.TemporaryDirectory() as folder:
            top = self.owners_folder(folder, {"FirmwareTMS.dat": VALID})
            outside = write_file(folder, "outside.ini", "Vesperon Mode=2\r\n")
            os.makedirs(os.path.join(top, "Settings"))
            os.symlink(outside, os.path.join(top, "Settings", INI))
            run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
            self.assertEqual(run.status, 0, run.errors)
            self.assertEqual(run.json["receiver_folder"]["not_copied"],
                             [{"path": f"/ProgramFiles/Settings/{INI}", "why": "link"}])
            self.assertIn(f"/ProgramFiles/Settings/{INI}: not copied, as it is a link",
                          run.text)
            self.assertEqual(run.json["settings"]["Vesperon Mode"], 0)
            with open(outside, "rb") as f:
                self.assertEqual(f.read(), b"Vesperon Mode=2\r\n")

    def test_a_folder_that_cannot_serve_and_options_that_do_not_go_with_it(self):
        with tempfile.TemporaryDirectory() as folder:
            write_file(folder, "s.ini", ini("Vesperon Mode=1"))
            write_file(folder, "evening", "19:00 on\n19:05 end\n")
            os.mkdir(os.path.join(folder, "pf"))
            cases = [(["--receiver-folder", "none", "evening"], os.path.join(folder, "none") +
                      ": cannot take it as the receiver's folder: there is no such folder"),
                     (["--receiver-folder", "s.ini", "evening"], os.path.join(folder, "s.ini") +
                      ": cannot take it as the receiver's folder: it is not a folder"),
                     (["s.ini", "evening", "--receiver-folder", "pf"],
                      "give SETTINGS, --no-settings or --receiver-folder"),
                     (["--receiver-folder", "pf", "--firmware-dat", "s.ini", "evening"],
                      "--receiver-folder takes FirmwareTMS.dat from the folder")]
            for options, message in cases:
                with self.subTest(options):
                    r = try_in(folder, options + ["--out", "out", "--build", BUILD])
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(message, r.stderr)


# The owner's folder (as for FOLDERS, a FirmwareTMS.dat given by its date or its date and model),
# fields of the JSON's receiver_folder and firmware, and sentences of the report: where the
# plug-in looks, which copy it reads and which it never looks at, as its search goes (the folder
# current at the search first, then the deepest of /ProgramFiles, its Settings and the settings
# folder that holds the file).
MINE = f"{SETTINGS_DIR}/{INI}"
MODE_1 = "Vesperon Mode=1\r\n"
with open(os.path.join(BUILD, "Vesperon.tap"), "rb") as tap_file:
    TAP = tap_file.read()
COPIES = [
    ("a valid file in ProgramFiles, one without the model in Settings: the Settings one is read",
     {"FirmwareTMS.dat": VALID, "Settings/FirmwareTMS.dat": (VALID, 0x0FA0)},
     {"firmware_checked": ["/ProgramFiles/Settings/FirmwareTMS.dat"],
      "not_looked_at": [{"path": "/ProgramFiles/FirmwareTMS.dat", "name": "FirmwareTMS.dat",
                         "looked_in": ["/ProgramFiles/Settings"],
                         "found_instead": ["/ProgramFiles/Settings/FirmwareTMS.dat"]}]},
     {"verdict": "accepted", "model_in_file": False, "file_slots": None, "slots_watched": 2},
     ["The start-up check read /ProgramFiles/Settings/FirmwareTMS.dat.",
      "It has no record for the receiver's model, 0x1234.",
      "The plug-in watches recording slots 0 and 1 (the receiver has 4; 2 when the file gives "
      "no count)",
      "/ProgramFiles/FirmwareTMS.dat: not looked at, as this start looked for FirmwareTMS.dat in "
      "/ProgramFiles/Settings and found /ProgramFiles/Settings/FirmwareTMS.dat there first."]),
    ("the same with the settings folder there: both found, the deeper one read",
     {"FirmwareTMS.dat": VALID, "Settings/FirmwareTMS.dat": (VALID, 0x0FA0),
      f"{SETTINGS_REL}/{INI}": "Vesperon after Minutes=1\r\n"},
     {"firmware_checked": ["/ProgramFiles/Settings/FirmwareTMS.dat"],
      "firmware_found": ["/ProgramFiles/FirmwareTMS.dat", "/ProgramFiles/Settings/FirmwareTMS.dat"],
      "not_looked_at": []},
     {"verdict": "accepted", "model_in_file": False, "file_slots": None, "slots_watched": 2},
     ["The start-up check read /ProgramFiles/Settings/FirmwareTMS.dat. It also found "
      "/ProgramFiles/FirmwareTMS.dat, but read /ProgramFiles/Settings/FirmwareTMS.dat.",
      "It has no record for the receiver's model, 0x1234.",
      "The plug-in watches recording slots 0 and 1 (the receiver has 4; 2 when the file gives "
      "no count)"]),
    ("the only valid file in Backup is never looked at: no file, and nothing read",
     {"Backup/FirmwareTMS.dat": VALID},
     {"firmware_checked": [], "firmware_looked_in": ["/ProgramFiles/Settings", "/ProgramFiles"],
      "settings_looked_in": [], "later_starts_read": None},
     {"verdict": "missing", "date": None, "model_in_file": False},
     ["FirmwareTMS.dat: missing (the plug-in found none where it looks: in "
      "/ProgramFiles/Settings and /ProgramFiles).",
      "/ProgramFiles/Backup/FirmwareTMS.dat: not looked at, as this start looked for "
      "FirmwareTMS.dat in /ProgramFiles/Settings and /ProgramFiles alone: to be used, it must "
      "lie in one of them.",
      "Vesperon Mode 0 not read, as the start stops at the check: the initial value"]),
    ("a copy not read, as the check failed, is no missing file",
     {"FirmwareTMS.dat": OLD, f"Settings/{INI}": MODE_1},
     {"settings_read": [], "settings_written": [], "settings_looked_in": [],
      "not_looked_at": [{"path": f"/ProgramFiles/Settings/{INI}", "name": INI,
                         "looked_in": [], "found_instead": []}]},
     {"verdict": "too old"},
     [f"/ProgramFiles/Settings/{INI}: not looked at, as the start stops at the check "
      f"before the plug-in looks for {INI}.",
      "Vesperon Mode 0 not read, as the start stops at the check: the initial value"]),
    ("the settings folder's copy is read, the same values in Backup are not",
     {"FirmwareTMS.dat": VALID, f"{SETTINGS_REL}/{INI}": "; mine\r\n" + MODE_1,
      f"Backup/{INI}": MODE_1},
     {"settings_copies": [f"/ProgramFiles/Backup/{INI}", MINE], "settings_read": [MINE],
      "settings_written": [MINE], "later_starts_read": MINE},
     {"verdict": "accepted"},
     [f"{INI}: /ProgramFiles/Backup/{INI}, " + MINE,
      f"The plug-in read {MINE}: its values are the ones in force.",
      "Vesperon Mode 1 as written on line 2",
      f"/ProgramFiles/Backup/{INI}: not looked at, as this start looked for {INI} "
      f"in {SETTINGS_DIR}, /ProgramFiles/Settings and /ProgramFiles and found {MINE} there first.",
      f"leaves it reads {MINE}, and so does every later start"]),
    ("the only settings copy in Backup: none found, the defaults written",
     {"FirmwareTMS.dat": VALID, f"Backup/{INI}": MODE_1},
     {"settings_read": [], "settings_written": [MINE], "later_starts_read": MINE},
     {"verdict": "accepted"},
     [f"The plug-in found no {INI} where it looks, in {SETTINGS_DIR}, /ProgramFiles and "
      f"/ProgramFiles/Settings: it took the defaults and wrote them into {MINE}.",
      "Vesperon Mode 0 no file found: the default",
      f"/ProgramFiles/Backup/{INI}: not looked at, as this start looked for {INI} "
      f"in {SETTINGS_DIR}, /ProgramFiles and /ProgramFiles/Settings alone: to be used, it must lie "
      "in one of them."]),
    ("a copy in a folder never searched beside the one read in Settings",
     {"FirmwareTMS.dat": VALID, f"Settings/{INI}": MODE_1,
      f"Settings/Old/{INI}": "Vesperon Mode=2\r\n"},
     {"settings_copies": [f"/ProgramFiles/Settings/{INI}",
                          f"/ProgramFiles/Settings/Old/{INI}"],
      "settings_read": [f"/ProgramFiles/Settings/{INI}"],
      "settings_written": [f"/ProgramFiles/Settings/{INI}"],
      "later_starts_read": f"/ProgramFiles/Settings/{INI}"},
     {"verdict": "accepted"},
     [f"{INI}: /ProgramFiles/Settings/{INI}, /ProgramFiles/Settings/Old/{INI}",
      f"The plug-in read /ProgramFiles/Settings/{INI}: its values are the ones in force.",
      "Vesperon Mode 1 as written on line 1",
      f"/ProgramFiles/Settings/Old/{INI}: not looked at, as this start looked for "
      f"{INI} in {SETTINGS_DIR}, /ProgramFiles and /ProgramFiles/Settings and found "
      f"/ProgramFiles/Settings/{INI} there first.",
      f"leaves it reads /ProgramFiles/Settings/{INI}, and so does every later start"]),
    ("names in another letter case are not the plug-in's",
     {"Settings/FirmwareTMS.dat": VALID, "firmwaretms.dat": OLD,
      f"{SETTINGS_REL}/{INI.lower()}": MODE_1},
     {"firmware_checked": ["/ProgramFiles/Settings/FirmwareTMS.dat"], "settings_copies": [],
      "settings_read": [], "settings_written": [MINE]},
     {"verdict": "accepted"},
     ["/ProgramFiles/firmwaretms.dat: not looked at; the plug-in looks for the name "
      "FirmwareTMS.dat, in those letters: rename it so.",
      f"{SETTINGS_DIR}/{INI.lower()}: not looked at; the plug-in looks for the name {INI}, "
      "in those letters: rename it so.",
      "Vesperon Mode 0 no file found: the default"]),
    ("three copies: the settings folder's values go into the next one found, read from then on",
     {"FirmwareTMS.dat": VALID, f"{SETTINGS_REL}/{INI}": MODE_1,
      f"Settings/{INI}": "; keep\r\nVesperon Mode=2\r\n",
      INI: "Vesperon Mode=2\r\n"},
     {"settings_read": [MINE, f"/ProgramFiles/Settings/{INI}"],
      "settings_written": [f"/ProgramFiles/Settings/{INI}"],
      "later_starts_read": f"/ProgramFiles/Settings/{INI}"},
     {"verdict": "accepted"},
     [f"The plug-in read {MINE}: its values are the ones in force. It read "
      f"/ProgramFiles/Settings/{INI} too, and wrote the values into "
      f"/ProgramFiles/Settings/{INI}.",
      f"{MINE} deleted",
      f"A second start on the folder as this one leaves it reads /ProgramFiles/Settings/{INI}, "
      "and so does every later start: edit that copy to change the settings."]),
    ("the owner's plug-in files against the build the preview runs",
     {"FirmwareTMS.dat": VALID, "Vesperon.tap": TAP, "Auto Start/vesperon.tap": TAP + b"\0"},
     {"plugin_files": [
         {"path": "/ProgramFiles/Vesperon.tap", "sha256": hashlib.sha256(TAP).hexdigest(),
          "same_build": True},
         {"path": "/ProgramFiles/Auto Start/vesperon.tap",
          "sha256": hashlib.sha256(TAP + b"\0").hexdigest(), "same_build": False}],
      "build_sha256": hashlib.sha256(TAP).hexdigest()},
     {"verdict": "accepted"},
     ["/ProgramFiles/Vesperon.tap: the same build as the one the preview runs (SHA-256 "
      f"{hashlib.sha256(TAP).hexdigest()[:16]}...)",
      "/ProgramFiles/Auto Start/vesperon.tap: another build than the one the preview runs, "
      "which tells what its own build does"]),
    ("a byte order mark at the start of a copy rewritten in its place is shown as one",
     {"FirmwareTMS.dat": VALID, f"Settings/{INI}": b"\xef\xbb\xbf; mine\r\n" + MODE_1.encode()},
     {"settings_written": [f"/ProgramFiles/Settings/{INI}"]},
     {"verdict": "accepted"},
     ['line 1: "[UTF-8 byte order mark]; mine" a comment',
      "[UTF-8 byte order mark]; mine Vesperon Mode=1"]),
    ("ISO 8859-1 names stand as the characters they are",
     {"FirmwareTMS.dat": VALID, f"Sp\xe4ter/{INI}": MODE_1},
     {"not_looked_at": [{"path": f"/ProgramFiles/Sp\u00e4ter/{INI}", "name": INI,
                         "looked_in": [SETTINGS_DIR, "/ProgramFiles", "/ProgramFiles/Settings"],
                         "found_instead": []}]},
     {"verdict": "accepted"},
     [f"/ProgramFiles/Sp\u00e4ter/{INI}: not looked at"]),
]


# Settings, evening, the warnings' kinds, words of their texts, and the countdowns (time, cause),
# which show the plug-in acting as the warnings say. The cases of unwatched slots run with a file
# that lacks the receiver's model.
WARNINGS = [
    ("a daily time switches off during a recording",
     ini("Vesperon Hour=21", "Vesperon Minute=0"),
     "date 2026-03-02\n20:00 on\n20:30 record until 22:00\n",
     ["off-during-recording"],
     [f"The receiver switches off at {run_out('21:00:00')} while a recording runs (from 20:30:00 "
      "until 22:00:00): the daily time 21:00 goes ahead during recordings. The recording is cut "
      "short."],
     [("21:00:00", "daily")]),
    ("a recording that begins during the countdown does not stop it",
     ini("Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n19:30:10 record until 20:00\n",
     ["off-during-recording"],
     ["the recording began at 19:30:10, during the countdown, which a recording does not stop"],
     [("19:30:00", "idle")]),
    ("a daily time without its minute, another without its hour",
     ini("Vesperon Hour 2=22", "Vesperon Minute 3=15"),
     "date 2026-03-02\n21:00 on\n23:30 end\n",
     ["daily-time-never-starts", "daily-time-never-starts"],
     ["Vesperon Hour 2 is 22, but Vesperon Minute 2 is -1: that daily time never starts",
      "Vesperon Minute 3 is 15, but Vesperon Hour 3 is -1"],
     []),
    ("a daily time in the switch-on minute is missed",
     ini("Vesperon Hour=19", "Vesperon Minute=0"),
     "date 2026-03-02\n19:00 on\n19:30 end\n",
     ["daily-time-in-first-minute"],
     ["The daily time 19:00 falls in the first minute after the receiver is switched on at "
      "19:00:00, when no countdown starts: so it is missed that day."],
     []),
    ("a daily time in the first minute, past midnight, waits for its end",
     ini("Vesperon Hour=0", "Vesperon Minute=0"),
     "date 2026-03-02\n23:59:30 on\n0:10 end\n",
     ["daily-time-in-first-minute"],
     ["The daily time 0:00 falls in the first minute after the receiver is switched on at "
      "23:59:30, when no countdown starts: so its countdown waits until 00:00:30."],
     [("00:00:30", "daily")]),
    ("a cancel at the first of two adjacent daily times keeps the second from starting",
     ini("Vesperon Hour=22", "Vesperon Minute=0", "Vesperon Hour 2=22", "Vesperon Minute 2=1"),
     "date 2026-03-02\n21:00 on\n22:00:10 key\n22:10 end\n",
     ["adjacent-daily-times"],
     ["The daily times 22:00 and 22:01 lie in adjacent minutes: a key that cancels the countdown "
      "at 22:00 also keeps 22:01 from starting"],
     [("22:00:00", "daily")]),
    ("adjacent across midnight; a minute apart is not adjacent",
     ini("Vesperon Hour=23", "Vesperon Minute=59", "Vesperon Hour 2=0", "Vesperon Minute 2=0",
         "Vesperon Hour 3=0", "Vesperon Minute 3=2"),
     "date 2026-03-02\n23:00 on\n23:59:10 key\n0:10 end\n",
     ["adjacent-daily-times"],
     ["The daily times 23:59 and 0:00 lie in adjacent minutes"],
     [("23:59:00", "daily"), ("00:02:00", "daily")]),
    ("unwatched slots, with the idle rule on: slots 0 and 1 free again while slot 2 records",
     ini("Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n19:10 record until 19:40\n19:10 record until 19:40\n"
     "19:20 record until 21:00\n",
     ["unwatched-slots", "off-during-recording"],
     ["The plug-in watches 2 of the receiver's 4 recording slots (FirmwareTMS.dat has no record "
      "for model 0x1234). The receiver puts a recording in slot 2 or 3 only while slots 0 and 1 "
      "are busy, and such a recording does not hold the idle rule back: once slots 0 and 1 are "
      "free again, the idle rule can switch the receiver off while it still runs.",
      f"The receiver switches off at {run_out('19:40:00')} while a recording runs (from 19:20:00 "
      "until 21:00:00): the recording is in slot 2"],
     [("19:40:00", "idle")]),
    ("unwatched slots, four of six: slot 3 records on after slots 0 to 2 are free",
     ini("Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n" + "19:10 record until 19:40\n" * 3 +
     "19:20 record until 21:00\n",
     ["unwatched-slots", "off-during-recording"],
     ["The plug-in watches 2 of the receiver's 6 recording slots (FirmwareTMS.dat has no record "
      "for model 0x1234). The receiver puts a recording in one of slots 2 to 5 only while slots "
      "0 and 1 are busy",
      "the recording is in slot 3, and the plug-in watches only 2 recording slots"],
     [("19:40:00", "idle")]),
    ("no warning of unwatched slots while the idle rule is off",
     ini("Vesperon Hour=23", "Vesperon Minute=0"),
     "date 2026-03-02\n19:00 on\n19:10 end\n",
     [], [], []),
]


class Warnings(unittest.TestCase):
    def test_each_warning_where_an_owner_would_lose_something(self):
        for name, settings, evening_text, kinds, words, expected in WARNINGS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                options = ["--firmware-dat", firmware_file(folder, (0x0FA0, 1, 4))] \
                    if "unwatched slots" in name else []
                if "of six" in name:
                    options += ["--rec-slots", "6"]
                # A run with a file of this test's own is this test's alone.
                run = Run(folder, settings, evening_text, options) if options else \
                    shared_run(settings, evening_text)
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual([w["kind"] for w in run.json["warnings"]], kinds)
                text = " ".join(run.text.split())
                for w in words:
                    self.assertTrue(any(w in x["text"] for x in run.json["warnings"]), w)
                    self.assertIn(w, text)
                self.assertEqual(countdowns(run), expected)
                if not kinds:
                    self.assertNotIn("Warnings:", run.text)


# Settings, evening, the daily times that pass without a countdown (minute, the cancel that held
# it back), the countdowns, and words of the evening's text.
NOT_STARTED = [
    ("a cancel at the first of two adjacent daily times holds the second back",
     ini("Vesperon Hour=22", "Vesperon Minute=0", "Vesperon Hour 2=22", "Vesperon Minute 2=1"),
     "date 2026-03-02\n21:00 on\n22:00:10 key\n22:10 end\n",
     [("2026-03-02 22:01:00", "2026-03-02 22:00:10")],
     [("22:00:00", "daily")],
     "  22:01:00  the daily time 22:01 does not start:\n            the countdown cancelled at "
     "22:00:10 still holds the daily times back\n            (they start again after a minute "
     "without one)\n"),
    ("an idle countdown begun in a free minute holds nothing back: the daily time starts at the "
     "cancel",
     ini("Vesperon Hour=19", "Vesperon Minute=31", "Vesperon after Minutes=30"),
     "date 2026-03-02\n19:00 on\n19:00:40 key\n19:31:05 key\n19:40 end\n",
     [],
     [("19:30:40", "idle"), ("19:31:05", "daily")],
     "  19:31:05  a key cancels the countdown after 25 seconds\n"
     f"  19:31:05  a countdown of {COUNTDOWN} seconds starts, at the daily time 19:31:\n"
     "            the countdown just cancelled began at 19:30:40, in a minute without a daily "
     "time,\n            so it does not hold the daily times back"),
    ("the daily time of the switch-on minute is the first minute's, not a held one",
     ini("Vesperon Hour=19", "Vesperon Minute=0"),
     "date 2026-03-02\n19:00 on\n19:30 end\n",
     [], [], "does not start"),
]


class DailyTimesNotStarted(unittest.TestCase):
    def test_a_daily_time_that_passes_is_told_with_what_held_it_back(self):
        for name, settings, evening_text, not_started, expected, words in NOT_STARTED:
            with self.subTest(name):
                run = shared_run(settings, evening_text)
                self.assertEqual(run.status, 0, run.errors)
                self.assertEqual([(n["time"], n["held_by_cancel"])
                                  for n in run.json["daily_times_not_started"]], not_started)
                self.assertEqual(countdowns(run), expected)
                if not_started or expected:
                    self.assertIn(words, run.text)
                else:
                    self.assertNotIn(words, run.text)


# The trace of a countdown that neither rule explains: the idle rule is off and no daily time is
# set, as a plug-in that went wrong would show it.
PUZZLING_TRACE = """\
0 [2026-03-02 19:00:00] load "Vesperon 1.3"
0 [2026-03-02 19:00:00] hook
0 [2026-03-02 19:00:00] main 1
0 [2026-03-02 19:00:00] peek dialogisActive -1
""" + "".join(f"0 [2026-03-02 19:00:00] peek {v} {n}\n" for v, n in (
    ("vesperonhour", -1), ("vesperonmin", -1), ("vesperonhour_a", -1), ("vesperonmin_a", -1),
    ("vesperonhour_b", -1), ("vesperonmin_b", -1), ("vesperonminutes", 0), ("vesperonmode", 0))) \
    + """\
0 [2026-03-02 19:00:00] peek vesperontick 0
180000 [2026-03-02 19:30:00] osd-create 0 0 400 200 1
""" + "".join(f"{180010 + COUNTDOWN * 100} [2026-03-02 {run_out('19:30:00')}] {line}\n"
              for line in ("dev-event 0xef00 0x0", "power-off"))


class Unexplained(unittest.TestCase):
    def test_a_countdown_neither_rule_explains_is_told_as_what_it_is(self):
        firmware = read_firmware("date 2024-06-01\nmodel 0x1234 remote 1 slots 4\n", 0x1234, 4)
        o = observe(read_trace(PUZZLING_TRACE), FACTS, firmware)
        (c,) = o.countdowns
        self.assertEqual((c.cause, c.how), ("unknown", "run out"))
        self.assertEqual(c.puzzle, "the idle rule is off, and no daily time is 19:30")
        self.assertEqual(o.power_off, datetime.datetime(2026, 3, 2, 19, 30) +
                         datetime.timedelta(seconds=COUNTDOWN))

        p = report.Preview(settings_name=None, evening_name=None, settings=None, facts=FACTS,
                           firmware_date=firmware.date, observation=o, rewritten=None,
                           rewritten_path="", pictures=[], trace_path="trace.txt")
        self.assertIn(f"  19:30:00  a countdown of {COUNTDOWN} seconds starts, for a reason the "
                      "preview cannot tell:\n            the idle rule is off, and no daily time is "
                      f"19:30\n  {run_out('19:30:00')}  the countdown has run out: the receiver "
                      "switches off\n",
                      report.write_report(p))
        j = json.loads(preview_json(p))
        VALIDATOR.validate(j)
        self.assertEqual(j["events"][1], {"time": "2026-03-02 19:30:00", "what": "countdown",
                                          "cause": "unknown", "puzzle": c.puzzle})


class Schema(unittest.TestCase):
    def test_the_schema_is_one_of_its_draft(self):
        jsonschema.Draft202012Validator.check_schema(SCHEMA)

    def test_the_schema_rejects_what_it_does_not_describe(self):
        with tempfile.TemporaryDirectory() as folder:
            run = Run(folder, ini("Vesperon after Minutes=1"), "19:00 on\n19:05 end\n")
        faults = [lambda j: j["events"][1].update(cause="sleepy"),
                  lambda j: j["values"]["Vesperon Mode"].pop("line"),
                  lambda j: j["firmware"].update(slots_watched="2"),
                  lambda j: j.pop("warnings"),
                  lambda j: j["settings"].update({"Vesperon Minuts": 3})]
        for fault in faults:
            broken = copy.deepcopy(run.json)
            fault(broken)
            with self.assertRaises(jsonschema.ValidationError):
                VALIDATOR.validate(broken)

    def test_the_schema_rejects_a_receiver_folder_it_does_not_describe(self):
        with tempfile.TemporaryDirectory() as folder:
            top = ReceiverFolders.owners_folder(folder, {"FirmwareTMS.dat": VALID})
            run = Run(folder, None, "19:00 on\n19:05 end\n", ["--receiver-folder", top])
        faults = [lambda f: f.update(not_copied=["/ProgramFiles/link"]),
                  lambda f: f.update(plugin_files=[{"path": "/ProgramFiles/Vesperon.tap",
                                                    "sha256": "0" * 63, "same_build": True}]),
                  lambda f: f.update(later_starts_read=INI),
                  lambda f: f.update(not_looked_at=[{"path": f"/ProgramFiles/a/{INI.lower()}",
                                                     "name": INI.lower(), "looked_in": [],
                                                     "found_instead": []}]),
                  lambda f: f.pop("firmware_looked_in"),
                  lambda f: f.update(save_files=[{"path": SAVE_PATH, "read": True}])]
        for fault in faults:
            broken = copy.deepcopy(run.json)
            fault(broken["receiver_folder"])
            with self.assertRaises(jsonschema.ValidationError):
                VALIDATOR.validate(broken)


if __name__ == "__main__":
    unittest.main()
