"""scripts/check-structure on made-up dependency graphs and
scripts/check-shipped on made-up runnable folders."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK_STRUCTURE = os.path.join(SOURCE_DIR, "scripts", "check-structure")
CHECK_SHIPPED = os.path.join(SOURCE_DIR, "scripts", "check-shipped")


def dot(edges):
    """A graph file as `cmake --graphviz` writes it."""
    names = sorted({n for edge in edges for n in edge})
    ids = {name: "node%d" % i for i, name in enumerate(names)}
    lines = ["digraph \"Quorvex\" {"]
    lines += ['    "%s" [ label = "%s", shape = box ];' % (ids[n], n) for n in names]
    lines += ['    "%s" -> "%s" // %s -> %s' % (ids[a], ids[b], a, b) for a, b in edges]
    return "\n".join(lines + ["}"]) + "\n"


# The client's module as it is linked: entry, web process start, renderer
# role, utilities and the log.
PAGE_SIDE = [
    ("quorvex_renderer", "quorvex_renderer_entry"),
    ("quorvex_renderer", "quorvex_cef_renderer_role"),
    ("quorvex_renderer_entry", "quorvex_browser_web_process"),
    ("quorvex_browser_web_process", "quorvex_cef_web_process"),
    ("quorvex_browser_web_process", "quorvex_renderer_role"),
    ("quorvex_cef_web_process", "quorvex_cef_renderer_role"),
    ("quorvex_renderer_role", "quorvex_utils"),
    ("quorvex_utils", "quorvex_log"),
    ("quorvex_utils", "PkgConfig::JSONCPP"),
    ("quorvex_cef_renderer_role", "PkgConfig::WEBKIT_EXT"),
]


class CheckStructureTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-structure-")
        self.addCleanup(shutil.rmtree, self.work)
        os.makedirs(os.path.join(self.work, "src"))

    def check(self, edges):
        graph = os.path.join(self.work, "deps.dot")
        with open(graph, "w") as f:
            f.write(dot(edges))
        return subprocess.run([CHECK_STRUCTURE, self.work, graph], capture_output=True, text=True)

    def test_the_page_side_alone_passes(self):
        result = self.check(PAGE_SIDE)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_module_reaching_what_only_the_browser_process_or_media_need_fails(self):
        for below, extra in [
                ("quorvex_renderer_entry", "quorvex_browser_role"),
                ("quorvex_renderer_entry", "quorvex_shell"),
                ("quorvex_renderer_entry", "quorvex_entry"),
                ("quorvex_browser_web_process", "quorvex_cef"),
                ("quorvex_utils", "quorvex_video"),
                ("quorvex_utils", "quorvex_nls"),
                ("quorvex_utils", "PkgConfig::LIBVLC"),
                ("quorvex_utils", "PkgConfig::FFMPEG"),
                ("quorvex_utils", "PkgConfig::CURL"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libavcodec.so"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libcurl.so"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libvlc.so")]:
            with self.subTest(extra=extra):
                result = self.check(PAGE_SIDE + [(below, extra)])
                self.assertEqual(result.returncode, 1)
                self.assertIn("quorvex_renderer reaches %s" % extra, result.stderr)

    def test_a_browser_role_library_reached_only_by_the_program_passes(self):
        result = self.check(PAGE_SIDE + [("quorvex", "quorvex_entry"), ("quorvex_entry", "quorvex_browser_role"),
                                         ("quorvex_entry", "quorvex_video"),
                                         ("quorvex_video", "PkgConfig::LIBVLC")])
        self.assertEqual(result.returncode, 0, result.stderr)


class CheckShippedTest(unittest.TestCase):
    def setUp(self):
        self.dist = tempfile.mkdtemp(prefix="check-shipped-")
        self.addCleanup(shutil.rmtree, self.dist)

    def check(self, texts):
        """A runnable folder with one program that holds `texts`."""
        program = os.path.join(self.dist, "quorvex")
        shutil.copy("/bin/true", program)
        with open(program, "ab") as f:
            for text in texts:
                f.write(b"\0" + text + b"\0")
        return subprocess.run([CHECK_SHIPPED, self.dist], capture_output=True, text=True)

    def test_names_match_whole(self):
        allowed = [b"QUORVEX_REGISTRY_ROOT", b"QUORVEX_SHOW_WINDOW=", b"_QUORVEX_WINDOW_COMMAND",
                   b"_QUORVEX_ICONIC"]
        result = self.check(allowed)
        self.assertEqual(result.returncode, 0, result.stderr)
        for text in [b"QUORVEX_MSGBOX_LOG", b"QUORVEX_REGISTRY", b"QUORVEX_SHOW_WIN", b"QUORVEX_",
                     b"QUORVEX_REGISTRY_ROOTS", b"QUORVEX_ICONIC"]:
            with self.subTest(text=text):
                result = self.check(allowed + [text])
                self.assertEqual(result.returncode, 1)
                self.assertIn(text.decode(), result.stderr)


if __name__ == "__main__":
    unittest.main()
