"""Driving the real client from outside, for the end-to-end tests, the demo's
scripted candidate session and the start-up benchmark: the demo exam server
with its inspection endpoints, a private runnable folder with its own
config.ini, the client process tree, its day log, and its windows on the
current X display (xdotool for input, ImageMagick for pictures).

Runs under Debian's /usr/bin/python3 (python3-cryptography is not needed
here; the server brings its own)."""

import ctypes
import datetime
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import file_writes

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(SOURCE_DIR, "testing", "server", "exam_server.py")
MAKE_CERT = os.path.join(SOURCE_DIR, "testing", "server", "make-cert.sh")
DEMO_SEED = os.path.join(SOURCE_DIR, "testing", "server", "seed-demo.json")
LOCAL_PAGE = os.path.join(SOURCE_DIR, "testing", "pages", "local", "exam-local.html")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# Files of a runnable folder that belong to one run, not to the build.
RUN_STATE = {"config.ini", "log", "data", "EXCEP.LOG", "update1", "update"}


def wait_for(condition, timeout, step=0.1):
    """Polls `condition` until it gives a true value (returned) or `timeout`
    seconds pass (None). The limit only stops a hung run."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


# ---- the demo exam server ----------------------------------------------------


class Platform:
    """The demo exam server over HTTPS (or HTTP) with its own database."""

    def __init__(self, workdir, tls=True, test_mode=True, seed=DEMO_SEED, extra_args=()):
        self.workdir = workdir
        self.tls = tls
        os.makedirs(workdir, exist_ok=True)
        self.cert = None
        args = [PYTHON, SERVER, "--port", "0", "--db", os.path.join(workdir, "exam.db")]
        if seed:
            args += ["--seed", seed]
        if test_mode:
            args.append("--test-mode")
        if tls:
            certdir = os.path.join(workdir, "cert")
            subprocess.run(["bash", MAKE_CERT, certdir], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.cert = os.path.join(certdir, "cert.pem")
            args += ["--tls-cert", self.cert, "--tls-key", os.path.join(certdir, "key.pem")]
        args += list(extra_args)
        self._stderr = open(os.path.join(workdir, "server.log"), "ab")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self._stderr, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.stop()
            raise RuntimeError("the demo exam server did not start: %r" % line)
        self.base = line.split()[1]
        self._context = ssl.create_default_context(cafile=self.cert) if tls else None

    @property
    def login_page(self):
        return self.base + "/platform/login.html"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self._stderr.close()

    def fetch(self, path, body=None):
        """GET (or POST with a JSON body) on the server; (status, bytes)."""
        data = None if body is None else json.dumps(body, ensure_ascii=False).encode("utf-8")
        request = urllib.request.Request(self.base + path, data=data,
                                         headers={"Content-Type": "application/json"} if data else {})
        try:
            with urllib.request.urlopen(request, timeout=15, context=self._context) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def inspect(self, route, body=None):
        status, raw = self.fetch("/__test__/" + route, body)
        if status != 200:
            raise RuntimeError("/__test__/%s answered %d: %r" % (route, status, raw[:200]))
        return json.loads(raw.decode("utf-8"))

    def requests(self, endpoint=None, after=0):
        route = "requests?after=%d" % after + ("&endpoint=" + endpoint if endpoint else "")
        return self.inspect(route)["requests"]

    def last_request_id(self):
        items = self.requests()
        return items[-1]["id"] if items else 0

    def wait_request(self, endpoint, timeout=30, after=0, where=lambda r: True):
        return wait_for(lambda: next((r for r in self.requests(endpoint, after) if where(r)), None), timeout, 0.2)

    def reports(self, after=0):
        return self.inspect("page-reports?after=%d" % after)["reports"]

    def last_report_id(self):
        items = self.reports()
        return items[-1]["id"] if items else 0

    def wait_report(self, timeout=30, after=0, **match):
        """The first page report after `after` whose members equal `match`."""
        def found():
            for report in self.reports(after):
                if all(report.get(key) == value for key, value in match.items()):
                    return report
            return None
        return wait_for(found, timeout, 0.2)

    def uploads(self):
        return self.inspect("uploads")["uploads"]


# ---- the client --------------------------------------------------------------


def default_dist():
    return os.environ.get("QUORVEX_DIST_DIR") or os.path.join(SOURCE_DIR, "build", "dist")


def make_run_folder(dist, folder):
    """A runnable folder of its own: the executable hard-linked (so that "the
    executable's folder" is this one), everything else linked to the build's
    files, and the browser's cache folder private."""
    dist = os.path.abspath(dist)
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for name in sorted(os.listdir(dist)):
        source = os.path.join(dist, name)
        target = os.path.join(folder, name)
        if name in RUN_STATE or name.endswith(".dmp"):
            continue
        if name == "quorvex":
            try:
                os.link(source, target)
            except OSError:
                shutil.copy2(source, target)
        elif name == "cef" and os.path.isdir(source):
            os.makedirs(target)
            for child in os.listdir(source):
                if child != "cache" and not child.startswith("cache"):
                    os.symlink(os.path.join(source, child), os.path.join(target, child))
        else:
            os.symlink(source, target)
    shutil.copy(LOCAL_PAGE, os.path.join(folder, "exam-local.html"))


def runtime_dir():
    """The user's runtime folder for the clients of this test process (where
    the client keeps its single-instance lock) when the environment names
    none, as a login session would: private, shared by every client started
    from here."""
    path = os.environ.get("XDG_RUNTIME_DIR")
    if path:
        return path
    path = os.path.join(tempfile.gettempdir(), "quorvex-runtime-%d-%d" % (os.getuid(), os.getpid()))
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def write_config(folder, platform, **extra):
    values = {"debug": "0", "api_host": platform.base, "main_url": platform.login_page,
              "ca_file": platform.cert or ""}
    values.update({k: str(v) for k, v in extra.items()})
    with open(os.path.join(folder, "config.ini"), "w", encoding="utf-8") as f:
        f.write("[system]\n")
        for key, value in values.items():
            f.write("%s=%s\n" % (key, value))


def process_tree(root):
    """`root` and every process below it, by parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(parents.get(pid, []))
    return tree


def smaps_kib(pids, field):
    """The sum of one smaps_rollup field ("Pss", "Anonymous") over `pids`."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def pss_kib(pids):
    return smaps_kib(pids, "Pss")


def anonymous_kib(pids):
    """Memory the processes got from the heap and mmap, not from files: what
    a leak or a hoard grows, whatever other processes share with them."""
    return smaps_kib(pids, "Anonymous")


class Client:
    """One run of the client from a private runnable folder."""

    def __init__(self, workdir, platform, dist=None, config=None, env=None, inspect=True):
        self.workdir = workdir
        self.platform = platform
        self.folder = os.path.join(workdir, "run")
        self.proc = None
        self.env_extra = dict(env or {})
        make_run_folder(dist or default_dist(), self.folder)
        write_config(self.folder, platform, **(config or {}))
        self.inspect_path = os.path.join(workdir, "controls.jsonl") if inspect else ""
        self.home = os.path.join(workdir, "home")
        os.makedirs(self.home, exist_ok=True)

    def environment(self):
        env = dict(os.environ)
        env.update({"QUORVEX_REGISTRY_ROOT": os.path.join(self.workdir, "registry"),
                    "XDG_RUNTIME_DIR": runtime_dir(),
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config")})
        if self.inspect_path:
            # The toolkit's list of controls on the screen (a test switch).
            env["QUORVEX_KIT_INSPECT"] = self.inspect_path
        env.update(self.env_extra)
        return env

    def start(self, args=(), name="quorvex"):
        self._out = open(os.path.join(self.workdir, "client.out"), "ab")
        self.start_mark = self.log_mark()
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.join(self.folder, name)] + list(args), cwd=self.folder,
                                     env=self.environment(), stdout=self._out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        return self.proc

    def start_another(self, args=()):
        """A further start of the same runnable folder (a second copy)."""
        with open(os.path.join(self.workdir, "client2.out"), "ab") as out:
            return subprocess.Popen([os.path.join(self.folder, "quorvex")] + list(args), cwd=self.folder,
                                    env=self.environment(), stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the client and everything it started (its own session)."""
        if self.proc is None:
            return
        pgid = self.proc.pid
        tree = process_tree(self.proc.pid) if self.proc.poll() is None else []
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in tree:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                os.killpg(pgid, sig)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                self.proc.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                continue
        self._out.close()

    def tree(self):
        return process_tree(self.proc.pid)

    def web_processes(self):
        """The client's web processes (WebKit's, which run the pages)."""
        return [pid for pid in self.tree() if file_writes.comm(pid).startswith("WebKitWebProces")]

    def anonymous_kib(self):
        """The client's processes' anonymous memory, the middle of three
        looks."""
        samples = []
        for _ in range(3):
            samples.append(anonymous_kib(self.tree()))
            time.sleep(0.5)
        return sorted(samples)[1]

    # ---- the day log ------------------------------------------------

    def log_path(self, day=None):
        day = day or datetime.date.today()
        return os.path.join(self.folder, "log", "exam_%04d_%02d_%02d.log" % (day.year, day.month, day.day))

    def log(self):
        try:
            with open(self.log_path(), "rb") as f:
                return f.read().decode("utf-8", "replace").lstrip("\ufeff").replace("\r\n", "\n")
        except OSError:
            return ""

    def log_mark(self):
        return len(self.log())

    def start_failure(self):
        """Why this start shows no main window, as its day log says: another
        copy of the same user on this display, or a refusal with its text;
        None when the log says neither."""
        log = self.log()[getattr(self, "start_mark", 0):]
        if "another copy runs for this user and display" in log:
            return ("another copy of the client runs for this user on display %s; close it first"
                    % self.environment().get("DISPLAY", "?"))
        refused = re.search(r"start refused: ([^\n]*)", log)
        if refused:
            return "the client refused to start: %s" % refused.group(1).strip()
        return None

    def wait_log(self, pattern, timeout=30, since=0):
        """The first match of the regular expression in the day log after
        character `since`, or None."""
        regex = re.compile(pattern)
        return wait_for(lambda: regex.search(self.log(), since), timeout, 0.2)


# ---- the X display -----------------------------------------------------------


def xdo(*args, check=False):
    result = subprocess.run(["xdotool"] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    if check and result.returncode != 0:
        raise RuntimeError("xdotool %s failed" % " ".join(str(a) for a in args))
    return result.stdout.strip()


def windows(class_name, visible=True, pid=None):
    """Windows of a class on the display; with `pid`, only those of that
    process."""
    args = ["search"] + (["--onlyvisible"] if visible else []) + (["--all", "--pid", pid] if pid else [])
    return [w for w in xdo(*(args + ["--classname", "^%s$" % class_name])).split("\n") if w]


def wait_window(class_name, timeout=60, visible=True, pid=None):
    found = wait_for(lambda: windows(class_name, visible, pid), timeout, 0.2)
    return found[0] if found else None


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    out = xdo("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split("\n") if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screen_size():
    out = xdo("getdisplaygeometry")
    width, height = out.split()
    return int(width), int(height)


def work_area():
    """(x, y, width, height) of the window manager's work area."""
    out = xprop("-root", "_NET_WORKAREA")
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()[:4]] if "=" in out else []
    if len(values) == 4:
        return tuple(values)
    return (0, 0) + screen_size()


def xprop(window, name):
    target = ["-root"] if window == "-root" else ["-id", str(window)]
    result = subprocess.run(["xprop"] + target + [name], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip()


def net_wm_state(window):
    return xprop(window, "_NET_WM_STATE")


def active_window():
    return xdo("getactivewindow")


def focus(window):
    """Activates a window through the window manager (when it is not the
    active one already)."""
    if active_window() != str(window):
        # Without --sync: xdotool waits long for a change that some windows
        # never report.
        xdo("windowactivate", window)
        wait_for(lambda: active_window() == str(window), 3, 0.05)


def click(x, y, button=1):
    # No --sync: it waits for a motion that never comes when the pointer is
    # there already.
    xdo("mousemove", x, y, "sleep", "0.05", "click", button)


def click_in(window, fx, fy):
    """A click at a fraction of a window's width and height."""
    x, y, w, h = geometry(window)
    click(x + int(w * fx), y + int(h * fy))


def key(*keys):
    xdo("key", "--delay", 60, *keys)


def type_text(text):
    xdo("type", "--delay", 40, text)


def screenshot(path, window="root"):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    subprocess.run(["import", "-window", str(window), path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return path


def keyboard_grabbed():
    """True when another client holds the keyboard grab: a second X client
    cannot grab it then."""
    probe = ("import ctypes,sys\n"
             "x=ctypes.CDLL('libX11.so.6');x.XOpenDisplay.restype=ctypes.c_void_p\n"
             "d=x.XOpenDisplay(None)\n"
             "x.XDefaultRootWindow.restype=ctypes.c_ulong;x.XDefaultRootWindow.argtypes=[ctypes.c_void_p]\n"
             "x.XGrabKeyboard.argtypes=[ctypes.c_void_p,ctypes.c_ulong,ctypes.c_int,ctypes.c_int,"
             "ctypes.c_int,ctypes.c_ulong]\n"
             "r=x.XGrabKeyboard(d,x.XDefaultRootWindow(d),0,1,1,0)\n"
             "sys.stdout.write(str(r))\n")
    result = subprocess.run([PYTHON, "-c", probe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # GrabSuccess is 0, AlreadyGrabbed 1.
    return result.stdout.strip() == "1"


# ---- a second X client (Xlib over ctypes) ------------------------------------

_xlib = None


def _x():
    global _xlib
    if _xlib is None:
        _xlib = ctypes.CDLL("libX11.so.6")
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        _xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _xlib.XInternAtom.restype = ctypes.c_ulong
        _xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        _xlib.XFlush.argtypes = [ctypes.c_void_p]
        _xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        _xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                              ctypes.c_ulong]
        _xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        _xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return _xlib


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def wm_close(window):
    """What a window manager sends when the user closes a window (Alt+F4, a
    task bar's close): WM_DELETE_WINDOW, from another X client."""
    x = _x()
    display = x.XOpenDisplay(None)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x.XSync(display, 0)
    finally:
        x.XCloseDisplay(display)


class Dock:
    """A dock along the top of the screen, `height` pixels high, which the
    window manager keeps out of the work area while it lives."""

    def __init__(self, height):
        x = _x()
        self.display = x.XOpenDisplay(None)
        width, _ = screen_size()
        root = x.XDefaultRootWindow(self.display)
        self.window = x.XCreateSimpleWindow(self.display, root, 0, 0, width, height, 0, 0, 0x404040)
        # It asks to stay where it is put; the window manager would otherwise
        # centre it (WM_NORMAL_HINTS: USPosition | PPosition).
        hints = (ctypes.c_long * 18)(5)
        x.XChangeProperty(self.display, self.window, x.XInternAtom(self.display, b"WM_NORMAL_HINTS", 0),
                          41, 32, 0, hints, 18)  # WM_SIZE_HINTS
        dock_type = (ctypes.c_long * 1)(x.XInternAtom(self.display, b"_NET_WM_WINDOW_TYPE_DOCK", 0))
        x.XChangeProperty(self.display, self.window, x.XInternAtom(self.display, b"_NET_WM_WINDOW_TYPE", 0),
                          4, 32, 0, dock_type, 1)  # XA_ATOM, PropModeReplace
        strut = (ctypes.c_long * 12)(0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0)
        x.XChangeProperty(self.display, self.window, x.XInternAtom(self.display, b"_NET_WM_STRUT_PARTIAL", 0),
                          6, 32, 0, strut, 12)  # XA_CARDINAL
        x.XChangeProperty(self.display, self.window, x.XInternAtom(self.display, b"_NET_WM_STRUT", 0),
                          6, 32, 0, strut, 4)
        x.XMapWindow(self.display, self.window)
        x.XSync(self.display, 0)

    def close(self):
        if self.display:
            _x().XCloseDisplay(self.display)
            self.display = None
