"""The platform's pages drive the client: the page login hands the candidate
to the client, the general page functions answer the page, pages of other
sites get nothing, exam windows carry their own functions and guard their
close, the refresh button, and the screen lock."""

import hashlib
import json
import os
import re
import time
import unittest
import urllib.parse

from e2e_case import ClientCase, native, pages, qe


class PageFunctionsTest(ClientCase):
    env = {"QUORVEX_TEST_CAMERAS": "OBS Virtual Camera"}

    def test_page_login_hands_the_candidate_to_the_client(self):
        self.named_process("ToDesk.exe")
        with open(os.path.join(self.client.folder, "update1"), "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\n" % os.path.join(self.workdir, "updater-ran"))
        os.chmod(os.path.join(self.client.folder, "update1"), 0o755)
        self.login_to_exam()
        token = self.page.token
        for endpoint in ("getRemoteSoftwareList.do", "getVirtualCameraList.do"):
            seen = self.platform.wait_request(endpoint, 20, where=lambda r: r["fields"].get("formMap.username")
                                              == pages.DEMO["userNo"] and r["fields"].get("formMap.token") == token)
            self.assertTrue(seen, endpoint + " with the user number and token")

        self.assertEqual(self.page.call("GetToken")["reply"], {"code": 0, "message": "", "data": {"token": token}})
        rcs = self.page.call("CheckRCS")
        self.assertEqual((rcs["flag"], rcs["reply"]["code"]), (True, 0))
        self.assertIn("ToDesk.exe", rcs["reply"]["data"]["remoteSoftList"])
        self.assertNotIn("TeamViewer.exe", rcs["reply"]["data"]["remoteSoftList"])
        vcam = self.page.call("CheckVCam")
        self.assertEqual((vcam["flag"], vcam["reply"]["code"]), (True, 0))
        self.assertIn("OBS Virtual Camera", vcam["reply"]["data"]["vCamList"])

        log = self.client.log()
        self.assertRegex(log, r"BrowseFun::checkRCS:.*ToDesk\.exe.*, callback=1")
        record = re.search(r"BrowseFun::getToken:.*, callback=1", log)
        self.assertTrue(record, "GetToken's log record")
        self.assertNotIn(token, record.group(0), "the token is masked in its record")

        self.page.call("RunUpdate", reply=False)
        self.assertEventually(lambda: os.path.exists(os.path.join(self.workdir, "updater-ran")),
                              "RunUpdate started update1 beside the executable")
        self.shot("platform-exam-page")

    def test_the_page_process_answers_five_functions_itself(self):
        """The renderer module answers these inside the page's own process:
        their values come back at once and nothing reaches the browser
        process's page functions."""
        bin_dir = os.path.join(self.workdir, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(self.workdir, "opened")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\necho \"$1\" >> '%s'\n" % opened)
        os.chmod(opener, 0o755)
        self.client.env_extra["PATH"] = bin_dir + ":" + os.environ.get("PATH", "")
        self.login_to_exam()
        mark = self.client.log_mark()

        self.assertEqual(self.page.call("GetMonitorCount", reply="return")["reply"], 1)
        # The client started, so the start check found no virtual machine.
        self.assertEqual(self.page.call("CheckInVm", reply="return")["reply"], "")
        self.assertIn("OBS Virtual Camera", self.page.call("GetCamList", reply="return")["reply"])
        info = json.loads(self.page.call("GetClientInfo", reply="return")["reply"])
        width, height = qe.screen_size()
        self.assertEqual((info["clientVer"], info["resolution"]), ("1.1.5", "%dx%d" % (width, height)))
        self.assertTrue(info["os"])
        self.assertRegex(info["mac"], r"^([0-9a-f]{12})?$")
        self.page.call("ShellExec", {"url": "https://example.invalid/help"}, reply=False)
        self.assertEventually(lambda: os.path.exists(opened), "ShellExec opened the address")
        with open(opened) as f:
            self.assertEqual(f.read(), "https://example.invalid/help\n")

        log = self.client.log()[mark:]
        for fn in ("GetMonitorCount", "CheckInVm", "GetCamList", "GetClientInfo", "ShellExec"):
            self.assertRegex(log, r"js call:call, arg:arguments, size =3, items:%s," % fn)
        self.assertNotRegex(log, r"BrowseFun::", "no page function of the browser process ran")

    def test_upload_log_sends_the_named_day_and_refuses_other_dates(self):
        os.makedirs(os.path.join(self.client.folder, "log"), exist_ok=True)
        old_day = os.path.join(self.client.folder, "log", "exam_2020_12_26.log")
        content = ("\ufeff[2020-12-26 09:00:00.000]INFO\tExam:1\r\nold day %s\r\n" % time.time()).encode("utf-8")
        with open(old_day, "wb") as f:
            f.write(content)
        self.login_to_exam()

        reply = self.page.call("UploadLog", {"date": "2020-12-26"})
        self.assertEqual((reply["flag"], reply["reply"]), (True, {"code": 0, "message": "", "data": {}}))
        upload = self.platform.uploads()[-1]
        self.assertEqual((upload["logDate"], upload["logType"], upload["userId"]), ("2020-12-26", 1, "100001"))
        self.assertEqual(upload["sha256"], hashlib.sha256(content).hexdigest())

        after = self.platform.last_request_id()
        for date in ("../2020-12-26", "2020-12-26/../../config", "2020_12_26"):
            with self.subTest(date=date):
                refused = self.page.call("UploadLog", {"date": date})
                self.assertFalse(refused["flag"])
                self.assertNotEqual(refused["reply"]["code"], 0)
                self.assertTrue(refused["reply"]["message"])
        self.assertEqual(self.platform.requests("uploadUeserLog.do", after), [], "nothing was sent")
        self.assertEqual(len(self.platform.uploads()), 1)

    def refused(self, how, window):
        """A close attempt during the exam: the refusal, answered with
        Enter, and every window stays."""
        windows_before = qe.windows("ExamWnd")
        if how.startswith(("btn", "close")):
            native.click_control(self.client, how, native.window_class(window))
        else:
            self.page.refocus_page(window)
            self.page.call(how, window=window, reply=False)
        box = native.wait_message_box(10)
        self.assertTrue(box, "a refusal is shown")
        self.assertEqual(native.message_box_text(box, self.client), "当前正在考试，请先提交试卷!")
        qe.key("Return")
        self.assertEventually(lambda: not native.message_boxes(), "the refusal goes away")
        self.assertTrue(self.client.running())
        self.assertEqual(qe.windows("ExamWnd"), windows_before)
        self.assertTrue(qe.windows("MainWnd"))

    # What the probe page (testing/pages/bridge/probe.html) tries and must
    # get no answer to.
    PROBED = ("GetMonitorCount", "CheckInVm", "GetCamList", "GetClientInfo", "ShellExec", "GetToken", "register")

    def test_pages_of_other_sites_get_nothing_and_the_platforms_pages_work_as_before(self):
        self.login_to_exam()
        # The same server under the name "localhost": another site.
        probe = self.platform.base.replace("127.0.0.1", "localhost") + "/bridge/probe.html"
        served = self.client.log().count("BrowseFun::getToken")

        # A frame of that site inside the platform's exam page.
        mark = self.platform.last_report_id()
        framed = self.page.exam_url + "&frame=" + urllib.parse.quote(probe + "?in=frame", safe="")
        self.page.call("NavTo", {"url": framed}, reply=False)
        self.page.wait_page("exam", mark, where=lambda r: "frame=" in r["url"])
        report = self.platform.wait_report(30, mark, event="probe", page="probe")
        self.assertTrue(report, "the framed probe ran")
        for fn in self.PROBED:
            self.assertEqual(report["reply"][fn], "undefined", fn)
        # The exam page's own call goes the same way after the frame's.
        self.page.refocus_page()
        answer = self.page.call("GetToken")
        self.assertEqual(answer["reply"]["data"]["token"], self.page.token)
        self.assertEqual(self.client.log().count("BrowseFun::getToken"), served + 1, "the frame got no token")
        self.assertIn("js call refused: the page (http://localhost:", self.client.log())

        # A page of that site that the platform's page leads to.
        mark = self.platform.last_report_id()
        self.page.call("NavTo", {"url": probe + "?in=top"}, reply=False)
        report = self.platform.wait_report(30, mark, event="probe", page="probe")
        self.assertTrue(report and "in=top" in report["url"], "the probe ran as the window's page")
        for fn in self.PROBED:
            self.assertEqual(report["reply"][fn], "undefined", fn)
        self.assertTrue(self.page.no_reply("GetToken", mark, 3) and
                        not self.platform.wait_report(0, 0, event="answered"), "no callback of the probe was answered")
        self.assertEqual(self.client.log().count("BrowseFun::getToken"), served + 1)
        self.assertTrue(self.client.running())

    def test_exam_guard_and_exam_window_with_its_own_functions(self):
        self.login_to_exam()
        main = self.page.main
        self.page.call("StartExam", reply=False)
        for how in ("Exit", "CloseWindow", "closewwindowbtn"):
            with self.subTest(window="main", how=how):
                self.refused(how, main)

        self.page.refocus_page(main)
        exam = self.page.open_exam_window()
        answer = self.page.call("GetToken", window=exam)
        self.assertIn("window=1", answer["url"], "the exam window's own page answered")
        self.assertEqual(answer["reply"]["data"]["token"], self.page.token)
        self.shot("exam-window")
        for how in ("CloseWindow", "Exit", "btnCloseExam"):
            with self.subTest(window="exam", how=how):
                self.refused(how, exam)

        self.page.refocus_page(exam)
        self.page.call("EndExam", window=exam, reply=False)
        self.page.call("CloseWindow", window=exam, reply=False)
        self.assertEventually(lambda: exam not in qe.windows("ExamWnd"), "the exam window closes")
        self.assertEqual(native.message_boxes(), [], "without a confirmation")
        time.sleep(1)
        self.assertTrue(self.client.running(), "the program goes on")
        self.assertTrue(qe.windows("MainWnd"))

    def test_refresh_button_reloads_then_follows_the_refresh_url(self):
        self.login_to_exam()
        url = self.page.exam_url.replace("MATH", "ENG") + "&window=1"
        exam = self.page.open_exam_window(url)
        mark = self.platform.last_report_id()
        native.click_control(self.client, "refreshbtn", "ExamWnd")
        self.page.wait_page("exam", mark, where=lambda r: r["url"] == url)

        refreshed = self.page.exam_url + "&window=1&refreshed=1"
        self.page.refocus_page(exam)
        self.page.call("SetRefreshUrl", {"url": refreshed}, window=exam, reply=False)
        mark = self.platform.last_report_id()
        native.click_control(self.client, "refreshbtn", "ExamWnd")
        self.page.wait_page("exam", mark, where=lambda r: r["url"] == refreshed)

    def test_local_page_opens_in_an_exam_window(self):
        self.login_to_exam()
        mark = self.client.log_mark()
        local = self.page.open_exam_window("exam-local.html")
        self.assertTrue(self.page.local_command(local, "GetToken",
                                                lambda: self.client.wait_log(r"BrowseFun::getToken", 0, mark)),
                        "the local page reached the client")
        self.shot("exam-window-local")

    def test_lock_screen_takes_the_screen_and_the_keyboard_until_unlocked(self):
        self.login_to_exam()
        main = self.page.main
        width, height = qe.screen_size()
        self.assertFalse(qe.keyboard_grabbed())
        self.page.call("LockScreen", {"lock": True}, reply=False)
        self.assertEventually(lambda: qe.geometry(main) == (0, 0, width, height), "over the whole monitor")
        self.assertIn("_NET_WM_STATE_ABOVE", qe.net_wm_state(main))
        self.assertEventually(qe.keyboard_grabbed, "the keyboard is grabbed (seen from a second X client)")
        self.shot("locked")

        self.page.call("LockScreen", {"lock": False}, reply=False)
        self.assertEventually(lambda: "_NET_WM_STATE_ABOVE" not in qe.net_wm_state(main), "no longer topmost")
        self.assertEventually(lambda: not qe.keyboard_grabbed(), "the keyboard grab is released")


if __name__ == "__main__":
    unittest.main()
