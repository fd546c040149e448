"""The preview's facts for programs, in the form scripts/preview/schema.json describes: the values
in force with their reasons, the dropped lines, the firmware information file and what the plug-in
took from it, the events in time order, the recordings, the changes of what is watched, the
warnings, and the daily times that passed without a countdown."""
import json

from .owner_warnings import find_warnings
from .report import value_reasons


def _time(t):
    return None if t is None else f"{t:%Y-%m-%d %H:%M:%S}"


def _event(e):
    item = {"time": _time(e.time), "what": e.what}
    if e.what in ("notice", "device-event"):
        item["text"] = e.text
    if e.what == "countdown":
        item["cause"] = e.cause
        if e.cause == "unknown":
            item["puzzle"] = e.countdown.puzzle
    return item


def _firmware(preview):
    o = preview.observation
    f = o.firmware_facts
    record = f.slot_record
    out = {"verdict": o.firmware, "date": f.date, "model": f.system_id,
           "model_in_file": record is not None,
           "file_slots": record.slots if record else None,
           "file_remote_type": record.remote_type if record else None,
           "receiver_slots": f.receiver_slots, "slots_watched": None, "remote_type": None}
    if o.firmware == "accepted":
        out["slots_watched"], out["remote_type"] = f.slots_watched, f.remote_type
    return out


def _folder(preview):
    f = preview.folder
    if f is None:
        return None
    return {"path": f.owner, "copy": f.copy, "settings_copies": f.settings_copies,
            "settings_read": f.settings_read, "settings_written": f.settings_written,
            "settings_looked_in": f.settings_looked_in, "firmware_copies": f.firmware_copies,
            "firmware_checked": f.firmware_checked, "firmware_found": f.firmware_found,
            "firmware_looked_in": f.firmware_looked_in,
            "not_looked_at": [{"path": n.path, "name": n.name, "looked_in": n.looked_in,
                               "found_instead": n.found_instead}
                              for n in f.not_looked_at],
            "save_copies": f.save_copies,
            "save_files": [{"path": v.path, "read": v.read, "written": v.written, "left": v.left,
                            "missing": v.missing, "deleted": v.deleted} for v in f.save_files],
            "later_starts_read": f.later_starts_read,
            "not_copied": [dict({"path": n.path, "why": n.why},
                                **({"error": n.error} if n.error else {}))
                           for n in f.not_copied],
            "plugin_files": [{"path": t.path, "sha256": t.sha256, "same_build": t.same_build}
                             for t in f.plugin_files],
            "build_sha256": f.build_sha256,
            "files": [{"path": c.path, "change": c.change} for c in f.changes]}


def _valid_unicode(value):
    """VALUE with every text made valid Unicode: a host path the host could not decode holds
    lone surrogates for its bytes, which are written as \\xHH."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    if isinstance(value, list):
        return [_valid_unicode(v) for v in value]
    if isinstance(value, dict):
        return {k: _valid_unicode(v) for k, v in value.items()}
    return value


def preview_json(preview):
    o = preview.observation
    dropped = preview.settings.dropped() if preview.settings else []
    reasons = value_reasons(preview)
    return json.dumps(_valid_unicode({
        "settings": o.values,
        "dropped_lines": [d.text for d in dropped],
        "firmware_dat": o.firmware,
        "events": [_event(e) for e in o.events],
        "values": {name: {"value": o.values[name], "line": line, "reason": reason}
                   for name, (line, reason) in reasons.items()},
        "dropped": [{"line": d.line, "text": d.text, "why": d.why} for d in dropped],
        "firmware": _firmware(preview),
        "recordings": [{"start": _time(r.start), "end": _time(r.end),
                        "until": _time(r.end or r.planned_end), "slot": r.slot,
                        "watched": r.watched, "cut_short": r in o.cut_short}
                       for r in o.recordings],
        "watching": [{"time": _time(t), "service": "radio" if s else "tv"}
                     for t, s in o.services],
        "warnings": [dict({"kind": w.kind, "text": w.text},
                          **({"time": _time(w.time)} if w.time else {})) for w in find_warnings(o)],
        "daily_times_not_started": [{"time": _time(n.time), "held_by_cancel": _time(
            n.held_by.time if n.held_by else None)} for n in o.not_started],
        "preview_ends": _time(o.last),
        "notes": list(preview.hints),
        "receiver_folder": _folder(preview),
    }), indent=2) + "\n"
