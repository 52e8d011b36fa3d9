"""The client's own windows seen from outside: its controls (name, class,
text, enabled state, screen rectangle) from the toolkit's inspection file,
which the client keeps when QUORVEX_KIT_INSPECT names it, and its message
boxes (the toolkit's own, or the helper process's GTK dialog, which notes
its text beside that file)."""

import json
import time

import quorvex_e2e as qe

MESSAGE_BOX_CLASSES = ("QuorvexMessageBox", "quorvex-msgbox")
_classes = {}


def window_class(xid):
    """The X class name (WM_CLASS instance) of a window id."""
    if xid not in _classes:
        out = qe.xprop(xid, "WM_CLASS")
        parts = [p.strip().strip('"') for p in out.split("=", 1)[-1].split(",")] if "=" in out else []
        _classes[xid] = parts[0] if parts else ""
    return _classes[xid]


def controls(client, window=None):
    try:
        with open(client.inspect_path, encoding="utf-8") as f:
            items = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []
    for item in items:
        item["window"] = window_class(item["xid"])
    return [c for c in items if window is None or c["window"] == window]


def control(client, name, window=None):
    return next((c for c in controls(client, window) if c["name"] == name), None)


def wait_control(client, name, timeout=15, window=None, where=lambda c: True):
    def found():
        c = control(client, name, window)
        return c if c is not None and where(c) else None
    return qe.wait_for(found, timeout, 0.15)


def control_text(client, name, window=None):
    c = control(client, name, window)
    return None if c is None else c["text"]


def centre(c):
    x, y, w, h = c["rect"]
    return x + w // 2, y + h // 2


def click_control(client, name, window=None, timeout=15):
    c = wait_control(client, name, timeout, window)
    if c is None:
        raise RuntimeError("no control %s on the screen" % name)
    qe.click(*centre(c))
    return c


def type_into(client, name, text, window=None):
    """Clicks an edit, empties it and types `text`."""
    click_control(client, name, window)
    time.sleep(0.2)
    qe.key("ctrl+a", "BackSpace")
    if text:
        qe.type_text(text)


def open_menu_item(client, item):
    """The main window's menu button, then the menu's item."""
    click_control(client, "menubtn", "MainWnd")
    c = wait_control(client, item, 10, where=lambda c: c["window"] != "MainWnd")
    if c is None:
        raise RuntimeError("the menu has no item %s" % item)
    time.sleep(0.3)
    qe.click(*centre(c))


# ---- message boxes -------------------------------------------------------


def message_boxes():
    return [w for cls in MESSAGE_BOX_CLASSES for w in qe.windows(cls)]


def wait_message_box(timeout=15):
    found = qe.wait_for(message_boxes, timeout, 0.15)
    return found[0] if found else None


def helper_boxes(client):
    """The boxes the helper process showed, as {"xid", "caption", "text"}."""
    try:
        with open(client.inspect_path + ".msgbox", encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def message_box_text(box, client):
    """The text of a message box: its text label for the toolkit's own box,
    the helper's own record for the helper process's dialog."""
    if window_class(box) == "QuorvexMessageBox":
        c = wait_control(client, "text", 5, "QuorvexMessageBox", where=lambda c: c["xid"] == int(box))
        return c["text"] if c else ""
    found = qe.wait_for(lambda: next((b for b in helper_boxes(client) if b["xid"] == int(box)), None), 5)
    return found["text"] if found else ""
