"""Driving the demo platform's pages inside the client with the keyboard and
the mouse, and reading what they did from the server: every page reports its
loads and each page function's call and reply to the server
(/__test__/page-reports)."""

import json
import time

import quorvex_e2e as qe

DEMO = {"username": "demo", "password": "demo1234", "userNo": "2024000001", "userId": "100001"}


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
        main = ensure(qe.wait_window("MainWnd", timeout), "no main window")
        ensure(self.platform.wait_report(timeout, 0, event="load", page="login"),
               "the platform's login page did not load")
        self.main = main
        return main

    def wait_page(self, page, mark, timeout=30, where=lambda r: True):
        def found():
            return next((r for r in self.platform.reports(mark)
                         if r.get("event") == "load" and r.get("page") == page and where(r)), None)
        return ensure(qe.wait_for(found, timeout, 0.2), "the %s page did not load" % page)

    def refocus_page(self, window=None):
        """A click on the page's left margin gives the keyboard to the page
        (the platform's pages then focus their first field)."""
        window = window or self.main
        qe.focus(window)
        x, y, w, h = qe.geometry(window)
        qe.click(x + 12, y + h // 2)

    def command(self, window, text):
        """Types a line into the page's command line (which has the focus)."""
        if window is not None and qe.active_window() != window:
            qe.focus(window)
        qe.type_text(text)
        qe.key("Return")

    def call(self, fn, params=None, window=None, reply=True, timeout=20):
        """Calls a page function from the page in `window` (the main window
        by default) and returns the page's reply report, or the call report
        for functions that never reply."""
        mark = self.platform.last_report_id()
        text = fn if params is None else "%s %s" % (fn, json.dumps(params, ensure_ascii=False))
        self.command(window or self.main, text)
        called = ensure(self.platform.wait_report(timeout, mark, event="call", fn=fn),
                        "the page did not take the command %s" % fn)
        if not reply:
            return called
        return ensure(self.platform.wait_report(timeout, mark, event="reply", fn=fn), "%s got no reply" % fn)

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
        self.refocus_page()
        qe.type_text(candidate["username"])
        qe.key("Tab")
        qe.type_text(candidate["password"])
        qe.key("Return")
        login = ensure(self.platform.wait_report(30, mark, event="call", fn="OnLogin"),
                       "the page did not call OnLogin")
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
        self.refocus_page()
        qe.key("Return")
        return self.wait_page("exam", mark)

    def open_exam_window(self, url=None):
        """OpenNewWindow from the main window's exam page; the new window."""
        before = set(qe.windows("ExamWnd"))
        mark = self.platform.last_report_id()
        url = url or self.exam_url.replace("MATH", "ENG") + "&window=1"
        self.call("OpenNewWindow", {"url": url}, reply=False)
        new = ensure(qe.wait_for(lambda: [w for w in qe.windows("ExamWnd") if w not in before], 30),
                     "no exam window opened")[0]
        if url.startswith("http"):
            self.wait_page("exam", mark, where=lambda r: r["url"] == url)
        else:
            time.sleep(1.5)
        self.refocus_page(new)
        return new
