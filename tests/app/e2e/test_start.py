"""Start-up of the real client: what the day log holds, the main window,
remote inspection with "debug", a second start, copies on two displays and
a squatter of another user, and the refusals (remote desktop, 360) with
their message boxes answered from the keyboard."""

import os
import socket
import subprocess
import time
import unittest

from e2e_case import ClientCase, native, pages, qe

BANNER = "======================启动=============================="


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class StartTest(ClientCase):
    env = {"QUORVEX_TEST_CAMERAS": "OBS Virtual Camera"}

    def test_start_logs_the_machine_and_shows_the_platform_page_maximised(self):
        self.start()
        self.assertTrue(self.client.wait_log(r"camList:\[.*OBS Virtual Camera", 20))
        log = self.client.log()
        for text in ("hard ware info:\n{", '"system" :', "check VirtuaMachine ok", "check 360 ok", "process list:"):
            self.assertIn(text, log)
        # The renderer, a web process of its own, appends its banner to the
        # same day log.
        self.assertTrue(qe.wait_for(lambda: self.client.log().count(BANNER) >= 2, 20),
                        "a renderer's banner beside the program's")
        main = self.page.main
        self.assertEqual(native.window_class(main), "MainWnd")
        # Maximised: the window covers the work area.
        self.assertTrue(qe.wait_for(lambda: qe.geometry(main) == qe.work_area(), 10),
                        "%r is not the work area %r" % (qe.geometry(main), qe.work_area()))
        self.assertEqual(self.platform.reports()[0]["page"], "login")
        self.assertFalse(listening(9558), "no remote inspection without debug")
        self.shot("platform-page")

    def test_keys_typed_after_start_reach_the_platform_page_not_a_caption_button(self):
        self.start()
        main = self.page.main
        self.assertTrue(qe.wait_for(lambda: qe.active_window() == main, 20), "the main window is active")
        self.assertTrue(self.page.wait_fields("login", lambda s: s["hasFocus"] and s["focus"] == "username", 20),
                        "the login page's first field has the keyboard without a click: %r"
                        % (self.page.fields("login"),))
        self.assertEqual([c["name"] for c in native.controls(self.client, "MainWnd") if c["focused"]], [],
                         "no control of the window's frame has the keyboard")
        mark = self.platform.last_report_id()
        qe.type_text(pages.DEMO["username"])
        qe.key("Tab")
        qe.type_text(pages.DEMO["password"])
        qe.key("Return")
        login = self.platform.wait_report(30, mark, event="call", fn="OnLogin")
        self.assertTrue(login, "the typed login reached the page: %r" % (self.page.fields("login"),))
        self.assertEqual(login["params"]["userNo"], pages.DEMO["userNo"])
        self.assertEqual(qe.windows("MainWnd"), [main], "the window stays on the screen")

    def test_second_start_restores_the_hidden_first_copy_and_shows_nothing(self):
        self.start()
        main = self.page.main
        native.click_control(self.client, "hidebtn", "MainWnd")
        self.assertTrue(qe.wait_for(lambda: main not in qe.windows("MainWnd"), 10), "hidden")
        second = self.client.start_another()
        self.helpers.append(second)
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertTrue(qe.wait_for(lambda: main in qe.windows("MainWnd"), 10), "the first copy is shown again")
        self.assertTrue(qe.wait_for(lambda: qe.active_window() == main, 10), "and raised")
        self.assertEqual(qe.windows("MainWnd"), [main], "the second copy showed nothing")
        self.assertTrue(self.client.running())


class SecondDisplay:
    """An X display of its own beside the test's (no window manager)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def windows(self, class_name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "^%s$" % class_name],
                             env=dict(os.environ, DISPLAY=self.name), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        return [w for w in out.split() if w]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


# A process of another user that holds what it can of the single-instance
# name: the name as abstract sockets, and the client's lock folder in this
# user's runtime folder, which it must not be able to enter.
SQUATTER = r"""
import os, socket, sys, time
held = []
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX)
    try:
        s.bind("\0" + name)
        held.append(s)
    except OSError:
        pass
try:
    os.makedirs(os.path.join(os.environ["XDG_RUNTIME_DIR"], "quorvex", "mutex"), exist_ok=True)
    print("entered", flush=True)
except OSError:
    print("ready", flush=True)
time.sleep(600)
"""


class SessionScopeTest(ClientCase):
    """One copy per user and display: not per machine."""

    def test_copies_on_two_displays_run_side_by_side_and_each_takes_its_own_second_start(self):
        self.start()
        display = SecondDisplay()
        self.addCleanup(display.stop)
        other = qe.Client(os.path.join(self.workdir, "client-2"), self.platform, env={"DISPLAY": display.name})
        self.addCleanup(self.keep_log, other, "client-2")
        self.addCleanup(other.stop)
        other.start()
        self.assertTrue(qe.wait_for(lambda: display.windows("MainWnd") or not other.running(), 90)
                        and display.windows("MainWnd"),
                        "the copy on %s shows no main window: %s"
                        % (display.name, other.start_failure() or "exit code %s" % other.proc.poll()))
        self.assertTrue(self.client.running() and other.running(), "both copies run")
        self.assertEqual(qe.windows("MainWnd"), [self.page.main], "the first display shows its own copy only")

        # A further start on either display meets the copy there and ends.
        for client, shown in ((self.client, lambda: qe.windows("MainWnd")),
                              (other, lambda: display.windows("MainWnd"))):
            before = shown()
            mark = client.log_mark()
            second = client.start_another()
            self.helpers.append(second)
            self.assertEqual(second.wait(timeout=60), 0)
            self.assertTrue(client.wait_log("another copy runs for this user and display: its main window is raised",
                                            10, mark))
            self.assertEqual(shown(), before, "the second start showed nothing")
        self.assertTrue(self.client.running() and other.running())

    def test_a_squatter_of_another_user_cannot_keep_the_client_from_starting(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a process as another user")
        names = ["~~!exam~~", "~~!exam~~@" + os.environ.get("DISPLAY", "")]
        squatter = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     qe.PYTHON, "-c", SQUATTER] + names,
                                    env=dict(os.environ, XDG_RUNTIME_DIR=qe.runtime_dir()), cwd="/",
                                    stdout=subprocess.PIPE, text=True)
        self.helpers.append(squatter)
        self.addCleanup(squatter.stdout.close)
        self.assertEqual(squatter.stdout.readline().strip(), "ready", "the squatter cannot enter the lock folder")
        self.start()
        self.assertTrue(self.client.running())


class HttpsPlatformTest(ClientCase):
    tls = True

    def test_platform_pages_over_https_with_the_configured_authority(self):
        self.start()
        self.assertTrue(self.platform.base.startswith("https://"))
        self.page.web_login()
        self.assertTrue(self.platform.wait_request("getRemoteSoftwareList.do", 20), "the lists over HTTPS too")


class DebugStartTest(ClientCase):
    config = {"debug": "1"}

    def test_debug_setting_opens_remote_inspection_on_port_9558(self):
        self.start()
        self.assertTrue(qe.wait_for(lambda: listening(9558), 20), "remote inspection on 127.0.0.1:9558")


class RefusalTest(ClientCase):
    def refused(self, names, text, shot):
        for name in names:
            self.named_process(name)
        self.start(wait_page=False)
        box = native.wait_message_box(60)
        self.assertTrue(box, "a refusal box")
        self.assertIn(text, native.message_box_text(box, self.client))
        self.shot(shot)
        qe.focus(box)
        qe.key("Return")
        self.assertEqual(self.client.wait_exit(30), 0)
        self.assertEqual(qe.windows("MainWnd", visible=False), [], "no main window was made")

    def test_remote_desktop_is_refused(self):
        self.refused(["x11vnc"], "检测到您在\"远程桌面\"上运", "refusal-remote-desktop")

    def test_360_is_refused(self):
        self.refused(["360tray.exe"], "360", "refusal-360")

    def test_second_start_while_the_first_has_no_main_window_ends_silently(self):
        # The first copy holds the single-instance mutex while its refusal
        # box is up, before any main window exists.
        self.named_process("360tray.exe")
        self.start(wait_page=False)
        box = native.wait_message_box(60)
        self.assertTrue(box)
        second = self.client.start_another()
        self.helpers.append(second)
        self.assertEqual(second.wait(timeout=60), 0)
        time.sleep(0.5)
        self.assertEqual(native.message_boxes(), [box], "the second copy showed nothing")
        qe.focus(box)
        qe.key("Return")
        self.assertEqual(self.client.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
