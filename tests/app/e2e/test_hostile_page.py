"""A hostile exam page against the real client: every page function, in
every call form (AppHost.call, the global call and async_call), with hostile
arguments (numbers beyond every range, long texts, NUL, deep nesting, "../"
paths, objects where texts belong and the reverse), fired in rounds as fast
as the page can. Afterwards the client and the page's web process still run
and answer, no process of the client wrote a file outside the places it
keeps its files in, the day log grew by less than LOG_LIMIT, the memory came
back near where it was, the keyboard is free and the window back in the
work area.

Which files were written is seen by the kernel (fanotify, see
file_writes.py): every file any process of the test's mount namespace
opened for writing and changed, wherever it lies. The client's processes are
the client and every process below it (told by their parents, or for a
process gone before it was looked at, by the place it wrote). Once the page
has loaded they write in the run folder and the temporary folder only."""

import json
import os
import time
import unittest

from e2e_case import ClientCase, native, pages, qe

import file_writes  # noqa: E402  (found through e2e_case's path)
import quorvex_rtmp as rtmp  # noqa: E402

CAMERA = "Quorvex Test Camera"
# The page functions that end the client (or the session): a case of their
# own, where they come last.
ENDING = ["CloseWindow", "Exit", "Logout"]
# How much the day log may grow over the whole hostile run: the page's share
# of it in both processes, with the records of the program's own work the
# calls caused (pushes, recordings, the server's answers).
LOG_LIMIT = 8 * 1024 * 1024
# How far the client's memory may stay above its level before the flood.
MEMORY_LIMIT_KIB = 48 * 1024
REFUSAL = "当前正在考试，请先提交试卷!"
CONFIRMATION = "确定要关闭Quorvex软件？"


class HostilePageCase(ClientCase):
    extra_pages = ("hostile.html",)
    env = {"QUORVEX_TEST_CAMERAS": CAMERA, "QUORVEX_TEST_MICROPHONES": "Quorvex Test Microphone"}

    def setUp(self):
        super().setUp()
        self.tmp = os.path.join(self.workdir, "tmp")
        os.makedirs(self.tmp)
        self.rtmp = rtmp.RtmpServer(os.path.join(self.workdir, "rtmp")).start()
        self.addCleanup(self.rtmp.stop)
        # What the client starts to act outside: a stub updater in its
        # folder, an opener of web addresses that notes them, and a message
        # box that notes its text and answers what the test says.
        self.updater_starts = os.path.join(self.workdir, "updater-starts")
        self.script(os.path.join(self.client.folder, "update1"), "echo started >> '%s'\n" % self.updater_starts)
        bin_dir = os.path.join(self.workdir, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(self.workdir, "opened")
        self.script(os.path.join(bin_dir, "xdg-open"), "printf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        self.boxes = os.path.join(self.workdir, "boxes")
        self.answer = os.path.join(self.workdir, "answer")
        self.answer_boxes(2)  # IDCANCEL
        # The message-box helper beside the executable is found first.
        box = os.path.join(self.client.folder, "quorvex-msgbox")
        os.unlink(box)
        self.script(box, "printf '%%s\\n' \"$5\" >> '%s'\nexit $(cat '%s')\n" % (self.boxes, self.answer))
        self.client.env_extra.update({
            "TMPDIR": self.tmp, "PATH": bin_dir + ":" + os.environ.get("PATH", ""),
            # Boxes go to the helper, not the toolkit's own.
            "QUORVEX_MSGBOX_LOG": os.path.join(self.workdir, "msgbox.log")})
        self.small_asan_quarantine()
        self.push_url = self.rtmp.url("exam")
        self.seq = 0
        query = "push=%s&player=%s&camera=%s" % (self.push_url, self.push_url, "synthetic:" + CAMERA)
        qe.write_config(self.client.folder, self.platform,
                        main_url="%s/platform/hostile.html?%s" % (self.platform.base, query))

    @staticmethod
    def script(path, body):
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def answer_boxes(self, answer):
        with open(self.answer, "w") as f:
            f.write("%d\n" % answer)

    def box_texts(self):
        try:
            with open(self.boxes, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f]
        except OSError:
            return []

    def lines(self, path):
        try:
            with open(path) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def start_hostile(self):
        self.watch = file_writes.FileWrites(os.path.join(self.workdir, "writes.jsonl"))
        self.addCleanup(self.watch.stop)
        self.start(wait_page=False)
        self.assertTrue(qe.wait_window("MainWnd", 90), "the main window shows")
        self.assertTrue(self.platform.wait_report(90, 0, event="load", page="hostile"), "the hostile page loaded")
        self.main = qe.windows("MainWnd", pid=self.client.proc.pid)[0]
        self.page_mark = self.watch.mark()

    def command(self, cmd, timeout=600, wait=True, **args):
        """Hands the page a command and returns its report."""
        self.seq += 1
        mark = self.platform.last_report_id()
        path = os.path.join(self.pages_dir, "platform", "hostile-cmd.json")
        with open(path + ".new", "w") as f:
            json.dump(dict(args, seq=self.seq, cmd=cmd), f)
        os.replace(path + ".new", path)
        seq = self.seq
        if not wait:
            return None

        def done():
            return next((r for r in self.platform.reports(mark)
                         if r.get("event") == "hostile" and r.get("reply", {}).get("seq") == seq), None)
        report = qe.wait_for(done, timeout, 0.3)
        self.assertTrue(report, "the page finished %s (the client %s)"
                        % (cmd, "runs" if self.client.running() else "ended"))
        return report["reply"]

    def assertAnswers(self):
        """The page's functions still answer, through the same web process."""
        answer = self.command("call", timeout=60, fn="GetToken")
        self.assertEqual(answer.get("flag"), True, answer)
        self.assertEqual(answer["reply"]["code"], 0, answer)

    def own_places(self):
        """Where the client keeps its files: its run folder and its
        temporary folder; and its output and the files of the test switches
        it runs with (the toolkit's list of controls, the message boxes'
        record), all three named by the test."""
        env = self.client.environment()
        inspect = env["QUORVEX_KIT_INSPECT"]
        return [self.client.folder + "/", self.tmp + "/", os.path.join(self.client.workdir, "client.out"),
                inspect, inspect + ".new", inspect + ".msgbox", env["QUORVEX_MSGBOX_LOG"]]

    def user_places(self):
        """The folders the test gives the client for what the desktop's
        libraries keep per user, written as it starts (the graphics driver's
        cache, the session's runtime folder with the settings daemon's file
        and the single-instance lock) and its settings store."""
        env = self.client.environment()
        return [env["XDG_CACHE_HOME"] + "/", env["XDG_RUNTIME_DIR"] + "/", env["QUORVEX_REGISTRY_ROOT"] + "/"]

    def outside(self, writes, places):
        """Of `writes`, the files the client's processes wrote outside
        `places`."""
        client = self.client.proc.pid
        harness = [os.path.join(self.workdir, name) + "/" for name in ("server", "rtmp", "pages")]
        # What the stubs note for the test.
        noted = [self.updater_starts, self.opened, self.boxes]
        found = []
        for write in writes:
            path = write["path"]
            if path.endswith(" (deleted)"):
                path = path[:-len(" (deleted)")]
            if path in noted or any(path == p or (p.endswith("/") and path.startswith(p)) for p in places):
                continue
            ours = client in write["parents"]
            gone = write["parents"] == [write["pid"]] and not write["comm"]
            if ours or (gone and not any(path.startswith(p) for p in harness)):
                found.append(write)
        return found

    def assertNothingWrittenOutside(self, until_mark=None):
        """Nothing outside the client's places, and while the page was there
        (up to `until_mark`) nothing outside its own places."""
        page_writes = self.watch.writes(self.page_mark, until_mark)
        # The watcher saw what the client did write.
        self.assertTrue(any(w["path"] == self.client.log_path() for w in page_writes), "the day log's writes")
        def paths(writes):
            return sorted({"%s (%s)" % (w["path"], w["comm"] or "gone") for w in writes})
        self.assertEqual(paths(self.outside(self.watch.writes(), self.own_places() + self.user_places())), [],
                         "files the client wrote outside its places")
        self.assertEqual(paths(self.outside(page_writes, self.own_places())), [],
                         "files the client wrote outside its run and temporary folders while the page was there")
        leftovers = sorted(os.path.relpath(os.path.join(d, f), self.tmp)
                           for d, _, files in os.walk(self.tmp) for f in files)
        self.assertEqual([f for f in leftovers if not f.startswith("qvx")], [],
                         "snapshots and clips left in the temporary folder")

    def assertUnlockedInTheWorkArea(self):
        self.assertEventually(lambda: "_NET_WM_STATE_ABOVE" not in qe.net_wm_state(self.main), "no longer topmost")
        self.assertEventually(lambda: not qe.keyboard_grabbed(), "the keyboard is free")
        wx, wy, ww, wh = qe.work_area()

        def inside():
            x, y, w, h = qe.geometry(self.main)
            return wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh
        self.assertEventually(inside, "the window lies in the work area %r: %r"
                              % ((wx, wy, ww, wh), qe.geometry(self.main)))


class HostilePageTest(HostilePageCase):
    def test_every_page_function_with_hostile_arguments_leaves_the_client_whole(self):
        self.start_hostile()
        # One round first: what the first calls set up for good (the camera
        # window, the streaming service, the players' library) is not what
        # is measured.
        warm = self.command("flood", rounds=1, skip=ENDING)
        self.assertTrue(warm["barrier"], warm)
        web = self.client.web_processes()
        self.assertTrue(web, "a web process serves the page")
        before = self.client.anonymous_kib()
        log_before = os.path.getsize(self.client.log_path())

        flood = self.command("flood", rounds=12, heavy=True, skip=ENDING)
        self.assertTrue(flood["barrier"], "the client answered after the flood: %r" % flood)
        self.assertGreater(flood["calls"], 10000)
        for form in ("AppHost", "call", "async_call"):
            self.assertGreater(flood["byForm"].get(form, 0), 1000, form)
        self.assertTrue(self.client.running(), "the client runs")
        self.assertEqual([pid for pid in self.client.web_processes() if pid in web], web, "the web process runs")
        self.assertAnswers()
        # The page ends its lock, exam and media as a page would.
        self.command("tidy")
        self.assertUnlockedInTheWorkArea()

        self.leave_and_come_back()
        self.assertTrue(self.client.running())
        self.assertEqual([pid for pid in self.client.web_processes() if pid in web], web, "the web process runs")
        self.assertAnswers()

        grown = os.path.getsize(self.client.log_path()) - log_before
        self.assertLess(grown, LOG_LIMIT, "the log grew by %d bytes" % grown)
        self.assertIn("records of page calls (", self.client.log(), "the log counts what it left out")

        limit = before + MEMORY_LIMIT_KIB
        settled = qe.wait_for(lambda: self.client.anonymous_kib() <= limit, 90, 1.0)
        self.assertTrue(settled, "memory %d KiB after the calls, %d KiB before" % (self.client.anonymous_kib(), before))

        # The updater and the opener did their work (neither a file nor a
        # program of the page's choice).
        self.assertTrue(self.lines(self.updater_starts), "RunUpdate started the updater beside the executable")
        opened = self.lines(self.opened)
        self.assertTrue(opened, "ShellExec opened web addresses")
        self.assertEqual([url for url in opened if not url.startswith(("http://", "https://"))], [], opened)
        self.assertNothingWrittenOutside()

    def leave_and_come_back(self):
        """An exam window's page loads hostile addresses with NavTo, one
        after the other; the window's refresh button brings it back each
        time, and at the end it still answers and closes."""
        mark = self.platform.last_report_id()
        before = qe.windows("ExamWnd")
        url = "%s/platform/hostile.html?leave=0" % self.platform.base
        self.command("call", fn="OpenNewWindow", params={"url": url})
        exam = qe.wait_for(lambda: [w for w in qe.windows("ExamWnd") if w not in before], 30)
        self.assertTrue(exam, "the exam window opened")
        def report(event, where=lambda r: True, timeout=0):
            return qe.wait_for(lambda: next((r for r in self.platform.reports(mark)
                                             if r.get("event") == event and where(r)), None), timeout, 0.3)
        step = 0
        while not report("left"):
            shown = report("leave", lambda r: r["reply"]["step"] == step, 30)
            self.assertTrue(shown, "the page came back for step %d" % step)
            # Once the page has gone to the address, the refresh button
            # brings it back with the next one (again, if the button came
            # before the page had gone).
            for _ in range(4):
                time.sleep(1.5)
                native.click_control(self.client, "refreshbtn", "ExamWnd")
                if qe.wait_for(lambda: report("leave", lambda r: r["reply"]["step"] > step) or report("left"), 10):
                    break
            step += 1
            self.assertTrue(self.client.running(), "the client runs after NavTo to %r" % shown["reply"]["to"])
        left = report("left")["reply"]
        self.assertEqual((left["flag"], left["reply"]["code"]), (True, 0), left)
        self.assertGreater(step, 5)
        self.assertEventually(lambda: exam[0] not in qe.windows("ExamWnd"), "the exam window closed", 30)


class EndingFunctionsTest(HostilePageCase):
    def test_functions_that_end_the_client_only_end_it_as_a_candidate_would(self):
        self.start_hostile()
        only = ["CloseWindow", "Exit"]
        self.command("call", fn="StartExam")
        during = self.command("flood", rounds=1, only=only)
        self.assertTrue(during["barrier"], during)
        self.assertTrue(self.client.running())
        refusals = self.box_texts()
        self.assertTrue(refusals, "the page's closes during the exam were refused")
        self.assertEqual(set(refusals), {REFUSAL})

        self.command("call", fn="EndExam")
        mark = len(self.box_texts())
        after = self.command("flood", rounds=1, only=only)
        self.assertTrue(after["barrier"], after)
        self.assertTrue(self.client.running(), "a close the candidate cancels leaves the client")
        self.assertEqual(set(self.box_texts()[mark:]), {CONFIRMATION})

        # Logout, hostile or not, ends the session only: the page goes, the
        # login form shows.
        status, raw = self.platform.fetch("/platform/api/login", {"username": pages.DEMO["username"], "password": pages.DEMO["password"]})
        candidate = json.loads(raw.decode("utf-8"))
        self.assertTrue(candidate.get("ok"), candidate)
        self.command("call", fn="OnLogin", params={k: candidate[k] for k in ("token", "userId", "userNo")})
        after = self.platform.last_request_id()
        self.command("flood", wait=False, rounds=1, only=["Logout"])
        self.assertTrue(self.platform.wait_request("loginOut.do", 30, after), "the session ended")
        self.assertTrue(native.wait_control(self.client, "edtUserName", 30, "MainWnd"), "the login form shows")
        self.assertTrue(self.client.running())

        # The candidate confirms: the client ends, and ends well (its end
        # writes in the places of the user's session, too).
        ending = self.watch.mark()
        self.answer_boxes(1)  # IDOK
        mark = len(self.box_texts())
        native.click_control(self.client, "closewwindowbtn", "MainWnd")
        self.assertEqual(self.client.wait_exit(60), 0, "the client ended")
        self.assertEqual(self.box_texts()[mark:], [CONFIRMATION])
        self.assertNothingWrittenOutside(until_mark=ending)


if __name__ == "__main__":
    unittest.main()
