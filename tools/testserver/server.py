#!/usr/bin/env python3
"""Local download server for the launcher's tests and demo.

Serves a release folder over plain HTTP, over HTTPS with a certificate of the
test CA, and over HTTPS with an untrusted self-signed certificate, all on
127.0.0.1 only. A leading "/_fault/<faults>/" in the path injects faults; see
README.md in this folder for the whole contract.
"""

import argparse
import errno
import os
import re
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOST = "127.0.0.1"
PIECE = 4096               # trickle piece size (the default of piece=N)
PACED_PIECE = 65536        # send size under the bandwidth cap
COPY_CHUNK = 1024 * 1024   # copy size when sendfile cannot be used
SENDFILE_PIECE = 65536     # sendfile's size per call, so the counters follow the bytes
BOUNDARY = "varnholt-byteranges"  # between the parts of a multiple-range answer
DEFAULT_CA_DIR = "/var/lib/varnholt-test-ca"


class Faults:
    """The parsed "/_fault/<faults>/" prefix of one request."""

    def __init__(self):
        self.status = None
        self.nolength = False
        self.drop = None
        self.trickle_ms = None
        self.pad = 0
        self.next_suffix = None
        self.only = None
        self.piece = PIECE
        self.norange = False
        self.dropfirst = None
        self.busy = 0
        self.nohead = False
        self.reset = False
        self.shift = 0
        self.shortrange = 0
        self.text = ""

    # Each fault's name in the list -> the attribute it sets and how its value
    # reads; a flag takes no value. "key" only tells first-request counters apart.
    FIELDS = {
        "status": ("status", int),
        "nolength": ("nolength", lambda _: True),
        "drop": ("drop", int),
        "trickle": ("trickle_ms", int),
        "pad": ("pad", int),
        "next": ("next_suffix", str),
        "only": ("only", str),
        "piece": ("piece", lambda value: max(1, int(value))),
        "norange": ("norange", lambda _: True),
        "dropfirst": ("dropfirst", int),
        "busy": ("busy", int),
        "nohead": ("nohead", lambda _: True),
        "reset": ("reset", lambda _: True),
        "shift": ("shift", int),
        "shortrange": ("shortrange", int),
        "key": (None, str),
    }

    @classmethod
    def parse(cls, text):
        faults = cls()
        for item in text.split(","):
            if not item:
                continue
            name, _, value = item.partition("=")
            if name not in cls.FIELDS:
                raise ValueError("unknown fault " + name)
            attribute, read = cls.FIELDS[name]
            if attribute:
                setattr(faults, attribute, read(value))
        faults.text = text
        return faults

    def applies_to(self, path):
        """Whether these faults act on a request for `path`: every path, or
        with only=TEXT those that contain TEXT."""
        return self.only is None or self.only in path

    def ends_connection(self):
        """Faults after which the connection cannot carry another request."""
        return self.nolength or self.drop is not None


def split_faults(path, default_text=""):
    """Returns (faults or None, remaining path). A path without its own prefix
    gets `default_text` (the faults file) instead. Raises ValueError on a bad
    fault list."""
    prefix = "/_fault/"
    if path.startswith(prefix):
        text, slash, rest = path[len(prefix):].partition("/")
        text, rest = urllib.parse.unquote(text), slash + rest
    elif default_text:
        text, rest = default_text, path
    else:
        return None, path
    faults = Faults.parse(text)
    return (faults if faults.applies_to(rest) else None), rest


def standing_faults(state, path):
    """The faults that a file "<file>.faults" beside the requested file lists
    (the prefix's syntax), for clients whose addresses cannot carry a prefix;
    None without one. Raises ValueError on a bad list."""
    full = state.resolve(path)
    if full is None:
        return None
    try:
        with open(full + ".faults", encoding="utf-8") as source:
            text = source.read().strip()
    except OSError:
        return None
    faults = Faults.parse(text)
    return faults if faults.applies_to(path) else None


def parse_ranges(header, size):
    """The (first, last) bytes of a "bytes=A-B,C-,..." header in the order
    asked, leaving out the ranges that start past the end; "unsatisfiable"
    when none is left; None (serve the whole file) for any other form."""
    match = re.fullmatch(r"bytes=(.+)", header.strip())
    if not match:
        return None
    ranges = []
    for item in match.group(1).split(","):
        bounds = re.fullmatch(r"\s*(\d+)-(\d*)\s*", item)
        if not bounds:
            return None
        first = int(bounds.group(1))
        last = int(bounds.group(2)) if bounds.group(2) else size - 1
        if first >= size:
            continue
        if last < first:
            return None
        ranges.append((first, min(last, size - 1)))
    return ranges or "unsatisfiable"


def multipart_pieces(ranges, size, content_type):
    """A multipart/byteranges body as pieces: bytes to send as they are, and
    (offset, length) spans of the file. Each part opens with a line break
    before its boundary, as clients that read it line by line expect."""
    pieces = []
    for first, last in ranges:
        head = "\r\n--%s\r\nContent-Type: %s\r\nContent-Range: bytes %d-%d/%d\r\n\r\n" % (
            BOUNDARY, content_type, first, last, size)
        pieces += [head.encode("ascii"), (first, last - first + 1)]
    pieces.append(("\r\n--%s--\r\n" % BOUNDARY).encode("ascii"))
    return pieces


class Pacer:
    """The bandwidth cap: every connection's bytes share one clock. A piece
    waits for its slot to begin, and a sender that fell behind may catch up
    for at most 50 ms, so the average stays at the cap."""

    def __init__(self, bytes_per_second):
        self.rate = float(bytes_per_second)
        self.lock = threading.Lock()
        self.next = time.monotonic()

    def wait(self, size):
        with self.lock:
            self.next = max(self.next, time.monotonic() - 0.05)
            start = self.next
            self.next = start + size / self.rate
        delay = start - time.monotonic()
        if delay > 0:
            time.sleep(delay)


class State:
    """What every handler thread shares: root, logs, activity clock, counters."""

    def __init__(self, root, state_dir, connect_delay=0.0, request_delay=0.0, rate_kib=0):
        self.root = os.path.realpath(root)
        self.state_dir = state_dir
        self.connect_delay = connect_delay
        self.request_delay = request_delay
        self.pacer = Pacer(rate_kib * 1024) if rate_kib > 0 else None
        self.log_lock = threading.Lock()
        self.log = open(os.path.join(state_dir, "requests.log"), "a", encoding="utf-8")
        self.transfers_log = open(os.path.join(state_dir, "transfers.log"), "a", encoding="utf-8")
        self.connections_log = open(os.path.join(state_dir, "connections.log"), "a", encoding="utf-8")
        self.connections = 0
        self.open_connections = 0
        self.body_bytes = 0  # body bytes handed to the network so far, as they go
        self.counted = set()  # connections counted as open, by their socket
        self.seen = {}  # (fault text, path) -> requests so far, for dropfirst and busy
        self.replace_lock = threading.Lock()
        self.active = 0
        self.last_activity = time.monotonic()
        self.activity_lock = threading.Lock()

    def begin(self):
        with self.activity_lock:
            self.active += 1
            self.last_activity = time.monotonic()

    def end(self):
        with self.activity_lock:
            self.active -= 1
            self.last_activity = time.monotonic()

    def idle_for(self):
        with self.activity_lock:
            if self.active:
                return 0.0
            return time.monotonic() - self.last_activity

    def record(self, method, target, status):
        with self.log_lock:
            self.log.write("%s %s %d\n" % (method, target, status))
            self.log.flush()

    def record_transfer(self, method, target, status, head_bytes, body_bytes):
        with self.log_lock:
            self.transfers_log.write("%s %s %d %d %d\n" % (method, target, status, head_bytes, body_bytes))
            self.transfers_log.flush()

    def sent(self, size):
        with self.activity_lock:
            self.body_bytes += size

    def counters(self):
        """The live figures of /_counters: the server's clock, the body bytes
        sent so far and the connections open now."""
        with self.activity_lock:
            return time.monotonic(), self.body_bytes, self.open_connections

    def connection_counted(self, request):
        with self.activity_lock:
            self.counted.add(id(request))
            self.open_connections += 1

    def connection_closed(self, request):
        with self.activity_lock:
            if id(request) in self.counted:
                self.counted.discard(id(request))
                self.open_connections -= 1

    def connection_opened(self, client_address):
        with self.log_lock:
            self.connections += 1
            self.connections_log.write("%d %s:%d\n" % (self.connections, client_address[0], client_address[1]))
            self.connections_log.flush()
        with self.activity_lock:
            self.last_activity = time.monotonic()

    def earlier_requests(self, faults, path):
        """How many requests with these faults asked for this path before this one."""
        key = (faults.text, path)
        with self.log_lock:
            count = self.seen.get(key, 0)
            self.seen[key] = count + 1
        return count

    def file_faults(self):
        """The faults file: faults for clients whose addresses cannot carry a prefix."""
        try:
            with open(os.path.join(self.state_dir, "faults"), encoding="utf-8") as source:
                return source.read().strip()
        except OSError:
            return ""

    def resolve(self, path):
        """Maps a URL path to a file under root, or None (refused or missing)."""
        decoded = urllib.parse.unquote(path)
        if "\0" in decoded or "\\" in decoded:
            return None
        parts = [p for p in decoded.split("/") if p not in ("", ".")]
        if not parts or ".." in parts:
            return None
        full = os.path.realpath(os.path.join(self.root, *parts))
        if os.path.commonpath([full, self.root]) != self.root or not os.path.isfile(full):
            return None
        return full


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VarnholtTestServer/1.0"
    # The head and a small body go out as two writes; with Nagle's algorithm
    # the second waits for the client's delayed ACK of the first (40 ms), and
    # a keep-alive connection pays that on every request.
    disable_nagle_algorithm = True
    # Per request, set again by serve(); these stand for an answer that the
    # base class sends on its own (a malformed request line).
    recorded = None
    head_sent = body_sent = 0
    counted = True  # whether the body goes into the live byte count

    def count(self, size):
        if self.counted:
            self.server.state.sent(size)

    def log_message(self, format, *args):  # requests.log replaces stderr logging
        pass

    def do_GET(self):
        self.serve(send_body=True)

    def do_HEAD(self):
        self.serve(send_body=False)

    def serve(self, send_body):
        state = self.server.state
        state.begin()
        self.recorded = None  # (method, target, status) once requests.log has the line
        self.head_sent = self.body_sent = 0  # what went out for transfers.log
        self.counted = True
        try:
            self.serve_counted(state, send_body)
        except (ConnectionError, BrokenPipeError, socket.timeout, ssl.SSLError, OSError):
            self.close_connection = True
        finally:
            if self.recorded:
                state.record_transfer(*self.recorded, self.head_sent, self.body_sent)
            state.end()

    def flush_headers(self):
        self.head_sent += sum(len(line) for line in getattr(self, "_headers_buffer", []))
        super().flush_headers()

    def serve_counted(self, state, send_body):
        path = urllib.parse.urlsplit(self.path).path
        try:
            faults, path = split_faults(path, state.file_faults())
            if faults is None and not self.path.startswith("/_fault/"):
                faults = standing_faults(state, path)
        except ValueError as error:
            return self.answer_short(400, "bad fault: %s\n" % error, None, send_body)
        faults = faults or Faults()
        if faults.nohead:
            return self.hold_without_answer(state)
        if faults.reset:
            return self.reset_without_answer()
        if state.request_delay:
            time.sleep(state.request_delay)

        if path == "/_headers":
            # The request head as received, so tests can see what a client sent.
            text = "".join("%s: %s\n" % (name, value) for name, value in self.headers.items())
            return self.answer_short(200, text, faults, send_body)
        if path == "/_counters":
            clock, body, connections = state.counters()
            # The asking connection and its answer are not the client's under test.
            text = "clock=%.3f\nsent=%d\nopen=%d\n" % (clock, body, connections - 1)
            self.counted = False
            return self.answer_short(200, text, faults, send_body)
        if faults.status is not None:
            return self.answer_short(faults.status, "status %d\n" % faults.status, faults, send_body)
        earlier = state.earlier_requests(faults, path) if (faults.busy or faults.dropfirst is not None) else 0
        if earlier < faults.busy:
            return self.answer_short(503, "busy\n", faults, send_body)
        if faults.dropfirst is not None and earlier == faults.busy and faults.drop is None:
            faults.drop = faults.dropfirst
        full = state.resolve(path)
        if full is None:
            return self.answer_short(404, "not found\n", faults, send_body)

        with open(full, "rb") as source:
            size = os.fstat(source.fileno()).st_size
            if faults.next_suffix:
                # Swapped before the first byte goes out, so every later
                # request sees the new file; this one still reads the old
                # contents through its open descriptor.
                replace_with_sibling(state, full, faults.next_suffix)
            content_type = "application/json" if full.endswith(".json") else "application/octet-stream"
            wanted = None
            if self.headers.get("Range") and not faults.norange:
                wanted = parse_ranges(self.headers["Range"], size)
            if wanted == "unsatisfiable":
                return self.answer_short(416, "range not satisfiable\n", faults, send_body,
                                         [("Content-Range", "bytes */%d" % size)])
            if wanted is None:
                return self.answer(200, content_type, size, faults, send_body,
                                   lambda limit: self.send_file(source, 0, limit, faults),
                                   [("Accept-Ranges", "bytes")])
            if len(wanted) > 1:
                pieces = multipart_pieces(wanted, size, content_type)
                length = sum(len(p) if isinstance(p, bytes) else p[1] for p in pieces)
                return self.answer(206, "multipart/byteranges; boundary=" + BOUNDARY, length, faults, send_body,
                                   lambda limit: self.send_pieces(source, pieces, limit, faults))
            first, last = wanted[0]
            # A shorter range than asked for, announced as such.
            last = max(first, last - faults.shortrange)
            # Bytes from elsewhere in the file under the range asked for.
            start = min(max(0, first + faults.shift), size - (last - first + 1))
            return self.answer(206, content_type, last - first + 1, faults, send_body,
                               lambda limit: self.send_file(source, start, limit, faults),
                               [("Content-Range", "bytes %d-%d/%d" % (first, last, size))])

    def hold_without_answer(self, state):
        """Reads the request and never answers, until the client gives up."""
        self.record(0)
        self.close_connection = True
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            if isinstance(self.connection, ssl.SSLSocket):
                time.sleep(0.5)
                continue
            readable, _, _ = select.select([self.connection], [], [], 0.5)
            if readable and not self.connection.recv(1, socket.MSG_PEEK):
                return

    def reset_without_answer(self):
        """Reads the request and resets the connection (RST, no FIN first):
        what a dead or overloaded host's network stack does."""
        self.record(0)
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # The real close comes once the handler's own streams on it close.
        self.connection.close()

    def answer_short(self, status, text, faults, send_body, headers=()):
        body = text.encode()
        faults = faults or Faults()
        self.answer(status, "text/plain", len(body), faults, send_body,
                    lambda limit: self.send_bytes(body, limit, faults), headers)

    def record(self, status):
        self.server.state.record(self.command, self.path, status)
        self.recorded = (self.command, self.path, status)

    def answer(self, status, content_type, size, faults, send_body, send, headers=()):
        self.record(status)
        self.close_connection = self.close_connection or faults.ends_connection()
        total = size + faults.pad
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        if not faults.nolength:
            self.send_header("Content-Length", str(total))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if not send_body:
            return
        limit = size if faults.drop is None else min(size, faults.drop)
        sent = send(limit)
        if faults.drop is not None:
            pad = min(faults.pad, max(0, faults.drop - sent))
        else:
            pad = faults.pad
        if pad:
            self.send_bytes(b"x" * pad, pad, faults)
        self.wfile.flush()
        if faults.drop is not None:
            self.drop_connection()

    def drop_connection(self):
        """Ends the connection before the announced length. An orderly close
        (FIN) after the bytes sent: a reset would let the client's TCP stack
        discard bytes it has not read yet, making the cut point random."""
        try:
            self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def send_bytes(self, data, limit, faults):
        view = memoryview(data)[:limit]
        self.write_paced(view, faults)
        return len(view)

    def send_pieces(self, source, pieces, limit, faults):
        """Sends multipart_pieces() up to `limit` bytes; returns the bytes sent."""
        sent = 0
        for piece in pieces:
            room = limit - sent
            if room <= 0:
                break
            if isinstance(piece, bytes):
                sent += self.send_bytes(piece, room, faults)
            else:
                sent += self.send_file(source, piece[0], min(piece[1], room), faults)
        return sent

    def send_file(self, source, offset, limit, faults):
        paced = faults.trickle_ms is not None or self.server.state.pacer is not None
        if not paced and not isinstance(self.connection, ssl.SSLSocket):
            self.wfile.flush()
            # socket.sendfile waits for room itself; os.sendfile would fail
            # with EAGAIN on a socket that has a timeout. In pieces, so that
            # /_counters sees the bytes as they go.
            sent = 0
            while sent < limit:
                done = self.connection.sendfile(source, offset + sent, min(SENDFILE_PIECE, limit - sent))
                if not done:
                    break
                sent += done
                self.body_sent += done
                self.count(done)
            return sent
        source.seek(offset)
        sent = 0
        while sent < limit:
            data = source.read(min(COPY_CHUNK, limit - sent))
            if not data:
                break
            self.write_paced(data, faults)
            sent += len(data)
        return sent

    def write_paced(self, data, faults):
        pacer = self.server.state.pacer
        if faults.trickle_ms is None and pacer is None:
            self.wfile.write(data)
            self.body_sent += len(data)
            self.count(len(data))
            return
        piece = faults.piece if faults.trickle_ms is not None else PACED_PIECE
        for start in range(0, len(data), piece):
            part = data[start:start + piece]
            if pacer is not None:
                pacer.wait(len(part))
            self.wfile.write(part)
            self.wfile.flush()
            self.body_sent += len(part)
            self.count(len(part))
            if faults.trickle_ms is not None:
                time.sleep(faults.trickle_ms / 1000.0)


def replace_with_sibling(state, full, suffix):
    sibling = full + suffix
    with state.replace_lock:
        if not os.path.isfile(sibling):
            return
        folder = os.path.dirname(full)
        handle, temp = tempfile.mkstemp(dir=folder, prefix=".next-")
        os.close(handle)
        shutil.copyfile(sibling, temp)
        os.replace(temp, full)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, state, tls_context=None):
        self.state = state
        self.tls_context = tls_context
        super().__init__((HOST, port), Handler)

    def finish_request(self, request, client_address):
        original = request
        # The TLS handshake runs on the request's own thread, so a stalled
        # client cannot block the accept loop.
        if self.tls_context is not None:
            request.settimeout(30)
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        self.state.connection_opened(client_address)
        self.state.connection_counted(original)
        if self.state.connect_delay:
            # What a new connection costs at a distance: the handshakes' round trips.
            time.sleep(self.state.connect_delay)
        request.settimeout(120)
        super().finish_request(request, client_address)

    def shutdown_request(self, request):
        super().shutdown_request(request)
        self.state.connection_closed(request)


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def ensure_certificates(ca_dir):
    def present():
        return all(os.path.isfile(os.path.join(ca_dir, name))
                   for name in ("server.pem", "server.key", "untrusted.pem", "untrusted.key"))

    if present():
        return True
    # Making a CA also makes the machine trust it in place of the one the
    # tests use: only the default folder's is made here.
    if os.path.abspath(ca_dir) != DEFAULT_CA_DIR:
        return False
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "test-ca")
    if os.path.isfile(maker):
        env = dict(os.environ, VARNHOLT_CA_DIR=ca_dir)
        subprocess.run([maker], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return present()


def write_atomically(path, text):
    temp = path + ".tmp"
    with open(temp, "w", encoding="ascii") as out:
        out.write(text)
    os.replace(temp, path)


def read_pid(state_dir):
    try:
        with open(os.path.join(state_dir, "pid"), encoding="ascii") as source:
            return int(source.read().strip())
    except (OSError, ValueError):
        return None


def stop(state_dir, wait_seconds=10):
    """Stops the server of this state folder, if one runs. Returns 0."""
    pid = read_pid(state_dir)
    if pid is None:
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError as error:
        if error.errno == errno.ESRCH:
            cleanup_state(state_dir)
        return 0
    deadline = time.monotonic() + wait_seconds
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except OSError:
            break
        time.sleep(0.05)
    cleanup_state(state_dir)
    return 0


def cleanup_state(state_dir):
    for name in ("ports", "pid"):
        try:
            os.remove(os.path.join(state_dir, name))
        except OSError:
            pass


def run(args):
    os.makedirs(args.root, exist_ok=True)
    os.makedirs(args.state_dir, exist_ok=True)
    state = State(args.root, args.state_dir, args.connect_delay_ms / 1000.0, args.request_delay_ms / 1000.0,
                  args.rate_kib)

    servers = [Server(args.port, state)]
    if ensure_certificates(args.ca_dir):
        servers.append(Server(0, state, tls_context(os.path.join(args.ca_dir, "server.pem"),
                                                     os.path.join(args.ca_dir, "server.key"))))
        servers.append(Server(0, state, tls_context(os.path.join(args.ca_dir, "untrusted.pem"),
                                                     os.path.join(args.ca_dir, "untrusted.key"))))
    else:
        print("no certificates in %s: HTTPS ports are 0" % args.ca_dir, file=sys.stderr)

    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    ports = [server.server_address[1] for server in servers] + [0, 0]
    write_atomically(os.path.join(args.state_dir, "pid"), "%d\n" % os.getpid())
    write_atomically(os.path.join(args.state_dir, "ports"),
                     "http=%d\nhttps=%d\nuntrusted=%d\n" % (ports[0], ports[1], ports[2]))

    while not stopping.wait(0.25):
        if state.idle_for() >= args.idle_exit:
            break
    cleanup_state(args.state_dir)
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


def daemonize(args):
    """Forks a detached server and returns once it listens (or failed)."""
    ports = os.path.join(args.state_dir, "ports")
    stop(args.state_dir)
    os.makedirs(args.state_dir, exist_ok=True)
    cleanup_state(args.state_dir)
    child = os.fork()
    if child == 0:
        os.setsid()
        if os.fork():
            os._exit(0)
        null = os.open(os.devnull, os.O_RDONLY)
        log = os.open(os.path.join(args.state_dir, "server.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        os.close(null)
        os.close(log)
        try:
            code = run(args)
        except BaseException as error:  # reported through server.log
            print("server failed: %r" % (error,), file=sys.stderr)
            code = 1
        os._exit(code)
    os.waitpid(child, 0)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.isfile(ports):
            with open(ports, encoding="ascii") as source:
                print(source.read(), end="")
            return 0
        time.sleep(0.05)
    print("the server did not start; see %s" % os.path.join(args.state_dir, "server.log"), file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="release folder to serve")
    parser.add_argument("--state-dir", required=True, help="folder for ports, pid and the request logs")
    parser.add_argument("--port", type=int, default=0, help="plain HTTP port (default: a free one)")
    parser.add_argument("--idle-exit", type=float, default=900, help="seconds without requests before exiting")
    parser.add_argument("--ca-dir", default=os.environ.get("VARNHOLT_CA_DIR", DEFAULT_CA_DIR),
                        help="folder of the test certificates")
    parser.add_argument("--connect-delay-ms", type=float, default=0,
                        help="delay before the first answer on every new connection")
    parser.add_argument("--request-delay-ms", type=float, default=0, help="delay before every answer")
    parser.add_argument("--rate-kib", type=int, default=0, help="bandwidth cap in KiB/s for all connections together")
    parser.add_argument("--daemon", action="store_true", help="run detached; return once listening")
    parser.add_argument("--stop", action="store_true", help="stop the server of --state-dir")
    args = parser.parse_args()
    if args.stop:
        return stop(args.state_dir)
    if not args.root:
        parser.error("--root is required")
    args.state_dir = os.path.abspath(args.state_dir)
    args.root = os.path.abspath(args.root)
    if args.daemon:
        return daemonize(args)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
