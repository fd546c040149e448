#!/usr/bin/python3
"""The facts the preview reads from a plug-in file (its settings keys with defaults and ranges,
its notice texts, its countdown's length, the oldest FirmwareTMS.dat it accepts) against the
copies that must stay: in README.md and in its German twin README.de.md, the settings table, the
table of notice texts, and the prose about the countdown and about the start-up check's date. A copy that differs is named with what the plug-in has.

test_facts.py [TAP]   (default build/host/Vesperon.tap)"""
import json
import os
import re
import sys
import tempfile
import unittest
from dataclasses import dataclass

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TAP = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TREE, "build", "host", "Vesperon.tap")
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.plugin_facts import SLOT_SIZE, FactsError, read_facts  # noqa: E402
from preview.receiver_folder import FIRMWARE_NAME  # noqa: E402

ONES = ["", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
        "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
        "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]


@dataclass
class Readme:
    """Where one README keeps its copies: the first line of each table and the phrases of its
    prose that give the countdown's length; the indented examples are compared by running them
    (tests/preview/test_try.py)."""
    name: str
    settings_heading: str
    range_word: str                 # between the two ends of a range: "-1 to 23"
    notices_heading: str            # the table of texts: a row a notice kind, in kind order
    notice_columns: dict            # language -> its column in that table
    countdown_phrases: list
    date_phrases: list              # the prose that gives the oldest date the start-up check takes
    months: list                    # the month names, January first


READMES = [
    Readme("README.md", "| key | range | default |", "to", "| notice | English | German |",
           {"en": 1, "de": 2},
           [r"([\w-]+?)-second countdown", r"counts down ([\w-]+) seconds",
            r"countdown of ([\w-]+) seconds"],
           [r"dated before (\d+) (\w+) (\d{4})", r"needs (\d+) (\w+) (\d{4}) or later"],
           ["January", "February", "March", "April", "May", "June", "July", "August",
            "September", "October", "November", "December"]),
    Readme("README.de.md", "| Schlüssel | Bereich | Standardwert |", "bis",
           "| Hinweis | Deutsch | Englisch |", {"de": 1, "en": 2},
           [r"Countdown von ([\w-]+) Sekunden", r"zählt ein Fenster ([\w-]+) Sekunden"],
           [r"vor dem (\d+)\. (\w+) (\d{4})", r"braucht den (\d+)\. (\w+) (\d{4}) oder später"],
           ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
            "Oktober", "November", "Dezember"]),
]


def number(word):
    """A number written in digits or in English words below a hundred; None otherwise."""
    if word.isdigit():
        return int(word)
    for n in range(1, 100):
        tens, ones = TENS[n // 10], ONES[n % 10] if n >= 20 else ONES[n]
        if word == (f"{tens}-{ones}" if tens and ones else tens or ones):
            return n
    return None


def prose(readme):
    with open(os.path.join(TREE, readme.name), encoding="utf-8") as f:
        return "\n".join(line for line in f.read().split("\n") if not line.startswith("    "))


def table_rows(text, heading):
    """The cells of each row of the first table whose first line starts with HEADING."""
    lines = text[text.index(heading):].split("\n")
    rows = []
    for line in lines[2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


class ReadmeCopies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.facts = read_facts(TAP)

    def test_the_settings_table_has_the_plug_ins_keys_ranges_and_defaults(self):
        plugin = [(k.name, f"{k.low} {{}} {k.high}", str(k.default)) for k in self.facts.keys]
        for readme in READMES:
            with self.subTest(readme.name):
                rows = table_rows(prose(readme), readme.settings_heading)
                copied = [(name.strip("`"), span, default) for name, span, default, _ in rows]
                self.assertEqual(copied, [(n, span.format(readme.range_word), d)
                                          for n, span, d in plugin],
                                 f"{readme.name}'s table of settings keys differs from the "
                                 f"plug-in's (plugin/settings.cpp): write the plug-in's there")

    def test_the_notice_table_has_the_plug_ins_texts_in_both_languages(self):
        for readme in READMES:
            rows = table_rows(prose(readme), readme.notices_heading)
            for language, column in readme.notice_columns.items():
                with self.subTest(readme=readme.name, language=language):
                    copied = [re.findall(r'"([^"]*)"', row[column]) for row in rows]
                    messages = self.facts.messages[language]
                    plugin = []
                    for kind, lines in sorted(self.facts.notices.items()):
                        # The countdown's seconds stand as NN and their unit, a message of the
                        # table.
                        shown = copied[kind] if kind < len(copied) else []
                        seconds = next((t for t in shown if t.startswith("NN ")), "NN ?")
                        plugin.append([seconds if line is None and seconds[3:] in messages else
                                       line for line in lines[language]])
                    self.assertEqual(copied, plugin,
                                     f"{readme.name}'s table of notice texts differs from the "
                                     f"plug-in's {language} texts (data/translation.cpp): write "
                                     f"the plug-in's there, a row a notice in kind order")

    def test_the_prose_gives_the_plug_ins_countdown_length(self):
        for readme in READMES:
            with self.subTest(readme.name):
                text = prose(readme).replace("\n", " ")
                said = [(m.group(0), number(m.group(1).lower()))
                        for phrase in readme.countdown_phrases for m in re.finditer(phrase, text)]
                self.assertNotEqual(said, [], f"{readme.name} no longer says how long the "
                                              f"countdown is in the words this test knows: give "
                                              f"its countdown_phrases the new wording")
                wrong = [words for words, n in said if n != self.facts.countdown_seconds]
                self.assertEqual(wrong, [], f"{readme.name}'s prose gives another length than "
                                            f"the plug-in's countdown of "
                                            f"{self.facts.countdown_seconds} seconds "
                                            f"(plugin/controller.cpp): write that length there")

    def test_the_prose_gives_the_oldest_date_the_start_up_check_takes(self):
        oldest = self.facts.oldest_firmware_date
        for readme in READMES:
            with self.subTest(readme.name):
                text = prose(readme).replace("\n", " ")
                said = [(m.group(0), (int(m.group(3)), readme.months.index(m.group(2)) + 1
                                      if m.group(2) in readme.months else 0, int(m.group(1))))
                        for phrase in readme.date_phrases for m in re.finditer(phrase, text)]
                self.assertNotEqual(said, [], f"{readme.name} no longer gives the start-up "
                                              f"check's date in the words this test knows: give "
                                              f"its date_phrases the new wording")
                wrong = [words for words, ymd in said if ymd != (oldest.year, oldest.month,
                                                                 oldest.day)]
                self.assertEqual(wrong, [], f"{readme.name} gives another date than the "
                                            f"plug-in's start-up check, {oldest:%Y-%m-%d} "
                                            f"(plugin/startcheck.cpp): write that date there")

    def test_the_guides_name_the_plug_ins_settings_folder_and_file(self):
        for readme in READMES:
            with self.subTest(readme.name):
                text = prose(readme)
                for copy in (self.facts.settings_dir, self.facts.settings_path,
                             self.facts.save_file):
                    self.assertIn(f"`{copy}`", text,
                                  f"{readme.name} does not name the plug-in's {copy} "
                                  f"(plugin/vesperon.h): write the plug-in's there")


class SchemaCopy(unittest.TestCase):
    def test_the_json_schema_names_the_plug_ins_settings_keys(self):
        with open(os.path.join(TREE, "scripts", "preview", "schema.json"), encoding="utf-8") as f:
            schema = json.load(f)["$defs"]
        names = [k.name for k in read_facts(TAP).keys]
        self.assertEqual((schema["key"]["enum"], schema["per_key"]["minProperties"],
                          schema["per_key"]["maxProperties"]), (names, len(names), len(names)),
                         "scripts/preview/schema.json's list of settings keys ($defs key and "
                         "per_key) differs from the plug-in's (plugin/settings.cpp): write the "
                         "plug-in's there")

    def test_the_json_schema_names_the_plug_ins_settings_and_save_file(self):
        with open(os.path.join(TREE, "scripts", "preview", "schema.json"), encoding="utf-8") as f:
            folder = json.load(f)["properties"]["receiver_folder"]["anyOf"][1]
        facts = read_facts(TAP)
        looked_for = folder["properties"]["not_looked_at"]
        self.assertEqual(looked_for["items"]["properties"]["name"]["enum"][:2],
                         [facts.settings_file, facts.save_file],
                         "scripts/preview/schema.json's names of the settings file and its save "
                         "file (not_looked_at's name) differ from the plug-in's "
                         "(plugin/settings.cpp): write the plug-in's there")


class LibraryCopy(unittest.TestCase):
    def test_the_preview_names_the_firmware_file_as_the_library_does(self):
        # The plug-in file exports no name of the firmware information file: the copy the
        # preview reads the disk trace by is compared with the library's own.
        with open(os.path.join(TREE, "lib", "fwdat", "fwdat.h"), encoding="utf-8") as f:
            name = re.search(r'#define FWDAT_FILE_NAME "([^"]*)"', f.read()).group(1)
        self.assertEqual(FIRMWARE_NAME, name,
                         "scripts/preview/receiver_folder.py's FIRMWARE_NAME differs from the "
                         "library's FWDAT_FILE_NAME (lib/fwdat/fwdat.h): write the library's there")


class Reader(unittest.TestCase):
    def test_the_languages_are_the_message_tables_slots_with_texts(self):
        with open(TAP, "rb") as f:
            tap = f.read()
        first = tap.index(b"FirmwareTMS.dat is missing!\0")
        # A text in the empty slot between English and German makes it a language, named by the
        # receiver's number for it.
        added = tap[:first + SLOT_SIZE] + b"X" + tap[first + SLOT_SIZE + 1:]
        for what, data, languages in (("the plug-in's", tap, {"en": 0, "de": 2}),
                                      ("a text in slot 1", added, {"en": 0, "1": 1, "de": 2})):
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "Vesperon.tap")
                with open(path, "wb") as f:
                    f.write(data)
                facts = read_facts(path)
                self.assertEqual(facts.languages, languages)
                self.assertEqual(set(facts.messages), set(languages))


    def test_a_file_without_the_facts_is_named_with_what_it_lacks(self):
        with open(TAP, "rb") as f:
            tap = f.read()
        cases = [(b"not a plug-in", "not a 32-bit little-endian ELF file"),
                 (tap.replace(b"countdownticks\0", b"countdownTICKS\0"), "exports no countdownticks")]
        for data, words in cases:
            with self.subTest(words), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "Vesperon.tap")
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(FactsError) as caught:
                    read_facts(path)
                self.assertIn(f"{path}: {words}", str(caught.exception))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
