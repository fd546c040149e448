#!/usr/bin/python3
"""The facts the preview reads from a plug-in file (its settings keys with defaults and ranges,
its notice texts, its countdown's length) against the copies that must stay: the README's
settings table, its table of notices and its prose about the countdown. A copy that differs is
named with what the plug-in has.

test_facts.py [TAP]   (default build/host/Vesperon.tap)"""
import os
import re
import sys
import tempfile
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TAP = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TREE, "build", "host", "Vesperon.tap")
README = os.path.join(TREE, "README.md")
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.plugin_facts import FactsError, read_facts  # noqa: E402

ONES = ["", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
        "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
        "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
# How the README's prose gives the countdown's length; the indented examples are compared by
# running them (tests/preview/test_try.py).
COUNTDOWN_PHRASES = [r"([\w-]+?)-second countdown", r"counts down ([\w-]+) seconds",
                     r"countdown of ([\w-]+) seconds"]


def number(word):
    """A number written in digits or in English words below a hundred; None otherwise."""
    if word.isdigit():
        return int(word)
    for n in range(1, 100):
        tens, ones = TENS[n // 10], ONES[n % 10] if n >= 20 else ONES[n]
        if word == (f"{tens}-{ones}" if tens and ones else tens or ones):
            return n
    return None


def readme_prose():
    with open(README, encoding="utf-8") as f:
        return "\n".join(line for line in f.read().split("\n") if not line.startswith("    "))


def table_rows(text, heading):
    """The cells of each row of the first table after the line that starts with HEADING."""
    lines = text[text.index(heading):].split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("|"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


class ReadmeCopies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.facts = read_facts(TAP)
        cls.prose = readme_prose()

    def test_the_settings_table_has_the_plug_ins_keys_ranges_and_defaults(self):
        rows = table_rows(self.prose, "| key | range | default |")
        readme = [(name.strip("`"), span, default) for name, span, default, _ in rows]
        plugin = [(k.name, f"{k.low} to {k.high}", str(k.default)) for k in self.facts.keys]
        self.assertEqual(readme, plugin, "README.md's table of settings keys differs from the "
                                         "plug-in's (plugin/settings.cpp): write the plug-in's "
                                         "there")

    def test_the_notice_table_has_the_plug_ins_texts(self):
        rows = table_rows(self.prose, "| notice | meaning |")
        readme = [re.findall(r'"([^"]*)"', row[0]) for row in rows]
        messages = self.facts.messages["en"]
        plugin = []
        for kind, lines in sorted(self.facts.notices.items()):
            # The countdown's seconds stand as NN and their unit, a message of the table.
            seconds = next((t for t in readme[kind] if t.startswith("NN ")), "NN ?")
            plugin.append([seconds if line is None and seconds[3:] in messages else
                           line for line in lines["en"]])
        self.assertEqual(readme, plugin, "README.md's table of notices differs from the "
                                         "plug-in's texts (data/translation.cpp): write the "
                                         "plug-in's there")

    def test_the_prose_gives_the_plug_ins_countdown_length(self):
        said = [(m.group(0), number(m.group(1).lower())) for phrase in COUNTDOWN_PHRASES
                for m in re.finditer(phrase, self.prose.replace("\n", " "))]
        self.assertNotEqual(said, [], "README.md no longer says how long the countdown is in "
                                      "the words this test knows: give COUNTDOWN_PHRASES its "
                                      "new wording")
        wrong = [words for words, n in said if n != self.facts.countdown_seconds]
        self.assertEqual(wrong, [], f"README.md's prose gives another length than the plug-in's "
                                    f"countdown of {self.facts.countdown_seconds} seconds "
                                    f"(plugin/controller.cpp): write that length there")


class Reader(unittest.TestCase):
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
