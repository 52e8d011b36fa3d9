"""The ten client endpoints: request checks (signature, time, nonce) and the
answers, independent of the HTTP layer."""

import html
import json
import secrets
import time

from protocol import (NONCE_RE, TIMESTAMP_RE, compare_versions,
                      decrypt_password, double_base64, signature_matches)

API_PREFIX = "/api/exam/client/new/"

TIME_WINDOW = 600          # default accepted clock difference, seconds
VERIFY_CODE_LIFETIME = 300
VERIFY_CODE_TRIES = 5
RESET_GRANT_LIFETIME = 600

DEFAULT_VERSION = {"versionNumber": "1.1.5", "platform": "windows", "downloadUrl": "",
                   "hash": "", "releaseTime": "", "fileSize": "0", "upgradeType": 1}

# Every refusal and its reply: (msgCode, HTTP status, message).
BAD_REQUEST = (400, 400, "请求格式错误")
BAD_SIGNATURE = (401, 401, "签名校验失败")
NOT_LOGGED_IN = (403, 403, "登录已失效，请重新登录")
NO_RESET_GRANT = (403, 403, "请先完成短信验证")
UNKNOWN_ENDPOINT = (404, 404, "接口不存在")
STALE_REQUEST = (408, 400, "请求时间无效，请检查系统时间")
REPLAYED = (409, 409, "重复的请求")
WRONG_LOGIN = (410, 200, "用户名或密码错误")
WRONG_CODE = (411, 200, "验证码错误或已过期")
NO_SUCH_CANDIDATE = (412, 200, "姓名、学号或手机号码不正确")
LOGGED_IN_ELSEWHERE = (301, 200, "您的帐号已在别处登录")
TOO_LARGE = (413, 413, "上传内容过大")
SERVER_ERROR = (500, 500, "服务器内部错误")

# Fields each endpoint needs besides the four signing fields.
REQUIRED = {
    "login.do": ("username", "password", "clientVersion", "macAddress"),
    "examUserIndex.do": ("userId",),
    "verifyCodeForPwds.do": ("userName", "userNo", "phoneNumber"),
    "checkCode.do": ("userName", "userNo", "phoneNumber", "phoneCode"),
    "resetPassword.do": ("userId", "username", "password"),
    "getRemoteSoftwareList.do": ("username",),
    "getVirtualCameraList.do": ("username",),
    "upgradeVersion.do": ("platform", "userName", "versionNumber"),
    "loginOut.do": ("userId", "userName"),
    "uploadUeserLog.do": ("userId", "logDate", "logType"),
}
SIGNING_FIELDS = ("signature", "timestamp", "nonce", "token")

ENDPOINTS = tuple(REQUIRED)


class Request:
    """One API request as the HTTP layer read it."""

    def __init__(self, method, endpoint, sid, fields, files=(), cookies=None, tls=False):
        self.method = method
        self.endpoint = endpoint
        self.sid = sid
        self.fields = fields
        self.files = list(files)
        self.cookies = cookies or {}
        self.tls = tls
        self.signature_ok = False
        self.password_ok = None

    def field(self, name):
        return self.fields.get("formMap." + name, "")


class Reply:
    def __init__(self, status, body, content_type, headers=(), msg_code=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers)
        self.msg_code = msg_code


def envelope(msg_code, message, data=None, status=200, headers=()):
    body = json.dumps({"msgCode": msg_code, "message": message, "data": data or {}},
                      ensure_ascii=False).encode("utf-8")
    return Reply(status, body, "application/json;charset=UTF-8", headers, msg_code)


def refusal(kind, detail=None):
    code, status, message = kind
    return envelope(code, message + ("：" + detail if detail else ""), status=status)


class ExamApi:
    def __init__(self, store, secrets_, clock=time.time, time_window=TIME_WINDOW):
        self.store = store
        self.secrets = secrets_
        self.clock = clock
        self.time_window = time_window
        # The codes handed out, for the test-mode inspection only (there is
        # no SMS gateway to read them from).
        self.issued_codes = {}

    def handle(self, req):
        check = self._check(req)
        if check is not None:
            return check
        return getattr(self, "_" + req.endpoint.replace(".do", ""))(req, self.clock())

    def _check(self, req):
        """Field presence, signature, time window and nonce, in that order,
        so that only signed requests use up a nonce."""
        for name in SIGNING_FIELDS + REQUIRED[req.endpoint]:
            if "formMap." + name not in req.fields:
                return refusal(BAD_SIGNATURE if name == "signature" else BAD_REQUEST,
                               "缺少字段 formMap." + name)
        if not signature_matches(req.fields, self.secrets.sign_key):
            return refusal(BAD_SIGNATURE)
        req.signature_ok = True
        stamp, nonce = req.field("timestamp"), req.field("nonce")
        if not NONCE_RE.match(nonce):
            return refusal(BAD_REQUEST, "nonce 应为16个字母")
        if not TIMESTAMP_RE.match(stamp):
            return refusal(BAD_REQUEST, "timestamp 应为秒数")
        now = self.clock()
        if abs(now - int(stamp)) > self.time_window:
            return refusal(STALE_REQUEST)
        if not self.store.claim_nonce(nonce, now, self.time_window):
            return refusal(REPLAYED)
        return None

    def _password(self, req):
        password = decrypt_password(req.field("password"), req.field("nonce"), self.secrets)
        req.password_ok = password is not None
        return password

    # ---- endpoints ------------------------------------------------------

    def _login(self, req, now):
        password = self._password(req)
        if password is None:
            return refusal(BAD_REQUEST, "密码字段无法解密")
        row = self.store.check_login(req.field("username"), password)
        if row is None:
            return refusal(WRONG_LOGIN)
        session = self.store.open_session(row, req.sid, now)
        if session is None:
            return refusal(LOGGED_IN_ELSEWHERE)
        cookie = "JSESSIONID=%s; Path=/; HttpOnly" % session["cookie"]
        if req.tls:
            cookie += "; Secure"
        data = {"userInfo": self.store.user_info(row, session), "secondTime": row["second_time"]}
        return envelope(200, "登录成功", data, headers=[("Set-Cookie", cookie)])

    def _examUserIndex(self, req, now):
        row = self.store.session_user(req.field("token"), now)
        if row is None or row["user_id"] != req.field("userId"):
            return refusal(NOT_LOGGED_IN)
        info = self.store.user_info(row)
        items = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(label), html.escape(str(info[key])))
                        for label, key in (("姓名", "userName"), ("学号", "userNo"), ("专业", "majorName"),
                                           ("班级", "className"), ("层次", "educationLevel")))
        page = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>考生首页</title></head>"
                "<body><h1>考生首页</h1><table id=\"candidate\">%s</table></body></html>" % items)
        return Reply(200, page.encode("utf-8"), "text/html; charset=utf-8", msg_code=None)

    def _verifyCodeForPwds(self, req, now):
        row = self.store.find_by_identity(req.field("userName"), req.field("userNo"), req.field("phoneNumber"))
        if row is None:
            return refusal(NO_SUCH_CANDIDATE)
        code = "%06d" % secrets.randbelow(10 ** 6)
        self.store.new_verify_code(row["user_id"], code, now + VERIFY_CODE_LIFETIME)
        self.issued_codes[row["user_id"]] = code
        # No SMS gateway here: the code travels back in the reply.
        return envelope(200, "验证码已发送", {"verifyCode": code})

    def _checkCode(self, req, now):
        row = self.store.find_by_identity(req.field("userName"), req.field("userNo"), req.field("phoneNumber"))
        if row is None:
            return refusal(NO_SUCH_CANDIDATE)
        if not self.store.use_verify_code(row["user_id"], req.field("phoneCode"), now, VERIFY_CODE_TRIES):
            return refusal(WRONG_CODE)
        self.store.grant_reset(row["user_id"], req.sid, now + RESET_GRANT_LIFETIME)
        return envelope(200, "验证成功", {"userId": row["user_id"]})

    def _resetPassword(self, req, now):
        row = self.store.candidate_by_id(req.field("userId"))
        if row is None or req.field("username") not in (row["user_no"], row["username"]):
            return refusal(NO_SUCH_CANDIDATE)
        password = self._password(req)
        if password is None:
            return refusal(BAD_REQUEST, "密码字段无法解密")
        if not self.store.has_reset_grant(row["user_id"], req.sid, now):
            return refusal(NO_RESET_GRANT)
        if not password:
            return envelope(200, "新密码不能为空", {"resultCode": 1})
        if not self.store.reset_password(row["user_id"], req.sid, password, now):
            return refusal(NO_RESET_GRANT)
        return envelope(200, "密码重置成功", {"resultCode": 0})

    def _forbidden_list(self, req, now, kind, member):
        if self.store.session_user(req.field("token"), now) is None:
            return refusal(NOT_LOGGED_IN)
        return envelope(200, "成功", {member: double_base64(self.store.get_list(kind))})

    def _getRemoteSoftwareList(self, req, now):
        return self._forbidden_list(req, now, "remotes", "remotes")

    def _getVirtualCameraList(self, req, now):
        return self._forbidden_list(req, now, "vCarms", "vCarms")

    def _upgradeVersion(self, req, now):
        # Asked before any login too, so the token is not checked.
        current = dict(DEFAULT_VERSION, **self.store.get_setting("version", {}))
        newer = compare_versions(req.field("versionNumber"), current["versionNumber"]) < 0
        data = {key: str(current[key]) for key in ("downloadUrl", "hash", "releaseTime", "platform",
                                                   "versionNumber", "fileSize")}
        data["upgradeType"] = int(current["upgradeType"]) if newer else 0
        return envelope(200, "成功", data)

    def _loginOut(self, req, now):
        # The token names the session; the page may have left userId/userNo stale.
        token = req.field("token")
        if self.store.session_user(token, now) is None:
            return refusal(NOT_LOGGED_IN)
        self.store.end_session(token, now)
        return envelope(200, "已退出登录")

    def _uploadUeserLog(self, req, now):
        files = [f for f in req.files if f.name == "file"]
        if len(files) != 1:
            return refusal(BAD_REQUEST, "需要一个文件")
        log_type = req.field("logType")
        if not log_type.isascii() or not log_type.isdigit() or len(log_type) > 9:
            return refusal(BAD_REQUEST, "logType 应为整数")
        log_date, user_id = req.field("logDate"), req.field("userId")
        if len(log_date) > 32:
            return refusal(BAD_REQUEST, "logDate 过长")
        row = self.store.session_user(req.field("token"), now)
        if row is None and int(log_type) != 2:
            # Only the crash archive may come without a session: it is sent
            # after a failed login too.
            return refusal(NOT_LOGGED_IN)
        if row is not None and user_id and user_id != row["user_id"]:
            return refusal(NOT_LOGGED_IN)
        self.store.add_upload(
            {"userId": user_id, "logDate": log_date, "logType": int(log_type),
             "sessionUser": row["user_id"] if row is not None else None, "sid": req.sid,
             "filename": files[0].filename, "contentType": files[0].content_type},
            files[0].data, now)
        return envelope(200, "上传成功")
