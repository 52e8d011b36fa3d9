#!/usr/bin/env python3
"""Demo exam server: the client's ten API endpoints, static platform pages
and, with --test-mode, inspection endpoints for tests."""

import argparse
import http.cookies
import json
import mimetypes
import os
import signal
import ssl
import sys
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import platform_web  # noqa: E402
import testmode  # noqa: E402
from api import (API_PREFIX, BAD_REQUEST, ENDPOINTS, SERVER_ERROR, TIME_WINDOW, TOO_LARGE,  # noqa: E402
                 UNKNOWN_ENDPOINT, ExamApi, Request, refusal)
from protocol import BadRequest, load_secrets, parse_multipart, parse_query  # noqa: E402
from seeding import load_seed_file  # noqa: E402
from store import Store  # noqa: E402

MAX_BODY = 64 * 1024 * 1024
DEFAULT_PAGES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages"))


class TooLarge(Exception):
    pass


class ExamHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvexDemo/1.0"
    sys_version = ""
    timeout = 120  # idle keep-alive connections and stalled uploads

    def setup(self):
        super().setup()
        self._body_read = False
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    # ---- plumbing ---------------------------------------------------

    def _read_body(self):
        self._body_read = True
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks, total = [], 0
            while True:
                line = self.rfile.readline(1024)
                try:
                    size = int(line.split(b";")[0].strip(), 16)
                except ValueError as exc:
                    raise BadRequest("bad chunk size") from exc
                if size < 0:
                    raise BadRequest("bad chunk size")
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                total += size
                if total > MAX_BODY:
                    raise TooLarge()
                chunks.append(self.rfile.read(size))
                self.rfile.readline(1024)
        length = self.headers.get("Content-Length")
        if not length:
            return b""
        if not length.isdigit():
            raise BadRequest("bad Content-Length")
        if int(length) > MAX_BODY:
            raise TooLarge()
        body = self.rfile.read(int(length))
        if len(body) != int(length):
            raise BadRequest("body shorter than Content-Length")
        return body

    def _send(self, status, body, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_json(self, status, obj):
        self._send(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8")

    def _cookies(self):
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return {}
        return {name: morsel.value for name, morsel in jar.items()}

    # ---- dispatch ---------------------------------------------------

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def _dispatch(self):
        self._body_read = False
        url = urllib.parse.urlsplit(self.path)
        try:
            if url.path.startswith(API_PREFIX):
                self._api(url)
            elif url.path.startswith(platform_web.PREFIX):
                self._platform(url)
            elif url.path.startswith(testmode.PREFIX):
                if self.server.test_mode:
                    self._test_endpoint(url)
                else:
                    self._send_json(404, {"error": "test endpoints need --test-mode"})
            elif self.command in ("GET", "HEAD"):
                self._static(url.path)
            else:
                self._send_json(405, {"error": "method not allowed"})
        except TooLarge:
            self.close_connection = True
            r = refusal(TOO_LARGE)
            self._send(r.status, r.body, r.content_type)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        if not self._body_read and (self.headers.get("Content-Length", "0") not in ("", "0")
                                    or "Transfer-Encoding" in self.headers):
            # An unread body would be taken for the next request.
            self.close_connection = True

    def _test_endpoint(self, url):
        try:
            query = parse_query(url.query)
            body = self._read_body() if self.command == "POST" else b""
        except BadRequest as exc:
            self._send_json(400, {"error": str(exc)})
            return
        result = testmode.handle(self.server, self.command, url.path, query, body)
        if len(result) == 3:
            self._send(result[0], result[1], result[2])
        else:
            self._send_json(result[0], result[1])

    def _platform(self, url):
        try:
            body = self._read_body() if self.command == "POST" else b""
        except BadRequest as exc:
            self._send_json(400, {"ok": False, "message": str(exc)})
            return
        cookies = self._cookies()
        status, reply, headers, fields = platform_web.handle(
            self.server, self.command, url.path[len(platform_web.PREFIX):], body, cookies, self.server.api.clock())
        self._record({"received": time.time(), "method": self.command, "path": url.path,
                      "endpoint": "platform/" + url.path[len(platform_web.PREFIX):], "sid": None,
                      "fields": fields, "files": [], "cookies": cookies, "signatureOk": False,
                      "passwordOk": None, "httpStatus": status, "msgCode": None, "overridden": False})
        self._send(status, json.dumps(reply, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8", [("Cache-Control", "no-store")] + headers)

    def _api(self, url):
        endpoint = url.path[len(API_PREFIX):]
        if endpoint not in ENDPOINTS:
            r = refusal(UNKNOWN_ENDPOINT)
            self._send(r.status, r.body, r.content_type)
            return
        override = self.server.overrides.take(endpoint) if self.server.test_mode else None
        record = {"received": time.time(), "method": self.command, "path": url.path, "endpoint": endpoint,
                  "sid": None, "fields": {}, "files": [], "cookies": self._cookies(),
                  "signatureOk": False, "passwordOk": None, "httpStatus": 0, "msgCode": None,
                  "overridden": override is not None}
        try:
            req = self._read_api_request(url, endpoint)
        except BadRequest as exc:
            self.close_connection = True
            req, reply = None, refusal(BAD_REQUEST, str(exc))
        if req is not None:
            record.update(sid=req.sid, fields=req.fields,
                          files=[{"name": f.name, "filename": f.filename, "contentType": f.content_type,
                                  "size": len(f.data)} for f in req.files])
        if override is not None:
            time.sleep(override["delay"])
            if override["drop"]:
                self.close_connection = True
                self._record(record)
                return
            if override["body"] is not None:
                record["httpStatus"] = override["status"]
                self._record(record)
                self._send(override["status"], override["body"].encode("utf-8"), override["contentType"])
                return
        if req is not None:
            try:
                reply = self.server.api.handle(req)
            except Exception:  # a fault here must still answer the client
                traceback.print_exc()
                reply = refusal(SERVER_ERROR)
            record.update(signatureOk=req.signature_ok, passwordOk=req.password_ok)
        record.update(httpStatus=reply.status, msgCode=reply.msg_code)
        self._record(record)
        self._send(reply.status, reply.body, reply.content_type, reply.headers)

    def _read_api_request(self, url, endpoint):
        """Fields come from the query and the multipart body; the body wins."""
        query = parse_query(url.query)
        keys = [k for k, _ in query]
        if len(set(keys)) != len(keys):
            raise BadRequest("repeated key in query")
        query = dict(query)
        if "sid" not in query:
            raise BadRequest("sid missing")
        fields = {k: v for k, v in query.items() if k.startswith("formMap.")}
        files = []
        if self.command == "POST":
            body = self._read_body()
            if body or self.headers.get("Content-Type"):
                body_fields, files = parse_multipart(self.headers.get("Content-Type", ""), body)
                names = [k for k, _ in body_fields]
                if len(set(names)) != len(names):
                    raise BadRequest("repeated field in body")
                fields.update(body_fields)
        return Request(self.command, endpoint, query["sid"], fields, files, self._cookies(),
                       tls=self.server.tls)

    def _record(self, record):
        if self.server.test_mode:
            self.server.store.record_request(record)

    # ---- static pages -----------------------------------------------

    def _static(self, raw_path):
        try:
            path = urllib.parse.unquote_to_bytes(raw_path).decode("utf-8")
        except UnicodeDecodeError:
            path = None
        if path is None or "\0" in path or "\\" in path or ".." in path.split("/"):
            self._send(400, b"Bad request\n", "text/plain; charset=utf-8")
            return
        root = os.path.realpath(self.server.pages)
        target = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if os.path.commonpath([root, target]) != root:
            self._send(404, b"Not found\n", "text/plain; charset=utf-8")
            return
        if os.path.isdir(target):
            target = os.path.join(target, "index.html")
        if not os.path.isfile(target):
            self._send(404, b"Not found\n", "text/plain; charset=utf-8")
            return
        content_type = mimetypes.guess_type(target)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type in ("application/javascript", "application/json"):
            content_type += "; charset=utf-8"
        with open(target, "rb") as f:
            self._send(200, f.read(), content_type, [("Cache-Control", "no-store")])


class ExamServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, store, api, pages, test_mode, verbose, tls_context=None):
        self.store = store
        self.api = api
        self.pages = pages
        self.test_mode = test_mode
        self.verbose = verbose
        self.tls = tls_context is not None
        self.overrides = testmode.Overrides()
        self.page_reports = platform_web.PageReports()
        super().__init__(address, ExamHandler)
        if tls_context is not None:
            # The handshake runs in the connection's own thread, at its first read.
            self.socket = tls_context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # TLS handshake failures and dropped connections are routine in tests.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ssl.SSLError, ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Quorvex demo exam server")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 picks a free one)")
    parser.add_argument("--db", required=True, help="SQLite database, created when missing")
    parser.add_argument("--tls-cert", help="PEM certificate; with --tls-key serves HTTPS")
    parser.add_argument("--tls-key", help="PEM private key")
    parser.add_argument("--config", help="config.ini whose section \"system\" gives sign_key and cipher_trailer")
    parser.add_argument("--pages", default=DEFAULT_PAGES, help="folder of static pages")
    parser.add_argument("--seed", help="JSON file of candidates, forbidden lists and version")
    parser.add_argument("--test-mode", action="store_true", help="enable the /__test__/ endpoints")
    parser.add_argument("--time-window", type=int, default=TIME_WINDOW,
                        help="accepted difference in seconds between a request's timestamp and the server clock")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--rtmp", default="", help="RTMP address that the exam page pushes its camera to")
    parser.add_argument("--camera", action="append", default=[], help="camera device path the exam page offers")
    args = parser.parse_args(argv)
    if args.time_window <= 0:
        parser.error("--time-window must be positive")
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    return args


def main(argv=None):
    args = parse_args(argv)
    try:
        secrets_ = load_secrets(args.config)
    except (OSError, ValueError) as exc:
        sys.exit("exam_server: bad --config: %s" % exc)
    store = Store(args.db)
    if args.seed:
        try:
            load_seed_file(store, args.seed)
        except (OSError, ValueError) as exc:
            sys.exit("exam_server: bad --seed: %s" % exc)
    tls_context = None
    if args.tls_cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.minimum_version = ssl.TLSVersion.TLSv1_2
        tls_context.load_cert_chain(args.tls_cert, args.tls_key)
    server = ExamServer(("127.0.0.1", args.port), store, ExamApi(store, secrets_, time_window=args.time_window), args.pages,
                        args.test_mode, args.verbose, tls_context)
    server.media = {"rtmp": args.rtmp, "cameras": args.camera}
    # Stop the serving loop from another thread: an exception raised inside
    # the handler can land in a callback that swallows it, and the server
    # would never end.
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown, daemon=True).start())
    scheme = "https" if tls_context else "http"
    print("READY %s://127.0.0.1:%d" % (scheme, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
        store.close()


if __name__ == "__main__":
    main()
