"""nginx with its RTMP module on 127.0.0.1 (tests/support/rtmp-server), for
the end-to-end tests and the demo, and ffprobe's view of what it carries."""

import json
import os
import signal
import socket
import subprocess

import quorvex_e2e as qe

RTMP_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rtmp-server")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class RtmpServer:
    """One nginx-rtmp in its own prefix folder; start() again after stop()
    brings it back on the same port."""

    def __init__(self, prefix, port=None):
        self.prefix = prefix
        self.port = port or free_port()
        self.proc = None

    def url(self, stream="exam"):
        return "rtmp://127.0.0.1:%d/live/%s" % (self.port, stream)

    def start(self, timeout=15):
        os.makedirs(self.prefix, exist_ok=True)
        self._out = open(os.path.join(self.prefix, "nginx.out"), "ab")
        self.proc = subprocess.Popen([RTMP_SERVER, self.prefix, str(self.port)], stdout=self._out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        if not qe.wait_for(lambda: _accepts(self.port) or self.proc.poll() is not None, timeout, 0.1) \
                or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("nginx-rtmp did not start on port %d (see %s)" % (self.port, self.prefix))
        return self

    def stop(self, sig=signal.SIGTERM):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        self._out.close()


def probe(url_or_path, timeout=30, extra=()):
    """ffprobe's streams and format of a stream or file as a dict, or None."""
    args = ["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format"]
    args += list(extra) + [url_or_path]
    try:
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        return None
    return json.loads(result.stdout.decode("utf-8"))


def stream_of(info, kind):
    return next((s for s in (info or {}).get("streams", []) if s.get("codec_type") == kind), None)
