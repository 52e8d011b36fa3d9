"""The screen lock holds while it says it holds: whichever window locked,
through hide and minimise, an unmap by another client, a second start that
shows the window again and a web process that dies, until the page turns it
off; then the window is back in the work area. The keyboard is checked from a
second X client."""

import os
import signal
import time
import unittest

from e2e_case import ClientCase, native, qe


class LockTest(ClientCase):
    def lock(self, on, window=None):
        self.page.refocus_page(window)
        self.page.call("LockScreen", {"lock": on}, window=window, reply=False)

    def full_screen(self, window):
        width, height = qe.screen_size()
        return qe.geometry(window) == (0, 0, width, height)

    def assertLocked(self, window, what):
        self.assertEventually(lambda: window in qe.windows(native.window_class(window)), what + ": shown")
        self.assertEventually(lambda: self.full_screen(window), what + ": over the whole monitor")
        self.assertEventually(lambda: "_NET_WM_STATE_ABOVE" in qe.net_wm_state(window), what + ": topmost")
        self.assertEventually(qe.keyboard_grabbed, what + ": the keyboard is held (seen from a second X client)")

    def assertUnlocked(self, window, work):
        self.assertEventually(lambda: qe.geometry(window) == work, "back in the work area %r, not %r"
                              % (work, qe.geometry(window)))
        self.assertEventually(lambda: "_NET_WM_STATE_ABOVE" not in qe.net_wm_state(window), "no longer topmost")
        self.assertEventually(lambda: not qe.keyboard_grabbed(), "the keyboard is free")

    def show_by_second_start(self):
        second = self.client.start_another()
        self.assertEqual(second.wait(60), 0)

    def test_lock_takes_the_keyboard_after_an_exam_window_that_locked_has_closed(self):
        self.login_to_exam()
        main = self.page.main
        exam = self.page.open_exam_window()
        self.lock(True, exam)
        self.assertLocked(exam, "the exam window")
        self.page.call("CloseWindow", window=exam, reply=False)
        self.assertEventually(lambda: exam not in qe.windows("ExamWnd"), "the exam window closes")

        self.lock(True, main)
        self.assertLocked(main, "the main window")
        self.shot("locked-after-exam-window")
        self.lock(False, main)
        self.assertUnlocked(main, qe.work_area())

    def test_unlock_through_the_page_puts_the_window_back_into_the_work_area(self):
        dock = qe.Dock(40)
        self.addCleanup(dock.close)
        self.assertTrue(qe.wait_for(lambda: qe.work_area()[1] == 40, 15), "the dock takes its strip")
        self.login_to_exam()
        main = self.page.main
        work = qe.work_area()
        self.assertEventually(lambda: qe.geometry(main) == work, "the main window fills the work area")
        self.lock(True)
        self.assertLocked(main, "locked")
        self.shot("locked-over-the-dock")
        self.lock(False)
        self.assertUnlocked(main, work)
        self.shot("unlocked-beside-the-dock")

    def hide_and_show_again(self, hide):
        """Locked, hidden by `hide`, shown again by a second start: the
        keyboard stays held throughout, the window comes back locked and
        the page has the keyboard; unlocking ends it all."""
        self.login_to_exam()
        main = self.page.main
        self.lock(True)
        self.assertLocked(main, "locked")
        hide(main)
        self.assertEventually(lambda: main not in qe.windows("MainWnd"), "hidden")
        time.sleep(0.5)
        self.assertTrue(qe.keyboard_grabbed(), "the keyboard is still held while hidden")
        self.show_by_second_start()
        self.assertLocked(main, "shown again")
        self.shot("shown-again")
        answer = self.page.call("GetToken")
        self.assertEqual(answer["reply"]["data"]["token"], self.page.token, "the page has the keyboard")
        self.lock(False)
        self.assertUnlocked(main, qe.work_area())

    def test_lock_holds_through_the_hide_button_and_a_second_start(self):
        self.hide_and_show_again(lambda main: native.click_control(self.client, "hidebtn", "MainWnd"))

    def test_lock_holds_through_a_minimise_by_the_window_manager(self):
        self.hide_and_show_again(lambda main: qe.xdo("windowminimize", main))

    def test_lock_holds_through_an_unmap_by_another_client(self):
        self.hide_and_show_again(lambda main: qe.xdo("windowunmap", main))

    def test_web_process_killed_during_a_locked_exam_comes_back(self):
        self.login_to_exam()
        main = self.page.main
        self.page.call("StartExam", reply=False)
        self.lock(True)
        self.assertLocked(main, "locked")
        victims = self.client.web_processes()
        self.assertTrue(victims, "the page has a web process")
        mark = self.platform.last_report_id()
        log_mark = self.client.log_mark()
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(self.client.wait_log(r"web process .*ended", 30, log_mark), "the end is logged")
        self.page.wait_page("exam", mark, 60)
        answer = self.page.call("GetToken")
        self.assertEqual(answer["reply"]["data"]["token"], self.page.token, "the page's functions are back")
        self.assertLocked(main, "still locked")
        self.shot("page-back-after-web-process-end")
        self.page.call("EndExam", reply=False)
        self.lock(False)
        self.assertUnlocked(main, qe.work_area())


if __name__ == "__main__":
    unittest.main()
