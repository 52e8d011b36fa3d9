"""Closing the main window: the confirmation, Cancel leaves everything, OK
logs a logged-in candidate out and the program ends with 0; Esc never closes
a browser window; a window manager's close of a window whose own message box
is open does nothing."""

import time
import unittest

from e2e_case import ClientCase, native, pages, qe

RESET = pages.RESET


class CloseTest(ClientCase):
    def test_cancel_leaves_everything_and_ok_logs_out_and_ends(self):
        self.login_to_exam()
        after = self.platform.last_request_id()
        native.click_control(self.client, "closewwindowbtn", "MainWnd")
        box = native.wait_message_box(10)
        self.assertEqual(native.message_box_text(box, self.client), "确定要关闭Quorvex软件？")
        self.shot("close-confirmation")
        qe.key("Escape")
        self.assertTrue(qe.wait_for(lambda: not native.message_boxes(), 10))
        time.sleep(1)
        self.assertTrue(self.client.running())
        self.assertEqual(self.platform.requests("loginOut.do", after), [])

        native.click_control(self.client, "closewwindowbtn", "MainWnd")
        box = native.wait_message_box(10)
        self.assertTrue(box)
        # OK is the default button; Enter answers it once the box has the
        # keyboard.
        native.wait_control(self.client, "btnOK", 5, "QuorvexMessageBox")
        qe.focus(box)
        qe.key("Return")
        out = self.platform.wait_request("loginOut.do", 20, after)
        self.assertTrue(out, "the logout was sent")
        self.assertEqual(out["fields"]["formMap.token"], self.page.token)
        self.assertEqual(self.client.wait_exit(30), 0)

    def test_escape_never_closes_a_browser_window(self):
        self.login_to_exam()
        qe.key("Escape")
        exam = self.page.open_exam_window()
        qe.key("Escape")
        native.click_control(self.client, "refreshbtn", "ExamWnd")
        qe.focus(exam)
        qe.key("Escape")
        time.sleep(1.5)
        self.assertIn(exam, qe.windows("ExamWnd"))
        self.assertTrue(qe.windows("MainWnd"))
        self.assertEqual(native.message_boxes(), [])
        self.assertTrue(self.client.running())

    def assertClosedOnlyByItsBox(self, owner, answer="Return"):
        """The window shows its own message box: a window manager's close
        (WM_DELETE_WINDOW, as Alt+F4 or a task bar sends it) leaves the
        window and its box; answering the box leaves the window too."""
        owner_class = native.window_class(owner)
        box = native.wait_message_box(10)
        self.assertTrue(box, "the window's box shows")
        qe.wm_close(owner)
        time.sleep(1.5)
        self.assertTrue(self.client.running(), "the client runs on")
        self.assertIn(owner, qe.windows(owner_class), "the window stays")
        self.assertIn(box, native.message_boxes(), "its box stays")
        qe.focus(box)
        qe.key(answer)
        self.assertEventually(lambda: not native.message_boxes(), "the box goes when it is answered")
        time.sleep(0.5)
        self.assertTrue(self.client.running())
        self.assertIn(owner, qe.windows(owner_class))

    def test_window_manager_close_leaves_the_main_window_while_its_box_is_open(self):
        self.login_to_exam()
        main = self.page.main
        with self.subTest(box="confirmation"):
            native.click_control(self.client, "closewwindowbtn", "MainWnd")
            self.assertClosedOnlyByItsBox(main, "Escape")
        self.page.call("StartExam", reply=False)
        with self.subTest(box="refusal during the exam"):
            native.click_control(self.client, "closewwindowbtn", "MainWnd")
            self.assertClosedOnlyByItsBox(main)

    def test_window_manager_close_leaves_an_exam_window_while_its_refusal_is_open(self):
        self.login_to_exam()
        self.page.call("StartExam", reply=False)
        self.page.refocus_page()
        exam = self.page.open_exam_window()
        native.click_control(self.client, "btnCloseExam", "ExamWnd")
        self.assertClosedOnlyByItsBox(exam)
        self.assertTrue(qe.windows("MainWnd"))
        self.shot("exam-window-after-window-manager-close")

    def test_window_manager_close_leaves_the_main_window_while_passwords_differ(self):
        self.platform.inspect("candidates", RESET)
        self.login_to_exam()
        main = self.page.main
        self.page.call("Logout", reply=False)
        native.click_control(self.client, "btnForgetPsw", "MainWnd")
        self.assertTrue(native.wait_control(self.client, "edtName", 10, "MainWnd"), "the identity page")
        native.type_into(self.client, "edtName", RESET["name"], "MainWnd")
        native.type_into(self.client, "edtNo", RESET["userNo"], "MainWnd")
        native.type_into(self.client, "edtMobile", RESET["phoneNumber"], "MainWnd")
        after = self.platform.last_request_id()
        native.click_control(self.client, "btnSendCode", "MainWnd")
        self.assertTrue(self.platform.wait_request("verifyCodeForPwds.do", 20, after), "the code is sent")
        code = self.platform.inspect("verify-codes")["codes"][RESET["userId"]]
        native.type_into(self.client, "edtCode", code, "MainWnd")
        native.click_control(self.client, "btnNext", "MainWnd")
        self.assertTrue(native.wait_control(self.client, "edtNewPsw", 15, "MainWnd"), "the new-password page")
        native.type_into(self.client, "edtNewPsw", "newpass-1", "MainWnd")
        native.type_into(self.client, "edtConfimNewPsw", "newpass-2", "MainWnd")
        native.click_control(self.client, "btnSubmit", "MainWnd")
        box = native.wait_message_box(10)
        self.assertEqual(native.message_box_text(box, self.client), "密码不一致")
        self.assertClosedOnlyByItsBox(main)
        self.assertTrue(native.wait_control(self.client, "edtNewPsw", 5, "MainWnd"), "the form is as it was")


if __name__ == "__main__":
    unittest.main()
