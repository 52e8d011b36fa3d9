"""Closing the main window: the confirmation, Cancel leaves everything, OK
logs a logged-in candidate out and the program ends with 0; Esc never closes
a browser window."""

import time
import unittest

from e2e_case import ClientCase, native, qe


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


if __name__ == "__main__":
    unittest.main()
