"""Benchmark: the client's start to the end of the platform page's load, and
the memory (PSS) of its whole process tree with that page, each against a
bare WebKitGTK window loading the same page in the same run. The page's own
load report reaching the demo exam server marks the load end for both.

Run on an X display: startup_bench.py --dist DIR --bare PROGRAM [--rounds N]"""

import argparse
import os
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


def measure(platform, start, stop):
    """(milliseconds from start to the page's load report, PSS in KiB of the
    process tree once the page has loaded)."""
    mark = platform.last_report_id()
    began = time.time()
    proc = start()
    try:
        report = platform.wait_report(120, mark, event="load", page="login")
        if report is None:
            raise RuntimeError("the page did not load")
        elapsed = (report["received"] - began) * 1000.0
        time.sleep(SETTLE_SECONDS)
        return elapsed, qe.pss_kib(qe.process_tree(proc.pid))
    finally:
        stop(proc)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvex-bench-")
    platform = qe.Platform(os.path.join(work, "server"), tls=False)
    client_times, client_pss, bare_times, bare_pss = [], [], [], []
    try:
        for round_ in range(args.rounds):
            client = qe.Client(os.path.join(work, "client-%d" % round_), platform, dist=args.dist, inspect=False)

            def start_client():
                return client.start()

            def stop_client(proc):
                client.stop()
            ms, kib = measure(platform, start_client, stop_client)
            client_times.append(ms)
            client_pss.append(kib)

            def start_bare():
                env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "bare-cache-%d" % round_),
                           XDG_DATA_HOME=os.path.join(work, "bare-data-%d" % round_))
                return subprocess.Popen([args.bare, platform.login_page], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=env)
            ms, kib = measure(platform, start_bare, stop_process)
            bare_times.append(ms)
            bare_pss.append(kib)
    finally:
        platform.stop()
        shutil.rmtree(work, ignore_errors=True)

    ct, bt = statistics.median(client_times), statistics.median(bare_times)
    cp, bp = statistics.median(client_pss), statistics.median(bare_pss)
    print("%-44s %10s %10s %8s" % ("medians of %d rounds" % args.rounds, "client", "bare", "ratio"))
    print("%-44s %10.0f %10.0f %8.2f" % ("start to platform page loaded (ms)", ct, bt, ct / bt))
    print("%-44s %10.0f %10.0f %8.2f" % ("process tree PSS with that page (KiB)", cp, bp, cp / bp))
    return 0


if __name__ == "__main__":
    sys.exit(main())
