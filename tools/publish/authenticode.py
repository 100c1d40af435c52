"""Authenticode signatures on the launcher's executable through the
osslsigncode command: Windows shows the publisher's name instead of "Unknown
publisher" for a signed download, and security software trusts it sooner.

The operator's code-signing certificate comes as a PKCS#12 file (with an
optional password file) or as a PEM certificate chain and its private key; an
RFC 3161 timestamp server keeps the signature valid after the certificate
expires. Every signature is verified against the operator's root
certificates (the system's by default) before anything is published."""

import os
import re
import subprocess

import launcher_rules

DESCRIPTION = "Varnholt Launcher"


class CodeSigningError(Exception):
    """A certificate that cannot sign, or a signature that does not verify;
    the message says why."""


class CodeSigning:
    """What signs: `pkcs12`, or `cert` (the chain, PEM) and `key`, with the
    password in `password_file` if the key has one;
    `timestamp`, an RFC 3161 server's address or None; `ca`, the root
    certificates the signature must chain to (None: the system's)."""

    def __init__(self, pkcs12=None, password_file=None, cert=None, key=None, timestamp=None, ca=None):
        self.pkcs12, self.password_file = pkcs12, password_file
        self.cert, self.key = cert, key
        self.timestamp, self.ca = timestamp, ca

    def check(self):
        """Refuses an incomplete or unreadable set before anything is copied."""
        if self.pkcs12 and (self.cert or self.key):
            raise CodeSigningError("give --codesign-pkcs12 or --codesign-cert with --codesign-key, not both")
        if not self.pkcs12 and not (self.cert and self.key):
            raise CodeSigningError("give --codesign-pkcs12, or --codesign-cert with --codesign-key")
        for path in (self.pkcs12, self.password_file, self.cert, self.key, self.ca):
            if path and not os.path.isfile(path):
                raise CodeSigningError("no such file: %s" % path)
        run_osslsigncode(["--version"])

    def sign_arguments(self):
        if self.pkcs12:
            arguments = ["-pkcs12", self.pkcs12]
        else:
            arguments = ["-certs", self.cert, "-key", self.key]
        # From a file: a password on the command line shows in every process list.
        if self.password_file:
            arguments += ["-readpass", self.password_file]
        arguments += ["-h", "sha256", "-n", DESCRIPTION]
        if self.timestamp:
            arguments += ["-ts", self.timestamp]
        return arguments

    def verify_arguments(self):
        # The timestamp's chain is checked against the same roots.
        return ["-CAfile", self.ca, "-TSA-CAfile", self.ca] if self.ca else []


def run_osslsigncode(arguments):
    try:
        done = subprocess.run(["osslsigncode"] + arguments, capture_output=True)
    except OSError as error:
        raise CodeSigningError("cannot run osslsigncode (the Debian package osslsigncode): %s" % error.strerror)
    if done.returncode != 0:
        raise CodeSigningError(last_words(done))
    return done.stdout


# An OpenSSL error line: "<thread>:error:<code>:<library>:<function>:<reason>:<file>:<line>:<detail>".
OPENSSL_ERROR = re.compile(r"^[0-9A-F]+:error:[0-9A-F]+:[^:]*:[^:]*:([^:]*):[^:]*:\d+:(.*)$")
# Lines that say only that something failed, not what.
NO_REASON = ("Failed", "Succeeded", "Signature verification: failed")


def last_words(done):
    """What went wrong, in one line: osslsigncode's own words and OpenSSL's
    last reason. Its report of what it checked goes to the standard output;
    only a digest mismatch there says more than the rest."""
    own, reasons = [], []
    if b"MISMATCH" in done.stdout:
        own.append("the file's digest does not match the signed one")
    for line in done.stderr.decode("utf-8", "replace").splitlines():
        line = line.strip()
        match = OPENSSL_ERROR.match(line)
        if match:
            reasons.append(match.group(2).strip() or match.group(1))
        elif line and line not in NO_REASON:
            own.append(line)
    if not own:
        return reasons[-1] if reasons else "no message"
    return "%s (%s)" % (own[0], reasons[-1]) if reasons else own[0]


def sign(signing, source, target):
    """Writes `target`, a signed copy of the executable `source`; a signature
    the file already carries is replaced."""
    run_osslsigncode(["sign"] + signing.sign_arguments() + ["-in", source, "-out", target])


def verify(signing, path):
    run_osslsigncode(["verify"] + signing.verify_arguments() + ["-in", path])


def sign_copy(signing, source, target):
    """Signs a copy of `source` as `target` and verifies it; raises
    CodeSigningError, leaving no `target`, when it cannot sign or the signature
    does not verify."""
    try:
        try:
            sign(signing, source, target)
        except CodeSigningError as error:
            raise CodeSigningError("cannot sign the launcher: osslsigncode sign failed: %s" % error)
        try:
            verify(signing, target)
        except CodeSigningError as error:
            raise CodeSigningError("the launcher's signature does not verify: %s" % error)
    except CodeSigningError:
        if os.path.exists(target):
            os.remove(target)
        raise


def add_arguments(parser):
    group = parser.add_argument_group(
        "Authenticode signature of %s (with osslsigncode; without these it is published unsigned)"
        % launcher_rules.LAUNCHER_EXECUTABLE)
    group.add_argument("--codesign-pkcs12", metavar="FILE", help="the code-signing certificate and key (PKCS#12)")
    group.add_argument("--codesign-cert", metavar="FILE",
                       help="instead of --codesign-pkcs12: the certificate and its chain (PEM), with --codesign-key")
    group.add_argument("--codesign-key", metavar="FILE", help="the certificate's private key (PEM)")
    group.add_argument("--codesign-password-file", metavar="FILE", help="the key's password, on the file's first line")
    group.add_argument("--codesign-timestamp", metavar="URL",
                       help="an RFC 3161 timestamp server: the signature stays valid after the certificate expires")
    group.add_argument("--codesign-ca", metavar="FILE",
                       help="the root certificates (PEM) the signature and its timestamp must chain to "
                            "(default: the system's)")


def from_arguments(args):
    """The CodeSigning the arguments ask for; None when they ask for none."""
    given = {name: getattr(args, "codesign_" + name)
             for name in ("pkcs12", "password_file", "cert", "key", "timestamp", "ca")}
    return CodeSigning(**given) if any(given.values()) else None
