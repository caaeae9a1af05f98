#!/usr/bin/env python3
"""End-to-end tests of what a user meets first: oryxserve's command line,
conditional requests with any date, logs read in a UTF-8 terminal, warnings
about a configuration that cannot be what was meant, and the upload files a
killed server leaves behind.

    serve_e2e.py --host PATH/e2e_host --oryxserve PATH/oryxserve [unittest args]

The helpers (sites in temporary directories, servers on free loopback ports,
sanitizer reports turned into failures) are those of run_e2e.py.
"""
import email.utils
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402

STARTED = "[服务器] 服务器启动成功"
WARNING = "[配置] "


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def oryxserve(root, *args):
    """A running oryxserve on the site; its line names the port it bound."""
    server = e2e.Server([e2e.ORYXSERVE, root] + list(args), root, 0)
    server.port = int(server.line.strip().rstrip("/").rsplit(":", 1)[1])
    return server


class HttpDates(unittest.TestCase):
    """If-Modified-Since in every form HTTP allows, and in none."""

    @classmethod
    def setUpClass(cls):
        cls.server = e2e.start_host(with_module=False)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()  # fails on a sanitizer report
        shutil.rmtree(cls.server.root, ignore_errors=True)

    def test_every_date_form_answers_304(self):
        _, headers, _ = e2e.request(self.server.port, "GET", "/index.html")
        stamp = email.utils.parsedate_to_datetime(headers["last-modified"])
        forms = (headers["last-modified"],                        # IMF-fixdate
                 stamp.strftime("%A, %d-%b-%y %H:%M:%S GMT"),      # RFC 850
                 stamp.strftime("%a %b ") + ("%2d" % stamp.day) + stamp.strftime(" %H:%M:%S %Y"))  # asctime
        for form in forms:
            with self.subTest(form=form):
                status, _, body = e2e.request(self.server.port, "GET", "/index.html",
                                              headers={"If-Modified-Since": form})
                self.assertEqual((status, body), (304, b""))

    def test_a_date_that_does_not_parse_is_ignored(self):
        for value in ("garbage", "Sun, 32 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94", "Sun, " + "9" * 300, ""):
            with self.subTest(value=value):
                data = e2e.raw(self.server.port, ("GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                  "If-Modified-Since: %s\r\n\r\n" % value).encode("latin-1"))
                answers = e2e.parse_responses(data)
                self.assertEqual(answers[0][0], 200)
                self.assertEqual(answers[0][2], e2e.INDEX)


class OryxServeCommandLine(unittest.TestCase):
    def test_help(self):
        proc = subprocess.run([e2e.ORYXSERVE, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 0)
        self.assertIn("usage: oryxserve SITE_DIR", proc.stdout)

    def test_ports_outside_the_range_are_refused(self):
        root = e2e.make_site({})
        try:
            for args in (["--port", "70000"], ["--port", "-1"], ["--port", "abc"], ["--port", ""],
                         ["--set", "port=65536"]):
                with self.subTest(args=args):
                    proc = subprocess.run([e2e.ORYXSERVE, root] + args, capture_output=True, text=True,
                                          timeout=30)
                    self.assertEqual(proc.returncode, 2)
                    self.assertIn("the port must be a number from 1 to 65535 (0: any free port)", proc.stderr)
                    self.assertNotIn("listening on", proc.stdout)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_port_0_prints_the_port_bound(self):
        root = e2e.make_site({})
        server = oryxserve(root, "--port", "0")
        try:
            self.assertRegex(server.line.strip(), r"^listening on http://127\.0\.0\.1:\d+/$")
            self.assertNotEqual(server.port, 0)
            status, _, body = e2e.request(server.port, "GET", "/style.css")
            self.assertEqual((status, body), (200, e2e.STYLE))
        finally:
            self.assertEqual(server.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)

    def test_a_tls_site_prints_https(self):
        keys = tempfile.mkdtemp(prefix="oryx-e2e-tls-")
        cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        root = e2e.make_site({"ssl": "true", "ssl-cert": cert, "ssl-key": key, "ssl-verify": ""})
        server = oryxserve(root, "--port", "0")
        try:
            self.assertTrue(server.line.startswith("listening on https://127.0.0.1:"), server.line)
            out = subprocess.run(["curl", "-sk", "https://127.0.0.1:%d/style.css" % server.port],
                                 capture_output=True, timeout=30).stdout
            self.assertEqual(out, e2e.STYLE)
        finally:
            self.assertEqual(server.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(keys, ignore_errors=True)


class LogsInATerminal(unittest.TestCase):
    def test_tail_of_the_general_log_reads_as_text(self):
        root = e2e.make_site({})
        server = oryxserve(root, "--port", "0")
        try:
            path = os.path.join(root, "log", e2e.GENERAL_LOG)
            tail = subprocess.run(["tail", "-n", "3", path], capture_output=True, timeout=30).stdout
            self.assertIn(STARTED, tail.decode("utf-8"))  # strict: every byte is UTF-8
            with open(path, "rb") as f:
                f.read().decode("utf-8")
            with open(os.path.join(root, "log", e2e.ACCESS_LOG), "rb") as f:
                self.assertIn("[用户IP]", f.read().decode("utf-8"))
        finally:
            self.assertEqual(server.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)


class ConfigurationWarnings(unittest.TestCase):
    def test_slips_are_named_on_standard_error_and_in_the_log(self):
        root = e2e.make_site({"prot": "8081", "thread-count": "lots", "web": "./wbe"})
        server = oryxserve(root, "--port", "0", "--set", "prot=9002")
        try:
            status, _, _ = e2e.request(server.port, "GET", "/style.css")
            self.assertEqual(status, 404)  # it still serves: the warnings say why nothing is found
        finally:
            self.assertEqual(server.stop(), 0)
        expected = (WARNING + 'unknown key "prot": did you mean "port"?',
                    WARNING + 'thread-count: "lots" is not a number; 0 is used: 2 worker threads, the fewest that run',
                    WARNING + "the web directory does not exist: " + os.path.join(root, "wbe"))
        log = e2e.read_log(root, e2e.GENERAL_LOG)
        for line in expected:
            with self.subTest(line=line):
                self.assertIn(line, server.errors)
                self.assertIn(line, log)
        shutil.rmtree(root, ignore_errors=True)

    def test_a_directory_without_configuration(self):
        root = tempfile.mkdtemp(prefix="oryx-e2e-bare-")
        server = oryxserve(root, "--port", "0", "--ip", "127.0.0.1")
        try:
            status, _, _ = e2e.request(server.port, "GET", "/")
            self.assertEqual(status, 404)
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertIn(WARNING + "no configuration file: serving with the defaults", server.errors)
        shutil.rmtree(root, ignore_errors=True)


class LeftoverUploads(unittest.TestCase):
    def test_a_killed_upload_is_removed_at_the_next_start(self):
        root = e2e.make_site({}, with_module=False)
        temp = os.path.join(root, "temp")
        with open(os.path.join(temp, "keep.txt"), "w") as f:
            f.write("not an upload")
        port = int([l for l in open(os.path.join(root, "config.conf")) if l.startswith("port:")][0].split(":")[1])
        server = e2e.Server([e2e.HOST, root], root, port)
        boundary = b"----killed"
        head = (b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                b"\r\nContent-Length: 1000000\r\n\r\n--" + boundary +
                b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n" + b"x" * 5000)
        client = socket.create_connection(("127.0.0.1", port), timeout=10)
        try:
            client.sendall(head)
            uploads = lambda: [n for n in os.listdir(temp) if n.endswith(".bin")]  # noqa: E731
            wait_for(lambda: uploads(), "the upload file")
            left = uploads()[0]
            server.proc.kill()
            server.proc.wait(timeout=30)
        finally:
            client.close()
        self.assertTrue(os.path.exists(os.path.join(temp, left)))
        again = e2e.Server([e2e.HOST, root], root, port)
        try:
            self.assertFalse(os.path.exists(os.path.join(temp, left)))
            self.assertTrue(os.path.exists(os.path.join(temp, "keep.txt")))
        finally:
            self.assertEqual(again.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    e2e.main()
