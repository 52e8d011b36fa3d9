"""Which files the processes of this mount namespace write, seen by the
kernel (fanotify): every mount of the namespace but the kernel's own
(proc, sys, devices, cgroups) is watched for files opened for writing and
changed or closed. A mount mark sees only what is done through that mount,
and a private mount namespace (tests/support/with-private-namespaces) has
mounts of its own: other tests on the machine do not show, and nothing that
the client or one of its children writes anywhere can hide.

As a program it is the watcher (it needs CAP_SYS_ADMIN): it prints READY
when every mount is watched, then one JSON line per file and process,
{"path", "pid", "comm", "parents"}, to the file it was given, until SIGTERM;
SIGUSR1 writes a mark line {"mark": n}, after which every file counts anew.
As a module, `FileWrites` runs it for a test.

Runs under Debian's /usr/bin/python3."""

import ctypes
import json
import os
import signal
import struct
import subprocess
import sys
import time

FAN_CLOEXEC = 0x1
FAN_UNLIMITED_QUEUE = 0x10
FAN_MARK_ADD = 0x1
FAN_MARK_MOUNT = 0x10
FAN_MODIFY = 0x2
FAN_CLOSE_WRITE = 0x8
FAN_Q_OVERFLOW = 0x4000
AT_FDCWD = -100
EVENT = struct.Struct("=IBBHQii")

# File systems that hold no files a program writes: the kernel's views and
# devices (every write to /dev/null would show).
KERNEL_FILE_SYSTEMS = {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs", "tracefs",
                       "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "autofs",
                       "nsfs", "efivarfs", "rpc_pipefs", "selinuxfs"}


def mount_points():
    """The mount points of this namespace worth watching."""
    points = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            fs_type = fields[fields.index("-") + 1]
            if fs_type not in KERNEL_FILE_SYSTEMS:
                # Blanks and the like are octal escapes in mountinfo.
                points.append(fields[4].encode().decode("unicode_escape").encode("latin-1"))
    return points


def parents(pid):
    """The process and its ancestors, as long as they live."""
    chain = []
    while pid > 1 and len(chain) < 64:
        chain.append(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            break
        pid = int(stat[stat.rfind(")") + 2:].split()[1])
    return chain


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def watch(out_path):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
    fd = libc.fanotify_init(FAN_CLOEXEC | FAN_UNLIMITED_QUEUE, os.O_RDONLY | os.O_LARGEFILE)
    if fd < 0:
        sys.stdout.write("FAILED fanotify_init: %s\n" % os.strerror(ctypes.get_errno()))
        return 1
    marked = 0
    for point in mount_points():
        if libc.fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_MODIFY | FAN_CLOSE_WRITE, AT_FDCWD, point) == 0:
            marked += 1
        elif point == b"/":
            sys.stdout.write("FAILED fanotify_mark /: %s\n" % os.strerror(ctypes.get_errno()))
            return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    seen = set()
    marks = [0]

    def mark(*_):
        marks[0] += 1
    signal.signal(signal.SIGUSR1, mark)
    written_marks = 0
    me = os.getpid()
    with open(out_path, "a", buffering=1) as out:
        sys.stdout.write("READY %d\n" % marked)
        sys.stdout.flush()
        while True:
            try:
                data = os.read(fd, 65536)
            except InterruptedError:
                data = b""
            # Events read after the signal may be older than it: a mark
            # separates what came before it only roughly, by the order in
            # which events are read.
            while written_marks < marks[0]:
                written_marks += 1
                seen.clear()
                out.write(json.dumps({"mark": written_marks}) + "\n")
            offset = 0
            while offset + EVENT.size <= len(data):
                length, _, _, _, mask, event_fd, pid = EVENT.unpack_from(data, offset)
                offset += length
                if mask & FAN_Q_OVERFLOW:
                    out.write(json.dumps({"path": "(events lost)", "pid": 0, "comm": "", "parents": []}) + "\n")
                    continue
                if event_fd < 0:
                    continue
                try:
                    path = os.readlink("/proc/self/fd/%d" % event_fd)
                except OSError:
                    path = "?"
                os.close(event_fd)
                if pid == me or (path, pid) in seen:
                    continue
                seen.add((path, pid))
                out.write(json.dumps({"path": path, "pid": pid, "comm": comm(pid), "parents": parents(pid)}) + "\n")


class FileWrites:
    """The watcher as a child of the test; `writes()` lists what it saw."""

    def __init__(self, out_path):
        self.out_path = out_path
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), out_path],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            self.stop()
            raise RuntimeError("the file watcher did not start: %r" % line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()

    def mark(self):
        """Every write from here on is listed anew after a mark; returns
        the mark's number."""
        before = len(self.marks())
        self.proc.send_signal(signal.SIGUSR1)
        # The watcher writes the mark at its next event; the test process
        # makes one.
        deadline = time.monotonic() + 30
        while len(self.marks()) == before and time.monotonic() < deadline:
            with open(self.out_path + ".nudge", "w") as f:
                f.write("nudge\n")
            time.sleep(0.1)
        return len(self.marks())

    def lines(self):
        try:
            with open(self.out_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def marks(self):
        return [line for line in self.lines() if "mark" in line]

    def writes(self, since_mark=0, until_mark=None):
        """What was written, after mark `since_mark` and before mark
        `until_mark` when given."""
        found, mark = [], 0
        for line in self.lines():
            if "mark" in line:
                mark = line["mark"]
            elif mark >= since_mark and (until_mark is None or mark < until_mark):
                found.append(line)
        return found


if __name__ == "__main__":
    sys.exit(watch(sys.argv[1]))
