"""Benchmark: the client's cold start to the end of the platform page's load,
and the memory (PSS) of its whole process tree and of its web process with
that page, each against a bare WebKitGTK window set up as the client sets up
its pages (no GPU compositing) loading the same page, interleaved in one run.
The page's own load report reaching the demo exam server marks the load end
for both.

The start is broken down by when each program had its libraries linked and
when its web process had (a probe preloaded into every process notes the
first initialisers), when the client's renderer module ran its entry (its
start banner in the day log), and when the page's load began and its request
went out (the page's own timing). Last, the cost of linking the client's
libraries, those with the media module's (libVLC, FFmpeg, libturbojpeg:
what the client linked at start before media became a module of its own),
and the bare window's, each on an empty program linked against them. With --before an earlier build of the client runs in the same rounds.

Run on an X display:
  startup_bench.py --dist DIR --bare PROGRAM --probe LIBRARY [--before DIR] [--rounds N]"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "support"))

import quorvex_e2e as qe  # noqa: E402

SETTLE_SECONDS = 2.0
WEB_PROCESS = "WebKitWebProcess"
BANNER = "======================启动=============================="
MEDIA_MODULE = "libquorvex_media.so"
LINK_ROUNDS = 5


def executable(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def probe_lines(path):
    """(pid, seconds, executable) per process the probe saw, in order."""
    lines = []
    try:
        with open(path) as f:
            for line in f:
                pid, when, exe = line.rstrip("\n").split(" ", 2)
                lines.append((int(pid), float(when), exe))
    except OSError:
        pass
    return lines


def pss_by_file(pid):
    """PSS in KiB of each file a process maps (anonymous memory under "")."""
    found = {}
    current = ""
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    found[current] = found.get(current, 0) + int(line.split()[1])
                elif re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    parts = line.split(None, 5)
                    current = parts[5].strip() if len(parts) > 5 else ""
    except OSError:
        pass
    return found


def log_times(log_path, message):
    """Times (seconds since the epoch) of the day log's records whose text
    starts with `message`."""
    times = []
    try:
        with open(log_path, encoding="utf-8-sig", errors="replace") as f:
            text = f.read()
    except OSError:
        return times
    for m in re.finditer(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\]INFO\t[^\n]*\n" + re.escape(message), text):
        times.append(datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp())
    return times


def started(pid):
    """When the process started, in seconds of CLOCK_BOOTTIME (to the
    kernel's clock tick), or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rfind(")") + 2:].split()[19]) / os.sysconf("SC_CLK_TCK")


class Program:
    """One of the programs compared, with its figures of every round."""

    def __init__(self, name, start, stop, log_path=None):
        self.name, self.start, self.stop, self.log_path = name, start, stop, log_path
        self.figures = {}
        self.mappings = []  # per round: PSS by mapped file of the program's own process

    def add(self, key, value):
        if value is not None:
            self.figures.setdefault(key, []).append(value)

    def median(self, key):
        values = self.figures.get(key)
        return statistics.median(values) if values else None


def measure(platform, program, round_, probe_file):
    if os.path.exists(probe_file):
        os.unlink(probe_file)
    mark = platform.last_report_id()
    began = time.time()
    began_boot = time.clock_gettime(time.CLOCK_BOOTTIME)
    proc = program.start(round_)
    try:
        report = platform.wait_report(120, mark, event="load", page="login")
        if report is None:
            raise RuntimeError("%s: the page did not load" % program.name)
        program.add("start", (report["received"] - began) * 1000.0)
        timing = report.get("timing") or {}
        for key in ("navigationStart", "requestStart"):
            if timing.get(key):
                program.add(key, timing[key] - began * 1000.0)
        time.sleep(SETTLE_SECONDS)
        tree = qe.process_tree(proc.pid)
        program.add("pss", qe.pss_kib(tree))
        web_pids = [pid for pid in tree if executable(pid).endswith(WEB_PROCESS)]
        program.add("pss_web", qe.pss_kib(web_pids))
        program.add("pss_main", qe.pss_kib([proc.pid]))
        program.mappings.append(pss_by_file(proc.pid))
        web_started = [t for t in map(started, web_pids) if t is not None]
        program.add("web_started", (min(web_started) - began_boot) * 1000.0 if web_started else None)
        lines = probe_lines(probe_file)
        linked = next((when for pid, when, _ in lines if pid == proc.pid), None)
        web = next((when for _, when, exe in lines if exe.endswith(WEB_PROCESS)), None)
        program.add("linked", None if linked is None else (linked - began) * 1000.0)
        program.add("web_linked", None if web is None else (web - began) * 1000.0)
        if program.log_path:
            log = program.log_path(round_)
            times = log_times(log, BANNER)
            # The browser process's banner comes first, then the renderer's.
            program.add("entry", (times[0] - began) * 1000.0 if times else None)
            program.add("module", (times[1] - began) * 1000.0 if len(times) > 1 else None)
            checked = log_times(log, "camList:")
            program.add("checked", (checked[0] - began) * 1000.0 if checked else None)
    finally:
        program.stop(proc)


def stop_process(proc):
    for pid in reversed(qe.process_tree(proc.pid)):
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def library_files(path):
    """The real paths of every library `path` loads."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        m = re.search(r"(/\S+) \(0x", line)
        if m:
            found.add(os.path.realpath(m.group(1)))
    return found


def empty_program(work, name, libraries):
    """An empty program that loads and links `libraries` as the program
    that needs them does."""
    source = os.path.join(work, "empty.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    program = os.path.join(work, name)
    libs = ["-l:" + lib for lib in libraries if not lib.startswith(("libc.so", "ld-linux"))]
    subprocess.run(["cc", source, "-o", program, "-Wl,--no-as-needed"] + libs, check=True)
    return program


def linking_ms(program, env):
    """Milliseconds from the start of `program` to its libraries linked."""
    probe_file = env["QUORVEX_BENCH_PROBE"]
    if os.path.exists(probe_file):
        os.unlink(probe_file)
    began = time.time()
    subprocess.run([program], env=env, check=True)
    lines = probe_lines(probe_file)
    return (lines[0][1] - began) * 1000.0 if lines else None


def code_size(path):
    out = subprocess.run(["size", path], capture_output=True, text=True, check=True).stdout.splitlines()
    return int(out[1].split()[0])


def row(label, values, ratio_of=None, digits=0):
    cells = ["%10s" % ("-" if v is None else ("%.*f" % (digits, v))) for v in values]
    line = "%-48s %s" % (label, " ".join(cells))
    if ratio_of is not None and None not in ratio_of and ratio_of[1]:
        line += " %8.2f" % (ratio_of[0] / ratio_of[1])
    print(line)


MEMORY_ROWS = (("pss", "process tree PSS with that page (KiB)"),
               ("pss_main", "  the program's own process"),
               ("pss_web", "  its web process"))
OWN_PROCESS_ROWS = (("pss_extra_libs", "  own process: libraries the bare window has not"),
                    ("pss_media", "  own process: libraries only media loads"),
                    ("pss_sysv", "  own process: X shared-memory images"))
BREAKDOWN_ROWS = (("linked", "  libraries linked"),
                  ("entry", "  start sequence began (banner)"),
                  ("checked", "  start checks done (camera list logged)"),
                  ("web_started", "  web process started (to 10 ms)"),
                  ("web_linked", "  web process's libraries linked"),
                  ("module", "  renderer module's entry in the web process"),
                  ("navigationStart", "  page load began"),
                  ("requestStart", "  page request sent"),
                  ("start", "  page loaded, reported"))


class LinkCost:
    """Empty programs linked against the client's libraries, against those
    and the media module's, and against the bare window's."""

    def __init__(self, work, client, module, bare):
        libs = needed(client)
        media = [lib for lib in needed(module) if lib not in libs]
        self.programs = [
            ("client's libraries", empty_program(work, "client_libs", libs)),
            ("client's and the media module's libraries", empty_program(work, "client_media", libs + media)),
            ("bare window's libraries", empty_program(work, "bare_libs", needed(bare)))]
        self.media_files = library_files(self.programs[1][1]) - library_files(self.programs[0][1])
        self.times = {label: [] for label, _ in self.programs}

    def measure(self, env):
        for label, program in self.programs:
            self.times[label].append(linking_ms(program, env))

    def medians(self):
        return {label: statistics.median([t for t in times if t is not None] or [0])
                for label, times in self.times.items()}


def print_report(args, programs, link):
    client, bare = programs[0], programs[1]
    print("%-48s %s %8s" % ("medians of %d rounds" % args.rounds, " ".join("%10s" % p.name for p in programs),
                            "ratio"))
    values = [p.median("start") for p in programs]
    row("start to platform page loaded (ms)", values, (values[0], values[1]))
    # What the program's own process holds beyond the bare window's.
    bare_files = set().union(*bare.mappings) if bare.mappings else set()
    for program in programs:
        for mapping in program.mappings:
            program.add("pss_extra_libs", sum(v for f, v in mapping.items() if ".so" in f and f not in bare_files))
            program.add("pss_media", sum(v for f, v in mapping.items() if f in link.media_files))
            program.add("pss_sysv", sum(v for f, v in mapping.items() if f.startswith("/SYSV")))
    for key, label in MEMORY_ROWS + OWN_PROCESS_ROWS:
        values = [p.median(key) for p in programs]
        row(label, values, (values[0], values[1]) if key in ("pss", "pss_main", "pss_web") else None)
    print("start breakdown (ms after the program's start)")
    for key, label in BREAKDOWN_ROWS:
        row(label, [p.median(key) for p in programs])
    print("linking on an empty program (ms, median of %d)" % (args.rounds * LINK_ROUNDS))
    medians = link.medians()
    for label, _ in link.programs:
        row("  " + label, [medians[label]], digits=1)
    labels = [label for label, _ in link.programs]
    print("  the media module's libraries would add %.1f ms to the %.0f ms start gap; %d libraries in all for the "
          "client at start (%d more with the media module), %d for the bare window"
          % (medians[labels[1]] - medians[labels[0]], client.median("start") - bare.median("start"),
             len(library_files(os.path.join(args.dist, "quorvex"))), len(link.media_files),
             len(library_files(args.bare))))
    module = os.path.join(args.dist, "cef", "libquorvex_renderer.so")
    line = "renderer module code: %d KiB" % (code_size(module) // 1024)
    if args.before:
        line += " (before: %d KiB)" % (code_size(os.path.join(args.before, "cef", "libquorvex_renderer.so")) // 1024)
    print(line)
    print("media module code: %d KiB (loaded on the first media call)"
          % (code_size(os.path.join(args.dist, MEDIA_MODULE)) // 1024))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--probe", required=True, help="the preloaded probe (start_probe)")
    parser.add_argument("--before", help="the runnable folder of an earlier build, run in the same rounds")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvex-bench-")
    probe_file = os.path.join(work, "probe.txt")
    probe_env = {"LD_PRELOAD": os.path.abspath(args.probe), "QUORVEX_BENCH_PROBE": probe_file}
    platform = qe.Platform(os.path.join(work, "server"), tls=False)

    def client_program(name, dist):
        clients = {}

        def start(round_):
            clients[round_] = qe.Client(os.path.join(work, "%s-%d" % (name, round_)), platform, dist=dist,
                                        inspect=False, env=probe_env)
            return clients[round_].start()

        def stop(proc):
            for client in clients.values():
                if client.proc is proc:
                    client.stop()
        return Program(name, start, stop, log_path=lambda round_: clients[round_].log_path())

    def start_bare(round_):
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "bare-cache-%d" % round_),
                   XDG_DATA_HOME=os.path.join(work, "bare-data-%d" % round_), **probe_env)
        return subprocess.Popen([args.bare, platform.login_page], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)

    programs = [client_program("client", args.dist), Program("bare", start_bare, stop_process)]
    if args.before:
        programs.append(client_program("before", args.before))
    try:
        link = LinkCost(work, os.path.join(args.dist, "quorvex"), os.path.join(args.dist, MEDIA_MODULE), args.bare)
        for round_ in range(args.rounds):
            # The programs take turns at going first.
            shift = round_ % len(programs)
            for program in programs[shift:] + programs[:shift]:
                measure(platform, program, round_, probe_file)
            for _ in range(LINK_ROUNDS):
                link.measure(dict(os.environ, **probe_env))
    finally:
        platform.stop()
        shutil.rmtree(work, ignore_errors=True)
    print_report(args, programs, link)
    return 0


if __name__ == "__main__":
    sys.exit(main())
