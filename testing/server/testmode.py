"""Inspection and control endpoints under /__test__/, present only with
--test-mode."""

import json
import threading
import zipfile

from api import ENDPOINTS
from seeding import LIST_KINDS, apply_seed, check_version

PREFIX = "/__test__/"


class Overrides:
    """Canned answers for the next N calls of an endpoint."""

    def __init__(self):
        self._lock = threading.Lock()
        self._items = {}

    def set(self, wanted):
        if not isinstance(wanted, dict):
            raise ValueError("override must be a JSON object")
        endpoint = wanted.get("endpoint")
        if endpoint not in ENDPOINTS:
            raise ValueError("endpoint must be one of: " + ", ".join(ENDPOINTS))
        count = wanted.get("count", 1)
        delay = wanted.get("delay", 0)
        status = wanted.get("status", 200)
        body = wanted.get("body")
        content_type = wanted.get("contentType", "text/html; charset=utf-8")
        if isinstance(count, bool) or not isinstance(count, int) or count < 0:
            raise ValueError("count must be an integer >= 0")
        if isinstance(delay, bool) or not isinstance(delay, (int, float)) or not 0 <= delay <= 600:
            raise ValueError("delay must be a number of seconds from 0 to 600")
        if isinstance(status, bool) or not isinstance(status, int) or not 200 <= status <= 599:
            raise ValueError("status must be an HTTP status from 200 to 599")
        if body is not None and not isinstance(body, str):
            raise ValueError("body must be a string")
        if not isinstance(content_type, str) or "\r" in content_type or "\n" in content_type:
            raise ValueError("contentType must be a one-line string")
        item = {"remaining": count, "delay": float(delay), "status": status,
                "body": body, "contentType": content_type, "drop": bool(wanted.get("drop", False))}
        with self._lock:
            if count == 0:
                self._items.pop(endpoint, None)
            else:
                self._items[endpoint] = item

    def take(self, endpoint):
        with self._lock:
            item = self._items.get(endpoint)
            if item is None:
                return None
            item["remaining"] -= 1
            if item["remaining"] <= 0:
                del self._items[endpoint]
            return dict(item)

    def snapshot(self):
        with self._lock:
            return {k: dict(v) for k, v in self._items.items()}


def _zip_entries(path):
    try:
        with zipfile.ZipFile(path) as archive:
            return archive.namelist()
    except (zipfile.BadZipFile, OSError):
        return None


def handle(server, method, path, query, body):
    """Returns (HTTP status, JSON-able object) or (status, bytes, content type)."""
    store = server.store
    route = path[len(PREFIX):].rstrip("/")
    params = dict(query)

    if method == "GET":
        if route == "requests":
            after = params.get("after", "0")
            if not after.isdigit():
                return 400, {"error": "after must be a request id"}
            return 200, {"requests": store.requests(params.get("endpoint") or None, int(after))}
        if route == "uploads":
            uploads = store.uploads()
            for item in uploads:
                item["zipEntries"] = _zip_entries(item["path"])
                item["url"] = "%s%s/%d" % (PREFIX, "uploads", item["id"])
            return 200, {"uploads": uploads}
        if route.startswith("uploads/") and route[len("uploads/"):].isdigit():
            wanted = int(route[len("uploads/"):])
            for item in store.uploads():
                if item["id"] == wanted:
                    with open(item["path"], "rb") as f:
                        return 200, f.read(), "application/octet-stream"
            return 404, {"error": "no such upload"}
        if route == "candidates":
            return 200, {"candidates": store.candidates()}
        if route == "sessions":
            return 200, {"sessions": store.sessions()}
        if route == "lists":
            return 200, {kind: store.get_list(kind) for kind in LIST_KINDS}
        if route == "version":
            return 200, {"version": store.get_setting("version", {})}
        if route == "verify-codes":
            return 200, {"codes": dict(server.api.issued_codes)}
        if route == "page-reports":
            after = params.get("after", "0")
            if not after.isdigit():
                return 400, {"error": "after must be a report id"}
            return 200, {"reports": server.page_reports.since(int(after))}
        if route == "overrides":
            return 200, {"overrides": server.overrides.snapshot()}
        return 404, {"error": "unknown test endpoint"}

    if method != "POST":
        return 405, {"error": "use GET or POST"}
    try:
        data = json.loads(body.decode("utf-8")) if body else {}
    except (UnicodeDecodeError, ValueError):
        return 400, {"error": "body must be JSON"}
    try:
        if route == "requests/clear":
            store.clear_requests()
            return 200, {"ok": True}
        if route == "candidates":
            entries = data.get("candidates", [data]) if isinstance(data, dict) else data
            return 200, {"candidates": apply_seed(store, {"candidates": entries})}
        if route == "sessions/clear":
            store.end_all_sessions(server.api.clock())
            return 200, {"ok": True}
        if route == "lists":
            if not isinstance(data, dict) or not set(data) <= set(LIST_KINDS):
                return 400, {"error": "give \"remotes\" and/or \"vCarms\""}
            apply_seed(store, data)
            return 200, {kind: store.get_list(kind) for kind in LIST_KINDS}
        if route == "version":
            store.set_setting("version", check_version(data))
            return 200, {"version": data}
        if route == "override":
            server.overrides.set(data)
            return 200, {"overrides": server.overrides.snapshot()}
    except ValueError as exc:
        return 400, {"error": str(exc)}
    return 404, {"error": "unknown test endpoint"}
