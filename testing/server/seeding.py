"""Loading seed data (candidates, forbidden lists, current version), shared by
--seed and the test-mode endpoints."""

import json

VERSION_STRINGS = ("versionNumber", "platform", "downloadUrl", "hash", "releaseTime", "fileSize")
LIST_KINDS = ("remotes", "vCarms")


def check_version(value):
    if not isinstance(value, dict):
        raise ValueError("version must be a JSON object")
    for key, item in value.items():
        if key in VERSION_STRINGS:
            if not isinstance(item, str):
                raise ValueError("version member %s must be a string" % key)
        elif key == "upgradeType":
            if isinstance(item, bool) or not isinstance(item, int) or item == 0:
                raise ValueError("upgradeType must be a non-zero integer")
        else:
            raise ValueError("unknown version member %s" % key)
    return value


def apply_seed(store, data):
    """Applies a seed object: "candidates" are added or changed, the lists
    present are replaced, "version" is merged into the current version."""
    if not isinstance(data, dict):
        raise ValueError("seed must be a JSON object")
    unknown = set(data) - {"candidates", "version", *LIST_KINDS}
    if unknown:
        raise ValueError("unknown seed members: %s" % ", ".join(sorted(unknown)))
    candidates = data.get("candidates", [])
    if not isinstance(candidates, list):
        raise ValueError("candidates must be an array")
    changed = [store.upsert_candidate(entry) for entry in candidates]
    for kind in LIST_KINDS:
        if kind in data:
            store.set_list(kind, data[kind])
    if "version" in data:
        version = dict(store.get_setting("version", {}))
        version.update(check_version(data["version"]))
        store.set_setting("version", version)
    return changed


def load_seed_file(store, path):
    with open(path, "rb") as f:
        apply_seed(store, json.loads(f.read().decode("utf-8-sig")))
