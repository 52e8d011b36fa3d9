"""scripts/check-structure on made-up dependency graphs,
scripts/check-shipped on made-up runnable folders and
scripts/check-module-symbols on made-up programs and modules."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK_STRUCTURE = os.path.join(SOURCE_DIR, "scripts", "check-structure")
CHECK_SHIPPED = os.path.join(SOURCE_DIR, "scripts", "check-shipped")
CHECK_MODULE_SYMBOLS = os.path.join(SOURCE_DIR, "scripts", "check-module-symbols")


def dot(edges, shapes=None):
    """A graph file as `cmake --graphviz` writes it; `shapes` gives the
    shape of some targets (executables "egg", modules "tripleoctagon")."""
    names = sorted({n for edge in edges for n in edge})
    ids = {name: "node%d" % i for i, name in enumerate(names)}
    lines = ["digraph \"Quorvex\" {"]
    lines += ['    "%s" [ label = "%s", shape = %s ];' % (ids[n], n, (shapes or {}).get(n, "box")) for n in names]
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


# The executable as it is linked, and the media module it has built beside
# it (an order of building, not a link).
PROGRAM_SIDE = [
    ("quorvex", "quorvex_entry"),
    ("quorvex", "quorvex_renderer"),
    ("quorvex_entry", "quorvex_shell"),
    ("quorvex_entry", "quorvex_video_loader"),
    ("quorvex_shell", "quorvex_video_host"),
    ("quorvex_shell", "quorvex_utils"),
    ("quorvex_video_host", "quorvex_kit"),
]
MEDIA_MODULE = [
    ("quorvex", "quorvex_media"),
    ("quorvex_media", "quorvex_video"),
    ("quorvex_media", "quorvex_nls"),
    ("quorvex_media", "win32_imaging"),
    ("quorvex_media", "PkgConfig::LIBVLC"),
    ("quorvex_media", "PkgConfig::FFMPEG"),
    ("quorvex_video", "quorvex_video_host"),
    ("quorvex_video", "libyuv::libyuv"),
    ("PkgConfig::FFMPEG", "/usr/lib/x86_64-linux-gnu/libavdevice.so"),
]
SHAPES = {"quorvex": "egg", "quorvex_renderer": "tripleoctagon", "quorvex_media": "tripleoctagon"}


class CheckStructureTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-structure-")
        self.addCleanup(shutil.rmtree, self.work)
        os.makedirs(os.path.join(self.work, "src"))

    def check(self, edges, shapes=None):
        graph = os.path.join(self.work, "deps.dot")
        with open(graph, "w") as f:
            f.write(dot(edges, shapes))
        return subprocess.run([CHECK_STRUCTURE, self.work, graph], capture_output=True, text=True)

    def test_the_page_side_alone_passes(self):
        result = self.check(PAGE_SIDE + PROGRAM_SIDE, SHAPES)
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
                result = self.check(PAGE_SIDE + PROGRAM_SIDE + [(below, extra)], SHAPES)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, r"quorvex_renderer reaches [^\n]*%s" % re.escape(extra))

    def test_a_browser_role_library_reached_only_by_the_program_passes(self):
        result = self.check(PAGE_SIDE + PROGRAM_SIDE + [("quorvex_entry", "quorvex_browser_role")], SHAPES)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_program_with_its_media_module_built_beside_it_passes(self):
        result = self.check(PAGE_SIDE + PROGRAM_SIDE + MEDIA_MODULE, SHAPES)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_program_that_links_media_fails(self):
        for below, extra in [
                ("quorvex_shell", "quorvex_video"),
                ("quorvex_video_host", "quorvex_nls_instance"),
                ("quorvex_entry", "quorvex_nls"),
                ("quorvex_shell", "win32_imaging"),
                ("quorvex_utils", "PkgConfig::LIBVLC"),
                ("quorvex_utils", "PkgConfig::FFMPEG"),
                ("quorvex_utils", "PkgConfig::TURBOJPEG"),
                ("quorvex_utils", "libyuv::libyuv"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libavdevice.so"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libvlc.so"),
                ("quorvex_log", "/usr/lib/x86_64-linux-gnu/libswscale.so")]:
            with self.subTest(extra=extra):
                result = self.check(PAGE_SIDE + PROGRAM_SIDE + MEDIA_MODULE + [(below, extra)], SHAPES)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr,
                                 r"the executable links media: quorvex reaches [^\n]*%s" % re.escape(extra))

    def test_the_media_module_counts_as_linked_when_it_is_a_library(self):
        # The same graph, the module a static library: the program links it.
        shapes = dict(SHAPES, quorvex_media="octagon")
        result = self.check(PAGE_SIDE + PROGRAM_SIDE + MEDIA_MODULE, shapes)
        self.assertEqual(result.returncode, 1)
        self.assertIn("quorvex reaches", result.stderr)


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


class CheckModuleSymbolsTest(unittest.TestCase):
    """A module that calls its program's host_call, a function of a library
    of its own (helper_call) and the C library's (printf)."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-module-symbols-")
        self.addCleanup(shutil.rmtree, self.work)
        self.build("helper.c", "int helper_call(void) { return 1; }\n", "libhelper.so", ["-shared", "-fPIC"])
        self.module = self.build(
            "module.c",
            "#include <stdio.h>\nint host_call(void);\nint helper_call(void);\n"
            "int module_entry(void) { printf(\"%d\", helper_call()); return host_call(); }\n",
            "module.so", ["-shared", "-fPIC", "-L" + self.work, "-lhelper", "-Wl,-rpath," + self.work])

    def build(self, name, text, output, flags):
        source = os.path.join(self.work, name)
        with open(source, "w") as f:
            f.write(text)
        path = os.path.join(self.work, output)
        subprocess.run(["cc", source, "-o", path] + flags, check=True)
        return path

    def program(self, text):
        return self.build("program.c", text + "int main(void) { return 0; }\n", "program", ["-rdynamic"])

    def test_needs_are_the_open_symbols_its_own_libraries_do_not_define(self):
        needs = os.path.join(self.work, "needs.txt")
        subprocess.run([CHECK_MODULE_SYMBOLS, "--needs", self.module, needs], check=True)
        with open(needs) as f:
            self.assertEqual(f.read(), "--undefined=host_call\n")

    def test_a_program_that_exports_what_the_module_needs_passes(self):
        program = self.program("int host_call(void) { return 0; }\n")
        result = subprocess.run([CHECK_MODULE_SYMBOLS, program, self.module], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_program_without_it_fails_and_names_it(self):
        for text in ["", "static int host_call(void) { return 0; }\nint (*keep)(void) = host_call;\n"]:
            with self.subTest(program=text):
                program = self.program(text)
                result = subprocess.run([CHECK_MODULE_SYMBOLS, program, self.module], capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn("host_call", result.stderr)
                self.assertNotIn("helper_call", result.stderr)


if __name__ == "__main__":
    unittest.main()
