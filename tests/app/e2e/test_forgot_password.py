"""The forgotten-password forms in the client: the SMS request with its
checks and its countdown, a refused code, differing passwords, a reset and
a native login with the new password."""

import time
import unittest

from e2e_case import ClientCase, native, pages, qe

CANDIDATE = pages.RESET


class ForgotPasswordTest(ClientCase):
    def text(self, name):
        return native.control_text(self.client, name, "MainWnd")

    def wait_text(self, name, wanted, timeout=20):
        found = native.wait_control(self.client, name, timeout, "MainWnd", where=lambda c: c["text"] == wanted)
        self.assertTrue(found, "%s says %r, not %r" % (name, self.text(name), wanted))

    def test_reset_by_sms_code_then_login_with_the_new_password(self):
        self.platform.inspect("candidates", CANDIDATE)
        self.login_to_exam()
        self.page.call("Logout", reply=False)
        native.click_control(self.client, "btnForgetPsw", "MainWnd")
        self.assertTrue(native.wait_control(self.client, "edtName", 10, "MainWnd"), "the identity page")
        native.type_into(self.client, "edtName", CANDIDATE["name"], "MainWnd")
        native.type_into(self.client, "edtNo", CANDIDATE["userNo"], "MainWnd")

        after = self.platform.last_request_id()
        for phone in ("1380000001", "138000000100"):
            with self.subTest(phone=phone):
                native.type_into(self.client, "edtMobile", phone, "MainWnd")
                native.click_control(self.client, "btnSendCode", "MainWnd")
                self.wait_text("labPrompt1", "请输入正确的手机号码")
        self.assertEqual(self.platform.requests("verifyCodeForPwds.do", after), [], "nothing was sent")

        native.type_into(self.client, "edtMobile", CANDIDATE["phoneNumber"], "MainWnd")
        self.shot("forgot-password-identity")
        native.click_control(self.client, "btnSendCode", "MainWnd")
        sent = self.platform.wait_request("verifyCodeForPwds.do", 20, after)
        self.assertEqual(sent["msgCode"], 200)
        self.wait_text("btnSendCode", "60S", 5)
        started = time.monotonic()
        self.assertFalse(native.control(self.client, "btnSendCode", "MainWnd")["enabled"])

        # A wrong code, while the countdown runs.
        native.type_into(self.client, "edtCode", "000000", "MainWnd")
        native.click_control(self.client, "btnNext", "MainWnd")
        self.wait_text("labPrompt1", "重置密码失败")

        seen = set()

        def counted_down():
            c = native.control(self.client, "btnSendCode", "MainWnd")
            if c is not None:
                seen.add(c["text"])
            return c is not None and c["text"] == "发送验证码" and c["enabled"]
        self.assertTrue(qe.wait_for(counted_down, 90, 0.1), "the button came back")
        elapsed = time.monotonic() - started
        self.assertIn("00S", seen)
        self.assertIn("30S", seen)
        self.assertGreater(elapsed, 55, "the countdown runs about a minute (%.1f s)" % elapsed)

        code = self.platform.inspect("verify-codes")["codes"][CANDIDATE["userId"]]
        native.type_into(self.client, "edtCode", code, "MainWnd")
        native.click_control(self.client, "btnNext", "MainWnd")
        self.assertTrue(native.wait_control(self.client, "edtNewPsw", 15, "MainWnd"), "the new-password page")
        self.shot("forgot-password-new-password")

        native.type_into(self.client, "edtNewPsw", "newpass-1", "MainWnd")
        native.type_into(self.client, "edtConfimNewPsw", "newpass-2", "MainWnd")
        native.click_control(self.client, "btnSubmit", "MainWnd")
        box = native.wait_message_box(10)
        self.assertEqual(native.message_box_text(box, self.client), "密码不一致")
        qe.key("Return")
        self.assertTrue(qe.wait_for(lambda: not native.message_boxes(), 10))

        native.type_into(self.client, "edtConfimNewPsw", "newpass-1", "MainWnd")
        native.click_control(self.client, "btnSubmit", "MainWnd")
        box = native.wait_message_box(15)
        self.assertEqual(native.message_box_text(box, self.client), "重置密码成功")
        qe.key("Return")
        self.assertTrue(native.wait_control(self.client, "edtUserName", 10, "MainWnd"), "back on the login form")

        after = self.platform.last_request_id()
        native.type_into(self.client, "edtUserName", CANDIDATE["username"], "MainWnd")
        native.type_into(self.client, "edtPsw", "newpass-1", "MainWnd")
        qe.key("Return")
        login = self.platform.wait_request("login.do", 30, after)
        self.assertEqual(login["msgCode"], 200, "the new password logs in")


if __name__ == "__main__":
    unittest.main()
