"""Wire rules shared with the client: settings, signatures, the password
field cipher, the double-Base64 lists and the request parsers."""

import base64
import configparser
import hashlib
import hmac
import re
import struct
import urllib.parse

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DEFAULT_SIGN_KEY = "qvx7exam2client9sign01"
DEFAULT_CIPHER_TRAILER = "QuorvexEnd"

SIGNATURE_FIELD = "formMap.signature"
PASSWORD_FIELD = "formMap.password"
FIELD_PREFIX = "formMap."

NONCE_RE = re.compile(r"^[A-Za-z]{16}$")
TIMESTAMP_RE = re.compile(r"^[0-9]{1,19}$")
SIGNATURE_RE = re.compile(r"^[0-9a-f]{40}$")


class BadRequest(Exception):
    """A request that cannot be read (bad encoding, broken multipart...)."""


class Secrets:
    """The two settings the client and the server share."""

    def __init__(self, sign_key=DEFAULT_SIGN_KEY, cipher_trailer=DEFAULT_CIPHER_TRAILER):
        self.sign_key = sign_key
        self.cipher_trailer = cipher_trailer.encode("utf-8")
        if not self.cipher_trailer:
            raise ValueError("cipher_trailer must not be empty")
        self.cipher_key = field_cipher_key(sign_key)


def field_cipher_key(sign_key):
    """The field cipher's key: Base64 decoding of the signing key plus "==",
    which must give 16 bytes."""
    try:
        key = base64.b64decode(sign_key + "==", validate=True)
    except (ValueError, TypeError) as exc:
        raise ValueError("sign_key is not usable as a Base64 key text") from exc
    if len(key) != 16:
        raise ValueError("sign_key must decode (with \"==\") to 16 bytes; 22 Base64 characters do")
    return key


def load_secrets(config_path=None):
    """Reads section "system" of an ini file; missing keys keep the defaults."""
    sign_key, trailer = DEFAULT_SIGN_KEY, DEFAULT_CIPHER_TRAILER
    if config_path:
        with open(config_path, "rb") as f:
            text = f.read().decode("utf-8-sig", errors="replace")
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.read_string(text)
        if parser.has_section("system"):
            section = parser["system"]
            sign_key = section.get("sign_key", "").strip() or sign_key
            trailer = section.get("cipher_trailer", "").strip() or trailer
    return Secrets(sign_key, trailer)


def compute_signature(fields, sign_key):
    """SHA-1 (lowercase hex) over the signed values and the key, sorted by
    unsigned byte order and joined without separator."""
    values = [v.encode("utf-8") for k, v in fields.items()
              if k.startswith(FIELD_PREFIX) and k not in (SIGNATURE_FIELD, PASSWORD_FIELD)]
    values.append(sign_key.encode("utf-8"))
    values.sort()
    return hashlib.sha1(b"".join(values)).hexdigest()


def signature_matches(fields, sign_key):
    sent = fields.get(SIGNATURE_FIELD, "")
    if not SIGNATURE_RE.match(sent):
        return False
    return hmac.compare_digest(sent, compute_signature(fields, sign_key))


def decrypt_password(text, nonce, secrets):
    """Opens an encrypted password field; returns the password or None when
    anything about it does not check out."""
    try:
        data = base64.b64decode(text.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError):
        return None
    if not data or len(data) % 32:
        return None
    decryptor = Cipher(algorithms.AES(secrets.cipher_key), modes.CBC(secrets.cipher_key)).decryptor()
    plain = decryptor.update(data) + decryptor.finalize()
    pad = plain[-1]
    if not 1 <= pad <= 32 or plain[-pad:] != bytes([pad]) * pad:
        return None
    plain = plain[:-pad]
    nonce_bytes = nonce.encode("utf-8")
    n, trailer = len(nonce_bytes), secrets.cipher_trailer
    if len(plain) < n + 4 + len(trailer):
        return None
    if not hmac.compare_digest(plain[:n], nonce_bytes):
        return None
    (length,) = struct.unpack(">I", plain[n:n + 4])
    if n + 4 + length + len(trailer) != len(plain):
        return None
    if not hmac.compare_digest(plain[n + 4 + length:], trailer):
        return None
    try:
        return plain[n + 4:n + 4 + length].decode("utf-8")
    except UnicodeDecodeError:
        return None


def encrypt_password(password, nonce, secrets):
    """The client's side of the field cipher; used by the tests and tools."""
    secret = password.encode("utf-8")
    plain = nonce.encode("utf-8") + struct.pack(">I", len(secret)) + secret + secrets.cipher_trailer
    pad = 32 - len(plain) % 32
    plain += bytes([pad]) * pad
    encryptor = Cipher(algorithms.AES(secrets.cipher_key), modes.CBC(secrets.cipher_key)).encryptor()
    return base64.b64encode(encryptor.update(plain) + encryptor.finalize()).decode("ascii")


def double_base64(names):
    """The list form the client reads: names joined by ",", Base64 twice."""
    once = base64.b64encode(",".join(names).encode("utf-8"))
    return base64.b64encode(once).decode("ascii")


def parse_query(query):
    """Pairs of a URL query, percent-decoded as UTF-8. "+" stays "+": the
    client escapes every reserved byte, and Base64 fields hold "+"."""
    pairs = []
    if not query:
        return pairs
    for item in query.split("&"):
        if not item:
            continue
        key, _, value = item.partition("=")
        try:
            pairs.append((urllib.parse.unquote_to_bytes(key).decode("utf-8"),
                          urllib.parse.unquote_to_bytes(value).decode("utf-8")))
        except UnicodeDecodeError as exc:
            raise BadRequest("query is not UTF-8") from exc
    return pairs


_PARAM_RE = re.compile(r';\s*([A-Za-z0-9_*-]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)')


def _header_params(value):
    """Main value and parameters of a Content-Type/Content-Disposition."""
    main, _, _ = value.partition(";")
    params = {}
    for name, raw in _PARAM_RE.findall(value):
        raw = raw.strip()
        if raw.startswith('"') and raw.endswith('"') and len(raw) >= 2:
            raw = re.sub(r"\\(.)", r"\1", raw[1:-1])
        params[name.lower()] = raw
    return main.strip().lower(), params


class FilePart:
    def __init__(self, name, filename, content_type, data):
        self.name = name
        self.filename = filename
        self.content_type = content_type
        self.data = data


def parse_multipart(content_type, body):
    """Splits a multipart/form-data body into text fields (a list of pairs)
    and file parts. Raises BadRequest on anything malformed."""
    kind, params = _header_params(content_type)
    if kind != "multipart/form-data" or not params.get("boundary"):
        raise BadRequest("not multipart/form-data")
    delimiter = b"--" + params["boundary"].encode("latin-1")
    if not body.startswith(delimiter):
        raise BadRequest("body does not start with the boundary")
    fields, files = [], []
    pos = len(delimiter)
    while True:
        if body.startswith(b"--", pos):
            return fields, files
        if not body.startswith(b"\r\n", pos):
            raise BadRequest("malformed boundary line")
        pos += 2
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise BadRequest("unterminated part")
        part = body[pos:end]
        pos = end + 2 + len(delimiter)
        head, sep, data = part.partition(b"\r\n\r\n")
        if not sep:
            if part.endswith(b"\r\n"):  # part without content: headers only
                head, data = part[:-2], b""
            else:
                raise BadRequest("part without header end")
        headers = {}
        for line in head.split(b"\r\n"):
            if not line:
                continue
            hname, colon, hvalue = line.partition(b":")
            if not colon:
                raise BadRequest("malformed part header")
            headers[hname.strip().lower().decode("latin-1")] = hvalue.strip().decode("utf-8", "replace")
        disposition, dparams = _header_params(headers.get("content-disposition", ""))
        if disposition != "form-data" or "name" not in dparams:
            raise BadRequest("part without form-data name")
        if "filename" in dparams:
            files.append(FilePart(dparams["name"], dparams["filename"],
                                  headers.get("content-type", ""), data))
        else:
            try:
                fields.append((dparams["name"], data.decode("utf-8")))
            except UnicodeDecodeError as exc:
                raise BadRequest("field %s is not UTF-8" % dparams["name"]) from exc


def compare_versions(a, b):
    """-1, 0 or 1 comparing dotted versions numerically ("1.10" > "1.9");
    a part that is not a number counts as 0."""
    def parts(v):
        out = []
        for p in v.strip().split("."):
            out.append(int(p) if p.isascii() and p.isdigit() else 0)
        while out and out[-1] == 0:
            out.pop()
        return out
    pa, pb = parts(a), parts(b)
    return (pa > pb) - (pa < pb)
