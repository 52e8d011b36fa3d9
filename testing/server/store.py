"""SQLite storage of the demo exam server. One connection guarded by a lock:
the server is small and every request is short."""

import base64
import hashlib
import hmac
import json
import os
import secrets
import sqlite3
import threading

SESSION_LIFETIME = 12 * 3600

# userInfo members kept in the candidate's profile, with their JSON type.
PROFILE_STRINGS = ("headImage", "appId", "appName", "majorName", "educationLevel",
                   "className", "identStatus", "phoneStatus", "managerName",
                   "managerMobile", "imgfile")
PROFILE_INTS = ("sex", "resultCode")
PROFILE_DEFAULTS = {"identStatus": "N"}

SCHEMA = """
CREATE TABLE IF NOT EXISTS candidates (
    user_id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    user_no TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    profile TEXT NOT NULL DEFAULT '{}',
    second_time INTEGER NOT NULL DEFAULT 0,
    single_session INTEGER NOT NULL DEFAULT 0,
    logged_in_elsewhere INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
    token TEXT PRIMARY KEY,
    cookie TEXT NOT NULL,
    user_id TEXT NOT NULL,
    sid TEXT NOT NULL DEFAULT '',
    created REAL NOT NULL,
    expires REAL NOT NULL,
    ended REAL
);
CREATE TABLE IF NOT EXISTS nonces (
    nonce TEXT PRIMARY KEY,
    seen REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS verify_codes (
    id INTEGER PRIMARY KEY,
    user_id TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires REAL NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS reset_grants (
    id INTEGER PRIMARY KEY,
    user_id TEXT NOT NULL,
    sid TEXT NOT NULL,
    expires REAL NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS forbidden (
    kind TEXT NOT NULL,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (kind, position)
);
CREATE TABLE IF NOT EXISTS settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY,
    received REAL NOT NULL,
    user_id TEXT NOT NULL,
    log_date TEXT NOT NULL,
    log_type INTEGER NOT NULL,
    session_user TEXT,
    sid TEXT NOT NULL DEFAULT '',
    filename TEXT NOT NULL,
    content_type TEXT NOT NULL,
    stored_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS requests (
    id INTEGER PRIMARY KEY,
    received REAL NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    endpoint TEXT NOT NULL,
    sid TEXT,
    fields TEXT NOT NULL,
    files TEXT NOT NULL,
    cookies TEXT NOT NULL,
    signature_ok INTEGER NOT NULL,
    password_ok INTEGER,
    http_status INTEGER NOT NULL,
    msg_code INTEGER,
    overridden INTEGER NOT NULL DEFAULT 0
);
"""


def hash_password(password):
    salt = secrets.token_bytes(16)
    digest = hashlib.scrypt(password.encode("utf-8"), salt=salt, n=2 ** 14, r=8, p=1, dklen=32)
    return "scrypt$16384$8$1$%s$%s" % (base64.b64encode(salt).decode(), base64.b64encode(digest).decode())


def verify_password(password, stored):
    try:
        scheme, n, r, p, salt, digest = stored.split("$")
        if scheme != "scrypt":
            return False
        expected = base64.b64decode(digest)
        actual = hashlib.scrypt(password.encode("utf-8"), salt=base64.b64decode(salt),
                                n=int(n), r=int(r), p=int(p), dklen=len(expected))
    except (ValueError, TypeError):
        return False
    return hmac.compare_digest(actual, expected)


# Equalises the time of a login for an unknown account with a real check.
_DUMMY_HASH = hash_password(secrets.token_hex(8))


def _code_hash(user_id, code):
    return hashlib.sha256(("%s:%s" % (user_id, code)).encode("utf-8")).hexdigest()


class Store:
    def __init__(self, db_path):
        db_path = os.path.abspath(db_path)
        os.makedirs(os.path.dirname(db_path), exist_ok=True)
        stem = os.path.splitext(os.path.basename(db_path))[0]
        self.upload_dir = os.path.join(os.path.dirname(db_path), stem + "-uploads")
        os.makedirs(self.upload_dir, exist_ok=True)
        self._lock = threading.RLock()
        self._db = sqlite3.connect(db_path, check_same_thread=False)
        self._db.row_factory = sqlite3.Row
        with self._lock, self._db:
            self._db.executescript(SCHEMA)

    def close(self):
        with self._lock:
            self._db.close()

    # ---- candidates -------------------------------------------------

    def upsert_candidate(self, entry):
        """Adds or changes a candidate, keyed by "username"; only the members
        given are changed. Returns the candidate's public record."""
        if not isinstance(entry, dict):
            raise ValueError("a candidate must be a JSON object")
        username = entry.get("username")
        if not isinstance(username, str) or not username:
            raise ValueError("candidate needs a non-empty \"username\"")

        def text(key):
            value = entry[key]
            if not isinstance(value, str):
                raise ValueError("candidate member %s must be a string" % key)
            return value

        def integer(key):
            value = entry[key]
            if isinstance(value, bool) or not isinstance(value, int):
                raise ValueError("candidate member %s must be an integer" % key)
            return value

        def flag(key):
            value = entry[key]
            if not isinstance(value, bool):
                raise ValueError("candidate member %s must be true or false" % key)
            return int(value)

        password_hash = hash_password(text("password")) if "password" in entry else None
        with self._lock, self._db:
            row = self._db.execute("SELECT * FROM candidates WHERE username = ?", (username,)).fetchone()
            if row is None:
                if password_hash is None:
                    raise ValueError("new candidate %s needs a \"password\"" % username)
                user_id = text("userId") if "userId" in entry else secrets.token_hex(8)
                if not user_id:
                    raise ValueError("\"userId\" must not be empty")
                user_no = text("userNo") if "userNo" in entry else username
                try:
                    self._db.execute(
                        "INSERT INTO candidates (user_id, username, user_no, password_hash) VALUES (?, ?, ?, ?)",
                        (user_id, username, user_no, password_hash))
                except sqlite3.IntegrityError as exc:
                    raise ValueError("userId or userNo of %s already in use" % username) from exc
                row = self._db.execute("SELECT * FROM candidates WHERE user_id = ?", (user_id,)).fetchone()
            elif "userId" in entry and text("userId") != row["user_id"]:
                raise ValueError("the userId of an existing candidate cannot change")
            profile = json.loads(row["profile"])
            for key in PROFILE_STRINGS:
                if key in entry:
                    profile[key] = text(key)
            for key in PROFILE_INTS:
                if key in entry:
                    profile[key] = integer(key)
            changes = {"profile": json.dumps(profile, ensure_ascii=False)}
            if password_hash is not None:
                changes["password_hash"] = password_hash
            for key, column in (("userNo", "user_no"), ("name", "name"), ("phoneNumber", "phone")):
                if key in entry:
                    changes[column] = text(key)
            if "secondTime" in entry:
                changes["second_time"] = integer("secondTime")
            for key, column in (("singleSession", "single_session"),
                                ("loggedInElsewhere", "logged_in_elsewhere")):
                if key in entry:
                    changes[column] = flag(key)
            # Column names come from the fixed tables above, never from input.
            assignments = ", ".join("%s = ?" % column for column in changes)
            try:
                self._db.execute("UPDATE candidates SET %s WHERE user_id = ?" % assignments,
                                 (*changes.values(), row["user_id"]))
            except sqlite3.IntegrityError as exc:
                raise ValueError("userNo already belongs to another candidate") from exc
            return self._public(self._db.execute(
                "SELECT * FROM candidates WHERE user_id = ?", (row["user_id"],)).fetchone())

    @staticmethod
    def _public(row):
        return {"userId": row["user_id"], "username": row["username"], "userNo": row["user_no"],
                "name": row["name"], "phoneNumber": row["phone"], "secondTime": row["second_time"],
                "singleSession": bool(row["single_session"]),
                "loggedInElsewhere": bool(row["logged_in_elsewhere"]),
                "profile": json.loads(row["profile"])}

    def candidates(self):
        with self._lock:
            return [self._public(r) for r in self._db.execute("SELECT * FROM candidates ORDER BY username")]

    def candidate_by_id(self, user_id):
        with self._lock:
            return self._db.execute("SELECT * FROM candidates WHERE user_id = ?", (user_id,)).fetchone()

    def check_login(self, identifier, password):
        """The candidate whose user name (or else student number) is the
        identifier and whose password matches, or None."""
        with self._lock:
            row = self._db.execute("SELECT * FROM candidates WHERE username = ?", (identifier,)).fetchone()
            if row is None:
                row = self._db.execute("SELECT * FROM candidates WHERE user_no = ?", (identifier,)).fetchone()
        if row is None:
            verify_password(password, _DUMMY_HASH)
            return None
        return row if verify_password(password, row["password_hash"]) else None

    def find_by_identity(self, name, user_no, phone):
        with self._lock:
            return self._db.execute(
                "SELECT * FROM candidates WHERE name = ? AND user_no = ? AND phone = ?",
                (name, user_no, phone)).fetchone()

    @staticmethod
    def user_info(row, session=None):
        """The login reply's userInfo object of a candidate."""
        profile = json.loads(row["profile"])
        info = {"userId": row["user_id"], "userNo": row["user_no"], "userName": row["name"],
                "phoneNumber": row["phone"]}
        for key in PROFILE_STRINGS:
            info[key] = profile.get(key, PROFILE_DEFAULTS.get(key, ""))
        for key in PROFILE_INTS:
            info[key] = profile.get(key, 0)
        info["sessionId"] = session["cookie"] if session else ""
        info["token"] = session["token"] if session else ""
        return info

    # ---- sessions ---------------------------------------------------

    def open_session(self, row, sid, now):
        """Creates a session unless the account counts as logged in
        elsewhere; returns the session or None."""
        with self._lock, self._db:
            if row["logged_in_elsewhere"]:
                return None
            if row["single_session"]:
                active = self._db.execute(
                    "SELECT COUNT(*) FROM sessions WHERE user_id = ? AND ended IS NULL AND expires > ?",
                    (row["user_id"], now)).fetchone()[0]
                if active:
                    return None
            session = {"token": secrets.token_hex(16), "cookie": secrets.token_hex(16).upper()}
            self._db.execute(
                "INSERT INTO sessions (token, cookie, user_id, sid, created, expires) VALUES (?, ?, ?, ?, ?, ?)",
                (session["token"], session["cookie"], row["user_id"], sid, now, now + SESSION_LIFETIME))
            return session

    def session_user(self, token, now):
        """The candidate of an active session token, or None."""
        if not token:
            return None
        with self._lock:
            return self._db.execute(
                "SELECT c.* FROM sessions s JOIN candidates c ON c.user_id = s.user_id "
                "WHERE s.token = ? AND s.ended IS NULL AND s.expires > ?", (token, now)).fetchone()

    def session_by_cookie(self, cookie, now):
        """The active session whose cookie value is `cookie`, as {"token",
        "cookie"}, or None."""
        if not cookie:
            return None
        with self._lock:
            row = self._db.execute(
                "SELECT token, cookie FROM sessions WHERE cookie = ? AND ended IS NULL AND expires > ?",
                (cookie, now)).fetchone()
        return {"token": row["token"], "cookie": row["cookie"]} if row else None

    def end_session(self, token, now):
        with self._lock, self._db:
            self._db.execute("UPDATE sessions SET ended = ? WHERE token = ? AND ended IS NULL", (now, token))

    def end_all_sessions(self, now):
        with self._lock, self._db:
            self._db.execute("UPDATE sessions SET ended = ? WHERE ended IS NULL", (now,))

    def sessions(self):
        with self._lock:
            return [{"token": r["token"], "cookie": r["cookie"], "userId": r["user_id"], "sid": r["sid"],
                     "created": r["created"], "expires": r["expires"], "ended": r["ended"]}
                    for r in self._db.execute("SELECT * FROM sessions ORDER BY created")]

    # ---- replay protection -----------------------------------------

    def claim_nonce(self, nonce, now, window):
        """True the first time a nonce is seen within the window."""
        with self._lock, self._db:
            self._db.execute("DELETE FROM nonces WHERE seen < ?", (now - 2 * window,))
            try:
                self._db.execute("INSERT INTO nonces (nonce, seen) VALUES (?, ?)", (nonce, now))
            except sqlite3.IntegrityError:
                return False
            return True

    # ---- password reset ---------------------------------------------

    def new_verify_code(self, user_id, code, expires):
        """Stores a new SMS code; earlier codes of the candidate stop working."""
        with self._lock, self._db:
            self._db.execute("UPDATE verify_codes SET used = 1 WHERE user_id = ?", (user_id,))
            self._db.execute("INSERT INTO verify_codes (user_id, code_hash, expires) VALUES (?, ?, ?)",
                             (user_id, _code_hash(user_id, code), expires))

    def use_verify_code(self, user_id, code, now, max_attempts):
        """True when the code is the candidate's current one; a code is good
        for one success and a few failed tries."""
        with self._lock, self._db:
            row = self._db.execute(
                "SELECT * FROM verify_codes WHERE user_id = ? AND used = 0 AND expires > ? "
                "ORDER BY id DESC LIMIT 1", (user_id, now)).fetchone()
            if row is None:
                return False
            if hmac.compare_digest(row["code_hash"], _code_hash(user_id, code)):
                self._db.execute("UPDATE verify_codes SET used = 1 WHERE id = ?", (row["id"],))
                return True
            attempts = row["attempts"] + 1
            self._db.execute("UPDATE verify_codes SET attempts = ?, used = ? WHERE id = ?",
                             (attempts, int(attempts >= max_attempts), row["id"]))
            return False

    def grant_reset(self, user_id, sid, expires):
        with self._lock, self._db:
            self._db.execute("INSERT INTO reset_grants (user_id, sid, expires) VALUES (?, ?, ?)",
                             (user_id, sid, expires))

    def has_reset_grant(self, user_id, sid, now):
        with self._lock:
            return self._db.execute(
                "SELECT 1 FROM reset_grants WHERE user_id = ? AND sid = ? AND used = 0 AND expires > ?",
                (user_id, sid, now)).fetchone() is not None

    def reset_password(self, user_id, sid, password, now):
        """Changes the password under a reset grant, uses the grant up and
        ends the candidate's sessions. False when no grant is open."""
        password_hash = hash_password(password)
        with self._lock, self._db:
            grant = self._db.execute(
                "SELECT id FROM reset_grants WHERE user_id = ? AND sid = ? AND used = 0 AND expires > ? "
                "ORDER BY id DESC LIMIT 1", (user_id, sid, now)).fetchone()
            if grant is None:
                return False
            self._db.execute("UPDATE reset_grants SET used = 1 WHERE user_id = ?", (user_id,))
            self._db.execute("UPDATE candidates SET password_hash = ? WHERE user_id = ?",
                             (password_hash, user_id))
            self._db.execute("UPDATE sessions SET ended = ? WHERE user_id = ? AND ended IS NULL",
                             (now, user_id))
            return True

    # ---- forbidden lists and version --------------------------------

    def set_list(self, kind, names):
        if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
            raise ValueError("a list must be an array of strings")
        if any("," in n for n in names):
            raise ValueError("list entries must not contain \",\"")
        with self._lock, self._db:
            self._db.execute("DELETE FROM forbidden WHERE kind = ?", (kind,))
            self._db.executemany("INSERT INTO forbidden (kind, position, name) VALUES (?, ?, ?)",
                                 [(kind, i, n) for i, n in enumerate(names)])

    def get_list(self, kind):
        with self._lock:
            return [r["name"] for r in self._db.execute(
                "SELECT name FROM forbidden WHERE kind = ? ORDER BY position", (kind,))]

    def set_setting(self, name, value):
        with self._lock, self._db:
            self._db.execute("INSERT INTO settings (name, value) VALUES (?, ?) "
                             "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                             (name, json.dumps(value, ensure_ascii=False)))

    def get_setting(self, name, default=None):
        with self._lock:
            row = self._db.execute("SELECT value FROM settings WHERE name = ?", (name,)).fetchone()
        return json.loads(row["value"]) if row else default

    # ---- uploads ----------------------------------------------------

    def add_upload(self, meta, data, now):
        stored_name = "%d-%s.bin" % (int(now), secrets.token_hex(8))
        path = os.path.join(self.upload_dir, stored_name)
        with open(path, "xb") as f:
            f.write(data)
        with self._lock, self._db:
            cur = self._db.execute(
                "INSERT INTO uploads (received, user_id, log_date, log_type, session_user, sid, filename, "
                "content_type, stored_name, size, sha256) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (now, meta["userId"], meta["logDate"], meta["logType"], meta["sessionUser"], meta["sid"],
                 meta["filename"], meta["contentType"], stored_name, len(data),
                 hashlib.sha256(data).hexdigest()))
            return cur.lastrowid

    def uploads(self):
        with self._lock:
            rows = self._db.execute("SELECT * FROM uploads ORDER BY id").fetchall()
        return [{"id": r["id"], "received": r["received"], "userId": r["user_id"], "logDate": r["log_date"],
                 "logType": r["log_type"], "sessionUser": r["session_user"], "sid": r["sid"],
                 "filename": r["filename"], "contentType": r["content_type"], "size": r["size"],
                 "sha256": r["sha256"], "path": os.path.join(self.upload_dir, r["stored_name"])}
                for r in rows]

    # ---- recorded requests (test mode) ------------------------------

    def record_request(self, rec):
        with self._lock, self._db:
            self._db.execute(
                "INSERT INTO requests (received, method, path, endpoint, sid, fields, files, cookies, "
                "signature_ok, password_ok, http_status, msg_code, overridden) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (rec["received"], rec["method"], rec["path"], rec["endpoint"], rec["sid"],
                 json.dumps(rec["fields"], ensure_ascii=False), json.dumps(rec["files"], ensure_ascii=False),
                 json.dumps(rec["cookies"], ensure_ascii=False), int(rec["signatureOk"]),
                 None if rec["passwordOk"] is None else int(rec["passwordOk"]),
                 rec["httpStatus"], rec["msgCode"], int(rec["overridden"])))

    def requests(self, endpoint=None, after=0):
        query = "SELECT * FROM requests WHERE id > ?"
        args = [after]
        if endpoint:
            query += " AND endpoint = ?"
            args.append(endpoint)
        with self._lock:
            rows = self._db.execute(query + " ORDER BY id", args).fetchall()
        return [{"id": r["id"], "received": r["received"], "method": r["method"], "path": r["path"],
                 "endpoint": r["endpoint"], "sid": r["sid"], "fields": json.loads(r["fields"]),
                 "files": json.loads(r["files"]), "cookies": json.loads(r["cookies"]),
                 "signatureOk": bool(r["signature_ok"]),
                 "passwordOk": None if r["password_ok"] is None else bool(r["password_ok"]),
                 "httpStatus": r["http_status"], "msgCode": r["msg_code"],
                 "overridden": bool(r["overridden"])} for r in rows]

    def clear_requests(self):
        with self._lock, self._db:
            self._db.execute("DELETE FROM requests")
