"""The platform's web API used by its pages: web login with the session
cookie, the candidate of a session (also one opened by the client's own
login), the exam list, web logout and the pages' reports."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_exam_server import SEED, Client, ServerProcess  # noqa: E402

MEDIA_ARGS = ["--rtmp", "rtmp://127.0.0.1:1935/live/exam", "--camera", "synthetic:Demo", "--camera", "/dev/video0"]
PAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "pages")


class PlatformWebTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="platform-web-test-")
        seed = os.path.join(cls.workdir, "seed.json")
        data = dict(SEED)
        data["candidates"] = SEED["candidates"] + [
            {"username": "dave", "password": "dave-pass", "userId": "u-dave", "userNo": "S005", "resultCode": 2}]
        with open(seed, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        cls.server = ServerProcess(cls.workdir, ["--seed", seed, "--pages", PAGES, "--test-mode"] + MEDIA_ARGS)
        cls.client = Client(cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.workdir)

    def tearDown(self):
        self.client.test_post("sessions/clear", {})

    def web(self, method, route, body=None, cookie=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        if cookie:
            headers["Cookie"] = "JSESSIONID=" + cookie
        status, headers_out, raw = self.client.request(
            method, "/platform/api/" + route, None if body is None else json.dumps(body).encode(), headers)
        return status, dict(headers_out), json.loads(raw.decode("utf-8"))

    def web_login(self, username, password):
        status, headers, reply = self.web("POST", "login", {"username": username, "password": password})
        cookie = headers.get("Set-Cookie", "")
        value = cookie.split(";")[0].split("=", 1)[1] if cookie.startswith("JSESSIONID=") else None
        return status, reply, value, cookie

    def test_login_hands_the_page_its_token_and_sets_the_session_cookie(self):
        status, reply, cookie, header = self.web_login("alice", "alice-pass")
        self.assertEqual((status, reply["ok"], reply["userId"], reply["userNo"]), (200, True, "u-alice", "S001"))
        self.assertIn("HttpOnly", header)
        sessions = self.client.test_get("sessions")[1]["sessions"]
        session = [s for s in sessions if s["token"] == reply["token"]][0]
        self.assertEqual((session["cookie"], session["sid"], session["ended"]), (cookie, "web", None))
        # The token works for the client's API calls of that candidate.
        _, _, who = self.web("GET", "session", cookie=cookie)
        self.assertEqual((who["ok"], who["token"], who["userName"]), (True, reply["token"], "爱丽丝"))
        recorded = self.client.test_get("requests?endpoint=platform/login")[1]["requests"][-1]
        self.assertEqual(recorded["fields"], {"username": "alice"})  # never the password

    def test_refused_logins_say_why_and_set_no_cookie(self):
        cases = [("alice", "wrong", "学号或密码错误"), ("nobody", "x", "学号或密码错误"),
                 ("S001", "", "请输入学号和密码"), ("dave", "dave-pass", "帐号已停用，请联系考务老师")]
        for username, password, message in cases:
            with self.subTest(username=username):
                status, reply, cookie, _ = self.web_login(username, password)
                self.assertEqual((status, reply["ok"], reply["message"], cookie), (200, False, message, None))
        self.assertEqual(self.web_login("bob", "bob-pass")[1]["ok"], True)
        self.assertEqual(self.web_login("bob", "bob-pass")[1]["message"], "您的帐号已在别处登录")
        status, _, reply = self.web("POST", "login", ["not", "an", "object"])
        self.assertEqual((status, reply["ok"]), (400, False))

    def test_client_login_cookie_opens_the_platform_session(self):
        _, headers, reply = self.client.login("carol", "carol-pass")
        cookie = headers["Set-Cookie"].split(";")[0].split("=", 1)[1]
        _, _, who = self.web("GET", "session", cookie=cookie)
        self.assertEqual((who["ok"], who["token"], who["userNo"]),
                         (True, reply["data"]["userInfo"]["token"], "S003"))
        recorded = self.client.test_get("requests?endpoint=platform/session")[1]["requests"][-1]
        self.assertEqual(recorded["cookies"], {"JSESSIONID": cookie})

    def test_exam_list_needs_a_live_session_and_logout_ends_it(self):
        status, _, reply = self.web("GET", "exams")
        self.assertEqual((status, reply["ok"]), (403, False))
        _, login, cookie, _ = self.web_login("carol", "carol-pass")
        status, _, reply = self.web("GET", "exams", cookie=cookie)
        self.assertEqual((status, reply["ok"]), (200, True))
        self.assertTrue(all({"id", "name", "status", "minutes"} <= set(e) for e in reply["exams"]))
        status, headers, _ = self.web("POST", "logout", {}, cookie=cookie)
        self.assertIn("Max-Age=0", headers["Set-Cookie"])
        self.assertEqual(self.web("GET", "exams", cookie=cookie)[0], 403)
        self.assertEqual(self.web("GET", "session", cookie=cookie)[2]["ok"], False)

    def test_page_reports_are_kept_in_order_for_inspection(self):
        first = self.client.test_get("page-reports")[1]["reports"]
        after = first[-1]["id"] if first else 0
        for fn in ("GetToken", "CheckRCS"):
            status, _, body = self.client.request(
                "POST", "/platform/api/report",
                json.dumps({"page": "exam", "event": "reply", "fn": fn, "flag": True,
                            "reply": {"code": 0}}).encode(), {"Content-Type": "text/plain"})
            self.assertEqual(status, 200)
        reports = self.client.test_get("page-reports?after=%d" % after)[1]["reports"]
        self.assertEqual([(r["fn"], r["reply"]) for r in reports], [("GetToken", {"code": 0}), ("CheckRCS", {"code": 0})])
        self.assertEqual(self.client.request("POST", "/platform/api/report", b"{", {})[0], 400)

    def test_media_settings_give_the_pages_the_rtmp_address_and_cameras(self):
        status, _, reply = self.web("GET", "media")
        self.assertEqual((status, reply), (200, {"ok": True, "rtmp": "rtmp://127.0.0.1:1935/live/exam",
                                                "cameras": ["synthetic:Demo", "/dev/video0"]}))

    def test_platform_pages_are_served(self):
        for path in ("/", "/platform/login.html", "/platform/exams.html", "/platform/exam.html",
                     "/platform/platform.js", "/platform/media.js", "/platform/platform.css"):
            with self.subTest(path):
                self.assertEqual(self.client.request("GET", path)[0], 200)


if __name__ == "__main__":
    unittest.main()
