"""A test case that runs the real client from a private runnable folder
against its own demo exam server, on the current X display."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "support"))

import quorvex_e2e as qe  # noqa: E402
import quorvex_native as native  # noqa: E402
import quorvex_pages as pages  # noqa: E402

OUTPUT = os.environ.get("QUORVEX_E2E_OUTPUT") or os.path.join(tempfile.gettempdir(), "quorvex-e2e-output")


class ClientCase(unittest.TestCase):
    # The platform's pages come over plain HTTP here: the embedded browser
    # does not yet trust the configured ca_file for pages.
    tls = False
    config = {}
    env = {}
    # Test pages (tests/support/fixtures/pages) served beside the platform's.
    extra_pages = ()

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="quorvex-e2e-")
        self.output = os.path.join(OUTPUT, self.id().split(".", 1)[-1])
        shutil.rmtree(self.output, ignore_errors=True)
        os.makedirs(self.output, exist_ok=True)
        server_args = ()
        if self.extra_pages:
            self.pages_dir = os.path.join(self.workdir, "pages")
            shutil.copytree(os.path.join(qe.SOURCE_DIR, "testing", "pages"), self.pages_dir)
            for name in self.extra_pages:
                shutil.copy(os.path.join(qe.SOURCE_DIR, "tests", "support", "fixtures", "pages", name),
                            os.path.join(self.pages_dir, "platform"))
            server_args = ("--pages", self.pages_dir)
        self.platform = qe.Platform(os.path.join(self.workdir, "server"), tls=self.tls, extra_args=server_args)
        self.addCleanup(self.platform.stop)
        self.client = qe.Client(os.path.join(self.workdir, "client"), self.platform,
                                config=dict(self.config), env=dict(self.env))
        self.addCleanup(self.keep_evidence)
        self.addCleanup(self.client.stop)
        self.page = pages.PageDriver(self.platform, self.client)
        self.helpers = []

    def tearDown(self):
        for proc in self.helpers:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def keep_evidence(self):
        """The day log, the client's output and a last picture stay with
        the test output; the work folder goes."""
        self._copy_logs(self.client)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def _copy_logs(self, client, name=None):
        """The client's day log and output, under their own names or as
        `name`.log and `name`.out."""
        for source, kept in ((client.log_path(), name and name + ".log"),
                             (os.path.join(client.workdir, "client.out"), name and name + ".out")):
            if os.path.exists(source):
                shutil.copy(source, os.path.join(self.output, kept) if kept else self.output)

    def small_asan_quarantine(self):
        """Under the address sanitizer freed memory waits in its quarantine
        (256 MB by default) before it goes back: a small one, for tests that
        judge the client's memory."""
        asan = os.environ.get("ASAN_OPTIONS", "")
        self.client.env_extra["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "quarantine_size_mb=16"

    def keep_log(self, client, name):
        """Another client's day log and output stay with the test output too."""
        self._copy_logs(client, name)

    def start(self, wait_page=True):
        self.client.start()
        if wait_page:
            self.page.wait_main()

    def shot(self, name):
        return qe.screenshot(os.path.join(self.output, name + ".png"))

    def login_to_exam(self):
        self.start()
        self.page.web_login()
        self.page.enter_exam()

    def named_process(self, name, args=("600",)):
        """A process that the system lists under `name` (a copy of sleep)."""
        folder = os.path.join(self.workdir, "named")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        shutil.copy("/bin/sleep", path)
        proc = subprocess.Popen([path] + list(args))
        self.helpers.append(proc)
        return proc

    def assertEventually(self, condition, message, timeout=15):
        self.assertTrue(qe.wait_for(condition, timeout, 0.15), message)
