#!/usr/bin/python3
"""The READMEs' relative links and pictures point to files of the tree, and every picture is one of
the window test's golden screens, so that what an owner is shown is what the plug-in draws."""
import os
import re
import sys
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
READMES = ["README.md", "README.de.md"]
GOLDEN = "tests/window/golden/"

LINK = re.compile(r"\]\(([^)\s]+)\)|<img [^>]*src=\"([^\"]+)\"")


def relative_targets(text):
    """The targets of the Markdown links and HTML pictures that name a file of the tree."""
    for match in LINK.finditer(text):
        target = (match.group(1) or match.group(2)).split("#")[0]
        if target and "://" not in target and not target.startswith("mailto:"):
            yield target


class Links(unittest.TestCase):
    def test_relative_links_name_files_that_exist(self):
        for readme in READMES:
            with open(os.path.join(TREE, readme), encoding="utf-8") as f:
                targets = list(relative_targets(f.read()))
            self.assertTrue(targets, f"{readme} links to no file")
            for target in targets:
                with self.subTest(readme=readme, target=target):
                    self.assertTrue(os.path.exists(os.path.join(TREE, target)),
                                    f"{readme} links to {target}, which does not exist")

    def test_pictures_are_golden_screens_of_the_window_test(self):
        for readme in READMES:
            with open(os.path.join(TREE, readme), encoding="utf-8") as f:
                pictures = [t for t in relative_targets(f.read()) if t.endswith(".png")]
            for picture in pictures:
                with self.subTest(readme=readme, picture=picture):
                    self.assertTrue(picture.startswith(GOLDEN),
                                    f"{readme} shows {picture}, which no test compares with the "
                                    f"screen: add it as a golden of tests/window")

    def test_the_finder_takes_both_forms_and_skips_the_web(self):
        text = ('See [the demo](demo/evening) and [a section](#tests), '
                '<img src="tests/window/golden/old-en.png" width="360">, '
                '[the web](https://example.org/x.png).')
        self.assertEqual(list(relative_targets(text)),
                         ["demo/evening", "tests/window/golden/old-en.png"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
