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


def at(hh_mm_ss, day=0):
    h, m, s = (int(x) for x in hh_mm_ss.split(":"))
    return DAY + datetime.timedelta(days=day, hours=h, minutes=m, seconds=s)


def countdown(start, cause, end, how, day=0):
    return Countdown(start=at(start, day), start_tick=0, cause=cause, end=at(end, day), how=how)


def evening(on, daily, idle_minutes, countdowns):
    """An evening from ON to the switch-off at the end of the last countdown, with the daily
    times DAILY, (hour, minute) each."""
    values = {"Vesperon Hour 3": -1, "Vesperon Minute 3": -1,
              "Vesperon after Minutes": idle_minutes, "Vesperon Mode": 0}
    for (hour_key, minute_key), (h, m) in zip((("Vesperon Hour", "Vesperon Minute"),
                                               ("Vesperon Hour 2", "Vesperon Minute 2")), daily):
        values.update({hour_key: h, minute_key: m})
    return Observation(switched_on=at(on), firmware="accepted", values=values,
                       settings_read=True, events=[], countdowns=countdowns, recordings=[],
                       services=[(at(on), 0)], power_off=countdowns[-1].end,
                       last=countdowns[-1].end)


# A four-hour evening with countdowns minutes apart at both ends, and two daily times in adjacent
# minutes.
EVENING = evening("19:00:00", [(23, 0), (23, 1)], 2,
                  [countdown("19:02:00", "idle", "19:02:10", "key"),
                   countdown("19:04:10", "idle", "19:04:20", "key"),
                   countdown("22:59:00", "idle", "22:59:05", "key"),
                   countdown("23:00:00", "daily", "23:00:05", "key"),
                   countdown("23:02:05", "idle", "23:02:35", "run out")])

# A short evening that ends just past midnight, with daily times at 23:59 and 0:00: the labels
# at its right end would reach past the axis.
MIDNIGHT = evening("23:00:00", [(23, 59), (0, 0)], 0,
                   [countdown("23:59:00", "daily", "23:59:05", "key"),
                    countdown("00:00:00", "daily", "00:00:30", "run out", day=1)])


class Labels(unittest.TestCase):
    def test_labels_close_together_do_not_overlap_and_stay_in_the_plot(self):
        for name, evening, counts in (("countdowns at both ends", EVENING, (5, 2)),
                                      ("daily times at 23:59 and 0:00", MIDNIGHT, (2, 2))):
            with self.subTest(name):
                self.check_labels(evening, counts)

    def check_labels(self, evening, counts):
        plot = TimelinePlot(evening, "test")
        plot.draw()
        renderer = plot.fig.canvas.get_renderer()
        axes = plot.ax.get_window_extent(renderer)
        for kind, labels, count in (("countdown", plot.countdown_labels, counts[0]),
                                    ("daily time", plot.daily_labels, counts[1])):
            self.assertEqual(len(labels), count)
            boxes = [(label.get_text(), label.get_window_extent(renderer)) for label in labels]
            for (a, box_a), (b, box_b) in itertools.combinations(boxes, 2):
                self.assertFalse(box_a.overlaps(box_b), f"the {kind} labels {a!r} and {b!r} overlap")
            for text, box in boxes:
                self.assertTrue(axes.y0 <= box.y0 and box.y1 <= axes.y1 and
                                axes.x0 <= box.x0 and box.x1 <= axes.x1,
                                f"the {kind} label {text!r} leaves the plot")
        with tempfile.TemporaryDirectory() as folder:
            plot.save(os.path.join(folder, "timeline.png"))


if __name__ == "__main__":
    unittest.main()
