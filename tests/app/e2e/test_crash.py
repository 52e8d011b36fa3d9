"""A crash leaves EXCEP.LOG and a dump beside the executable; the next
native login uploads them zipped and removes what it staged."""

import glob
import os
import signal
import stat
import time
import unittest

from e2e_case import ClientCase, native, pages, qe


class CrashTest(ClientCase):
    def test_crash_files_are_uploaded_after_the_next_native_login(self):
        self.start()
        os.kill(self.client.proc.pid, signal.SIGSEGV)
        box = native.wait_message_box(10)
        if box:
            qe.focus(box)
            qe.key("Return")
        self.assertIsNotNone(self.client.wait_exit(30), "the crashed client ended")
        folder = self.client.folder
        self.assertTrue(os.path.exists(os.path.join(folder, "EXCEP.LOG")))
        dumps = glob.glob(os.path.join(folder, "*.dmp"))
        self.assertEqual(len(dumps), 1)
        # The dump holds the process's memory: the crash files, like the day
        # log, are the user's alone.
        for path in [os.path.join(folder, "EXCEP.LOG"), dumps[0], os.path.join(folder, "log"),
                     self.client.log_path()]:
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode) & 0o077, 0, path)
        self.client.stop()

        mark = self.platform.last_report_id()
        self.client.start()
        self.page.main = qe.wait_window("MainWnd", 90)
        self.page.wait_page("login", mark, 60)
        self.page.web_login()
        self.page.enter_exam()
        self.page.call("Logout", reply=False)
        self.assertTrue(native.wait_control(self.client, "edtUserName", 15, "MainWnd"))
        time.sleep(0.5)
        native.type_into(self.client, "edtUserName", pages.DEMO["username"], "MainWnd")
        native.type_into(self.client, "edtPsw", pages.DEMO["password"], "MainWnd")
        qe.key("Return")

        def crash_upload():
            return next((u for u in self.platform.uploads() if u["logType"] == 2), None)
        upload = qe.wait_for(crash_upload, 30)
        self.assertTrue(upload, "the crash archive reached the server")
        entries = upload["zipEntries"] or []
        self.assertTrue(any(e.endswith("EXCEP.LOG") for e in entries), entries)
        self.assertTrue(any(e.endswith(".dmp") for e in entries), entries)
        staging = os.path.join(folder, "data", "tmp")

        def cleaned():
            staged = [f for f in os.listdir(staging) if not os.path.isdir(os.path.join(staging, f))] \
                if os.path.isdir(staging) else []
            return (not staged and not os.path.exists(os.path.join(folder, "data", "log.zip"))
                    and not os.path.exists(os.path.join(folder, "EXCEP.LOG"))
                    and not glob.glob(os.path.join(folder, "*.dmp")))
        self.assertTrue(qe.wait_for(cleaned, 15), "the report, the dump, the archive and the staged copies are gone")


if __name__ == "__main__":
    unittest.main()
