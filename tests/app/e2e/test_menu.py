"""The main window's menu: the About window with the version and the
version check (and the updater once a newer version is known), and help,
which hands the handbook address to the system's opener."""

import os
import time
import unittest

from e2e_case import ClientCase, native, qe


class MenuTest(ClientCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.workdir, "bin")
        os.makedirs(self.bin)
        self.opened = os.path.join(self.workdir, "opened.txt")
        with open(os.path.join(self.bin, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % self.opened)
        os.chmod(os.path.join(self.bin, "xdg-open"), 0o755)
        self.client.env_extra["PATH"] = self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        with open(os.path.join(self.client.folder, "update1"), "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\n" % os.path.join(self.workdir, "updater-ran"))
        os.chmod(os.path.join(self.client.folder, "update1"), 0o755)

    def about_text(self, name):
        return native.control_text(self.client, name, "AboutWnd")

    def test_about_shows_the_version_and_checks_for_a_newer_one(self):
        self.start()
        native.open_menu_item(self.client, "about")
        self.assertTrue(native.wait_control(self.client, "btnCheckVersion", 15, "AboutWnd"), "the About window")
        self.assertEqual(self.about_text("labNowVer"), "软件版本：1.1.5")
        # The main window takes no input while the About window is open.
        native.click_control(self.client, "menubtn", "MainWnd")
        time.sleep(1)
        self.assertIsNone(native.control(self.client, "about", "QuorvexMenu"))
        self.assertEqual([c for c in native.controls(self.client) if c["name"] == "exit"], [])

        after = self.platform.last_request_id()
        native.click_control(self.client, "btnCheckVersion", "AboutWnd")
        check = self.platform.wait_request("upgradeVersion.do", 15, after)
        self.assertEqual(check["fields"]["formMap.versionNumber"], "1.1.5")
        self.assertTrue(qe.wait_for(lambda: self.about_text("labPrompt") == "当前已是最新版本", 15))
        self.shot("about-window")

        self.platform.inspect("version", {"versionNumber": "1.2.0", "upgradeType": 1})
        native.click_control(self.client, "btnCheckVersion", "AboutWnd")
        self.assertTrue(qe.wait_for(lambda: self.about_text("btnCheckVersion") == "有新的版本，点击更新", 15))
        native.click_control(self.client, "btnCheckVersion", "AboutWnd")
        self.assertTrue(qe.wait_for(lambda: os.path.exists(os.path.join(self.workdir, "updater-ran")), 15),
                        "update1 beside the executable started")

        native.click_control(self.client, "btnClose", "AboutWnd")
        self.assertTrue(qe.wait_for(lambda: not qe.windows("AboutWnd"), 10))
        native.open_menu_item(self.client, "about")
        self.assertTrue(native.wait_control(self.client, "btnCheckVersion", 15, "AboutWnd"), "menu usable again")

    def test_help_hands_the_handbook_address_to_the_system_opener(self):
        self.start()
        native.open_menu_item(self.client, "help")
        self.assertTrue(qe.wait_for(lambda: os.path.exists(self.opened), 15), "the opener was started")
        with open(self.opened) as f:
            self.assertEqual(f.read().split(), [self.platform.base + "/qvx/download/exam_handbook.zip"])


if __name__ == "__main__":
    unittest.main()
