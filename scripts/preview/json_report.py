"""The preview's facts for programs: the values in force, the dropped lines, the start-up check's
verdict and the events in time order."""
import json


def preview_json(preview):
    o = preview.observation
    events = []
    for e in o.events:
        item = {"time": f"{e.time:%Y-%m-%d %H:%M:%S}", "what": e.what}
        if e.what == "notice":
            item["text"] = e.text
        if e.what == "countdown":
            item["cause"] = e.cause
        events.append(item)
    dropped = [d.text for d in preview.settings.dropped()] if preview.settings else []
    return json.dumps({"settings": o.values, "dropped_lines": dropped,
                       "firmware_dat": o.firmware, "events": events}, indent=2) + "\n"
