"""Checks of the local download server's contract (tools/testserver), run
natively by ctest inside the test_server fixture.

Usage: python3 test_server_tests.py <www-root> <state-dir>
"""

import http.client
import os
import socket
import sys
import time
import unittest

ROOT = ""
STATE = ""
FOLDER = "servertests"


def ports():
    values = {}
    with open(os.path.join(STATE, "ports"), encoding="ascii") as source:
        for line in source:
            name, _, value = line.strip().partition("=")
            values[name] = int(value)
    return values


def fetch(connection, path, method="GET", headers=None):
    """Returns (status, headers dict, body, complete) of one request on `connection`."""
    connection.request(method, path, headers=headers or {})
    response = connection.getresponse()
    found = {name.lower(): value for name, value in response.getheaders()}
    try:
        body = response.read()
        complete = True
    except http.client.IncompleteRead as error:
        body = error.partial
        complete = False
    return response.status, found, body, complete


def get(path, method="GET", headers=None):
    """fetch() on a connection of its own, over plain HTTP."""
    connection = http.client.HTTPConnection("127.0.0.1", ports()["http"], timeout=30)
    try:
        return fetch(connection, path, method, headers)
    finally:
        connection.close()


def connection_count():
    with open(os.path.join(STATE, "connections.log"), encoding="ascii") as source:
        return len(source.read().splitlines())


def raw_exchange(request):
    """Sends one request on a new plain socket and returns every byte received
    until the server closes the connection."""
    with socket.create_connection(("127.0.0.1", ports()["http"]), timeout=30) as connection:
        connection.sendall(request.encode("ascii"))
        received = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return received
            received += data


def transfer_line(method, target, timeout=5):
    """The transfers.log line of the last request for `target`. The line is
    written once the answer is over, which may be just after the client has
    all of it."""
    deadline = time.monotonic() + timeout
    while True:
        with open(os.path.join(STATE, "transfers.log"), encoding="utf-8") as source:
            found = [line for line in source.read().splitlines() if line.startswith("%s %s " % (method, target))]
        if found or time.monotonic() > deadline:
            return found[-1] if found else None
        time.sleep(0.02)


def byte_range_parts(body, boundary):
    """The (Content-Range, data) of each part of a multipart/byteranges body."""
    parts = []
    rest = body
    opening = b"\r\n--" + boundary.encode() + b"\r\n"
    while rest.startswith(opening):
        head, _, rest = rest[len(opening):].partition(b"\r\n\r\n")
        fields = dict(line.split(": ", 1) for line in head.decode("ascii").split("\r\n"))
        first, last = map(int, fields["Content-Range"].split(" ")[1].split("/")[0].split("-"))
        parts.append((fields["Content-Range"], rest[:last - first + 1]))
        rest = rest[last - first + 1:]
    if rest != b"\r\n--" + boundary.encode() + b"--\r\n":
        raise AssertionError("the multipart body does not end with its closing boundary: %r" % rest[:80])
    return parts


def write(name, data):
    path = os.path.join(ROOT, FOLDER, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


class ServingTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        write("file.bin", bytes(range(256)) * 40)
        write("doc.json", b'{"a":1}')
        write("sub dir/x.bin", b"spaced")

    def test_paths(self):
        cases = [
            ("/%s/file.bin" % FOLDER, 200, bytes(range(256)) * 40),
            ("/%s/file.bin?v=0123456789abcdef" % FOLDER, 200, bytes(range(256)) * 40),
            ("/%s/sub%%20dir/x.bin" % FOLDER, 200, b"spaced"),
            ("/%s/missing.bin" % FOLDER, 404, None),
            ("/%s/sub%%20dir" % FOLDER, 404, None),
            ("/%s/../%s/file.bin" % (FOLDER, FOLDER), 404, None),
            ("/%s/%%2e%%2e/%s/file.bin" % (FOLDER, FOLDER), 404, None),
            ("/%s/sub%%20dir%%5c..%%5cx.bin" % FOLDER, 404, None),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                got_status, headers, got_body, complete = get(path)
                self.assertEqual(got_status, status)
                self.assertTrue(complete)
                self.assertEqual(headers.get("content-length"), str(len(got_body)))
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_content_types(self):
        self.assertEqual(get("/%s/doc.json" % FOLDER)[1]["content-type"], "application/json")
        self.assertEqual(get("/%s/file.bin" % FOLDER)[1]["content-type"], "application/octet-stream")

    def test_head_has_length_and_no_body(self):
        status, headers, body, _ = get("/%s/file.bin" % FOLDER, "HEAD")
        self.assertEqual((status, headers["content-length"], body), (200, "10240", b""))

    def test_request_log(self):
        path = "/%s/doc.json?v=log" % FOLDER
        get(path)
        get("/%s/nothing-here" % FOLDER)
        with open(os.path.join(STATE, "requests.log"), encoding="utf-8") as source:
            lines = source.read().splitlines()
        self.assertEqual(lines[-2:], ["GET %s 200" % path, "GET /%s/nothing-here 404" % FOLDER])

    def test_only_listens_on_loopback(self):
        for name, port in ports().items():
            with self.subTest(port=name):
                self.assertGreater(port, 0)
                probe = socket.socket()
                try:
                    # Binding the same port on every address fails only if
                    # someone holds it there; on another loopback address it
                    # must succeed, since the server holds 127.0.0.1 alone.
                    probe.bind(("127.0.0.2", port))
                finally:
                    probe.close()


class FaultTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        write("fault.bin", b"0123456789" * 1000)

    def test_faults(self):
        whole = b"0123456789" * 1000
        cases = [
            # fault, status, announced length, body, complete
            ("status=503", 503, None, None, True),
            ("status=404", 404, None, None, True),
            ("nolength", 200, None, whole, True),
            ("drop=1234", 200, "10000", whole[:1234], False),
            ("pad=5", 200, "10005", whole + b"xxxxx", True),
            ("trickle=1", 200, "10000", whole, True),
            ("only=fault.bin,status=500", 500, None, None, True),
            ("only=other.bin,status=500", 200, "10000", whole, True),
            ("drop=100,nolength", 200, None, whole[:100], True),
        ]
        for fault, status, length, body, complete in cases:
            with self.subTest(fault=fault):
                got_status, headers, got_body, got_complete = get("/_fault/%s/%s/fault.bin" % (fault, FOLDER))
                self.assertEqual(got_status, status)
                if length is not None:
                    self.assertEqual(headers.get("content-length"), length)
                if fault.startswith("nolength") or fault.endswith("nolength"):
                    self.assertNotIn("content-length", headers)
                if body is not None:
                    self.assertEqual(got_body, body)
                self.assertEqual(got_complete, complete)

    def test_unknown_fault_is_refused(self):
        self.assertEqual(get("/_fault/explode/%s/fault.bin" % FOLDER)[0], 400)

    def test_next_replaces_the_file_after_this_response(self):
        write("next/manifest.json", b'{"v":1}')
        write("next/manifest.json.v2", b'{"v":2}')
        path = "/%s/next/manifest.json" % FOLDER
        self.assertEqual(get("/_fault/next=.v2" + path)[2], b'{"v":1}')
        self.assertEqual(get(path)[2], b'{"v":2}')
        self.assertEqual(get(path)[2], b'{"v":2}')

    def test_standing_faults_beside_a_file(self):
        write("standing/notes.json", b"0123456789" * 1000)
        path = "/%s/standing/notes.json" % FOLDER
        faults = os.path.join(ROOT, FOLDER, "standing", "notes.json.faults")
        try:
            cases = [
                # what the faults file says, status, body length, complete
                ("status=503\n", 503, None, True),
                ("drop=100", 200, 100, False),
                ("trickle=1", 200, 10000, True),
                ("only=other.json,status=500", 200, 10000, True),
                ("explode", 400, None, True),
            ]
            for text, status, length, complete in cases:
                with self.subTest(faults=text):
                    write("standing/notes.json.faults", text.encode())
                    got_status, _, body, got_complete = get(path)
                    self.assertEqual(got_status, status)
                    if length is not None:
                        self.assertEqual(len(body), length)
                    self.assertEqual(got_complete, complete)
            write("standing/notes.json.faults", b"status=503")
            self.assertEqual(get("/_fault/drop=10" + path)[2], b"0123456789", "a prefix replaces the file's faults")
        finally:
            os.remove(faults)
        self.assertEqual(get(path)[0], 200)

    def test_fault_in_a_base_url(self):
        write("scenario/client/files/big.pak", b"B" * 5000)
        write("scenario/client/manifest.json", b"{}")
        base = "/_fault/only=big.pak,drop=1000/%s/scenario/client" % FOLDER
        self.assertEqual(get(base + "/manifest.json")[2], b"{}")
        _, _, body, complete = get(base + "/files/big.pak?v=abc")
        self.assertEqual((len(body), complete), (1000, False))


class TransferTests(unittest.TestCase):
    """Keep-alive, ranges and the faults that prove retries and resumption."""

    WHOLE = bytes(range(256)) * 100

    @classmethod
    def setUpClass(cls):
        write("transfer.bin", cls.WHOLE)
        write("other.bin", b"other")

    def test_requests_share_a_connection_and_are_counted(self):
        before = connection_count()
        connection = http.client.HTTPConnection("127.0.0.1", ports()["http"], timeout=30)
        try:
            for path in ("/%s/transfer.bin" % FOLDER, "/%s/missing" % FOLDER, "/%s/transfer.bin" % FOLDER):
                status, headers, _, complete = fetch(connection, path)
                self.assertTrue(complete)
                self.assertNotEqual(headers.get("connection"), "close")
        finally:
            connection.close()
        self.assertEqual(connection_count(), before + 1)

    def test_ranges(self):
        whole = self.WHOLE
        path = "/%s/transfer.bin" % FOLDER
        cases = [
            # request range, fault, status, Content-Range, body
            ("bytes=100-", "", 206, "bytes 100-25599/25600", whole[100:]),
            ("bytes=0-9", "", 206, "bytes 0-9/25600", whole[:10]),
            ("bytes=25599-", "", 206, "bytes 25599-25599/25600", whole[-1:]),
            ("bytes=25600-", "", 416, "bytes */25600", None),
            ("bytes=100-", "/_fault/norange", 200, None, whole),
            ("pages=1-2", "", 200, None, whole),
            ("bytes=100-", "/_fault/drop=50", 206, "bytes 100-25599/25600", whole[100:150]),
            ("bytes=100-199", "/_fault/shift=7", 206, "bytes 100-199/25600", whole[107:207]),
            ("bytes=100-199", "/_fault/shift=-3", 206, "bytes 100-199/25600", whole[97:197]),
            ("bytes=25500-", "/_fault/shift=50", 206, "bytes 25500-25599/25600", whole[25500:]),
            ("bytes=100-199", "/_fault/shortrange=40", 206, "bytes 100-159/25600", whole[100:160]),
        ]
        for wanted, fault, status, content_range, body in cases:
            with self.subTest(range=wanted, fault=fault):
                got_status, headers, got_body, _ = get(fault + path, headers={"Range": wanted})
                self.assertEqual(got_status, status)
                self.assertEqual(headers.get("content-range"), content_range)
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_multiple_ranges(self):
        whole = self.WHOLE
        path = "/%s/transfer.bin" % FOLDER
        cases = [
            # request range, fault, status, parts as (Content-Range, body) or the whole body
            ("bytes=0-9,100-109", "", 206, [("bytes 0-9/25600", whole[:10]), ("bytes 100-109/25600", whole[100:110])]),
            ("bytes=25590-, 5-5", "", 206, [("bytes 25590-25599/25600", whole[25590:]), ("bytes 5-5/25600", whole[5:6])]),
            ("bytes=0-3,0-3", "", 206, [("bytes 0-3/25600", whole[:4]), ("bytes 0-3/25600", whole[:4])]),
            ("bytes=10-19,30000-", "", 206, whole[10:20]),
            ("bytes=30000-,40000-40010", "", 416, None),
            ("bytes=0-9,x", "", 200, whole),
            ("bytes=0-9,9-0", "", 200, whole),
            ("bytes=0-9,100-109", "/_fault/norange", 200, whole),
        ]
        for wanted, fault, status, expected in cases:
            with self.subTest(range=wanted, fault=fault):
                got_status, headers, body, complete = get(fault + path, headers={"Range": wanted})
                self.assertEqual((got_status, complete), (status, True))
                self.assertEqual(headers.get("content-length"), str(len(body)))
                if isinstance(expected, list):
                    self.assertEqual(headers["content-type"], "multipart/byteranges; boundary=varnholt-byteranges")
                    self.assertEqual(byte_range_parts(body, "varnholt-byteranges"), expected)
                elif expected is not None:
                    self.assertEqual(body, expected)

    def test_multiple_ranges_cut_short(self):
        wanted = {"Range": "bytes=0-99,200-299"}
        _, _, whole, _ = get("/%s/transfer.bin" % FOLDER, headers=wanted)
        _, headers, body, complete = get("/_fault/drop=160/%s/transfer.bin" % FOLDER, headers=wanted)
        self.assertEqual((headers["content-length"], body, complete), (str(len(whole)), whole[:160], False))

    def test_transfer_log_counts_what_went_out(self):
        path = "/%s/transfer.bin" % FOLDER
        cases = [
            # method, path, extra request headers, status, body bytes
            ("GET", path + "?v=whole", "", 200, 25600),
            ("HEAD", path + "?v=head", "", 200, 0),
            ("GET", path + "?v=one", "Range: bytes=100-199\r\n", 206, 100),
            ("GET", path + "?v=two", "Range: bytes=0-9,20-29\r\n", 206, None),
            ("GET", "/%s/missing?v=none" % FOLDER, "", 404, 10),
            ("GET", "/_fault/drop=1000" + path, "", 200, 1000),
            ("GET", "/_fault/trickle=1,piece=10000" + path, "", 200, 25600),
        ]
        for method, target, extra, status, body_bytes in cases:
            with self.subTest(method=method, target=target):
                received = raw_exchange("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%sConnection: close\r\n\r\n"
                                        % (method, target, extra))
                head = received[:received.index(b"\r\n\r\n") + 4]
                line = transfer_line(method, target)
                self.assertEqual(line, "%s %s %d %d %d" % (method, target, status, len(head), len(received) - len(head)))
                if body_bytes is not None:
                    self.assertEqual(len(received) - len(head), body_bytes)

    def test_counters_follow_bytes_and_connections(self):
        def counters():
            status, _, body, _ = get("/_counters")
            self.assertEqual(status, 200)
            return {name: float(value) for name, _, value in
                    (line.partition("=") for line in body.decode("ascii").splitlines())}

        before = counters()
        connection = http.client.HTTPConnection("127.0.0.1", ports()["http"], timeout=30)
        try:
            for query in ("?v=1", "?v=2"):
                status, _, body, _ = fetch(connection, "/%s/transfer.bin%s" % (FOLDER, query))
                self.assertEqual(len(body), len(self.WHOLE))
            held = counters()
            self.assertGreaterEqual(held["sent"] - before["sent"], 2 * len(self.WHOLE))
            self.assertEqual(counters()["sent"], held["sent"])  # its own answers are not counted
            self.assertGreaterEqual(held["open"], before["open"] + 1)
            self.assertGreater(held["clock"], before["clock"])
        finally:
            connection.close()
        deadline = time.monotonic() + 10
        while counters()["open"] > before["open"] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertLessEqual(counters()["open"], before["open"])

    def test_first_request_faults_count_per_path(self):
        path = "/%s/transfer.bin" % FOLDER
        cases = [
            # fault, outcomes of three requests: (status, complete, body length)
            ("dropfirst=1000,key=a", [(200, False, 1000), (200, True, 25600), (200, True, 25600)]),
            ("busy=2,key=b", [(503, True, 5), (503, True, 5), (200, True, 25600)]),
            ("busy=1,dropfirst=10,key=c", [(503, True, 5), (200, False, 10), (200, True, 25600)]),
        ]
        for fault, outcomes in cases:
            with self.subTest(fault=fault):
                seen = []
                for _ in outcomes:
                    status, _, body, complete = get("/_fault/%s%s" % (fault, path))
                    seen.append((status, complete, len(body)))
                self.assertEqual(seen, outcomes)

    def test_small_trickle_pieces(self):
        status, _, body, complete = get("/_fault/trickle=1,piece=1000/%s/transfer.bin" % FOLDER)
        self.assertEqual((status, complete, body), (200, True, self.WHOLE))

    def test_no_head_is_ever_sent(self):
        connection = http.client.HTTPConnection("127.0.0.1", ports()["http"], timeout=1)
        try:
            with self.assertRaises(socket.timeout):
                fetch(connection, "/_fault/nohead/%s/transfer.bin" % FOLDER)
        finally:
            connection.close()

    def test_reset_answers_nothing(self):
        connection = http.client.HTTPConnection("127.0.0.1", ports()["http"], timeout=5)
        try:
            with self.assertRaises(ConnectionResetError):
                fetch(connection, "/_fault/reset/%s/transfer.bin" % FOLDER)
        finally:
            connection.close()
        with open(os.path.join(STATE, "requests.log"), encoding="utf-8") as log:
            self.assertEqual(log.read().splitlines()[-1], "GET /_fault/reset/%s/transfer.bin 0" % FOLDER)

    def test_faults_file_applies_to_every_plain_path(self):
        faults = os.path.join(STATE, "faults")
        with open(faults, "w", encoding="ascii") as out:
            out.write("only=transfer.bin,status=418\n")
        try:
            self.assertEqual(get("/%s/transfer.bin" % FOLDER)[0], 418)
            self.assertEqual(get("/%s/other.bin" % FOLDER)[2], b"other")
            self.assertEqual(get("/_fault/pad=1/%s/transfer.bin" % FOLDER)[2], self.WHOLE + b"x")
        finally:
            os.remove(faults)
        self.assertEqual(get("/%s/transfer.bin" % FOLDER)[0], 200)


if __name__ == "__main__":
    ROOT, STATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
