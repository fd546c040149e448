#!/usr/bin/env python3
"""The build date that cmake/BuildDate.cmake writes for the plug-in's header: the UTC day of
SOURCE_DATE_EPOCH, else of the tree's commit, else of the clock, spelt as __DATE__ spells it.

check_build_date.py TREE
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

TREE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
SCRIPT = os.path.join(TREE, "cmake", "BuildDate.cmake")
# Zones far from UTC on either side, as POSIX rules, so that no time zone database is needed.
WEST, EAST = "WST+8", "EST-14"


def environment(tz, epoch=None):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(TZ=tz, LC_ALL="C.UTF-8")
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    return env


def utc_date(seconds):
    t = time.gmtime(seconds)
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    return f"{months[t.tm_mon - 1]} {t.tm_mday:2d} {t.tm_year}"


class BuildDate(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.header = os.path.join(self.scratch.name, "build_date.h")

    def tearDown(self):
        self.scratch.cleanup()

    def run_script(self, source, env):
        return subprocess.run(["cmake", f"-DSOURCE_DIR={source}", f"-DOUTPUT={self.header}",
                               "-P", SCRIPT], env=env, capture_output=True, text=True)

    def date(self, source, env):
        result = self.run_script(source, env)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.header) as f:
            lines = f.read().splitlines()
        prefix = "#define VESPERON_BUILD_DATE "
        defines = [line[len(prefix):] for line in lines if line.startswith(prefix)]
        self.assertEqual(len(defines), 1, lines)
        return defines[0].strip('"')

    def repository(self, commit_time):
        """A repository with one commit made at commit_time (ISO 8601)."""
        repo = os.path.join(self.scratch.name, "repo")
        os.makedirs(repo)
        env = dict(os.environ, GIT_COMMITTER_DATE=commit_time, GIT_AUTHOR_DATE=commit_time,
                   GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                   GIT_COMMITTER_EMAIL="t@t")
        for args in (["init", "-q"], ["commit", "-q", "--allow-empty", "-m", "one"]):
            subprocess.run(["git", "-C", repo, *args], env=env, check=True)
        return repo

    def test_epoch_gives_its_utc_day_in_any_zone(self):
        cases = [
            ("1798156800", "Dec 25 2026"),  # 2026-12-25 00:00:00 UTC, still the 24th in the west
            ("1799193599", "Jan  5 2027"),  # 2027-01-05 23:59:59 UTC, already the 6th in the east
            ("1835438400", "Feb 29 2028"),
            ("0", "Jan  1 1970"),
        ]
        for epoch, expected in cases:
            for tz in (WEST, EAST):
                with self.subTest(epoch=epoch, tz=tz):
                    self.assertEqual(self.date(self.scratch.name, environment(tz, epoch)), expected)

    def test_commit_date_unless_the_environment_gives_one(self):
        repo = self.repository("2027-03-07T23:30:00+00:00")
        self.assertEqual(self.date(repo, environment(EAST)), "Mar  7 2027")
        self.assertEqual(self.date(repo, environment(WEST, "1798156800")), "Dec 25 2026")

    def test_clock_when_the_tree_is_no_checkout_of_its_own(self):
        repo = self.repository("2027-03-07T23:30:00+00:00")
        inside = os.path.join(repo, "tree")
        os.makedirs(inside)
        plain = os.path.join(self.scratch.name, "plain")
        os.makedirs(plain)
        for source in (plain, inside):
            with self.subTest(source=os.path.basename(source)):
                before = time.time()
                date = self.date(source, environment(EAST))
                self.assertIn(date, {utc_date(before), utc_date(time.time())})

    def test_header_is_left_alone_while_the_date_stays(self):
        env = environment(EAST, "1798156800")
        self.date(self.scratch.name, env)
        os.utime(self.header, ns=(0, 0))
        self.date(self.scratch.name, env)
        self.assertEqual(os.stat(self.header).st_mtime_ns, 0)
        self.assertEqual(self.date(self.scratch.name, environment(EAST, "1799193599")), "Jan  5 2027")

    def test_epoch_that_is_no_number_fails(self):
        for epoch in ("", "1.5", "-1", "tomorrow"):
            with self.subTest(epoch=epoch):
                result = self.run_script(self.scratch.name, environment(EAST, epoch))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("SOURCE_DATE_EPOCH", result.stderr)
                self.assertFalse(os.path.exists(self.header))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
