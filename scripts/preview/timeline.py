"""The evening as a picture: what is watched, recordings, keys, each countdown and its end, the
daily times and the switch-off, on one clock-time axis."""
import datetime

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

from .settings_file import daily_times  # noqa: E402

LANES = ["countdowns", "keys", "recordings", "watching"]
SERVICE_COLOURS = {0: ("TV", "#4c78a8"), 1: ("radio", "#f58518")}


class TimelinePlot:
    def __init__(self, observation, title):
        self.o, self.title = observation, title
        self.end = observation.power_off or observation.last
        self.fig, self.ax = plt.subplots(figsize=(12, 3.6), dpi=100)
        self.y = {name: i for i, name in enumerate(LANES)}

    def save(self, path):
        self._first_minute()
        self._daily_times()
        self._watching()
        self._recordings()
        self._keys()
        self._countdowns()
        self._switch_off()
        self._axes()
        self.fig.savefig(path, bbox_inches="tight")
        plt.close(self.fig)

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
                    self.ax.text(t, len(LANES) - 0.45, f" {h}:{m:02d}", color="#555555", fontsize=8)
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
        y = self.y["countdowns"]
        for c in self.o.countdowns:
            self.ax.plot([c.start], [y], marker="v", markersize=10, color="#b279a2", linestyle="")
            self.ax.annotate(f"{c.cause} {c.start:%H:%M}", (mdates.date2num(c.start), y),
                             xytext=(0, 9), textcoords="offset points", ha="center", fontsize=8)
            if c.how == "key":
                self.ax.plot([c.end], [y], marker="x", markersize=9, color="#333333", linestyle="")
                self.ax.annotate("cancelled", (mdates.date2num(c.end), y), xytext=(0, -14),
                                 textcoords="offset points", ha="center", fontsize=7)

    def _switch_off(self):
        if self.o.power_off:
            self.ax.axvline(self.o.power_off, color="#d62728", linewidth=2.5,
                            label=f"switch-off {self.o.power_off:%H:%M:%S}")

    def _axes(self):
        ax = self.ax
        ax.set_yticks(range(len(LANES)), LANES)
        ax.set_ylim(-0.7, len(LANES) - 0.2)
        margin = (self.end - self.o.switched_on) / 40 or datetime.timedelta(minutes=1)
        ax.set_xlim(self.o.switched_on - margin, self.end + margin)
        ax.xaxis.set_major_formatter(mdates.DateFormatter("%H:%M"))
        ax.set_axisbelow(True)
        ax.grid(axis="x", color="#eeeeee")
        ax.set_title(self.title, fontsize=10)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8, frameon=False)


def plot_timeline(observation, title, path):
    TimelinePlot(observation, title).save(path)
