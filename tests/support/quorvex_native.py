"""The client's own windows seen from outside: its controls (name, class,
text, enabled state, keyboard focus, whether their window is the active
one, screen rectangle) from the toolkit's inspection file,
which the client keeps when QUORVEX_KIT_INSPECT names it, and its message
boxes (the toolkit's own, or the helper process's GTK dialog, which notes
its text beside that file)."""

import json
import time

import quorvex_e2e as qe

MESSAGE_BOX_CLASSES = ("QuorvexMessageBox", "quorvex-msgbox")


def window_class(xid):
    """The X class name (WM_CLASS instance) of a window id, asked each time:
    a later client on the display may be given the same ids."""
    out = qe.xprop(xid, "WM_CLASS")
    parts = [p.strip().strip('"') for p in out.split("=", 1)[-1].split(",")] if "=" in out else []
    return parts[0] if parts else ""


def controls(client, window=None):
    """The controls on the screen, each with its window's class as the
    client noted it ("window")."""
    try:
        with open(client.inspect_path, encoding="utf-8") as f:
            items = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []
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


def wait_settled(client, name, window=None, timeout=15):
    """The control once its place on the screen holds still (a window is
    still being placed for a moment after it shows), or None."""
    end = time.monotonic() + timeout
    previous = None
    while time.monotonic() < end:
        c = control(client, name, window)
        if c is not None and previous is not None and c["rect"] == previous["rect"]:
            return c
        previous = c
        time.sleep(0.2)
    return None


def activate(c):
    """Makes the control's window the active one (the window manager's
    focus); whether it is."""
    if c.get("active"):
        return True
    qe.focus(c["xid"])
    return qe.active_window() == str(c["xid"])


def click_control(client, name, window=None, timeout=15):
    """Clicks a control once it holds still, its window active, with the
    pointer moved onto it first (as a hand would)."""
    c = wait_control(client, name, timeout, window)
    if c is None:
        raise RuntimeError("no control %s on the screen" % name)
    c = wait_settled(client, name, window, timeout) or c
    activate(c)
    x, y = centre(c)
    qe.xdo("mousemove", x - 3, y, "sleep", "0.05", "mousemove", x, y, "sleep", "0.05", "click", 1)
    return c


def wait_focused(client, name, window=None, timeout=5):
    """The control once it has the keyboard: focused in the active window."""
    return wait_control(client, name, timeout, window, where=lambda c: c["focused"] and c["active"])


def focus_control(client, name, window=None, attempts=3):
    """Gives an edit the keyboard (a click on it) and waits until it has it."""
    for _ in range(attempts):
        if wait_focused(client, name, window, 0.3):
            return True
        click_control(client, name, window)
        if wait_focused(client, name, window, 5):
            return True
    return False


def type_into(client, name, text, window=None, attempts=3):
    """Gives an edit the keyboard, empties it and types `text`, again until
    the edit holds exactly that."""
    for _ in range(attempts):
        if not focus_control(client, name, window):
            continue
        if control_text(client, name, window):
            qe.key("ctrl+a", "BackSpace")
            if not wait_control(client, name, 5, window, where=lambda c: c["text"] == ""):
                continue
        if text:
            qe.type_text(text)
        if wait_control(client, name, 10, window, where=lambda c: c["text"] == text):
            return
    raise RuntimeError("the edit %s does not take %r (it holds %r)" % (name, text, control_text(client, name, window)))


def press_in(client, name, key, effect, window=None, timeout=8, attempts=3, again=lambda: True):
    """Presses `key` in a control that has the keyboard until `effect()`
    holds; pressed again only while `again()` says the key was not taken."""
    for _ in range(attempts):
        if not focus_control(client, name, window):
            continue
        qe.key(key)
        found = qe.wait_for(effect, timeout, 0.2)
        if found or not again():
            return found
    return None


def open_menu_item(client, item, attempts=3):
    """The main window's menu button, then the menu's item. A click that
    the menu did not take (the menu still shows) is made again."""
    for _ in range(attempts):
        if not wait_control(client, item, 0.5, where=lambda c: c["window"] != "MainWnd"):
            click_control(client, "menubtn", "MainWnd")
        c = wait_control(client, item, 10, where=lambda c: c["window"] != "MainWnd")
        if c is None:
            continue
        # The menu is moved onto the monitor after it shows: wait until its
        # place holds still.
        previous = None
        for _ in range(20):
            time.sleep(0.2)
            c = control(client, item)
            if c is None or (previous is not None and c["rect"] == previous["rect"]):
                break
            previous = c
        if c is None:
            continue
        x, y = centre(c)
        qe.xdo("mousemove", x - 5, y, "sleep", "0.1", "mousemove", x, y, "sleep", "0.1", "click", 1)
        if qe.wait_for(lambda: control(client, item) is None, 3, 0.1):
            return
    raise RuntimeError("the menu did not take the item %s" % item)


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
