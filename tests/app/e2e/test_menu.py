"""The main window's menu: help hands the handbook address to the system's
opener."""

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

    def test_help_hands_the_handbook_address_to_the_system_opener(self):
        self.start()
        native.open_menu_item(self.client, "help")
        self.assertTrue(qe.wait_for(lambda: os.path.exists(self.opened), 15), "the opener was started")
        with open(self.opened) as f:
            self.assertEqual(f.read().split(), [self.platform.base + "/qvx/download/exam_handbook.zip"])


if __name__ == "__main__":
    unittest.main()
