#!/usr/bin/env python3
"""End-to-end tests of the HTTP server over real loopback sockets.

The test host (e2e_host) plays a site module and serves a site made in a
temporary directory; oryxserve serves one as a user would. Every server runs
on a free loopback port picked for it and is stopped by the test that
started it. Only the Python standard library, curl and openssl are used.

    run_e2e.py --host PATH/e2e_host --oryxserve PATH/oryxserve [unittest args]
"""
import argparse
import gzip
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import template_e2e
import editor_e2e
import validator_e2e

HOST = None
ORYXSERVE = None

# Log texts (UTF-8 on disk).
BIND_FAILED = "[服务器] 启动失败！无法绑定到端口："
VIEW_FAILED = "[视图函数] boom"
START_FAILED = "服务器启动失败。原因："
GENERAL_LOG = "常规日志.log"
ERROR_LOG = "错误日志.log"
ACCESS_LOG = "请求日志.log"

INDEX = b"<!DOCTYPE html><html><head><title>e2e</title></head><body>" + b"index page " * 100 + b"</body></html>\n"
STYLE = b"body { color: #123; }\n" * 50
PNG = bytes(range(256)) * 8
LARGE = bytes((i * 7) % 251 for i in range(3 * 1024 * 1024 + 17))


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402


def make_site(settings, with_module=False):
    """A site directory with a web root; returns its path."""
    root = tempfile.mkdtemp(prefix="oryx-e2e-")
    web = os.path.join(root, "web")
    os.makedirs(web)
    os.makedirs(os.path.join(root, "temp"))  # uploads are written here
    for name, data in (("index.html", INDEX), ("style.css", STYLE), ("logo.png", PNG), ("large.bin", LARGE),
                       ("notes.txt", b"plain notes\n"), ("app.js", b"var x = 1;\n")):
        with open(os.path.join(web, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "secret.txt"), "wb") as f:
        f.write(b"not for the web\n")
    base = {"name": "Tarnix Server 1.0", "ip": "127.0.0.1", "port": str(free_port()), "encode": "UTF-8",
            "upload": "true", "upload-type": "txt;bin;png", "log-access-enable": "true", "thread-count": "4",
            "web": "./web", "temp": "./temp", "log": "./log"}
    base.update(settings)
    with open(os.path.join(root, "config.conf"), "w", encoding="utf-8") as f:
        for k, v in base.items():
            f.write("%s: %s\n" % (k, v))
    if with_module:
        mod = os.path.join(root, "mod")
        os.makedirs(mod)
        with open(os.path.join(mod, "config.conf"), "w") as f:
            f.write("name: Module\n")
    return root


def read_log(root, name):
    path = os.path.join(root, "log", name)
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


class Server:
    """A running e2e_host or oryxserve; stop() ends it and returns its status."""

    def __init__(self, argv, root, port):
        self.root, self.port = root, port
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = self.proc.stdout.readline()
        if not self.line.startswith("listening on"):
            self.proc.kill()
            out, err = self.proc.communicate()
            raise RuntimeError("server did not start: %r %r %r" % (self.line, out, err))

    def restart(self):
        self.proc.send_signal(signal.SIGHUP)
        self.line = self.proc.stdout.readline()
        return self.line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            out, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        self.output, self.errors = out, err
        if "Sanitizer" in err or "runtime error:" in err:
            raise AssertionError("sanitizer report:\n" + err[-4000:])
        return self.proc.returncode


def start_host(settings=None, with_module=True):
    # A test beside this one may have drawn the same port and bound it
    # first: such a start is tried again on a new site with a new port.
    for attempt in range(5):
        root = make_site(settings or {}, with_module)
        with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
            port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
        argv = [HOST, root] + (["--module", os.path.join(root, "mod")] if with_module else [])
        try:
            return Server(argv, root, port)
        except RuntimeError as e:
            drawn = "port" not in (settings or {})
            if not drawn or "Address already in use" not in str(e) or attempt == 4:
                raise
            shutil.rmtree(root, ignore_errors=True)


def raw(port, data, chunks=None, timeout=10, tls=False):
    """Sends bytes (optionally in pieces) and reads until the server closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    if tls:
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        s = ctx.wrap_socket(s)
    try:
        for piece in (chunks or [data]):
            s.sendall(piece)
        out = b""
        while True:
            try:
                got = s.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not got:
                break
            out += got
        return out
    finally:
        s.close()


def parse_responses(data):
    """Splits a byte stream into (status, headers, body) triples."""
    out = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        if not sep:
            break
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for l in lines[1:]:
            k, _, v = l.partition(":")
            headers.setdefault(k.strip().lower(), v.strip())
        n = int(headers.get("content-length", "0"))
        out.append((status, headers, rest[:n]))
        data = rest[n:]
    return out


def request(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


def echo_fields(body):
    return dict(l.split("=", 1) for l in body.decode().splitlines() if "=" in l)


class HostTest(unittest.TestCase):
    """One shared host with default settings for the read-only groups."""

    @classmethod
    def setUpClass(cls):
        cls.server = start_host()
        cls.port = cls.server.port

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        shutil.rmtree(cls.server.root, ignore_errors=True)
        if status != 0 or "ledger 0" not in cls.server.output:
            raise AssertionError("host ended with %r: %s" % (status, cls.server.output + cls.server.errors[-2000:]))


class StaticFiles(HostTest):
    def test_mime_types_and_bodies(self):
        for path, mime, data in (("/index.html", "text/html", INDEX), ("/style.css", "text/css", STYLE),
                                 ("/logo.png", "image/png", PNG), ("/notes.txt", "text/plain", b"plain notes\n"),
                                 ("/large.bin", None, LARGE)):
            with self.subTest(path=path):
                status, headers, body = request(self.port, "GET", path)
                self.assertEqual(status, 200)
                if mime:
                    self.assertTrue(headers["content-type"].startswith(mime), headers["content-type"])
                self.assertEqual(body, data)
                self.assertEqual(headers["server"], "Tarnix Server 1.0")

    def test_default_page_and_404(self):
        status, _, body = request(self.port, "GET", "/")
        self.assertEqual((status, body), (200, INDEX))
        status, _, _ = request(self.port, "GET", "/missing.html")
        self.assertEqual(status, 404)

    def test_traversal_never_leaves_the_web_root(self):
        for target in ("/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/a/../../secret.txt",
                       "/%2E%2E%2F%2E%2E%2Fsecret.txt", "/..\\secret.txt", "//../secret.txt"):
            with self.subTest(target=target):
                data = raw(self.port, ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % target).encode())
                self.assertNotIn(b"not for the web", data)

    def test_curl_sees_server_and_session_cookie(self):
        out = subprocess.run(["curl", "-sI", "http://127.0.0.1:%d/" % self.port], capture_output=True,
                             text=True, timeout=30).stdout
        self.assertIn("HTTP/1.1 200", out)
        self.assertIn("Server: Tarnix Server 1.0", out)
        self.assertIn("Set-Cookie: VXOXSESSID=", out)


class ConditionalAndRanges(HostTest):
    def test_not_modified(self):
        _, headers, _ = request(self.port, "GET", "/style.css")
        status, _, body = request(self.port, "GET", "/style.css",
                                  headers={"If-Modified-Since": headers["last-modified"]})
        self.assertEqual((status, body), (304, b""))

    def test_ranges(self):
        for spec, expect in (("bytes=0-9", LARGE[0:10]), ("bytes=100-", LARGE[100:]),
                             ("bytes=-5", LARGE[-5:])):
            with self.subTest(range=spec):
                status, headers, body = request(self.port, "GET", "/large.bin", headers={"Range": spec})
                self.assertEqual(status, 206)
                self.assertEqual(body, expect)
                self.assertTrue(headers["content-range"].startswith("bytes "))


class Gzip(HostTest):
    def test_gzip_when_asked(self):
        status, headers, body = request(self.port, "GET", "/index.html", headers={"Accept-Encoding": "gzip"})
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("content-encoding"), "gzip")
        self.assertEqual(gzip.decompress(body), INDEX)

    def test_plain_without_asking(self):
        _, headers, body = request(self.port, "GET", "/index.html")
        self.assertNotIn("content-encoding", headers)
        self.assertEqual(body, INDEX)

    def test_view_answers_gzip(self):
        status, headers, body = request(self.port, "GET", "/echo?a=" + "z" * 500,
                                        headers={"Accept-Encoding": "gzip"})
        self.assertEqual(headers.get("content-encoding"), "gzip")
        self.assertIn(b"param.a=" + b"z" * 500, gzip.decompress(body))


class KeepAliveAndPipelining(HostTest):
    # (version, Connection header, persists, Connection header in the answer)
    CASES = (
        ("1.1", None, True, None),
        ("1.1", "keep-alive", True, "keep-alive"),
        ("1.1", "close", False, "close"),
        ("1.1", "Close", False, "close"),
        ("1.1", "Keep-Alive, Upgrade", True, "keep-alive"),
        ("1.0", None, False, "close"),
        ("1.0", "keep-alive", True, "keep-alive"),
        ("1.0", "KEEP-ALIVE", True, "keep-alive"),
    )

    def test_keep_alive_follows_http(self):
        for path in ("/text", "/style.css"):
            for version, conn, persists, answer in self.CASES:
                with self.subTest(path=path, version=version, connection=conn):
                    req = "GET %s HTTP/%s\r\nHost: x\r\n" % (path, version)
                    if conn:
                        req += "Connection: %s\r\n" % conn
                    req = (req + "\r\n").encode()
                    follow = b"GET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                    s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                    s.sendall(req)
                    first = b""
                    while len(parse_responses(first)) < 1 or not self._complete(first):
                        got = s.recv(65536)
                        if not got:
                            break
                        first += got
                    answers = parse_responses(first)
                    self.assertEqual(len(answers), 1)
                    self.assertEqual(answers[0][1].get("connection"), answer)
                    try:
                        s.sendall(follow)
                        rest = b""
                        while True:
                            got = s.recv(65536)
                            if not got:
                                break
                            rest += got
                    except (BrokenPipeError, ConnectionResetError):
                        rest = b""
                    s.close()
                    self.assertEqual(len(parse_responses(rest)) == 1, persists)

    @staticmethod
    def _complete(data):
        head, sep, rest = data.partition(b"\r\n\r\n")
        if not sep:
            return False
        for l in head.split(b"\r\n"):
            if l.lower().startswith(b"content-length:"):
                return len(rest) >= int(l.split(b":")[1])
        return True

    def test_pipelined_requests_all_answered_in_order(self):
        reqs = b"".join(b"GET /echo?a=%d HTTP/1.1\r\nHost: x\r\n\r\n" % i for i in range(5))
        reqs += b"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" \
                b"Content-Length: 7\r\n\r\na=7&b=8"
        reqs += b"GET /echo?a=last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
        answers = parse_responses(raw(self.port, reqs))
        self.assertEqual([echo_fields(b)["param.a"] for _, _, b in answers], ["0", "1", "2", "3", "4", "7", "last"])
        self.assertEqual(echo_fields(answers[5][2])["param.b"], "8")

    def test_pipelined_split_at_every_byte(self):
        reqs = b"GET /echo?a=x HTTP/1.1\r\nHost: x\r\n\r\nGET /echo?a=y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
        for cut in range(1, len(reqs), 7):
            with self.subTest(cut=cut):
                answers = parse_responses(raw(self.port, None, chunks=[reqs[:cut], reqs[cut:]]))
                self.assertEqual([echo_fields(b)["param.a"] for _, _, b in answers], ["x", "y"])

    def test_many_concurrent_keep_alive_clients(self):
        errors = []

        def client(n):
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                for i in range(3):
                    c.request("GET", "/echo?a=%d-%d" % (n, i))
                    r = c.getresponse()
                    body = r.read()
                    if r.status != 200 or echo_fields(body)["param.a"] != "%d-%d" % (n, i):
                        errors.append((n, i, r.status))
                c.close()
            except Exception as e:  # noqa: BLE001 - collected and reported
                errors.append((n, repr(e)))

        threads = [threading.Thread(target=client, args=(n,)) for n in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


class Sessions(HostTest):
    def test_cookie_session_round_trip(self):
        status, headers, _ = request(self.port, "GET", "/session/set?k=colour&v=teal")
        cookie = headers["set-cookie"].split(";")[0]
        self.assertRegex(cookie, r"^VXOXSESSID=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        status, headers, body = request(self.port, "GET", "/session/get?k=colour", headers={"Cookie": cookie})
        self.assertEqual(body, b"value=teal")
        self.assertNotIn("set-cookie", headers)

    def test_catch_all_view_saves_its_session(self):
        _, headers, body = request(self.port, "GET", "/catch-all")
        self.assertEqual(body, b"caught")
        cookie = headers["set-cookie"].split(";")[0]
        _, _, body = request(self.port, "GET", "/session/get?k=caught", headers={"Cookie": cookie})
        self.assertEqual(body, b"value=yes")

    def test_unknown_session_id_is_replaced(self):
        _, headers, _ = request(self.port, "GET", "/session/get?k=x",
                                headers={"Cookie": "VXOXSESSID=00000000-0000-4000-8000-000000000000"})
        self.assertIn("VXOXSESSID=", headers.get("set-cookie", ""))
        self.assertNotIn("00000000-0000-4000-8000-000000000000", headers.get("set-cookie", ""))


class Uploads(HostTest):
    def setUp(self):
        self.data = bytes((i * 13) % 256 for i in range(200 * 1024 + 3))
        self.file = tempfile.NamedTemporaryFile(suffix=".bin", delete=False)
        self.file.write(self.data)
        self.file.close()

    def tearDown(self):
        os.unlink(self.file.name)

    def expect(self, body, name):
        fields = echo_fields(body)
        self.assertEqual(fields["name"], name)
        self.assertEqual(int(fields["size"]), len(self.data))
        self.assertEqual(int(fields["sum"]), sum(self.data) & 0xFFFFFFFF)
        self.assertEqual(fields["title"], "holiday")

    def test_curl_form_upload(self):
        out = subprocess.run(["curl", "-s", "-F", "title=holiday", "-F", "file=@%s" % self.file.name,
                              "http://127.0.0.1:%d/upload" % self.port], capture_output=True, timeout=60)
        self.expect(out.stdout, os.path.basename(self.file.name))

    def multipart(self):
        b = b"----e2eBoundary7"
        body = (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nholiday\r\n"
                b"--" + b + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pic.bin\"\r\n"
                b"Content-Type: application/octet-stream\r\n\r\n" + self.data + b"\r\n--" + b + b"--\r\n")
        head = (b"POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: multipart/form-data; "
                b"boundary=" + b + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n")
        return head + body

    def test_fragmented_body(self):
        data = self.multipart()
        for size in (1, 7, 1000, 65536):
            with self.subTest(piece=size):
                chunks = [data[:300]] + [data[i:i + size] for i in range(300, min(len(data), 300 + 40 * size), size)]
                chunks.append(data[300 + 40 * size:])
                answers = parse_responses(raw(self.port, None, chunks=chunks))
                self.assertEqual(len(answers), 1)
                self.expect(answers[0][2], "pic.bin")

    def test_small_upload_in_one_packet_is_answered_once(self):
        self.data = b"tiny"
        answers = parse_responses(raw(self.port, self.multipart()))
        self.assertEqual(len(answers), 1)
        self.expect(answers[0][2], "pic.bin")


class ViewsAndRoutes(HostTest):
    def test_echo_of_method_path_parameters_and_headers(self):
        for method in ("GET", "DELETE", "PUT"):
            with self.subTest(method=method):
                _, _, body = request(self.port, method, "/echo?a=1&b=%E4%BD%A0&name=x+y",
                                     headers={"X-Test": "hello", "User-Agent": "e2e"})
                f = echo_fields(body)
                self.assertEqual((f["method"], f["path"], f["version"]), (method, "/echo?a=1&b=%E4%BD%A0&name=x+y", "1.1"))
                self.assertEqual((f["param.a"], f["param.b"], f["param.name"]), ("1", "你", "x y"))
                self.assertEqual((f["header.X-Test"], f["header.User-Agent"]), ("hello", "e2e"))

    def test_post_form_and_json(self):
        _, _, body = request(self.port, "POST", "/echo", body="a=5&name=form",
                             headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(echo_fields(body)["param.a"], "5")
        _, _, body = request(self.port, "POST", "/echo", body='{"a": "json", "b": "2"}',
                             headers={"Content-Type": "application/json"})
        self.assertEqual((echo_fields(body)["param.a"], echo_fields(body)["param.b"]), ("json", "2"))

    def test_body_arriving_after_the_header(self):
        head = b"POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" \
               b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
        answers = parse_responses(raw(self.port, None, chunks=[head, b"a=late", b"&b=99"]))
        f = echo_fields(answers[0][2])
        self.assertEqual((f["param.a"], f["param.b"]), ("late", "99"))

    def test_status_codes(self):
        for code in (201, 204, 404, 418, 500, 503):
            with self.subTest(code=code):
                status, _, _ = request(self.port, "GET", "/status/%d" % code)
                self.assertEqual(status, code)

    def test_redirect(self):
        status, headers, _ = request(self.port, "GET", "/redirect")
        self.assertEqual(status, 302)
        self.assertEqual(headers["location"], "/echo?a=moved")
        out = subprocess.run(["curl", "-sL", "http://127.0.0.1:%d/redirect" % self.port], capture_output=True,
                             timeout=30).stdout
        self.assertIn(b"param.a=moved", out)

    def test_throwing_view_is_answered_500_and_logged(self):
        data = raw(self.port, b"GET /throw HTTP/1.1\r\nHost: x\r\n\r\n")  # read until the server closes
        answers = parse_responses(data)
        self.assertEqual([a[0] for a in answers], [500])
        self.assertEqual(answers[0][1].get("connection"), "close")
        self.assertNotIn(b"boom", data)  # what failed stays in the log
        self.assertIn(VIEW_FAILED, read_log(self.server.root, ERROR_LOG))
        status, _, _ = request(self.port, "GET", "/text")  # the workers carry on
        self.assertEqual(status, 200)

    def test_guarded_global_function(self):
        status, _, body = request(self.port, "GET", "/guarded")
        self.assertEqual((status, body), (403, b"refused"))
        status, _, body = request(self.port, "GET", "/guarded?token=open")
        self.assertEqual((status, body), (200, b"inside"))

    def test_mounted_module(self):
        status, _, body = request(self.port, "GET", "/mod/hello")
        self.assertEqual((status, body), (200, b"module hello /mod"))

    def test_access_line_carries_no_session_id(self):
        _, headers, _ = request(self.port, "GET", "/echo?a=logged", headers={"User-Agent": "agent-e2e"})
        session = headers["set-cookie"].split(";")[0].split("=")[1]
        log = read_log(self.server.root, ACCESS_LOG)
        line = [l for l in log.splitlines() if "a=logged" in l][-1]
        self.assertIn('"GET /echo?a=logged 1.1" 200', line)
        self.assertIn('"agent-e2e"', line)
        self.assertNotIn(session, log)


class Robustness(HostTest):
    def test_refused_input_gets_no_answer(self):
        for name, data in (("malformed request line", b"GARBAGE\r\n\r\n"),
                           ("bad version", b"GET / HTTP/x.y\r\n\r\n"),
                           ("length abc", b"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\nabc")):
            with self.subTest(name):
                self.assertEqual(raw(self.port, data), b"")

    def test_refused_with_status(self):
        for name, data, status in (
                ("two lengths", b"POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400),
                ("chunked", b"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501),
                ("huge header", b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 70000 + b"\r\n\r\n", 431)):
            with self.subTest(name):
                answers = parse_responses(raw(self.port, data))
                self.assertEqual(answers[0][0], status)
                self.assertEqual(answers[0][1].get("connection"), "close")


class SlowClients(unittest.TestCase):
    def test_idle_and_slow_clients_are_cut_off(self):
        server = start_host({"timeout": "2"}, with_module=False)
        try:
            for name, data in (("silent", b""), ("half header", b"GET / HTTP/1.1\r\nHost"),
                               ("idle after answer", b"GET /text HTTP/1.1\r\nHost: x\r\n\r\n")):
                with self.subTest(name):
                    started = time.monotonic()
                    out = raw(server.port, data, timeout=20)
                    self.assertLess(time.monotonic() - started, 15)  # closed by the server, not by our limit
                    if name == "idle after answer":
                        self.assertEqual(len(parse_responses(out)), 1)
                    else:
                        self.assertEqual(out, b"")
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


class Firewall(unittest.TestCase):
    def test_blocked_address_gets_no_bytes(self):
        server = start_host({"fireware-opend": "true", "fireware-check-time": "60",
                             "fireware-max-connected-times": "5", "fireware-blacking-time": "600",
                             "fireware-skip-inner-ip": "false"}, with_module=False)
        try:
            statuses = []
            for _ in range(12):
                data = raw(server.port, b"GET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                statuses.append(parse_responses(data)[0][0] if data else None)
            self.assertEqual(statuses[0], 200)
            self.assertIn(None, statuses)
            self.assertEqual(statuses[-1], None)
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)

    def test_real_ip_header_from_a_private_peer(self):
        server = start_host({"real-ip-header": "X-Real-IP"}, with_module=False)
        try:
            for value, client in (("10.1.2.3:5566", "10.1.2.3"), ("10.1.2.3", "10.1.2.3"),
                                  ("203.0.113.9, 10.0.0.1", "203.0.113.9"), ("[2001:db8::1]:80", "2001:db8::1"),
                                  ("not an address", "127.0.0.1")):
                with self.subTest(value=value):
                    _, _, body = request(server.port, "GET", "/echo", headers={"X-Real-IP": value})
                    self.assertEqual(echo_fields(body)["client"], client)
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


def make_certificate():
    """A self-signed certificate and key in a new directory: (dir, cert, key)."""
    keys = tempfile.mkdtemp(prefix="oryx-e2e-tls-")
    cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    return keys, cert, key


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys, cls.cert, cls.key = make_certificate()
        cls.enc_key = os.path.join(cls.keys, "enc.pem")
        subprocess.run(["openssl", "pkey", "-in", cls.key, "-aes256", "-passout", "pass:secret", "-out",
                        cls.enc_key], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    def settings(self, **extra):
        s = {"ssl": "true", "ssl-cert": self.cert, "ssl-key": self.key, "ssl-verify": ""}
        s.update(extra)
        return s

    def test_curl_k_works_and_tls_1_1_is_refused(self):
        server = start_host(self.settings(**{"ssl-verify": os.path.join(self.keys, "missing.crt")}),
                            with_module=False)
        try:
            out = subprocess.run(["curl", "-sk", "https://127.0.0.1:%d/echo?a=tls" % server.port],
                                 capture_output=True, timeout=30).stdout
            self.assertIn(b"param.a=tls", out)
            out = subprocess.run(["curl", "-sk", "--tlsv1.2", "--tls-max", "1.2",
                                  "https://127.0.0.1:%d/style.css" % server.port], capture_output=True, timeout=30)
            self.assertEqual(out.stdout, STYLE)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            ctx.minimum_version = ssl.TLSVersion.TLSv1_1
            ctx.maximum_version = ssl.TLSVersion.TLSv1_1
            try:
                ctx.set_ciphers("ALL:@SECLEVEL=0")
            except ssl.SSLError:
                pass
            with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
                with self.assertRaises((ssl.SSLError, ConnectionResetError)):
                    ctx.wrap_socket(s).do_handshake()
            # The missing verification file was skipped with a warning.
            self.assertIn("missing.crt", read_log(server.root, GENERAL_LOG))
            answers = parse_responses(raw(server.port, b"GET /text HTTP/1.1\r\nHost: x\r\n\r\n"
                                          b"GET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", tls=True))
            self.assertEqual([b for _, _, b in answers], [b"hello", b"hello"])
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)

    def test_key_password(self):
        for name, password, starts in (("right", "secret", True), ("empty", "", False), ("wrong", "nope", False)):
            with self.subTest(name):
                settings = self.settings(**{"ssl-key": self.enc_key})
                if password:
                    settings["ssl-password"] = password
                root = make_site(settings)
                proc = subprocess.run([HOST, root], input="", capture_output=True, text=True, timeout=60) \
                    if not starts else None
                if starts:
                    server = Server([HOST, root], root, 0)
                    self.assertEqual(server.stop(), 0)
                else:
                    self.assertNotEqual(proc.returncode, 0)
                    self.assertIn(START_FAILED, read_log(root, ERROR_LOG))
                shutil.rmtree(root, ignore_errors=True)

    def test_missing_certificate(self):
        root = make_site(self.settings(**{"ssl-cert": os.path.join(self.keys, "none.pem")}))
        proc = subprocess.run([HOST, root], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(START_FAILED + "SSL证书文件不存在：", read_log(root, ERROR_LOG))
        shutil.rmtree(root, ignore_errors=True)


class Lifecycle(unittest.TestCase):
    def test_restart_on_the_same_port(self):
        server = start_host(with_module=False)
        try:
            c = socket.create_connection(("127.0.0.1", server.port), timeout=10)  # an idle connection
            self.assertTrue(server.restart().startswith("listening on"))
            try:  # closed by the stop: an orderly close or a reset
                self.assertEqual(c.recv(10), b"")
            except ConnectionResetError:
                pass
            c.close()
            status, _, body = request(server.port, "GET", "/text")
            self.assertEqual((status, body), (200, b"hello"))
        finally:
            self.assertEqual(server.stop(), 0)
            self.assertIn("ledger 0", server.output)
            shutil.rmtree(server.root, ignore_errors=True)


class OryxServe(unittest.TestCase):
    def test_serves_and_a_second_one_on_the_port_fails(self):
        root = make_site({})
        port = free_port()
        first = Server([ORYXSERVE, root, "--port", str(port), "--set", "log-access-enable=false"], root, port)
        try:
            self.assertEqual(first.line.strip(), "listening on http://127.0.0.1:%d/" % port)
            out = subprocess.run(["curl", "-s", "http://127.0.0.1:%d/style.css" % port], capture_output=True,
                                 timeout=30).stdout
            self.assertEqual(out, STYLE)
            second = subprocess.run([ORYXSERVE, root, "--port", str(port)], capture_output=True, text=True,
                                    timeout=60)
            self.assertNotEqual(second.returncode, 0)
            self.assertIn(BIND_FAILED + str(port), second.stderr)
            self.assertIn(BIND_FAILED + str(port), read_log(root, GENERAL_LOG))
        finally:
            self.assertEqual(first.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)

    def test_bad_address_reports_the_reason(self):
        root = make_site({})
        proc = subprocess.run([ORYXSERVE, root, "--ip", "abc"], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(START_FAILED, proc.stderr)
        shutil.rmtree(root, ignore_errors=True)


validator_e2e.install(globals())
template_e2e.install(globals())
editor_e2e.install(globals())


def main():
    global HOST, ORYXSERVE
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--oryxserve", required=True)
    args, rest = parser.parse_known_args()
    HOST, ORYXSERVE = args.host, args.oryxserve
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
