"""The page's "Logout" leads to the client's own login form; a login there
brings the platform page with the API host's session cookie; refusals show
in the form's message line; a double click sends one login."""

import time
import unittest

from e2e_case import ClientCase, native, pages, qe


class NativeLoginTest(ClientCase):
    def logout_to_native_form(self):
        self.login_to_exam()
        self.page.page_logout()
        time.sleep(0.5)

    def type_login(self, username, password):
        native.type_into(self.client, "edtUserName", username, "MainWnd")
        native.type_into(self.client, "edtPsw", password, "MainWnd")

    def test_page_logout_then_native_login_brings_the_page_with_the_session_cookie(self):
        self.logout_to_native_form()
        self.assertEqual(self.page.no_reply("Logout", 0), True, "Logout never answers the page")
        self.shot("login-form")
        after = self.platform.last_request_id()
        mark = self.platform.last_report_id()
        self.type_login(pages.DEMO["username"], pages.DEMO["password"])
        qe.key("Return")
        login = self.platform.wait_request("login.do", 30, after)
        self.assertEqual(login["msgCode"], 200)
        session = [s for s in self.platform.inspect("sessions")["sessions"] if s["sid"] != "web"][-1]
        seen = self.platform.wait_request("platform/session", 30, after,
                                          where=lambda r: r["cookies"].get("JSESSIONID") == session["cookie"])
        self.assertTrue(seen, "the platform page came with the API host's session cookie")
        self.page.wait_exam_list(mark)
        for endpoint in ("getRemoteSoftwareList.do", "getVirtualCameraList.do", "examUserIndex.do"):
            self.assertTrue(self.platform.requests(endpoint, after), endpoint + " after the login")

    def test_after_the_page_logout_keys_reach_the_login_form(self):
        self.logout_to_native_form()
        self.assertTrue(native.wait_focused(self.client, "edtUserName", "MainWnd", 10),
                        "the user name has the keyboard without a click: %r"
                        % ([c for c in native.controls(self.client, "MainWnd") if c["focused"]],))
        after = self.platform.last_request_id()
        qe.type_text(pages.DEMO["username"])
        qe.key("Return")
        self.assertTrue(native.wait_focused(self.client, "edtPsw", "MainWnd", 10), "Enter moves on to the password")
        qe.type_text(pages.DEMO["password"])
        qe.key("Return")
        login = self.platform.wait_request("login.do", 30, after)
        self.assertTrue(login, "the typed login was sent")
        self.assertEqual(login["msgCode"], 200)

    def test_refused_logins_show_their_text_in_the_prompt_line(self):
        self.platform.inspect("candidates", {"username": "elsewhere", "password": "else1234", "userId": "100009",
                                             "userNo": "2024000009", "loggedInElsewhere": True})
        self.logout_to_native_form()
        cases = [("demo", "wrong-password", "用户名或密码错误"),
                 ("elsewhere", "else1234", "您的帐号已在别处登录！"),
                 ("disabled", "disabled1234", "帐号已停用"),
                 ("   ", "x", "请输入学号")]
        for username, password, text in cases:
            with self.subTest(username=username):
                self.type_login(username, password)
                native.click_control(self.client, "btnLogin", "MainWnd")
                self.assertTrue(native.wait_control(self.client, "labPrompt", 20, "MainWnd",
                                                    where=lambda c: c["text"] == text),
                                "labPrompt says %r, not %r" % (native.control_text(self.client, "labPrompt", "MainWnd"),
                                                               text))
                self.assertTrue(native.wait_control(self.client, "btnLogin", 10, "MainWnd",
                                                    where=lambda c: c["enabled"]))
        self.shot("login-refused")

    def test_two_quick_clicks_send_one_login(self):
        self.platform.inspect("override", {"endpoint": "login.do", "delay": 2})
        self.logout_to_native_form()
        self.type_login(pages.DEMO["username"], pages.DEMO["password"])
        button = native.wait_control(self.client, "btnLogin", 10, "MainWnd")
        after = self.platform.last_request_id()
        x, y = native.centre(button)
        qe.xdo("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)
        self.assertTrue(self.platform.wait_request("login.do", 30, after))
        time.sleep(3)
        self.assertEqual(len(self.platform.requests("login.do", after)), 1)


if __name__ == "__main__":
    unittest.main()
