"""The day log keeps the candidate's secrets and the disk: no token reaches
the log folder (nor the log the page uploads) in a whole session, the folder
and its files are the user's alone, and a page that floods the client with
huge arguments (and a server with huge replies) leaves a small log and the
client's memory where it was."""

import datetime
import os
import random
import stat
import time
import unittest

from e2e_case import ClientCase, qe


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class DayLogTest(ClientCase):
    extra_pages = ("flood.html",)

    def log_files(self):
        folder = os.path.join(self.client.folder, "log")
        return [os.path.join(folder, name) for name in sorted(os.listdir(folder))]

    def assertNoSecretIn(self, data, secrets, where):
        for secret in secrets:
            self.assertFalse(secret.encode("utf-8") in data, "%s holds the secret %s" % (where, secret))

    def test_a_whole_session_leaves_no_secret_in_the_log_folder(self):
        self.login_to_exam()
        for fn in ("GetToken", "CheckRCS", "CheckVCam"):
            self.page.call(fn)
        today = datetime.date.today().isoformat()
        uploaded = self.page.call("UploadLog", {"date": today})
        self.assertEqual(uploaded["reply"]["code"], 0)
        self.page.page_logout()
        time.sleep(0.5)
        self.page.native_login()
        self.page.enter_exam()
        self.page.call("GetToken")
        self.page.page_logout()

        sessions = self.platform.inspect("sessions")["sessions"]
        self.assertGreaterEqual(len(sessions), 2, "a page session and a native one")
        secrets = [self.page.token] + [s["token"] for s in sessions] + [s["cookie"] for s in sessions]
        self.assertTrue(all(len(s) >= 8 for s in secrets), secrets)

        files = self.log_files()
        self.assertTrue(files)
        for path in files:
            with open(path, "rb") as f:
                self.assertNoSecretIn(f.read(), secrets, path)
        self.assertEqual(mode(os.path.join(self.client.folder, "log")), 0o700, "the log folder is the user's alone")
        for path in files:
            self.assertEqual(mode(path), 0o600, path)
        upload = self.platform.uploads()[-1]
        status, body = self.platform.fetch(upload["url"])
        self.assertEqual(status, 200)
        self.assertIn(b"js call:call", body)
        self.assertNoSecretIn(body, secrets, "the uploaded day log")

    def test_a_flooding_page_leaves_the_log_and_the_memory_small(self):
        reply = 5 * 1024 * 1024
        body = "<html>" + "x" * (reply - 13) + "</html>"
        for endpoint in ("getRemoteSoftwareList.do", "getVirtualCameraList.do"):
            self.platform.inspect("override", {"endpoint": endpoint, "body": body})
        token = "flood%012d" % random.randrange(10 ** 12)
        calls, size = 100, 4 * 1024 * 1024
        qe.write_config(self.client.folder, self.platform,
                        main_url="%s/platform/flood.html?count=%d&size=%d&token=%s"
                        % (self.platform.base, calls, size, token))
        self.small_asan_quarantine()
        self.start(wait_page=False)
        self.assertTrue(qe.wait_window("MainWnd", 90), "the main window shows")
        self.assertTrue(self.platform.wait_report(90, 0, event="load", page="flood"), "the page loaded")
        time.sleep(2)
        before = self.client.anonymous_kib()
        log_before = os.path.getsize(self.client.log_path())

        after = self.platform.last_request_id()
        with open(os.path.join(self.pages_dir, "platform", "flood-go.txt"), "w") as f:
            f.write("go\n")
        done = self.platform.wait_report(600, 0, event="flood")
        self.assertTrue(done, "the page ended its calls")
        self.assertEqual(done["reply"], {"calls": calls, "replies": calls})
        for endpoint in ("getRemoteSoftwareList.do", "getVirtualCameraList.do"):
            self.assertTrue(self.platform.wait_request(endpoint, 30, after), endpoint)
        for record in ("Get Remote SoftWare List Error", "Get VCam List Error"):
            self.assertTrue(self.client.wait_log(record + ":", 30), record)
        self.assertTrue(self.client.running())

        grown = os.path.getsize(self.client.log_path()) - log_before
        self.assertLess(grown, 2 * 1024 * 1024, "the log grew by %d bytes" % grown)
        log = self.client.log()
        argument = size + len('{"pad":"","n":100,"id":-7}')
        for shown in ("items:StopPlay,{\"pad\":\"xxxx", "BrowseFun::stop, json={\"pad\":\"xxxx",
                      "...(%d bytes)" % argument, "response=<html>xxxx", "...(%d bytes)" % reply):
            self.assertTrue(shown in log, "the log shows " + shown)
        self.assertFalse(token in log, "the token is not in the log")

        # The calls' memory is given back once they are over (the page's own
        # garbage goes when its engine collects it).
        limit = before + 120 * 1024
        settled = qe.wait_for(lambda: qe.anonymous_kib(self.client.tree()) <= limit, 60, 1.0)
        self.assertTrue(settled, "memory %d KiB after the calls, %d KiB before"
                        % (qe.anonymous_kib(self.client.tree()), before))


if __name__ == "__main__":
    unittest.main()
