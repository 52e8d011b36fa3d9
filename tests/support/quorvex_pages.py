"""Driving the demo platform's pages inside the client with the keyboard and
the mouse, and reading what they did from the server: every page reports its
loads, each page function's call and reply, and what its fields hold and
where its keyboard is, to the server (/__test__/page-reports). Every input
waits until the page has the keyboard, checks that the typed text arrived
and is made again when its effect does not follow."""

import json

import quorvex_e2e as qe
import quorvex_native as native

DEMO = {"username": "demo", "password": "demo1234", "userNo": "2024000001", "userId": "100001"}
# A candidate whose password the forgotten-password forms reset (tests add it
# to the server).
RESET = {"username": "reset", "password": "reset1234", "userId": "100010", "userNo": "2024000010",
         "name": "Reset Tester", "phoneNumber": "13800000010"}


class DriveError(Exception):
    """Something the page or the client should have done did not happen."""


def ensure(value, why):
    if not value:
        raise DriveError(why)
    return value


class PageDriver:
    def __init__(self, platform, client):
        self.platform = platform
        self.client = client
        self.main = None
        self.token = None

    @property
    def exam_url(self):
        return self.platform.base + "/platform/exam.html?exam=MATH-2024-F"

    def wait_main(self, timeout=90):
        """The main window with the platform's login page loaded in it."""
        client = self.client
        # Its own window: another copy's main window may share the display.
        def shown_or_ended():
            return (qe.windows("MainWnd", pid=client.proc.pid) or not client.running()
                    or client.start_failure())
        qe.wait_for(shown_or_ended, timeout, 0.2)
        main = qe.windows("MainWnd", pid=client.proc.pid)
        if not main:
            code = client.proc.poll()
            raise DriveError(client.start_failure() or "no main window (the client %s)"
                             % ("runs" if code is None else "ended with %s" % code))
        main = main[0]
        ensure(self.platform.wait_report(timeout, 0, event="load", page="login"),
               "the platform's login page did not load")
        self.main = main
        return main

    def wait_page(self, page, mark, timeout=30, where=lambda r: True, fail=True):
        def found():
            return next((r for r in self.platform.reports(mark)
                         if r.get("event") == "load" and r.get("page") == page and where(r)), None)
        loaded = qe.wait_for(found, timeout, 0.2)
        return ensure(loaded, "the %s page did not load" % page) if fail else loaded

    def refocus_page(self, window=None):
        """A click on the page's left margin gives the keyboard to the page
        (the platform's pages then focus their first field)."""
        window = window or self.main
        qe.focus(window)
        x, y, w, h = qe.geometry(window)
        qe.click(x + 12, y + h // 2)

    def fields(self, page, where=lambda r: True):
        """What the newest showing of `page` last reported of its fields:
        {"hasFocus", "focus", "fields"}, or None."""
        items = [dict(r["reply"], url=r["url"]) for r in self.platform.reports(0)
                 if r.get("event") == "fields" and r.get("page") == page and isinstance(r.get("reply"), dict)
                 and where(r)]
        if not items:
            return None
        view = items[-1]["view"]
        return max((r for r in items if r["view"] == view), key=lambda r: r["seq"])

    def wait_fields(self, page, condition, timeout=10, where=lambda r: True):
        def found():
            state = self.fields(page, where)
            return state if state is not None and condition(state) else None
        return qe.wait_for(found, timeout, 0.15)

    def focus_field(self, page, field, window=None, where=lambda r: True, attempts=4):
        """Waits until `field` of the page in `window` has the keyboard,
        clicking the page's margin (which focuses the page's first field)
        while it has not. False when it never has."""
        window = window or self.main
        def has(state):
            return state["hasFocus"] and state["focus"] == field
        for attempt in range(attempts):
            if qe.active_window() != window:
                qe.focus(window)
            if self.wait_fields(page, has, 1.5 if attempt == 0 else 4, where):
                return True
            self.refocus_page(window)
        return bool(self.wait_fields(page, has, 4, where))

    def type_field(self, page, field, text, window=None, where=lambda r: True, shown=None):
        """Types `text` into the focused `field`, emptied first, until the
        page reports that it holds it. False when it never does."""
        shown = text if shown is None else shown
        for _ in range(3):
            state = self.fields(page, where)
            if state is None or state["focus"] != field or not state["hasFocus"]:
                return False
            if state["fields"].get(field):
                qe.key("ctrl+a", "BackSpace")
                self.wait_fields(page, lambda s: s["fields"].get(field) == "", 5, where)
            before = self.fields(page, where)
            qe.type_text(text)
            # Only a report made after this typing counts.
            if self.wait_fields(page, lambda s: (s["view"], s["seq"]) != (before["view"], before["seq"])
                                and s["fields"].get(field) == shown, 10, where):
                return True
        return False

    @staticmethod
    def page_of(window_is_main):
        """The exam page's reports of the main window or of an exam window."""
        if window_is_main:
            return lambda r: "window=1" not in r["url"]
        return lambda r: "window=1" in r["url"]

    def command(self, window, text, where=None):
        """Types a line into the page's command line and sends it with
        Enter. With `where` (which of the exam page's reports are this
        window's) the line is typed again until the page holds it; local
        pages report nothing and get it once."""
        if window is not None and qe.active_window() != window:
            qe.focus(window)
        if where is None:
            qe.type_text(text)
            qe.key("Return")
            return
        for _ in range(3):
            if self.focus_field("exam", "cmd", window, where) and self.type_field("exam", "cmd", text,
                                                                               window, where):
                qe.key("Return")
                return
        raise DriveError("the command line did not take %r (it holds %r)"
                         % (text, (self.fields("exam", where) or {}).get("fields")))

    def local_command(self, window, text, effect, timeout=10, attempts=3):
        """A command line on a page that reports nothing (the client's local
        pages): typed again, after a click that gives the page the keyboard,
        until `effect()` holds; never once the window has gone."""
        for _ in range(attempts):
            if window not in qe.windows("ExamWnd"):
                break
            self.refocus_page(window)
            if qe.active_window() != window:
                continue
            self.command(window, text)
            if qe.wait_for(effect, timeout, 0.2):
                return True
        return bool(qe.wait_for(effect, timeout, 0.2))

    def page_logout(self):
        """The page's Logout: the server ends the session and the client's
        own login form shows."""
        after = self.platform.last_request_id()
        self.call("Logout", reply=False)
        out = ensure(self.platform.wait_request("loginOut.do", 20, after), "the server saw no logout")
        ensure(out["msgCode"] == 200, "the logout answered %s" % out["msgCode"])
        ensure(native.wait_control(self.client, "edtUserName", 15, "MainWnd"), "the client's login form is not shown")

    def native_login(self):
        """The demo candidate through the client's own login form, up to the
        platform's exam list, which comes with the new session's cookie."""
        after = self.platform.last_request_id()
        mark = self.platform.last_report_id()
        native.type_into(self.client, "edtUserName", DEMO["username"], "MainWnd")
        native.type_into(self.client, "edtPsw", DEMO["password"], "MainWnd")
        # Enter again only while the form shows, ready, with no login sent.
        login = native.press_in(self.client, "edtPsw", "Return",
                                lambda: self.platform.wait_request("login.do", 0, after), "MainWnd",
                                again=lambda: native.control(self.client, "btnLogin", "MainWnd") is not None
                                and native.control(self.client, "btnLogin", "MainWnd")["enabled"])
        login = ensure(login or self.platform.wait_request("login.do", 30, after), "the server saw no login")
        ensure(login["msgCode"] == 200, "the login answered %s" % login["msgCode"])
        cookie = self.platform.inspect("sessions")["sessions"][-1]["cookie"]
        ensure(self.platform.wait_request("platform/session", 30, after,
                                          where=lambda r: r["cookies"].get("JSESSIONID") == cookie),
               "the platform page did not come with the session cookie")
        self.wait_exam_list(mark)

    def call(self, fn, params=None, window=None, reply=True, timeout=20, effect=None):
        """Calls a page function from the page in `window` (the main window
        by default) and returns the page's reply report, the call report
        for functions that never reply (`reply` False), or the report of
        the value the call returned at once (`reply` "return"). Enter is
        pressed again while the page has not taken the line (the page
        empties it when it does). A call that ends its own page can take
        the page's report of it along: then `effect()` holding counts as
        the call (for CloseWindow in an exam window, by default, that
        window gone)."""
        mark = self.platform.last_report_id()
        text = fn if params is None else "%s %s" % (fn, json.dumps(params, ensure_ascii=False))
        window = window or self.main
        if effect is None and fn == "CloseWindow" and window != self.main:
            effect = lambda: window not in qe.windows("ExamWnd")  # noqa: E731
        where = self.page_of(window == self.main)

        def taken(wait):
            def seen():
                report = self.platform.wait_report(0, mark, event="call", fn=fn)
                if report is None and effect is not None and effect():
                    report = {"event": "call", "fn": fn, "seenBy": "effect"}
                return report
            return qe.wait_for(seen, wait, 0.2)

        self.command(window, text, where)
        called = None
        for _ in range(3):
            called = taken(6)
            if called or not self.focus_field("exam", "cmd", window, where, attempts=1):
                break
            qe.key("Return")
        called = ensure(called or taken(timeout), "the page did not take the command %s" % fn)
        if not reply:
            return called
        event = "return" if reply == "return" else "reply"
        return ensure(self.platform.wait_report(timeout, mark, event=event, fn=fn), "%s got no %s" % (fn, event))

    def no_reply(self, fn, after, wait=2.0):
        """True when no reply to `fn` arrived after report `after` within
        `wait` seconds."""
        return qe.wait_for(lambda: self.platform.wait_report(0, after, event="reply", fn=fn), wait) is None

    def web_login(self, candidate=DEMO):
        """Logs in on the platform's page and waits for the exam list; the
        token the page handed to "OnLogin"."""
        if self.main is None:
            self.wait_main()
        mark = self.platform.last_report_id()
        after = self.platform.last_request_id()
        stars = "*" * len(candidate["password"])
        login = None
        for _ in range(4):
            # The form's fields, each typed until the page holds it.
            if not self.focus_field("login", "username"):
                state = self.fields("login")
                if not state or not state["hasFocus"] or state["focus"] != "password":
                    continue
                qe.key("shift+Tab")
                if not self.focus_field("login", "username", attempts=1):
                    continue
            if not self.type_field("login", "username", candidate["username"]):
                continue
            qe.key("Tab")
            if not self.focus_field("login", "password", attempts=1):
                continue
            if not self.type_field("login", "password", candidate["password"], shown=stars):
                continue
            qe.key("Return")
            sent = self.platform.wait_request("platform/login", 8, after)
            for _ in range(2):
                if sent:
                    break
                # Enter did not reach the form: again, while it still holds
                # both fields and the keyboard.
                if not self.wait_fields("login", lambda s: s["hasFocus"] and s["fields"].get("password") == stars,
                                        2):
                    break
                qe.key("Return")
                sent = self.platform.wait_request("platform/login", 8, after)
            if sent:
                login = self.platform.wait_report(30, mark, event="call", fn="OnLogin")
                break
        login = ensure(login or self.platform.wait_report(5, mark, event="call", fn="OnLogin"),
                       "the page did not call OnLogin (the form holds %r)"
                       % ((self.fields("login") or {}).get("fields"),))
        self.token = login["params"]["token"]
        self.wait_exam_list(mark)
        return self.token

    def wait_exam_list(self, mark, timeout=30):
        """The exam list shown (its first "进入考试" then has the focus)."""
        self.wait_page("exams", mark, timeout)
        ensure(self.platform.wait_report(timeout, mark, event="exams"), "the exam list did not show")

    def enter_exam(self):
        """From the exam list (its first "进入考试" has the focus) to the
        exam page."""
        mark = self.platform.last_report_id()
        def on_button(state):
            return state["hasFocus"] and state["focus"].startswith("enter-")
        for _ in range(3):
            if not self.wait_fields("exams", on_button, 2):
                self.refocus_page()
                if not self.wait_fields("exams", on_button, 5):
                    continue
            qe.key("Return")
            if self.wait_page("exam", mark, 10, fail=False):
                break
        return self.wait_page("exam", mark)

    def open_exam_window(self, url=None):
        """OpenNewWindow from the main window's exam page; the new window,
        with the keyboard in its page (an online page's command line)."""
        before = set(qe.windows("ExamWnd"))
        mark = self.platform.last_report_id()
        url = url or self.exam_url.replace("MATH", "ENG") + "&window=1"
        self.call("OpenNewWindow", {"url": url}, reply=False)
        new = ensure(qe.wait_for(lambda: [w for w in qe.windows("ExamWnd") if w not in before], 30),
                     "no exam window opened")[0]
        if url.startswith("http"):
            self.wait_page("exam", mark, where=lambda r: r["url"] == url)
            ensure(self.focus_field("exam", "cmd", new, self.page_of(False)),
                   "the exam window's command line does not get the keyboard")
        else:
            qe.focus(new)
        return new
