#!/usr/bin/env python3
"""End-to-end tests of how the server serves: a view that blocks its worker,
TLS suites and versions, the client port from the real-IP header, the reason
of a port already in use, and a body that stops arriving. Same harness as
run_e2e.py (whose helpers it uses), run by ctest as e2e_serving.

    serving_e2e.py --host PATH/e2e_host --oryxserve PATH/oryxserve [unittest args]
"""
import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import time
import unittest

import run_e2e as base
from run_e2e import make_site, parse_responses, start_host, Server


def read_answer(s):
    """One whole answer from a kept-alive socket."""
    data = b""
    while True:
        answers = parse_responses(data)
        if answers and len(data) >= data.find(b"\r\n\r\n") + 4 + int(answers[0][1].get("content-length", "0")):
            return answers[0]
        got = s.recv(65536)
        if not got:
            return answers[0] if answers else None
        data += got


class BlockingView(unittest.TestCase):
    WORKERS = 4
    CLIENTS = 100

    def test_other_connections_are_served_while_a_view_sleeps(self):
        server = start_host({"thread-count": str(self.WORKERS)}, with_module=False)
        clients = []
        try:
            # Keep-alive clients until there are enough and every worker has some.
            seen = set()
            while len(clients) < self.CLIENTS or len(seen) < self.WORKERS:
                self.assertLess(len(clients), 20 * self.CLIENTS, "connections never reached every worker")
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(b"GET /worker HTTP/1.1\r\nHost: x\r\n\r\n")
                seen.add(read_answer(s)[2].decode())
                clients.append(s)
            self.assertEqual(seen, {"worker=%d" % n for n in range(1, self.WORKERS + 1)})

            sleeper = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            sleeper.sendall(b"GET /sleep?ms=2000 HTTP/1.1\r\nHost: x\r\n\r\n")
            for s in clients:
                s.sendall(b"GET /text HTTP/1.1\r\nHost: x\r\n\r\n")
            for s in clients:
                status, _, body = read_answer(s)
                self.assertEqual((status, body), (200, b"hello"))
            # Every other client was answered before the sleeping view returned.
            readable, _, _ = select.select([sleeper], [], [], 0)
            self.assertEqual(readable, [], "the sleeping view answered before the others")
            status, _, body = read_answer(sleeper)
            self.assertEqual((status, body), (200, b"slept"))
            sleeper.close()
        finally:
            for s in clients:
                s.close()
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


class TlsSuites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys, cls.cert, cls.key = base.make_certificate()
        cls.server = start_host({"ssl": "true", "ssl-cert": cls.cert, "ssl-key": cls.key}, with_module=False)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.server.root, ignore_errors=True)
        shutil.rmtree(cls.keys, ignore_errors=True)

    def handshake(self, *options):
        p = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.server.port] + list(options),
                           input=b"", capture_output=True, timeout=30)
        return p.returncode == 0 and b"Cipher is (NONE)" not in p.stdout and b"Cipher is" in p.stdout

    def test_only_aead_suites_with_forward_secrecy(self):
        for options, connects in (
                (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"], True),
                (["-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"], True),
                (["-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"], True),
                (["-tls1_3"], True),
                (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"], False),
                (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"], False),
                (["-tls1_2", "-cipher", "AES128-GCM-SHA256"], False),
                (["-tls1_1", "-cipher", "ALL:@SECLEVEL=0"], False)):
            with self.subTest(options=options):
                self.assertEqual(self.handshake(*options), connects)


class RealIpPort(unittest.TestCase):
    def test_header_port_is_the_client_port(self):
        server = start_host({"real-ip-header": "X-Real-IP"}, with_module=False)
        try:
            for value, address, port in (("10.1.2.3:5566", "10.1.2.3", "5566"), ("[2001:db8::1]:8080", "2001:db8::1",
                                                                                     "8080"),
                                         ("10.1.2.3", "10.1.2.3", None)):
                with self.subTest(value=value):
                    s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
                    own_port = s.getsockname()[1]
                    s.sendall(("GET /peer HTTP/1.1\r\nHost: x\r\nX-Real-IP: %s\r\n\r\n" % value).encode())
                    body = read_answer(s)[2].decode()
                    s.close()
                    self.assertEqual(body, "%s:%s" % (address, port or own_port))
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


    def test_a_list_names_the_client_the_inner_proxies_were_reached_from(self):
        # Each proxy appends the address it was reached from; lines of the
        # header read as one list.
        server = start_host({"real-ip-header": "X-Forwarded-For"}, with_module=False)
        try:
            for lines, named in ((["203.0.113.9, 198.51.100.7:81, 10.0.0.2"], "198.51.100.7:81"),
                                 (["203.0.113.9", "198.51.100.7:81, 10.0.0.2"], "198.51.100.7:81"),
                                 (["127.0.0.1", "10.0.0.2:7"], "127.0.0.1:"),
                                 (["198.51.100.7, no-address"], None)):
                with self.subTest(lines=lines):
                    s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
                    own_port = s.getsockname()[1]
                    head = "".join("X-Forwarded-For: %s\r\n" % line for line in lines)
                    s.sendall(("GET /peer HTTP/1.1\r\nHost: x\r\n%s\r\n" % head).encode())
                    body = read_answer(s)[2].decode()
                    s.close()
                    if named is None:
                        named = "127.0.0.1:%d" % own_port
                    elif named.endswith(":"):
                        named += str(own_port)
                    self.assertEqual(body, named)
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


class PortInUse(unittest.TestCase):
    def test_the_second_line_gives_the_reason(self):
        root = make_site({})
        port = base.free_port()
        first = Server([base.ORYXSERVE, root, "--port", str(port)], root, port)
        try:
            second = subprocess.run([base.ORYXSERVE, root, "--port", str(port)], capture_output=True, text=True,
                                    timeout=60)
            self.assertNotEqual(second.returncode, 0)
            lines = second.stderr.splitlines()
            at = [i for i, l in enumerate(lines) if base.BIND_FAILED + str(port) in l]
            self.assertTrue(at, second.stderr)
            self.assertIn("Address already in use", lines[at[0] + 1])
        finally:
            self.assertEqual(first.stop(), 0)
            shutil.rmtree(root, ignore_errors=True)


class StalledBody(unittest.TestCase):
    def test_a_body_that_stops_ends_the_request_and_its_upload(self):
        server = start_host({"timeout": "2"}, with_module=False)
        temp = os.path.join(server.root, "temp")
        try:
            b = b"----stall"
            body = (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
                    b"Content-Type: application/octet-stream\r\n\r\n" + b"x" * 50000)
            head = (b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + b +
                    b"\r\nContent-Length: 1000000\r\n\r\n")
            s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            s.sendall(head + body)
            # The upload's file exists while the body arrives...
            deadline = time.monotonic() + 20
            while not os.listdir(temp):
                self.assertLess(time.monotonic(), deadline, "no upload file was made")
                time.sleep(0.02)
            # ... and goes with the request once the body stops.
            self.assertEqual(s.recv(100), b"")
            s.close()
            while os.listdir(temp):
                self.assertLess(time.monotonic(), deadline, "the upload file stayed: %r" % os.listdir(temp))
                time.sleep(0.02)
        finally:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--oryxserve", required=True)
    args, rest = parser.parse_known_args()
    base.HOST, base.ORYXSERVE = args.host, args.oryxserve
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
