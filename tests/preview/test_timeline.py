#!/usr/bin/python3
"""The timeline picture: the labels of countdowns and daily times close together stay apart and
inside the plot."""
import datetime
import itertools
import os
import sys
import tempfile
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TREE, "scripts"))
from preview.observer import Countdown, Observation  # noqa: E402
from preview.timeline import TimelinePlot  # noqa: E402

DAY = datetime.datetime(2026, 3, 2)


def at(hh_mm_ss):
    h, m, s = (int(x) for x in hh_mm_ss.split(":"))
    return DAY + datetime.timedelta(hours=h, minutes=m, seconds=s)


def countdown(start, cause, end, how):
    return Countdown(start=at(start), start_tick=0, cause=cause, end=at(end), how=how)


# A four-hour evening with countdowns minutes apart at both ends, and two daily times in adjacent
# minutes.
EVENING = Observation(
    switched_on=at("19:00:00"), firmware="accepted",
    values={"Vesperon Hour": 23, "Vesperon Minute": 0, "Vesperon Hour 2": 23,
            "Vesperon Minute 2": 1, "Vesperon Hour 3": -1, "Vesperon Minute 3": -1,
            "Vesperon after Minutes": 2, "Vesperon Mode": 0},
    settings_read=True, events=[],
    countdowns=[countdown("19:02:00", "idle", "19:02:10", "key"),
                countdown("19:04:10", "idle", "19:04:20", "key"),
                countdown("22:59:00", "idle", "22:59:05", "key"),
                countdown("23:00:00", "daily", "23:00:05", "key"),
                countdown("23:02:05", "idle", "23:02:35", "run out")],
    recordings=[], services=[(at("19:00:00"), 0)], power_off=at("23:02:35"),
    last=at("23:02:35"))


class Labels(unittest.TestCase):
    def test_labels_close_together_do_not_overlap_and_stay_in_the_plot(self):
        plot = TimelinePlot(EVENING, "test")
        plot.draw()
        renderer = plot.fig.canvas.get_renderer()
        axes = plot.ax.get_window_extent(renderer)
        for kind, labels, count in (("countdown", plot.countdown_labels, 5),
                                    ("daily time", plot.daily_labels, 2)):
            self.assertEqual(len(labels), count)
            boxes = [(label.get_text(), label.get_window_extent(renderer)) for label in labels]
            for (a, box_a), (b, box_b) in itertools.combinations(boxes, 2):
                self.assertFalse(box_a.overlaps(box_b), f"the {kind} labels {a!r} and {b!r} overlap")
            for text, box in boxes:
                self.assertTrue(axes.y0 <= box.y0 and box.y1 <= axes.y1,
                                f"the {kind} label {text!r} leaves the plot")
        with tempfile.TemporaryDirectory() as folder:
            plot.save(os.path.join(folder, "timeline.png"))


if __name__ == "__main__":
    unittest.main()
