#!/usr/bin/env python3
"""End-to-end tests of the engine's HTTP client, driven through httpfetch.

Servers, all on free loopback ports and stopped by the tests: the e2e test
host (oryx) over HTTP and HTTPS; Python http.server for what oryx does not
serve (redirect chains, cookies across hosts under ".localhost", which
libcurl resolves to loopback itself, chunked answers, 100 before 200,
LF-only header blocks, BOM and GBK bodies, TLS with its own certificate); a
silent server; Debian's microsocks (SOCKS5) and tinyproxy (HTTP proxy with
BasicAuth). Nothing is sent beyond loopback: the unresolvable host has a
64-character label, which the resolver refuses without a query.

    run_httpclient.py --host PATH/e2e_host --fetch PATH/httpfetch [unittest args]
"""
import argparse
import gzip
import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402  (the host helpers)

FETCH = None
UNRESOLVABLE = "a" * 64 + ".invalid"
GBK_TEXT = "全文索引测试：这是一段用国标码写成的中文正文，用来检查字符集的识别与转换。"
UTF8_TEXT = "全文索引测试，带字节序标记的正文。"


def fetch(*args, timeout=60):
    """Runs httpfetch; returns (records, seconds). Each record is a dict
    with url, ok, status, error, headers (a list of (name, value)) and body."""
    started = time.monotonic()
    proc = subprocess.run([FETCH] + list(args), capture_output=True, timeout=timeout)
    seconds = time.monotonic() - started
    err = proc.stderr.decode("utf-8", "replace")
    if "Sanitizer" in err or "runtime error:" in err:
        raise AssertionError("sanitizer report:\n" + err[-4000:])
    if proc.returncode != 0:
        raise AssertionError("httpfetch failed (%d): %s" % (proc.returncode, err))
    return parse_records(proc.stdout.decode("utf-8")), seconds


def parse_records(text):
    lines = text.split("\n")
    records, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("url="):
            i += 1
            continue
        rec = {"url": lines[i][4:], "ok": lines[i + 1] == "ok=1", "status": int(lines[i + 2][7:]),
               "error": lines[i + 3][6:], "headers": []}
        i += 4
        while lines[i].startswith("header: "):
            name, _, value = lines[i][8:].partition(": ")
            rec["headers"].append((name, value))
            i += 1
        assert lines[i] == "body:", lines[i]
        i += 1
        body = []
        while i < len(lines) and not (lines[i].startswith("url=") and i + 1 < len(lines)
                                      and lines[i + 1].startswith("ok=")):
            body.append(lines[i])
            i += 1
        rec["body"] = "\n".join(body)[:-1] if body and body[-1] == "" else "\n".join(body)
        records.append(rec)
    return records


def fetch_one(*args, **kw):
    records, _ = fetch(*args, **kw)
    assert len(records) == 1, records
    return records[0]


def header(rec, name):
    return [v for n, v in rec["headers"] if n.lower() == name.lower()]


def wait_for_port(port, proc=None, deadline=10):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("server ended: %r" % (proc.communicate(),))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("port %d did not open" % port)


def make_cert(directory, name, san):
    cert, key = os.path.join(directory, name + ".crt"), os.path.join(directory, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=oryx test", "-addext", "subjectAltName=" + san],
                   check=True, capture_output=True)
    return cert, key


class Recorder(http.server.ThreadingHTTPServer):
    """The harness's origin server; keeps every request it answered."""
    daemon_threads = True

    def __init__(self, tls=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.port = self.server_address[1]
        self.requests = []
        self.lock = threading.Lock()
        self.last_set = 0.0
        self.bomb_bytes = None
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(*tls)
            self.socket = ctx.wrap_socket(self.socket, server_side=True)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.shutdown()
        self.server_close()

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)  # a client that stops reading is no fault

    def taken(self):
        with self.lock:
            out, self.requests = self.requests, []
        return out

    def bomb(self):
        """About 0.5 MB of gzip that decodes to 512 MiB of zero bytes."""
        with self.lock:
            if self.bomb_bytes is None:
                packer = zlib.compressobj(9, zlib.DEFLATED, 31)
                block = bytes(1 << 20)
                self.bomb_bytes = b"".join([packer.compress(block) for _ in range(512)] + [packer.flush()])
            return self.bomb_bytes


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def raw(self, data):
        self.wfile.write(data)
        self.close_connection = True

    def record(self, body):
        with self.server.lock:
            self.server.requests.append({"method": self.command, "path": self.path, "host": self.headers["Host"],
                                         "headers": list(self.headers.items()), "body": body})

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        self.record(body)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/hello":
            self.reply(200, b"hello", [("Content-Type", "text/plain")])
        elif path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            if n > 0:
                self.reply(302, b"", [("Location", "/redirect/%d" % (n - 1))])
            else:
                self.reply(200, b"arrived")
        elif path == "/again":
            self.reply(307, b"", [("Location", "/echo-body")])
        elif path == "/found":
            self.reply(302, b"moved here", [("Location", "/hello")])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"first ", b"second ", b"third"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/continue":
            self.raw(b"HTTP/1.1 100 Continue\r\nX-First: 1\r\n\r\n"
                     b"HTTP/1.1 200 OK\r\nX-Second: 2\r\nContent-Length: 5\r\nConnection: close\r\n\r\nafter")
        elif path == "/lf-only":
            self.raw(b"HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 5\nConnection: close\n\nlines")
        elif path == "/bom":
            self.reply(200, b"\xef\xbb\xbf" + UTF8_TEXT.encode("utf-8"), [("Content-Type", "text/plain")])
        elif path == "/gbk":
            self.reply(200, GBK_TEXT.encode("gbk"), [("Content-Type", "text/plain")])
        elif path == "/echo-body":
            self.reply(200, body, [("Content-Type", "application/octet-stream")])
        elif path == "/set":
            self.server.last_set = time.time()
            self.reply(200, b"set", [("Set-Cookie", c) for c in query.get("c", [])])
        elif path == "/show":
            self.reply(200, (self.headers.get("Cookie") or "(none)").encode())
        elif path == "/cross":
            self.reply(302, b"", [("Set-Cookie", "x=1"),
                                  ("Location", "http://other.localhost:%d/landing" % self.server.port)])
        elif path == "/bytes":
            self.reply(200, b"b" * int(query["n"][0]))
        elif path == "/gzip":
            self.reply(200, gzip.compress(b"z" * int(query["n"][0])), [("Content-Encoding", "gzip")])
        elif path == "/bomb":
            self.reply(200, self.server.bomb(), [("Content-Encoding", "gzip")])
        elif path == "/landing":
            self.reply(200, b"landed", [("Set-Cookie", "there=1")])
        elif path == "/wait":
            # Answers in the third whole second after the last /set (10 s at most).
            end = int(self.server.last_set) + 3
            limit = time.monotonic() + 10
            while time.time() < end and time.monotonic() < limit:
                time.sleep(0.05)
            self.reply(200, b"waited")
        else:
            self.reply(404, b"no such path")


class FullBacklog:
    """A listener whose accept queue is full: further connects hang."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.fill = []
        for _ in range(3):
            c = socket.socket()
            c.setblocking(False)
            try:
                c.connect(("127.0.0.1", self.port))
            except BlockingIOError:
                pass
            self.fill.append(c)

    def stop(self):
        for c in self.fill + [self.sock]:
            c.close()


class SilentServer:
    """Accepts connections and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def stop(self):
        self.sock.close()
        for c in self.held:
            c.close()


class ClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="oryx-httpclient-")
        cls.origin = Recorder()
        cls.base = "http://127.0.0.1:%d" % cls.origin.port

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        self.origin.taken()


class AgainstTheHost(ClientTest):
    """The e2e host (oryx) over HTTP and HTTPS."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cert, key = make_cert(cls.keys, "host", "IP:127.0.0.1")
        cls.host = e2e.start_host(with_module=False)
        cls.tls = e2e.start_host({"ssl": "true", "ssl-cert": cls.cert, "ssl-key": key, "ssl-verify": ""},
                                 with_module=False)
        cls.url = "http://127.0.0.1:%d" % cls.host.port

    @classmethod
    def tearDownClass(cls):
        for server in (cls.host, cls.tls):
            status = server.stop()
            shutil.rmtree(server.root, ignore_errors=True)
            if status != 0:
                raise AssertionError("host ended with %r: %s" % (status, server.errors[-2000:]))
        super().tearDownClass()

    def test_url_without_scheme_is_normalised(self):
        rec = fetch_one("127.0.0.1:%d/echo?a=1" % self.host.port)
        self.assertEqual(rec["url"], self.url + "/echo?a=1")
        self.assertTrue(rec["ok"])
        self.assertEqual((rec["status"], rec["error"]), (200, ""))
        fields = e2e.echo_fields(rec["body"].encode())
        self.assertEqual((fields["method"], fields["param.a"]), ("GET", "1"))
        self.assertEqual(fetch_one("http://127.0.0.1:%d" % self.host.port)["url"], self.url + "/")

    def test_one_shot_entry_and_user_agent_with_each(self):
        first, second = fetch("--header", "X-Test: once", "--header", "User-Agent: fetch/1",
                              self.url + "/echo", self.url + "/echo")[0]
        one, two = e2e.echo_fields(first["body"].encode()), e2e.echo_fields(second["body"].encode())
        self.assertEqual((one["header.X-Test"], one["header.User-Agent"]), ("once", "fetch/1"))
        self.assertEqual((two["header.X-Test"], two["header.User-Agent"]), ("", "fetch/1"))

    def test_upload_of_every_byte_value(self):
        data = bytes(range(256)) * 4096  # 1 MiB, CR and LF included
        path = os.path.join(self.keys, "every byte.bin")
        with open(path, "wb") as f:
            f.write(data)
        rec = fetch_one("--post", "title=report", "--file", "file", path, self.url + "/upload")
        self.assertTrue(rec["ok"], rec)
        fields = e2e.echo_fields(rec["body"].encode())
        self.assertEqual(fields["size"], str(len(data)))
        self.assertEqual(fields["sum"], str(sum(data)))
        self.assertEqual((fields["name"], fields["title"]), ("every byte.bin", "report"))

    def test_500_is_a_completed_transfer(self):
        rec = fetch_one(self.url + "/status/500")
        self.assertEqual((rec["ok"], rec["status"], rec["error"], rec["body"]), (True, 500, "", "status 500"))

    def test_session_cookie_comes_back_with_a_store(self):
        first, second = fetch("--cookies", self.url + "/session/set?k=a&v=kept", self.url + "/session/get?k=a")[0]
        self.assertTrue(any(v.startswith("VXOXSESSID=") for v in header(first, "Set-Cookie")))
        self.assertEqual(second["body"], "value=kept")
        alone = fetch(self.url + "/session/set?k=a&v=kept", self.url + "/session/get?k=a")[0][1]
        self.assertEqual(alone["body"], "value=")

    def test_https_is_verified(self):
        url = "https://127.0.0.1:%d/echo?a=tls" % self.tls.port
        rec = fetch_one(url)
        self.assertEqual((rec["ok"], rec["error"], rec["body"]), (False, "Error: SSL cacert", ""))
        rec = fetch_one("--cacert", self.cert, url)
        self.assertTrue(rec["ok"], rec)
        self.assertEqual(e2e.echo_fields(rec["body"].encode())["param.a"], "tls")
        self.assertEqual(rec["status"], 200)


class Outcomes(ClientTest):
    """The failure table and the edge cases, against the harness's servers."""

    def test_failures(self):
        closed = e2e.free_port()
        for url, error in (("http://127.0.0.1:%d/" % closed, "Error: COULDN't CONNECT"),
                           ("http://%s/" % UNRESOLVABLE, "Error: Couldn't resolve host"),
                           (self.base + "/redirect/11", "Error: Too many redirects")):
            with self.subTest(url=url):
                rec = fetch_one(url)
                self.assertEqual((rec["ok"], rec["error"], rec["body"]), (False, error, ""))

    def test_answers(self):
        for path, args, status, body in (("/redirect/10", (), 200, "arrived"),
                                         ("/found", ("--no-follow",), 302, "moved here"),
                                         ("/continue", (), 200, "after"),
                                         ("/lf-only", (), 200, "lines"),
                                         ("/chunked", (), 200, "first second third"),
                                         ("/bom", (), 200, UTF8_TEXT),
                                         ("/gbk", (), 200, GBK_TEXT)):
            with self.subTest(path=path):
                rec = fetch_one(*args, self.base + path)
                self.assertEqual((rec["ok"], rec["status"], rec["error"], rec["body"]), (True, status, "", body))
        rec = fetch_one(self.base + "/continue")
        self.assertEqual((header(rec, "X-First"), header(rec, "X-Second")), ([], ["2"]))
        self.assertEqual(header(fetch_one(self.base + "/lf-only"), "Content-Type"), ["text/plain"])

    def test_silent_server_stalls_out(self):
        silent = SilentServer()
        try:
            records, seconds = fetch("--stall-timeout", "2", "http://127.0.0.1:%d/" % silent.port, timeout=30)
            self.assertEqual((records[0]["ok"], records[0]["error"]), (False, "Error: Operation timedout"))
            self.assertLess(seconds, 5)
        finally:
            silent.stop()

    def test_connecting_gives_up(self):
        full = FullBacklog()
        try:
            url = "http://127.0.0.1:%d/" % full.port
            for args, low, high in ((("--connect-timeout", "1"), 0.9, 4), ((), 9.5, 15)):
                with self.subTest(args=args):
                    records, seconds = fetch(*args, url, timeout=60)
                    self.assertEqual((records[0]["ok"], records[0]["error"]), (False, "Error: Operation timedout"))
                    self.assertTrue(low < seconds < high, seconds)
        finally:
            full.stop()

    def test_json_post_arrives_byte_identical(self):
        body = ('{"items":[' + ",".join('{"n":%d,"t":"行 %d\\n"}' % (i, i) for i in range(8000)) + "]}\r\n")
        data = body.encode("utf-8")
        self.assertGreater(len(data), 200000)
        path = os.path.join(self.keys, "body.json")
        with open(path, "wb") as f:
            f.write(data)
        rec = fetch_one("--header", "Content-Type: application/json", "--post", "@" + path,
                        self.base + "/echo-body")
        self.assertTrue(rec["ok"])
        [request] = self.origin.taken()
        self.assertEqual(request["body"], data)
        self.assertEqual(dict(request["headers"])["Content-Type"], "application/json")

    def test_content_type_goes_with_one_request(self):
        fetch("--header", "Content-Type: application/json", "--header", "User-Agent: fetch/2", "--post", "{}",
              self.base + "/echo-body", self.base + "/echo-body")
        first, second = [dict(r["headers"]) for r in self.origin.taken()]
        self.assertEqual((first["Content-Type"], first["User-Agent"]), ("application/json", "fetch/2"))
        self.assertEqual((second["Content-Type"], second["User-Agent"]),
                         ("application/x-www-form-urlencoded", "fetch/2"))

    def test_redirected_post(self):
        # 307 repeats the method and the body, 302 follows with a GET; each
        # hop names the previous URL as its Referer.
        for path, method, body in (("/again", "POST", "x=1&y=2"), ("/found", "GET", "hello")):
            with self.subTest(path=path):
                rec = fetch_one("--post", "x=1&y=2", self.base + path)
                self.assertEqual((rec["ok"], rec["status"], rec["body"]), (True, 200, body))
                first, hop = self.origin.taken()
                self.assertEqual((first["method"], hop["method"]), ("POST", method))
                self.assertEqual(dict(hop["headers"]).get("Referer"), self.base + path)

    def test_empty_post_sends_content_length_zero(self):
        rec = fetch_one("--post", "", self.base + "/echo-body", timeout=30)
        self.assertTrue(rec["ok"])
        [request] = self.origin.taken()
        self.assertEqual((request["method"], dict(request["headers"])["Content-Length"]), ("POST", "0"))

    def test_line_breaks_in_headers_never_reach_the_server(self):
        for args, name in ((("--header", "X-Test: a\r\nX-Injected: 1"), "X-Test"),
                           (("--user-agent", "ua\r\nX-Injected: 1"), "User-Agent"),
                           (("--proxy", "http", "127.0.0.1:%d" % self.origin.port, "--proxy-auth",
                             "user:pw\nX-Injected: 1"), "Proxy-Authorization")):
            with self.subTest(name=name):
                rec = fetch_one(*args, self.base + "/hello")
                self.assertEqual((rec["ok"], rec["error"]), (False, "Error: bad header " + name))
                self.assertEqual(self.origin.taken(), [])

    def test_tls_host_name_is_verified(self):
        cert, key = make_cert(self.keys, "named", "DNS:a.localhost")
        server = Recorder(tls=(cert, key))
        try:
            rec = fetch_one("--cacert", cert, "https://a.localhost:%d/hello" % server.port)
            self.assertEqual((rec["ok"], rec["body"]), (True, "hello"))
            for args in (("--cacert", cert), ()):
                rec = fetch_one(*args, "https://127.0.0.1:%d/hello" % server.port)
                self.assertEqual((rec["ok"], rec["error"]), (False, "Error: SSL cacert"))
        finally:
            server.stop()


class Proxies(ClientTest):
    def start(self, argv, port):
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(timeout=10)))
        wait_for_port(port, proc)

    def test_socks5(self):
        port = e2e.free_port()
        self.start(["microsocks", "-i", "127.0.0.1", "-p", str(port)], port)
        rec = fetch_one("--proxy", "socket5", "127.0.0.1:%d" % port, self.base + "/hello")
        self.assertEqual((rec["ok"], rec["body"]), (True, "hello"))
        self.assertEqual([r["path"] for r in self.origin.taken()], ["/hello"])

    def test_http_proxy_with_basic_auth(self):
        port = e2e.free_port()
        conf = os.path.join(self.keys, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                    "BasicAuth user secret\nLogLevel Critical\n" % port)
        self.start(["tinyproxy", "-d", "-c", conf], port)
        proxy = ("--proxy", "http", "127.0.0.1:%d" % port)
        rec = fetch_one(*proxy, "--proxy-auth", "user:secret", self.base + "/hello")
        self.assertEqual((rec["ok"], rec["status"], rec["body"]), (True, 200, "hello"))
        self.assertEqual([r["path"] for r in self.origin.taken()], ["/hello"])
        # Refusals are answers: 407 without credentials; tinyproxy answers a
        # wrong password with 401.
        for args, status in (((), 407), (("--proxy-auth", "user:wrong"), 401)):
            with self.subTest(status=status):
                rec = fetch_one(*proxy, *args, self.base + "/hello")
                self.assertEqual((rec["ok"], rec["status"], rec["error"]), (True, status, ""))
        self.assertEqual(self.origin.taken(), [])


class Cookies(ClientTest):
    """One store across hosts under .localhost, all on the origin's port."""

    def url(self, host, path):
        return "http://%s.localhost:%d%s" % (host, self.origin.port, path)

    def set(self, host, *cookies):
        return self.url(host, "/set?" + urllib.parse.urlencode([("c", c) for c in cookies]))

    def shows(self, records):
        return [r["body"] for r in records if r["url"].split("?")[0].endswith("/show")]

    def test_where_cookies_go(self):
        records, _ = fetch("--cookies",
                           self.set("a", "host=1", "dom=2; Domain=a.localhost", "sec=3; Secure",
                                    "wide=4; Domain=localhost", "gone=5"),
                           self.set("a", "gone=5; Max-Age=0"),
                           self.url("a", "/show"), self.url("b.a", "/show"), self.url("other", "/show"))
        self.assertEqual(self.shows(records), ["dom=2;host=1;", "dom=2;", "(none)"])

    def test_max_age_expires(self):
        # The store counts whole seconds: a cookie of Max-Age=1 taken within
        # second s goes with requests up to second s + 1; /wait holds its
        # answer until two seconds after the one in which /set answered.
        records, _ = fetch("--cookies", self.set("a", "short=1; Max-Age=1", "long=2; Max-Age=3600"),
                           self.url("a", "/show"), self.url("a", "/wait"), self.url("a", "/show"))
        self.assertEqual(self.shows(records), ["long=2;short=1;", "long=2;"])

    def test_redirect_to_another_host(self):
        records, _ = fetch("--cookies", self.set("other", "o=1"), self.set("a", "a=1"),
                           self.url("a", "/cross"), self.url("other", "/show"), self.url("a", "/show"))
        self.assertEqual(records[2]["body"], "landed")
        requests = self.origin.taken()
        landing = [r for r in requests if r["path"] == "/landing"][0]
        # The hop to the other host carries that host's cookies.
        self.assertEqual(dict(landing["headers"]).get("Cookie"), "o=1;")
        # The 302's cookie belongs to the host that sent it, the landing's to
        # its own.
        self.assertEqual(self.shows(records), ["o=1;there=1;", "a=1;x=1;"])


class HostileProxyHandler(http.server.BaseHTTPRequestHandler):
    """An HTTP proxy that plays every host itself: /bounce?to=URL answers
    302 to the URL as given, /set?c=COOKIE sets cookies, /show answers
    "HOST COOKIE"."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        host, cookie = self.headers["Host"], self.headers.get("Cookie") or "(none)"
        with self.server.lock:
            self.server.requests.append((host, url.path, cookie))
        if url.path == "/bounce":
            headers, body = [("Location", query["to"][0])], b""
        elif url.path == "/set":
            headers, body = [("Set-Cookie", c) for c in query.get("c", [])], b"set"
        else:
            headers, body = [], ("%s %s" % (host, cookie)).encode()
        self.send_response(302 if url.path == "/bounce" else 200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Redirects(ClientTest):
    """Each hop judged by the host libcurl contacts, through a hostile proxy
    that answers for victim.example and evil.example alike."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HostileProxyHandler)
        cls.proxy.daemon_threads = True
        cls.proxy.lock, cls.proxy.requests = threading.Lock(), []
        threading.Thread(target=cls.proxy.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.shutdown()
        cls.proxy.server_close()
        super().tearDownClass()

    def via(self, *urls):
        with self.proxy.lock:
            self.proxy.requests = []
        records, _ = fetch("--cookies", "--proxy", "http", "127.0.0.1:%d" % self.proxy.server_address[1], *urls)
        with self.proxy.lock:
            return records, list(self.proxy.requests)

    @staticmethod
    def bounce(to):
        return "http://evil.example/bounce?" + urllib.parse.urlencode({"to": to})

    def test_cookies_follow_the_contacted_host(self):
        tricky = "http://victim.example\\@evil.example"
        cases = (
            ("a cookie set through the tricky target is evil's",
             (self.bounce(tricky + "/set?c=planted=1"), "http://victim.example/show", "http://evil.example/show"),
             ["victim.example (none)", "evil.example planted=1;"]),
            ("victim's cookie never goes to the tricky target",
             ("http://victim.example/set?c=secret=1", self.bounce(tricky + "/show")),
             ["evil.example (none)"]),
            ("a stored cookie goes with the hop that lands on its host",
             ("http://victim.example/set?c=v=1", self.bounce("http://victim.example/show")),
             ["victim.example v=1;"]),
        )
        for what, urls, shown in cases:
            with self.subTest(what):
                records, requests = self.via(*urls)
                self.assertTrue(all(r["ok"] for r in records), records)
                self.assertEqual([r["body"] for r in records if r["body"] != "set"], shown)
                self.assertIn(("evil.example", "/bounce", "(none)"), requests)

    def test_other_schemes_fail_without_a_connection(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.setblocking(False)
        self.addCleanup(listener.close)
        ftp = "ftp://127.0.0.1:%d/x" % listener.getsockname()[1]
        for url in (ftp, self.bounce(ftp), self.bounce("file:///etc/passwd"), self.bounce("gopher://evil.example/")):
            with self.subTest(url=url):
                [rec], _ = self.via(url)
                self.assertEqual((rec["ok"], rec["error"], rec["body"]), (False, "Error: Unsupported protoco", ""))
                with self.assertRaises(BlockingIOError):
                    listener.accept()


class BodyLimit(ClientTest):
    def test_decoded_bytes_count(self):
        for args, path, ok in ((("--max-body", "1000"), "/bytes?n=1000", True),
                               (("--max-body", "1000"), "/bytes?n=1001", False),
                               (("--max-body", "1000"), "/gzip?n=5000", False),
                               (("--max-body", "0"), "/gzip?n=3000000", True),
                               ((), "/bytes?n=3000000", True)):
            with self.subTest(args=args, path=path):
                rec = fetch_one(*args, self.base + path)
                self.assertEqual((rec["ok"], rec["error"]), (ok, "" if ok else "Error: Filesize exceeded"))
                if ok:
                    self.assertEqual(len(rec["body"]), int(path.split("=")[1]))

    def test_gzip_bomb_ends_within_bounded_memory(self):
        self.origin.bomb()
        env = dict(os.environ)
        # The sanitizer build keeps freed blocks in quarantine; the bound is
        # for the memory the client itself holds.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen([FETCH, self.base + "/bomb"], stdout=out, stderr=subprocess.STDOUT, env=env)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, text[-2000:])
        [rec] = parse_records(text)
        self.assertLess(usage.ru_maxrss, 300 * 1024)  # kilobytes
        self.assertEqual((rec["ok"], rec["error"]), (False, "Error: Filesize exceeded"))


def main():
    global FETCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--fetch", required=True)
    args, rest = parser.parse_known_args()
    e2e.HOST, FETCH = args.host, args.fetch
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
