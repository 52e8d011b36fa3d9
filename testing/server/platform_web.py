"""The exam platform's own web API under /platform/api/, used by its pages:
web login with a session cookie, the session's candidate, the exam list, web
logout, and the pages' record of the client's replies."""

import collections
import json
import threading

PREFIX = "/platform/api/"
COOKIE = "JSESSIONID"

# The demo platform's exams; every candidate sees the same list.
EXAMS = [
    {"id": "MATH-2024-F", "name": "高等数学（上）期末考试", "subject": "高等数学", "start": "2024-12-26 09:00",
     "minutes": 120, "status": "进行中"},
    {"id": "ENG-2024-F", "name": "大学英语（三）期末考试", "subject": "大学英语", "start": "2024-12-27 14:00",
     "minutes": 100, "status": "未开始"},
    {"id": "PROG-2024-M", "name": "程序设计基础 期中测验", "subject": "程序设计基础", "start": "2024-11-08 10:00",
     "minutes": 90, "status": "已结束"},
]

DISABLED_ACCOUNT = 2
MAX_REPORTS = 2000


class PageReports:
    """What the pages report about the client's replies, newest last,
    bounded so that a page cannot grow the server without end."""

    def __init__(self):
        self._lock = threading.Lock()
        self._items = collections.deque(maxlen=MAX_REPORTS)
        self._next_id = 1

    def add(self, entry):
        with self._lock:
            entry = dict(entry, id=self._next_id)
            self._next_id += 1
            self._items.append(entry)
            return entry["id"]

    def since(self, after=0):
        with self._lock:
            return [dict(item) for item in self._items if item["id"] > after]


def _json_body(body):
    try:
        data = json.loads(body.decode("utf-8")) if body else {}
    except (UnicodeDecodeError, ValueError):
        return None
    return data if isinstance(data, dict) else None


def _session_cookie(cookie, tls, clear=False):
    value = "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (COOKIE, "" if clear else cookie)
    if clear:
        value += "; Max-Age=0"
    if tls:
        value += "; Secure"
    return value


def _candidate(store, row, session):
    info = store.user_info(row, session)
    return {"token": info["token"], "userId": info["userId"], "userNo": info["userNo"],
            "userName": info["userName"], "className": info["className"], "majorName": info["majorName"]}


def handle(server, method, route, body, cookies, now):
    """Returns (HTTP status, JSON-able object, extra headers, what to record
    as the request's fields)."""
    store = server.store
    token_row = None
    session = store.session_by_cookie(cookies.get(COOKIE, ""), now)
    if session is not None:
        token_row = store.session_user(session["token"], now)

    if route == "login" and method == "POST":
        data = _json_body(body)
        if data is None or not isinstance(data.get("username"), str) or not isinstance(data.get("password"), str):
            return 400, {"ok": False, "message": "请求格式错误"}, [], {}
        username = data["username"].strip()
        fields = {"username": username}
        if not username or not data["password"]:
            return 200, {"ok": False, "message": "请输入学号和密码"}, [], fields
        row = store.check_login(username, data["password"])
        if row is None:
            return 200, {"ok": False, "message": "学号或密码错误"}, [], fields
        if json.loads(row["profile"]).get("resultCode") == DISABLED_ACCOUNT:
            return 200, {"ok": False, "message": "帐号已停用，请联系考务老师"}, [], fields
        opened = store.open_session(row, "web", now)
        if opened is None:
            return 200, {"ok": False, "message": "您的帐号已在别处登录"}, [], fields
        headers = [("Set-Cookie", _session_cookie(opened["cookie"], server.tls))]
        return 200, dict(_candidate(store, row, opened), ok=True), headers, fields

    if route == "session" and method == "GET":
        if token_row is None:
            return 200, {"ok": False, "message": "未登录"}, [], {}
        return 200, dict(_candidate(store, token_row, session), ok=True), [], {}

    if route == "exams" and method == "GET":
        if token_row is None:
            return 403, {"ok": False, "message": "登录已失效，请重新登录"}, [], {}
        return 200, {"ok": True, "exams": EXAMS}, [], {}

    if route == "logout" and method == "POST":
        if session is not None:
            store.end_session(session["token"], now)
        return 200, {"ok": True}, [("Set-Cookie", _session_cookie("", server.tls, clear=True))], {}

    if route == "media" and method == "GET":
        media = getattr(server, "media", {})
        return 200, {"ok": True, "rtmp": media.get("rtmp", ""), "cameras": media.get("cameras", [])}, [], {}

    if route == "report" and method == "POST":
        data = _json_body(body)
        if data is None:
            return 400, {"ok": False, "message": "请求格式错误"}, [], {}
        entry = {key: data.get(key) for key in ("page", "url", "fn", "params", "flag", "reply", "event", "timing")}
        entry["received"] = now
        server.page_reports.add(entry)
        return 200, {"ok": True}, [("Access-Control-Allow-Origin", "*")], {}

    return 404, {"ok": False, "message": "接口不存在"}, [], {}
