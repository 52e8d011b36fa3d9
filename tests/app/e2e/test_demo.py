"""The demo (scripts/demo and its session): one run of a tree at a time, and
a client that shows no main window explained from its day log."""

import os
import shutil
import signal
import subprocess
import unittest

from e2e_case import ClientCase, qe

SESSION = os.path.join(qe.SOURCE_DIR, "testing", "demo", "session.py")

# What scripts/demo starts, stubbed: the packages, the build, the RTMP
# server, the display and a session that marks its folder and waits.
STUBS = {
    "scripts/install-deps": "#!/bin/sh\nexit 0\n",
    "build/build.ninja": "build quorvex: phony\n",
    "build/CMakeCache.txt": "QUORVEX_TEST_HOOKS:BOOL=ON\n",
    "tests/support/rtmp-server": "#!/bin/sh\nexec sleep 600\n",
    "tests/support/with-display": "#!/bin/sh\nexec \"$@\"\n",
    "testing/demo/session.py": ("import os, sys, time\n"
                                "work = sys.argv[sys.argv.index('--workdir') + 1]\n"
                                "os.makedirs(work, exist_ok=True)\n"
                                "open(os.path.join(work, 'running'), 'w').write(str(os.getpid()))\n"
                                "time.sleep(600)\n"),
}


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def process_group_gone(pgid):
    try:
        os.killpg(pgid, 0)
        return False
    except ProcessLookupError:
        return True


class DemoTest(ClientCase):
    def stub_tree(self):
        tree = os.path.join(self.workdir, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(os.path.join(qe.SOURCE_DIR, "scripts", "demo"), os.path.join(tree, "scripts", "demo"))
        for path, text in STUBS.items():
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            os.chmod(full, 0o755)
        return tree

    def demo(self, tree):
        proc = subprocess.Popen(["bash", os.path.join(tree, "scripts", "demo"), "--scripted"], cwd=tree,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.addCleanup(self.end_demo, proc)
        return proc

    def end_demo(self, proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        for pgid in (proc.pid,) + tuple(self.session_groups):
            try:
                os.killpg(pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        proc.wait()
        proc.stdout.close()

    def wait_session(self, marker):
        """The stubbed session's process group, once it runs."""
        self.assertTrue(qe.wait_for(lambda: read(marker), 60), "the demo runs")
        pgid = os.getpgid(int(read(marker)))
        self.session_groups.append(pgid)
        return pgid

    def setUp(self):
        super().setUp()
        self.session_groups = []

    def test_a_second_run_is_refused_and_the_running_demo_keeps_its_folder(self):
        tree = self.stub_tree()
        marker = os.path.join(tree, "build", "demo-scripted", "running")
        first = self.demo(tree)
        group = self.wait_session(marker)

        second = self.demo(tree)
        try:
            code = second.wait(timeout=60)
        except subprocess.TimeoutExpired:
            code = None
        out = second.stdout.read() if code is not None else ""
        self.assertEqual(code, 1, "the second run is refused")
        self.assertIn("already running (pid %d, scripted, folder %s/build/demo-scripted)" % (first.pid, tree), out)
        self.assertTrue(os.path.exists(marker), "the running demo's folder is left alone")
        self.assertIsNone(first.poll())

        # Once the first has ended, the next run goes ahead.
        first.terminate()
        first.wait(timeout=30)
        self.assertTrue(qe.wait_for(lambda: process_group_gone(group), 20), "the first demo stopped its session")
        os.remove(marker)
        self.demo(tree)
        self.wait_session(marker)

    def session(self):
        """The demo's scripted session against this tree's client, on this
        display, as this user; its output."""
        work = os.path.join(self.workdir, "demo")
        result = subprocess.run([qe.PYTHON, SESSION, "--mode", "scripted", "--workdir", work,
                                 "--dist", qe.default_dist()],
                                env=dict(os.environ, XDG_RUNTIME_DIR=qe.runtime_dir()), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=600)
        self.assertEqual(result.returncode, 1)
        return result.stdout

    def test_the_session_names_another_copy_on_this_display(self):
        self.start()
        out = self.session()
        self.assertIn("step page-login: FAILED another copy of the client runs for this user on display %s"
                      % os.environ["DISPLAY"], out)
        self.assertTrue(self.client.running(), "the running copy goes on")

    def test_the_session_names_a_refusal_and_its_text(self):
        self.named_process("360tray.exe")
        out = self.session()
        self.assertIn("step page-login: FAILED the client refused to start: ", out)
        line = next(line for line in out.splitlines() if line.startswith("step page-login:"))
        self.assertIn("360", line)


if __name__ == "__main__":
    unittest.main()
