"""The evening as a picture: what is watched, recordings, keys, each countdown and its end, the
daily times and the switch-off, on one clock-time axis."""
import datetime

import matplotlib.dates as mdates
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .settings_file import daily_times

LANES = ["countdowns", "keys", "recordings", "watching"]
SERVICE_COLOURS = {0: ("TV", "#4c78a8"), 1: ("radio", "#f58518")}
WIDTH, HEIGHT = 12, 3.6           # inches, for the lanes alone
BOTTOM, TOP = -0.7, len(LANES) - 0.2
ROW = 0.3                         # between two rows of labels, in lanes
LABEL_GAP = 4                     # pixels between two labels of a row
# Labels stand out from the lines that cross them.
LABEL_BOX = {"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1}


class TimelinePlot:
    def __init__(self, observation, title):
        self.o, self.title = observation, title
        self.end = observation.power_off or observation.last
        self.fig = Figure(figsize=(WIDTH, HEIGHT), dpi=100)
        FigureCanvasAgg(self.fig)
        self.ax = self.fig.add_subplot()
        self.y = {name: i for i, name in enumerate(LANES)}
        self.countdown_labels, self.daily_labels = [], []

    def draw(self):
        margin = (self.end - self.o.switched_on) / 40 or datetime.timedelta(minutes=1)
        self.ax.set_xlim(self.o.switched_on - margin, self.end + margin)
        self._first_minute()
        self._daily_times()
        self._watching()
        self._recordings()
        self._keys()
        self._countdowns()
        self._switch_off()
        self._axes()

    def save(self, path):
        # The tight box worked out from the drawing as it stands, which bbox_inches="tight" would
        # do by drawing the whole figure once more.
        box = self.fig.get_tightbbox(self.fig.canvas.get_renderer())
        self.fig.savefig(path, bbox_inches=box.padded(0.1))

    def _stagger(self, labels, step):
        """Moves each label, in time order, to the first row where it clears the labels before
        it, rows STEP lanes apart; gives the number of rows."""
        renderer = self.fig.canvas.get_renderer()
        row_ends = []             # the right edge of each row's last label, in pixels
        boxes = sorted(((label.get_window_extent(renderer), label) for label in labels),
                       key=lambda b: b[0].x0)
        for box, label in boxes:
            row = next((r for r, end in enumerate(row_ends) if box.x0 >= end + LABEL_GAP),
                       len(row_ends))
            if row == len(row_ends):
                row_ends.append(None)
            row_ends[row] = box.x1
            label.set_y(label.get_position()[1] + step * row)
        return max(len(row_ends), 1)

    def _keep_inside(self, labels):
        """A label that would reach past either end of the axis ends at its time, or begins
        there, instead."""
        renderer = self.fig.canvas.get_renderer()
        axes = self.ax.get_window_extent(renderer)
        for label in labels:
            box = label.get_window_extent(renderer)
            if box.x1 > axes.x1:
                label.set_horizontalalignment("right")
                label.set_text(label.get_text().strip() + " ")
            elif box.x0 < axes.x0:
                label.set_horizontalalignment("left")

    def _span(self, lane, start, end, colour, label=None):
        self.ax.broken_barh([(mdates.date2num(start), mdates.date2num(end) - mdates.date2num(start))],
                            (self.y[lane] - 0.3, 0.6), facecolors=colour, label=label)

    def _first_minute(self):
        start = self.o.switched_on
        self.ax.axvspan(start, start + datetime.timedelta(minutes=1), color="#dddddd",
                        label="first minute: no countdown")

    def _daily_times(self):
        labelled = False
        for h, m in sorted(set(daily_times(self.o.values))):
            t = datetime.datetime.combine(self.o.switched_on.date(), datetime.time(h, m))
            while t <= self.end:
                if t >= self.o.switched_on:
                    self.ax.axvline(t, color="#7f7f7f", linestyle="--", linewidth=1,
                                    label=None if labelled else "daily time")
                    self.daily_labels.append(self.ax.text(t, len(LANES) - 0.45, f" {h}:{m:02d}",
                                                          color="#555555", fontsize=8,
                                                          bbox=LABEL_BOX))
                    labelled = True
                t += datetime.timedelta(days=1)

    def _watching(self):
        changes = self.o.services + [(self.end, None)]
        seen = set()
        for (start, kind), (end, _) in zip(changes, changes[1:]):
            name, colour = SERVICE_COLOURS.get(kind, (f"service {kind}", "#bbbbbb"))
            self._span("watching", start, max(start, end), colour,
                       None if name in seen else f"watching {name}")
            seen.add(name)

    def _recordings(self):
        for i, r in enumerate(self.o.recordings):
            self._span("recordings", r.start, min(r.end or self.end, self.end), "#e45756",
                       "recording" if i == 0 else None)

    def _keys(self):
        keys = [e.time for e in self.o.events if e.what == "key"]
        if keys:
            y = self.y["keys"]
            self.ax.vlines(keys, y - 0.3, y + 0.3, color="#333333", linewidth=1, label="key")

    def _countdowns(self):
        """A mark at each countdown's start, a cross where a key cancelled it, and a label under
        it; labels of countdowns close together go in rows."""
        y = self.y["countdowns"]
        for c in self.o.countdowns:
            self.ax.plot([c.start], [y], marker="v", markersize=10, color="#b279a2", linestyle="")
            words = f"{c.cause} {c.start:%H:%M}"
            if c.how == "key":
                self.ax.plot([c.end], [y], marker="x", markersize=9, color="#333333", linestyle="")
                words += ", cancelled"
            self.countdown_labels.append(self.ax.text(c.start, y - 0.3, words, ha="center",
                                                      va="top", fontsize=8, bbox=LABEL_BOX))

    def _switch_off(self):
        if self.o.power_off:
            self.ax.axvline(self.o.power_off, color="#d62728", linewidth=2.5,
                            label=f"switch-off {self.o.power_off:%H:%M:%S}")

    def _axes(self):
        """The lanes, with room for the rows of labels: the figure grows with them, so that a
        lane keeps its height."""
        ax = self.ax
        ax.set_yticks(range(len(LANES)), LANES)
        self._keep_inside(self.countdown_labels + self.daily_labels)
        bottom = BOTTOM - ROW * (self._stagger(self.countdown_labels, -ROW) - 1)
        top = TOP + ROW * (self._stagger(self.daily_labels, ROW) - 1)
        ax.set_ylim(bottom, top)
        self.fig.set_size_inches(WIDTH, HEIGHT * (top - bottom) / (TOP - BOTTOM))
        ax.xaxis.set_major_formatter(mdates.DateFormatter("%H:%M"))
        ax.set_axisbelow(True)
        ax.grid(axis="x", color="#eeeeee")
        ax.set_title(self.title, fontsize=10)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8, frameon=False)


def plot_timeline(observation, title, path):
    plot = TimelinePlot(observation, title)
    plot.draw()
    plot.save(path)
