#!/usr/bin/env python3
"""End-to-end test of several servers sharing their sessions: two sites in
two processes on two ports keep their sessions in one memcached server
(session-storage-type 1), as servers behind a load balancer do. A value set
through one is read through the other, also after the first was stopped and
started again.

    shared_sessions_e2e.py --host PATH/e2e_host --oryxserve PATH/oryxserve

The test starts its own memcached on a free loopback port and stops it.
"""
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402


def start_memcached():
    port = e2e.free_port()
    argv = ["memcached", "-l", "127.0.0.1", "-p", str(port), "-U", "0", "-m", "16"]
    if os.geteuid() == 0:
        argv += ["-u", "root"]  # memcached refuses to run as root unless told
    proc = subprocess.Popen(argv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                raise RuntimeError("memcached did not start")
            time.sleep(0.02)


class SharedSessions(unittest.TestCase):
    def setUp(self):
        self.memcached, port = start_memcached()
        self.settings = {"session-storage-type": "1", "global-memcached-servers": "127.0.0.1:%d" % port}
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()
            shutil.rmtree(server.root, ignore_errors=True)
        self.memcached.terminate()
        self.memcached.wait(timeout=30)

    def start(self, root=None):
        if root is None:
            server = e2e.start_host(self.settings, with_module=False)
        else:
            port = int([l for l in open(os.path.join(root, "config.conf")) if l.startswith("port:")][0].split(":")[1])
            server = e2e.Server([e2e.HOST, root], root, port)
        self.servers.append(server)
        return server

    def test_a_session_set_through_one_server_is_read_through_the_other(self):
        first, second = self.start(), self.start()
        self.assertNotEqual(first.port, second.port)
        _, headers, body = e2e.request(first.port, "GET", "/session/set?k=colour&v=teal")
        self.assertEqual(body, b"stored")
        cookie = headers["set-cookie"].split(";")[0]
        _, headers, body = e2e.request(second.port, "GET", "/session/get?k=colour", headers={"Cookie": cookie})
        self.assertEqual(body, b"value=teal")
        self.assertNotIn("set-cookie", headers)  # the second server knows the id

        # The first server stops and starts again; its sessions were never its own.
        self.servers.remove(first)
        self.assertEqual(first.stop(), 0)
        first = self.start(first.root)
        for server in (second, first):
            _, _, body = e2e.request(server.port, "GET", "/session/get?k=colour", headers={"Cookie": cookie})
            self.assertEqual(body, b"value=teal")
        _, _, body = e2e.request(second.port, "GET", "/session/set?k=colour&v=red", headers={"Cookie": cookie})
        _, _, body = e2e.request(first.port, "GET", "/session/get?k=colour", headers={"Cookie": cookie})
        self.assertEqual(body, b"value=red")


if __name__ == "__main__":
    e2e.main()
