"""ECDSA P-256 release signatures through the openssl command, and the
conversions between openssl's DER forms and the raw forms the launcher reads:

    public key   128 hexadecimal characters, X || Y, 32 bytes each, big-endian
    signature    64 bytes, r || s, 32 bytes each, big-endian (over SHA-256)

These are the byte strings Windows' CNG takes: X || Y after a
BCRYPT_ECCPUBLIC_BLOB header ("ECS1"), and r || s for BCryptVerifySignature.
openssl does all key generation and signing; this module only moves bytes."""

import os
import subprocess

COORDINATE_BYTES = 32
# AlgorithmIdentifier of a P-256 key: id-ecPublicKey, prime256v1.
P256_ALGORITHM = bytes.fromhex("301306072a8648ce3d020106082a8648ce3d030107")
DER_SEQUENCE, DER_INTEGER, DER_BIT_STRING = 0x30, 0x02, 0x03


class SigningError(Exception):
    """A key or signature that cannot be made or read; the message says why."""


def run_openssl(arguments, data=None):
    try:
        done = subprocess.run(["openssl"] + arguments, input=data, capture_output=True)
    except OSError as error:
        raise SigningError("cannot run openssl: %s" % error.strerror)
    if done.returncode != 0:
        lines = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise SigningError("openssl %s failed: %s" % (arguments[0], lines[0] if lines else "no message"))
    return done.stdout


def read_der(data, tag):
    """The content of the DER element of `tag` at the start of `data`, and the
    bytes after it."""
    if len(data) < 2 or data[0] != tag:
        raise SigningError("unexpected DER data")
    length, start = data[1], 2
    if length & 0x80:
        count = length & 0x7F
        if not 1 <= count <= 2 or len(data) < 2 + count:
            raise SigningError("unexpected DER length")
        length, start = int.from_bytes(data[2:2 + count], "big"), 2 + count
    if len(data) < start + length:
        raise SigningError("truncated DER data")
    return data[start:start + length], data[start + length:]


def der_length(length):
    if length < 0x80:
        return bytes([length])
    encoded = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(encoded)]) + encoded


def der_element(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def raw_public_key(spki):
    """X || Y from a DER SubjectPublicKeyInfo of a P-256 key."""
    body, rest = read_der(spki, DER_SEQUENCE)
    if rest or not body.startswith(P256_ALGORITHM):
        raise SigningError("not an ECDSA P-256 key")
    bits, rest = read_der(body[len(P256_ALGORITHM):], DER_BIT_STRING)
    # No unused bits, then an uncompressed point: 0x04, X, Y.
    if rest or len(bits) != 2 + 2 * COORDINATE_BYTES or bits[:2] != b"\x00\x04":
        raise SigningError("not an uncompressed P-256 point")
    return bits[2:]


def spki_from_raw(raw):
    """The DER SubjectPublicKeyInfo of X || Y (for openssl -verify)."""
    if len(raw) != 2 * COORDINATE_BYTES:
        raise SigningError("a P-256 public key is 64 bytes")
    return der_element(DER_SEQUENCE, P256_ALGORITHM + der_element(DER_BIT_STRING, b"\x00\x04" + raw))


def raw_signature(der):
    """r || s, each left-padded to 32 bytes, from a DER ECDSA-Sig-Value."""
    body, rest = read_der(der, DER_SEQUENCE)
    r, body = read_der(body, DER_INTEGER)
    s, body = read_der(body, DER_INTEGER)
    if rest or body:
        raise SigningError("unexpected data in the signature")
    raw = b""
    for number in (r, s):
        # DER integers are signed: a leading zero byte keeps one with the
        # high bit set positive.
        if not number or number[0] & 0x80:
            raise SigningError("the signature holds a negative number")
        number = number.lstrip(b"\x00")
        if len(number) > COORDINATE_BYTES:
            raise SigningError("the signature holds a number wider than 32 bytes")
        raw += number.rjust(COORDINATE_BYTES, b"\x00")
    return raw


def der_signature(raw):
    """The DER ECDSA-Sig-Value of r || s (for openssl -verify)."""
    if len(raw) != 2 * COORDINATE_BYTES:
        raise SigningError("a P-256 signature is 64 bytes")
    content = b""
    for number in (raw[:COORDINATE_BYTES], raw[COORDINATE_BYTES:]):
        number = number.lstrip(b"\x00") or b"\x00"
        if number[0] & 0x80:
            number = b"\x00" + number
        content += der_element(DER_INTEGER, number)
    return der_element(DER_SEQUENCE, content)


def generate_key(key_path):
    """Writes a new P-256 private key (PEM) readable by its owner only;
    refuses to replace an existing file. Returns the public key's hex."""
    pem = run_openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"])
    try:
        handle = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o600)
    except OSError as error:
        raise SigningError("cannot create %s: %s" % (key_path, error.strerror))
    with os.fdopen(handle, "wb") as out:
        out.write(pem)
    return public_key_hex(key_path)


def public_key_hex(key_path):
    """The key's public half as the build takes it: X || Y in lower-case hex."""
    if not os.path.isfile(key_path):
        raise SigningError("no key file: %s" % key_path)
    return raw_public_key(run_openssl(["pkey", "-in", key_path, "-pubout", "-outform", "DER"])).hex()


def sign(key_path, data):
    """r || s over SHA-256 of `data`."""
    return raw_signature(run_openssl(["dgst", "-sha256", "-sign", key_path], data))
