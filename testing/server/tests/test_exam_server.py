"""End-to-end tests of the demo exam server over real HTTP and HTTPS.

The signing and the password cipher are written out here again from the wire
rules, so that a fault in the server's own helpers cannot hide itself."""

import base64
import hashlib
import http.client
import io
import json
import os
import secrets
import shutil
import ssl
import string
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SERVER_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGN_KEY = "qvx7exam2client9sign01"
TRAILER = b"QuorvexEnd"
API = "/api/exam/client/new/"
SID = "{5A8F0C2E-1111-4222-8333-944455556666}"

SEED = {
    "candidates": [
        {"username": "alice", "password": "alice-pass", "userId": "u-alice", "userNo": "S001",
         "name": "爱丽丝", "phoneNumber": "13900000001", "sex": 2, "className": "<b>一班</b>",
         "majorName": "数学"},
        {"username": "bob", "password": "bob-pass", "userId": "u-bob", "userNo": "S002",
         "name": "鲍勃", "phoneNumber": "13900000002", "singleSession": True},
        {"username": "carol", "password": "carol-pass", "userId": "u-carol", "userNo": "S003",
         "name": "卡罗尔", "phoneNumber": "13900000003"},
        {"username": "李+四 &=/", "password": "x", "userId": "u-li", "userNo": "S004"},
    ],
    "remotes": ["TeamViewer.exe", "ToDesk.exe"],
    "vCarms": ["OBS Virtual Camera"],
    "version": {"versionNumber": "2.0.1", "downloadUrl": "http://127.0.0.1/q.exe", "hash": "abc",
                "releaseTime": "2024-01-01", "fileSize": "123", "platform": "windows", "upgradeType": 2},
}


def make_nonce():
    return "".join(secrets.choice(string.ascii_letters) for _ in range(16))


def sign(fields, token="", key=SIGN_KEY, timestamp=None):
    """Adds the signing fields the way the client does."""
    form = dict(fields)
    form["formMap.timestamp"] = str(int(time.time()) if timestamp is None else timestamp)
    form["formMap.nonce"] = make_nonce()
    form["formMap.token"] = token
    values = sorted(v.encode("utf-8") for v in list(form.values()) + [key])
    form["formMap.signature"] = hashlib.sha1(b"".join(values)).hexdigest()
    return form


def encrypt(password, nonce, key=SIGN_KEY, trailer=TRAILER):
    aes_key = base64.b64decode(key + "==")
    secret = password.encode("utf-8")
    plain = nonce.encode() + struct.pack(">I", len(secret)) + secret + trailer
    pad = 32 - len(plain) % 32
    plain += bytes([pad]) * pad
    enc = Cipher(algorithms.AES(aes_key), modes.CBC(aes_key)).encryptor()
    return base64.b64encode(enc.update(plain) + enc.finalize()).decode()


def multipart(fields, files=()):
    boundary = "------------------------" + secrets.token_hex(8)
    out = io.BytesIO()
    for key in sorted(fields):
        out.write(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" % (boundary, key)).encode())
        out.write(fields[key].encode("utf-8") + b"\r\n")
    for name, filename, data in files:
        out.write(("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                   "Content-Type: text/html\r\n\r\n" % (boundary, name, filename)).encode())
        out.write(data + b"\r\n")
    out.write(("--%s--\r\n" % boundary).encode())
    return "multipart/form-data; boundary=" + boundary, out.getvalue()


def query_of(pairs):
    return "&".join("%s=%s" % (urllib.parse.quote(k, safe=""), urllib.parse.quote(v, safe=""))
                    for k, v in pairs)


class ServerProcess:
    def __init__(self, workdir, extra_args):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(SERVER_DIR, "exam_server.py"), "--port", "0",
             "--db", os.path.join(workdir, "exam.db")] + extra_args,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("server did not start: %r" % line)
        self.base = line.split()[1]
        url = urllib.parse.urlsplit(self.base)
        self.tls = url.scheme == "https"
        self.port = url.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class Client:
    def __init__(self, server, cafile=None, host="127.0.0.1", key=SIGN_KEY, trailer=TRAILER):
        self.server = server
        self.host = host
        self.key = key
        self.trailer = trailer
        self.context = ssl.create_default_context(cafile=cafile) if server.tls else None

    def request(self, method, path, body=None, headers=None):
        if self.context:
            conn = http.client.HTTPSConnection(self.host, self.server.port, context=self.context, timeout=10)
        else:
            conn = http.client.HTTPConnection(self.host, self.server.port, timeout=10)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.getheaders(), resp.read()
        finally:
            conn.close()

    def post(self, endpoint, form, files=(), pairs_in_url=False, headers=None):
        content_type, body = multipart(form, files)
        query = [("sid", SID)] + (sorted(form.items()) if pairs_in_url else [])
        return self.request("POST", API + endpoint + "?" + query_of(query), body,
                            dict(headers or {}, **{"Content-Type": content_type}))

    def get(self, endpoint, form):
        return self.request("GET", API + endpoint + "?" + query_of([("sid", SID)] + sorted(form.items())))

    def call(self, endpoint, form, **kw):
        status, headers, body = self.get(endpoint, form) if kw.pop("get", False) else self.post(endpoint, form, **kw)
        return status, dict(headers), json.loads(body.decode("utf-8"))

    def login(self, username, password, token=""):
        form = sign({"formMap.username": username, "formMap.clientVersion": "1.1.5",
                     "formMap.macAddress": "00-11-22-33-44-55"}, token=token, key=self.key)
        form["formMap.password"] = encrypt(password, form["formMap.nonce"], key=self.key, trailer=self.trailer)
        return self.call("login.do", form)

    def test_get(self, route):
        status, _, body = self.request("GET", "/__test__/" + route)
        return status, json.loads(body) if body[:1] in (b"{", b"[") else body

    def test_post(self, route, obj):
        status, _, body = self.request("POST", "/__test__/" + route, json.dumps(obj).encode(),
                                       {"Content-Type": "application/json"})
        return status, json.loads(body)


class HttpServerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="exam-server-test-")
        pages = os.path.join(cls.workdir, "pages")
        os.makedirs(os.path.join(pages, "exam"))
        with open(os.path.join(pages, "exam", "index.html"), "w", encoding="utf-8") as f:
            f.write("<p>考试</p>")
        with open(os.path.join(cls.workdir, "secret.txt"), "w") as f:
            f.write("outside")
        seed = os.path.join(cls.workdir, "seed.json")
        with open(seed, "w", encoding="utf-8") as f:
            json.dump(SEED, f, ensure_ascii=False)
        cls.server = ServerProcess(cls.workdir, ["--seed", seed, "--pages", pages, "--test-mode"])
        cls.client = Client(cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.workdir)

    def last_request(self, endpoint):
        _, data = self.client.test_get("requests?endpoint=" + endpoint)
        return data["requests"][-1]

    def test_login_succeeds_with_full_user_info_cookie_and_token(self):
        status, headers, reply = self.client.login("alice", "alice-pass")
        self.assertEqual((status, reply["msgCode"]), (200, 200))
        info = reply["data"]["userInfo"]
        expected_keys = {"userId", "userNo", "userName", "sex", "phoneNumber", "headImage", "appId", "appName",
                         "majorName", "educationLevel", "className", "identStatus", "phoneStatus", "resultCode",
                         "sessionId", "managerName", "managerMobile", "imgfile", "token"}
        self.assertEqual(set(info), expected_keys)
        self.assertEqual((info["userId"], info["userNo"], info["userName"], info["sex"], info["resultCode"]),
                         ("u-alice", "S001", "爱丽丝", 2, 0))
        self.assertIsInstance(reply["data"]["secondTime"], int)
        self.assertRegex(info["token"], r"^[0-9a-f]{32}$")
        cookie = headers["Set-Cookie"]
        self.assertRegex(cookie, r"^JSESSIONID=[0-9A-F]{32}; Path=/; HttpOnly$")
        self.assertEqual(cookie.split(";")[0].split("=")[1], info["sessionId"])
        record = self.last_request("login.do")
        self.assertTrue(record["signatureOk"])
        self.assertTrue(record["passwordOk"])

    def test_login_by_student_number(self):
        _, _, reply = self.client.login("S003", "carol-pass")
        self.assertEqual(reply["msgCode"], 200)
        self.assertEqual(reply["data"]["userInfo"]["userId"], "u-carol")

    def test_wrong_password_or_unknown_user_is_refused(self):
        for username, password in (("alice", "alice-pas"), ("alice", ""), ("nobody", "alice-pass")):
            with self.subTest(username=username, password=password):
                status, headers, reply = self.client.login(username, password)
                self.assertEqual(reply["msgCode"], 410)
                self.assertNotIn("Set-Cookie", headers)
                self.assertEqual(reply["data"], {})

    def test_bad_password_field_is_refused(self):
        cases = {
            "other nonce": lambda n: encrypt("alice-pass", make_nonce()),
            "other key": lambda n: encrypt("alice-pass", n, key="abcdefghijklmnopqrstuv"),
            "other trailer": lambda n: encrypt("alice-pass", n, trailer=b"QuorvexEnD"),
            "not base64": lambda n: "!!!",
            "truncated": lambda n: encrypt("alice-pass", n)[:44],
        }
        for name, make in cases.items():
            with self.subTest(name):
                form = sign({"formMap.username": "alice", "formMap.clientVersion": "1",
                             "formMap.macAddress": ""})
                form["formMap.password"] = make(form["formMap.nonce"])
                _, _, reply = self.client.call("login.do", form)
                self.assertEqual(reply["msgCode"], 400)
                self.assertFalse(self.last_request("login.do")["passwordOk"])

    def test_tampered_or_unsigned_form_is_refused(self):
        form = sign({"formMap.username": "alice"})
        tampered = dict(form, **{"formMap.username": "bob"})
        unsigned = {k: v for k, v in form.items() if k != "formMap.signature"}
        wrong_key = sign({"formMap.username": "alice"}, key="zzzzzzzzzzzzzzzzzzzzzz")
        extra = dict(form, **{"formMap.extra": "x"})
        upper = dict(form, **{"formMap.signature": form["formMap.signature"].upper()})
        for name, bad in (("tampered", tampered), ("unsigned", unsigned), ("wrong key", wrong_key),
                          ("extra field", extra), ("upper-case digest", upper)):
            with self.subTest(name):
                status, _, reply = self.client.call("getRemoteSoftwareList.do", bad)
                self.assertEqual((status, reply["msgCode"]), (401, 401))
                self.assertFalse(self.last_request("getRemoteSoftwareList.do")["signatureOk"])

    def test_replayed_nonce_and_stale_timestamp_are_refused(self):
        form = sign({"formMap.platform": "windows", "formMap.userName": "userName",
                     "formMap.versionNumber": "1.0"})
        self.assertEqual(self.client.call("upgradeVersion.do", form, get=True)[2]["msgCode"], 200)
        status, _, reply = self.client.call("upgradeVersion.do", form, get=True)
        self.assertEqual((status, reply["msgCode"]), (409, 409))
        stale = sign({"formMap.platform": "windows", "formMap.userName": "userName",
                      "formMap.versionNumber": "1.0"}, timestamp=int(time.time()) - 3600)
        self.assertEqual(self.client.call("upgradeVersion.do", stale, get=True)[2]["msgCode"], 408)

    def test_forbidden_lists_come_double_base64_and_need_a_session(self):
        token = self.client.login("carol", "carol-pass")[2]["data"]["userInfo"]["token"]
        for endpoint, member, names in (("getRemoteSoftwareList.do", "remotes", "TeamViewer.exe,ToDesk.exe"),
                                        ("getVirtualCameraList.do", "vCarms", "OBS Virtual Camera")):
            with self.subTest(endpoint):
                form = sign({"formMap.username": "carol"}, token=token)
                _, _, reply = self.client.call(endpoint, form, pairs_in_url=True)
                self.assertEqual(reply["msgCode"], 200)
                once = base64.b64decode(reply["data"][member], validate=True)
                self.assertEqual(base64.b64decode(once, validate=True).decode(), names)
                _, _, refused = self.client.call(endpoint, sign({"formMap.username": "carol"}, token="0" * 32))
                self.assertEqual(refused["msgCode"], 403)

    def test_percent_encoded_query_pairs_are_decoded_exactly(self):
        # "+" must stay "+", "&" "=" "/" and UTF-8 must survive.
        token = self.client.login("李+四 &=/", "x")[2]["data"]["userInfo"]["token"]
        form = sign({"formMap.username": "李+四 &=/"}, token=token)
        _, _, reply = self.client.call("getVirtualCameraList.do", form, get=True)
        self.assertEqual(reply["msgCode"], 200)
        self.assertEqual(self.last_request("getVirtualCameraList.do")["fields"]["formMap.username"], "李+四 &=/")
        # A raw "+" (as in unescaped Base64) is not read as a space.
        form = sign({"formMap.platform": "win+dows", "formMap.userName": "userName", "formMap.versionNumber": "1"})
        raw = "&".join("%s=%s" % (k, v) for k, v in sorted(form.items()))
        status, _, body = self.client.request("GET", API + "upgradeVersion.do?sid=1&" + raw)
        self.assertEqual(json.loads(body)["msgCode"], 200)

    def test_version_check_without_login(self):
        for sent, upgrade in (("1.1.5", 2), ("2.0.0.9", 2), ("2.0.1", 0), ("2.0.1.0", 0), ("2.0.10", 0)):
            with self.subTest(sent):
                form = sign({"formMap.platform": "windows", "formMap.userName": "userName",
                             "formMap.versionNumber": sent}, token="whatever")
                _, _, reply = self.client.call("upgradeVersion.do", form, get=True)
                self.assertEqual(reply["msgCode"], 200)
                self.assertEqual(reply["data"]["upgradeType"], upgrade)
                self.assertEqual((reply["data"]["versionNumber"], reply["data"]["fileSize"]), ("2.0.1", "123"))

    def test_upload_is_stored_also_after_a_crash_without_session(self):
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("C:\\q\\data\\tmp\\EXCEP.LOG", "crash")
            z.writestr("C:\\q\\data\\tmp\\exam_2024_01_02.log", "log")
        data = archive.getvalue()
        form = sign({"formMap.userId": "", "formMap.logDate": "2024-01-02", "formMap.logType": "2"})
        _, _, reply = self.client.call("uploadUeserLog.do", form, files=[("file", "exam.log", data)])
        self.assertEqual(reply["msgCode"], 200)
        _, listing = self.client.test_get("uploads")
        item = listing["uploads"][-1]
        self.assertEqual((item["userId"], item["logDate"], item["logType"], item["sessionUser"]),
                         ("", "2024-01-02", 2, None))
        self.assertEqual((item["size"], item["sha256"]), (len(data), hashlib.sha256(data).hexdigest()))
        self.assertEqual(item["zipEntries"], ["C:\\q\\data\\tmp\\EXCEP.LOG", "C:\\q\\data\\tmp\\exam_2024_01_02.log"])
        self.assertEqual(self.client.request("GET", item["url"])[2], data)

        day_log = sign({"formMap.userId": "u-alice", "formMap.logDate": "2024-01-03", "formMap.logType": "1"})
        _, _, refused = self.client.call("uploadUeserLog.do", day_log, files=[("file", "exam.log", b"x")])
        self.assertEqual(refused["msgCode"], 403)
        token = self.client.login("alice", "alice-pass")[2]["data"]["userInfo"]["token"]
        day_log = sign({"formMap.userId": "u-alice", "formMap.logDate": "2024-01-03", "formMap.logType": "1"},
                       token=token)
        _, _, reply = self.client.call("uploadUeserLog.do", day_log, files=[("file", "exam.log", b"\r\n--x\r\n")])
        self.assertEqual(reply["msgCode"], 200)
        item = self.client.test_get("uploads")[1]["uploads"][-1]
        self.assertEqual((item["sessionUser"], item["size"], item["zipEntries"]), ("u-alice", 7, None))

    @unittest.skipUnless(shutil.which("curl"), "needs curl")
    def test_libcurl_multipart_upload_of_a_large_file(self):
        # libcurl's own multipart and its "Expect: 100-continue" for big bodies.
        data = secrets.token_bytes(3 * 1024 * 1024)
        path = os.path.join(self.workdir, "big.zip")
        with open(path, "wb") as f:
            f.write(data)
        form = sign({"formMap.userId": "", "formMap.logDate": "2024-02-03", "formMap.logType": "2"})
        args = ["curl", "-sS", "--max-time", "20", "-H", "Accept:*/*", "-H", "charset: utf-8"]
        for key, value in sorted(form.items()):
            args += ["--form-string", "%s=%s" % (key, value)]
        args += ["-F", "file=@%s;filename=exam.log;type=text/html" % path,
                 "%s%s?%s" % (self.server.base, API + "uploadUeserLog.do", query_of([("sid", SID)]))]
        reply = json.loads(subprocess.run(args, check=True, capture_output=True, timeout=30).stdout)
        self.assertEqual(reply["msgCode"], 200)
        item = self.client.test_get("uploads")[1]["uploads"][-1]
        self.assertEqual((item["logDate"], item["sha256"], item["filename"], item["contentType"]),
                         ("2024-02-03", hashlib.sha256(data).hexdigest(), "exam.log", "text/html"))

    def test_exam_user_index_is_html_for_the_session_owner(self):
        token = self.client.login("alice", "alice-pass")[2]["data"]["userInfo"]["token"]
        status, headers, body = self.client.post("examUserIndex.do", sign({"formMap.userId": "u-alice"}, token=token))
        self.assertEqual(status, 200)
        self.assertTrue(dict(headers)["Content-Type"].startswith("text/html"))
        page = body.decode("utf-8")
        self.assertIn("爱丽丝", page)
        self.assertIn("&lt;b&gt;一班&lt;/b&gt;", page)
        _, _, other = self.client.call("examUserIndex.do", sign({"formMap.userId": "u-bob"}, token=token))
        self.assertEqual(other["msgCode"], 403)

    def test_password_reset_flow(self):
        identity = {"formMap.userName": "卡罗尔", "formMap.userNo": "S003", "formMap.phoneNumber": "13900000003"}
        # No reset without a checked SMS code.
        form = sign({"formMap.userId": "u-carol", "formMap.username": "S003"})
        form["formMap.password"] = encrypt("new-pass", form["formMap.nonce"])
        self.assertEqual(self.client.call("resetPassword.do", form, pairs_in_url=True)[2]["msgCode"], 403)

        _, _, wrong = self.client.call("verifyCodeForPwds.do", dict(sign(dict(identity, **{"formMap.phoneNumber": "1"}))))
        self.assertEqual(wrong["msgCode"], 412)
        _, _, sent = self.client.call("verifyCodeForPwds.do", sign(identity))
        code = sent["data"]["verifyCode"]
        self.assertRegex(code, r"^\d{6}$")
        bad_code = "%06d" % ((int(code) + 1) % 10 ** 6)
        _, _, reply = self.client.call("checkCode.do", sign(dict(identity, **{"formMap.phoneCode": bad_code})),
                                       pairs_in_url=True)
        self.assertEqual(reply["msgCode"], 411)
        _, _, reply = self.client.call("checkCode.do", sign(dict(identity, **{"formMap.phoneCode": code})),
                                       pairs_in_url=True)
        self.assertEqual((reply["msgCode"], reply["data"]["userId"]), (200, "u-carol"))

        form = sign({"formMap.userId": "u-carol", "formMap.username": "S003"})
        form["formMap.password"] = encrypt("", form["formMap.nonce"])
        _, _, reply = self.client.call("resetPassword.do", form, pairs_in_url=True)
        self.assertEqual((reply["msgCode"], reply["data"]["resultCode"]), (200, 1))
        form = sign({"formMap.userId": "u-carol", "formMap.username": "S003"})
        form["formMap.password"] = encrypt("new-pass", form["formMap.nonce"])
        _, _, reply = self.client.call("resetPassword.do", form, pairs_in_url=True)
        self.assertEqual((reply["msgCode"], reply["data"]["resultCode"]), (200, 0))
        self.assertEqual(self.client.login("carol", "carol-pass")[2]["msgCode"], 410)
        self.assertEqual(self.client.login("carol", "new-pass")[2]["msgCode"], 200)
        # The grant is used up.
        form = sign({"formMap.userId": "u-carol", "formMap.username": "S003"})
        form["formMap.password"] = encrypt("carol-pass", form["formMap.nonce"])
        self.assertEqual(self.client.call("resetPassword.do", form)[2]["msgCode"], 403)
        self.client.test_post("candidates", {"username": "carol", "password": "carol-pass"})

    def test_logged_in_elsewhere_and_logout(self):
        token = self.client.login("bob", "bob-pass")[2]["data"]["userInfo"]["token"]
        self.assertEqual(self.client.login("bob", "bob-pass")[2]["msgCode"], 301)
        form = sign({"formMap.userName": "S002", "formMap.userId": "u-bob"}, token=token)
        self.assertEqual(self.client.call("loginOut.do", form, get=True)[2]["msgCode"], 200)
        lists = sign({"formMap.username": "bob"}, token=token)
        self.assertEqual(self.client.call("getRemoteSoftwareList.do", lists)[2]["msgCode"], 403)
        self.assertEqual(self.client.login("bob", "bob-pass")[2]["msgCode"], 200)
        self.client.test_post("sessions/clear", {})

        self.client.test_post("candidates", {"username": "alice", "loggedInElsewhere": True})
        try:
            self.assertEqual(self.client.login("alice", "alice-pass")[2]["msgCode"], 301)
        finally:
            self.client.test_post("candidates", {"username": "alice", "loggedInElsewhere": False})

    def test_override_answers_a_raw_body_then_normal_service_resumes(self):
        status, _ = self.client.test_post("override", {"endpoint": "upgradeVersion.do", "count": 2, "status": 502,
                                                       "body": "<html>Bad Gateway</html>"})
        self.assertEqual(status, 200)
        form = {"formMap.platform": "windows", "formMap.userName": "userName", "formMap.versionNumber": "1"}
        for _ in range(2):
            status, _, body = self.client.get("upgradeVersion.do", sign(form))
            self.assertEqual((status, body), (502, b"<html>Bad Gateway</html>"))
        self.assertEqual(self.client.call("upgradeVersion.do", sign(form), get=True)[2]["msgCode"], 200)
        self.assertTrue(self.last_request("upgradeVersion.do")["signatureOk"])

    def test_static_pages_and_path_traversal(self):
        status, headers, body = self.client.request("GET", "/exam/")
        self.assertEqual((status, dict(headers)["Content-Type"], body.decode()),
                         (200, "text/html; charset=utf-8", "<p>考试</p>"))
        for path in ("/../secret.txt", "/%2e%2e/secret.txt", "/exam/..%2f..%2fsecret.txt", "/nothing.html"):
            with self.subTest(path):
                status, _, body = self.client.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn(b"outside", body)

    def test_malformed_requests_are_refused(self):
        form = sign({"formMap.username": "alice"})
        content_type, body = multipart(form)
        cases = {
            "no sid": ("POST", API + "getRemoteSoftwareList.do", body, content_type),
            "broken multipart": ("POST", API + "getRemoteSoftwareList.do?sid=1", body[:-20], content_type),
            "unknown endpoint": ("POST", API + "nothing.do?sid=1", body, content_type),
            "bad utf-8 in query": ("GET", API + "upgradeVersion.do?sid=%ff", None, None),
        }
        for name, (method, path, data, ctype) in cases.items():
            with self.subTest(name):
                status, _, reply = self.client.request(method, path, data, {"Content-Type": ctype} if ctype else {})
                self.assertIn(json.loads(reply)["msgCode"], (400, 404))
                self.assertNotEqual(status, 200)


class HttpsServerTests(unittest.TestCase):
    """HTTPS, with signing key and trailer taken from a config.ini."""
    KEY = "k3y0ftheday1234567890a"
    TRAILER = b"OtherTrail"

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="exam-server-tls-")
        certdir = os.path.join(cls.workdir, "cert")
        subprocess.run([os.path.join(SERVER_DIR, "make-cert.sh"), certdir], check=True)
        seed = os.path.join(cls.workdir, "seed.json")
        with open(seed, "w", encoding="utf-8") as f:
            json.dump({"candidates": SEED["candidates"][:1]}, f)
        config = os.path.join(cls.workdir, "config.ini")
        with open(config, "w", encoding="utf-8") as f:
            f.write("[system]\ndebug=0\nsign_key=%s\ncipher_trailer=%s\n" % (cls.KEY, cls.TRAILER.decode()))
        cls.server = ServerProcess(cls.workdir, ["--seed", seed, "--config", config,
                                                 "--tls-cert", os.path.join(certdir, "cert.pem"),
                                                 "--tls-key", os.path.join(certdir, "key.pem")])
        cls.cafile = os.path.join(certdir, "cert.pem")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.workdir)

    def test_login_over_tls_sets_a_secure_cookie(self):
        self.assertTrue(self.server.base.startswith("https://127.0.0.1:"))
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host):
                client = Client(self.server, self.cafile, host, key=self.KEY, trailer=self.TRAILER)
                status, headers, reply = client.login("alice", "alice-pass")
                self.assertEqual(reply["msgCode"], 200)
                self.assertRegex(headers["Set-Cookie"], r"^JSESSIONID=[0-9A-F]{32}; Path=/; HttpOnly; Secure$")

    def test_default_key_or_trailer_is_refused_when_configured_otherwise(self):
        for name, client, code in (
                ("default key", Client(self.server, self.cafile), 401),
                ("default trailer", Client(self.server, self.cafile, key=self.KEY), 400)):
            with self.subTest(name):
                self.assertEqual(client.login("alice", "alice-pass")[2]["msgCode"], code)

    def test_unusable_sign_key_stops_the_server(self):
        config = os.path.join(self.workdir, "bad.ini")
        with open(config, "w") as f:
            f.write("[system]\nsign_key=short\n")
        proc = subprocess.run([sys.executable, os.path.join(SERVER_DIR, "exam_server.py"), "--port", "0",
                               "--db", os.path.join(self.workdir, "bad.db"), "--config", config],
                              capture_output=True, text=True, timeout=30)
        self.assertNotEqual(proc.returncode, 0)
        self.assertNotIn("READY", proc.stdout)
        self.assertIn("sign_key", proc.stderr)

    def test_test_endpoints_need_test_mode(self):
        status, _, _ = Client(self.server, self.cafile).request("GET", "/__test__/requests")
        self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()
