#!/usr/bin/python3
"""End-to-end tests of the WebSocket server over real loopback sockets.

ws_host plays a module: it starts a site (the owner, made here in a
temporary directory) and a WebSocket server driven through the oryx_WS*
commands by the text protocol described in ws_host.cc. Clients are
python3-websockets, raw frames over sockets where the library makes none,
curl and openssl s_client. Every server runs on a free loopback port and
is stopped by the test that started it.

    run_ws.py --host PATH/ws_host [unittest args]
"""
import argparse
import asyncio
import base64
import os
import re
import resource
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websockets

HOST = None
PREFIX = "[WebSocket] "
GENERAL_LOG = "常规日志.log"
ERROR_LOG = "错误日志.log"
DEADLINE = 20  # seconds for anything to happen


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402


def make_site(settings=None):
    """A site directory whose config.conf holds the settings; returns it."""
    root = tempfile.mkdtemp(prefix="oryx-ws-")
    os.makedirs(os.path.join(root, "web"))
    os.makedirs(os.path.join(root, "conf"))
    base = {"ip": "127.0.0.1", "port": str(free_port()), "encode": "UTF-8", "web": "./web", "log": "./log",
            "conf": "./conf", "temp": "./temp"}
    base.update(settings or {})
    with open(os.path.join(root, "config.conf"), "w", encoding="utf-8") as f:
        for k, v in base.items():
            f.write("%s: %s\n" % (k, v))
    return root


def read_log(root, name):
    path = os.path.join(root, "log", name)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        data = f.read().decode("utf-8", "replace")  # log files are UTF-8 on disk
    return [line.split("] ", 1)[1] if "] " in line else line for line in data.splitlines()]


def ws_lines(root, name=GENERAL_LOG):
    """The WebSocket server's lines of a log, prefix removed."""
    return [l[len(PREFIX):] for l in read_log(root, name) if l.startswith(PREFIX)]


def wait_until(predicate, what, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Host:
    """A running ws_host; lines() are its output lines so far."""

    def __init__(self, site_settings=None, owner=True, port=None, args=(), expect_start=True):
        self.port = port or free_port()
        self.root = make_site(site_settings) if owner else None
        argv = [HOST] + ([self.root] if owner else ["--no-owner"]) + ["--port", str(self.port)] + list(args)
        # The host reads and writes GBK texts, as the engine holds them.
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     encoding="gbk", errors="replace")
        self._lines, self._cond = [], threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._errors = []
        threading.Thread(target=self._read_errors, daemon=True).start()
        first = self.wait_line(lambda l: l.startswith("ws "), "the start line")
        self.started = first == "ws listening on %d" % self.port
        if expect_start and not self.started:
            self.stop()
            raise RuntimeError("ws_host did not start: %r %r" % (first, self._errors[-20:]))

    def _read(self):
        for line in self.proc.stdout:
            with self._cond:
                self._lines.append(line.rstrip("\n"))
                self._cond.notify_all()

    def _read_errors(self):
        for line in self.proc.stderr:
            self._errors.append(line)

    def lines(self):
        with self._cond:
            return list(self._lines)

    def wait_line(self, predicate, what, start=0, timeout=DEADLINE):
        end = time.monotonic() + timeout
        with self._cond:
            i = start
            while True:
                while i < len(self._lines):
                    if predicate(self._lines[i]):
                        return self._lines[i]
                    i += 1
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no line for %s in %r" % (what, self._lines[-10:]))
                self._cond.wait(min(left, 0.2))

    def command(self, line, answer):
        """Writes a control line and returns the reply line starting with `answer`."""
        start = len(self.lines())
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.wait_line(lambda l: l.startswith(answer), line, start)

    def count(self, word):
        return sum(1 for l in self.lines() if l.split(" ")[0] == word)

    def stop(self):
        """Ends the host; returns its exit status and checks for sanitizer reports."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
            except BrokenPipeError:
                pass
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._reader.join(timeout=10)
        errors = "".join(self._errors)
        if "Sanitizer" in errors or "runtime error:" in errors:
            raise AssertionError("sanitizer report:\n" + errors[-4000:])
        return self.proc.returncode

    def ledger(self):
        line = [l for l in self.lines() if l.startswith("ledger ")]
        return int(line[-1].split()[1]) if line else None

    def cleanup(self):
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, DEADLINE * 3))


async def ask(ws, text):
    await ws.send(text)
    return await asyncio.wait_for(ws.recv(), DEADLINE)


def connect(port, **kw):
    kw.setdefault("open_timeout", DEADLINE)
    kw.setdefault("close_timeout", DEADLINE)
    kw.setdefault("max_size", None)
    scheme = "wss" if "ssl" in kw else "ws"
    return websockets.connect("%s://127.0.0.1:%d/" % (scheme, port), **kw)


# ---- raw frames, for what the library never sends ---------------------------------


class RawClient:
    """A handshaken WebSocket over a plain socket that sends any frame."""

    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=DEADLINE)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("handshake closed: %r" % head)
            head += chunk
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        if not head.startswith(b"HTTP/1.1 101"):
            raise AssertionError("no upgrade: %r" % head)

    def send_frame(self, opcode, payload=b"", announced=None, length_bytes=None):
        """length_bytes 2 or 8 writes the length in that longer form than it needs."""
        length = len(payload) if announced is None else announced
        header = bytes([0x80 | opcode])
        if length < 126 and length_bytes is None:
            header += bytes([0x80 | length])
        elif length < 65536 and length_bytes != 8:
            header += bytes([0x80 | 126]) + struct.pack("!H", length)
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", length)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _need(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read_frame(self):
        """(opcode, payload) of the next frame from the server."""
        b0, b1 = self._need(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack("!H", self._need(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self._need(8))[0]
        return b0 & 0x0F, self._need(length)

    def close(self):
        self.sock.close()


def close_of(payload):
    return struct.unpack("!H", payload[:2])[0], payload[2:].decode("utf-8")


class HostTest(unittest.TestCase):
    """Starts hosts and stops each at the end of the test."""

    def setUp(self):
        self.hosts = []

    def tearDown(self):
        for h in self.hosts:
            h.stop()
            h.cleanup()

    def host(self, *a, **kw):
        h = Host(*a, **kw)
        self.hosts.append(h)
        return h

    def finish(self, h):
        """Stops a host; its tables and the ledger must end empty."""
        h.stop()
        self.assertEqual(h.ledger(), 0, h.lines()[-5:])


# ---- start, stop and the logs -------------------------------------------------------------


class StartTest(HostTest):
    def test_start_writes_the_info_lines_in_order_and_a_second_start_only_its_first(self):
        h = self.host()
        lines = ws_lines(h.root)
        self.assertEqual(lines, ["启动服务器", "初始化", "[防火墙] 未开启WebSocket防火墙", "绑定连接句柄", "绑定关闭句柄",
                                 "绑定接收消息句柄", "监听端口：%d" % h.port, "开始接受请求", "启动成功"])

        async def second_start():
            async with connect(h.port) as ws:
                return await ask(ws, "!start")
        self.assertEqual(run(second_start()), "start=false")
        self.assertEqual(ws_lines(h.root)[len(lines):], ["启动服务器"])
        self.assertEqual(ws_lines(h.root, ERROR_LOG), [])
        self.finish(h)

    def test_firewall_settings_are_logged_at_start(self):
        h = self.host({"ws-fireware-opend": "true", "ws-fireware-conn-check-time": "11",
                       "ws-fireware-conn-max-connected-times": "21", "ws-fireware-req-check-time": "12",
                       "ws-fireware-req-max-connected-times": "201", "ws-fireware-blacking-time": "601",
                       "ws-fireware-skip-inner-ip": "false"})
        self.assertEqual(ws_lines(h.root)[2:10], [
            "[防火墙] 正在初始化防火墙系统", "[防火墙] [连接监控周期] 11秒", "[防火墙] [最大连接次数] 21次",
            "[防火墙] [请求监控周期] 12秒", "[防火墙] [最大请求次数] 201次", "[防火墙] [面壁反省时间] 601秒",
            "[防火墙] [是否忽略内网] 包含内网IP", "[防火墙] 防火墙初始化完成"])
        self.finish(h)

    def test_a_taken_port_fails_with_its_reason(self):
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as taken:
            taken.bind(("::", 0))
            taken.listen()
            port = taken.getsockname()[1]
            h = self.host(port=port, expect_start=False)
            self.assertFalse(h.started)
            self.assertEqual(h.proc.wait(timeout=DEADLINE), 1)
            errors = ws_lines(h.root, ERROR_LOG)
            self.assertEqual(len(errors), 1, errors)
            self.assertTrue(errors[0].startswith("启动失败："), errors)
            self.assertIn("in use", errors[0])
            self.assertNotIn("启动成功", ws_lines(h.root))

    def test_without_owner_nothing_is_logged_and_clients_enter(self):
        h = self.host(owner=False)

        async def talk():
            async with connect(h.port) as ws:
                return await ask(ws, "!id")
        reply = run(talk())
        self.assertRegex(reply, r"^id=\d+$")
        h.wait_line(lambda l: l == "enter " + reply[3:], "enter")
        h.wait_line(lambda l: l.startswith("exit " + reply[3:]), "exit")
        self.finish(h)

    def test_stop_ends_the_loop_and_reports_nobody(self):
        h = self.host()

        async def scenario():
            # Nobody answers the close handshake any more.
            async with connect(h.port, close_timeout=0.5) as ws:
                self.assertEqual(await ask(ws, "!running"), "running=true")
                self.assertEqual(h.command("stop", "stop="), "stop=true")
                wait_until(lambda: h.command("running", "running=") == "running=false", "the loop to end")
                self.assertEqual(h.command("stop", "stop="), "stop=false")
                self.assertEqual(h.command("count", "count="), "count=1 channels=0")
        run(scenario())
        self.assertEqual(h.count("exit"), 0)
        self.assertEqual(h.command("start", "start="), "start=false")
        self.assertTrue(ws_lines(h.root, ERROR_LOG)[-1].startswith("启动失败："))
        self.finish(h)

    def test_a_released_servers_port_takes_a_new_server_at_once(self):
        h = self.host()

        async def closed_by_server():
            async with connect(h.port) as ws:
                me = (await ask(ws, "!id"))[3:]
                await ws.send("!close " + me)
                await ws.wait_closed()
                return ws.close_code, ws.close_reason
        self.assertEqual(run(closed_by_server()), (1000, "Close"))
        port = h.port
        self.finish(h)
        again = self.host(port=port)
        self.assertTrue(again.started)
        self.finish(again)

    def test_a_server_released_in_its_own_callback_is_freed_when_its_thread_ends(self):
        h = self.host()

        async def release():
            async with connect(h.port) as ws:
                await ws.send("!release")
                await asyncio.wait_for(ws.wait_closed(), DEADLINE)
        run(release())
        self.assertEqual(h.command("running", "running="), "running=false")
        self.finish(h)


# ---- messages over real sockets ---------------------------------------------------------------


class MessageTest(HostTest):
    def test_texts_and_binaries_echo(self):
        for owner, encode in ((True, "UTF-8"), (True, "GBK"), (False, None)):
            with self.subTest(owner=owner, encode=encode):
                h = self.host({"encode": encode} if owner else None, owner=owner)

                async def echo():
                    async with connect(h.port) as ws:
                        for message in ("中文消息", "plain", "", bytes(range(256)) * 3, b"", "x" * 70000,
                                        "\u20ac\U0001F600 outside GBK"):
                            self.assertEqual(await ask(ws, message), message)
                        # A text whose first character is NUL reads as a null text.
                        self.assertEqual(await ask(ws, "\x00abc"), "")
                        pong = await ws.ping(b"p")
                        await asyncio.wait_for(pong, DEADLINE)
                        # A binary message read as text follows the owner's charset.
                        wire = "中文".encode(encode or "gbk")
                        self.assertEqual(await ask(ws, b"\x01" + wire), "text=\x01中文")
                run(echo())
                self.finish(h)

    def test_invalid_utf8_closes_with_1007_before_any_callback(self):
        h = self.host()
        raw = RawClient(h.port)
        raw.send_frame(0x1, b"ok")
        self.assertEqual(raw.read_frame(), (0x1, b"ok"))
        raw.send_frame(0x1, b"\xd6\xd0\xce\xc4")  # GBK, not UTF-8
        opcode, payload = raw.read_frame()
        self.assertEqual(opcode, 0x8)
        self.assertEqual(close_of(payload)[0], 1007)
        raw.close()
        self.finish(h)

    def test_a_frame_announcing_more_than_32000000_bytes_closes_with_1009(self):
        h = self.host()
        raw = RawClient(h.port)
        raw.send_frame(0x2, b"", announced=32000001)
        opcode, payload = raw.read_frame()
        self.assertEqual((opcode, close_of(payload)[0]), (0x8, 1009))
        raw.close()
        self.finish(h)

    def test_a_length_written_longer_than_it_needs_closes_with_1011_and_serving_goes_on(self):
        # websocketpp checks the length form itself and closes with its own
        # code (see the README's WebSocket section); no hook reaches it.
        h = self.host()
        for length_bytes in (2, 8):
            with self.subTest(length_bytes=length_bytes):
                raw = RawClient(h.port)
                raw.send_frame(0x1, b"hello", length_bytes=length_bytes)
                opcode, payload = raw.read_frame()
                self.assertEqual((opcode, close_of(payload)), (0x8, (1011, "Payload length was not minimally encoded")))
                raw.close()
        raw = RawClient(h.port)
        raw.send_frame(0x1, b"ok")
        self.assertEqual(raw.read_frame(), (0x1, b"ok"))
        raw.close()
        self.finish(h)

    def test_a_request_that_is_no_handshake_gets_426_and_serving_goes_on(self):
        h = self.host()
        code = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
                               "http://127.0.0.1:%d/" % h.port], capture_output=True, text=True).stdout
        self.assertEqual(code, "426")

        async def still():
            async with connect(h.port) as ws:
                return await ask(ws, "after curl")
        self.assertEqual(run(still()), "after curl")
        self.finish(h)

    def test_a_client_of_the_old_draft_framing_gets_frames_of_its_own(self):
        h = self.host()
        # The handshake of draft-hixie-76 (hybi-00), with its sample keys.
        s = socket.create_connection(("127.0.0.1", h.port), timeout=DEADLINE)
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: WebSocket\r\n"
                  b"Origin: http://127.0.0.1\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                  b"Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n\r\n^n:ds[4U")
        data = b""
        while not data.endswith(b"8jKS'y:G*Co,Wxa-"):
            chunk = s.recv(4096)
            self.assertTrue(chunk, data)
            data += chunk
        self.assertTrue(data.startswith(b"HTTP/1.1 101"), data)
        s.sendall(b"\x00old framing\xff")
        got = b""
        while not got.endswith(b"\xff"):
            got += s.recv(4096)
        self.assertEqual(got, b"\x00old framing\xff")
        s.close()
        self.finish(h)

    def test_ipv6_clients_are_served(self):
        h = self.host()

        async def v6():
            async with websockets.connect("ws://[::1]:%d/" % h.port, open_timeout=DEADLINE) as ws:
                return await ask(ws, "über")
        self.assertEqual(run(v6()), "über")
        self.finish(h)


# ---- clients, channels and properties through the commands ----------------------------------------


class TableTest(HostTest):
    def test_channels_properties_listings_and_closing_with_several_clients(self):
        h = self.host()

        async def scenario():
            a, b, c = [await connect(h.port) for _ in range(3)]
            ia, ib, ic = [(await ask(ws, "!id"))[3:] for ws in (a, b, c)]
            self.ic = ic
            ids = lambda *xs: "ids=" + ",".join(sorted(xs, key=int))
            # Nothing joined yet: empty arrays, not null results.
            self.assertEqual(await ask(a, "!channels"), "channels=")
            self.assertEqual(await ask(a, "!clients 9"), "ids=")
            self.assertEqual(await ask(a, "!exists 9"), "exists=false")
            self.assertEqual(await ask(a, "!channels"), "channels=")  # the lookup created nothing
            self.assertEqual(await ask(a, "!clients 0"), ids(ia, ib, ic))
            for probe, answer in (("!online 0", "online=false"), ("!exists 0", "exists=false"),
                                  ("!closechannel 0", "closechannel=false"), ("!channel 999", "channel=0"),
                                  ("!close 999", "close=false"), ("!online " + ib, "online=true")):
                self.assertEqual(await ask(a, probe), answer, probe)
            # A moves from 5 to 7: 5 keeps an empty entry.
            self.assertEqual(await ask(a, "!join 5"), "join=true")
            self.assertEqual(await ask(a, "!join 7"), "join=true")
            self.assertEqual(await ask(a, "!channels"), "channels=5,7")
            self.assertEqual(await ask(a, "!channels only"), "channels=7")
            self.assertEqual(await ask(a, "!exists 5"), "exists=true")
            self.assertEqual(await ask(a, "!closechannel 6"), "closechannel=true")
            self.assertEqual(await ask(a, "!exists 6"), "exists=false")
            # Properties and filters; an absent property stays absent.
            self.assertEqual(await ask(b, "!set name 小明"), "set=true")
            self.assertEqual(await ask(c, "!set name 小红"), "set=true")
            self.assertEqual(await ask(a, "!get name " + ib), "prop=小明")
            self.assertEqual(await ask(a, "!get name"), "prop=")
            self.assertEqual(await ask(a, "!filter 0 name 小明"), ids(ib))
            self.assertEqual(await ask(a, "!filter 0 name "), "ids=")
            self.assertEqual(await ask(a, "!setfor 999 name x"), "set=false")
            # Sends to channels.
            self.assertEqual(await ask(b, "!join 7"), "join=true")
            self.assertEqual(await ask(c, "!count 7"), "count=2")
            self.assertEqual(await ask(c, "!filter 7 name 小明"), ids(ib))
            self.assertEqual(await ask(c, "!sendch 42 nobody"), "sendch=false")
            self.assertEqual(await ask(c, "!sendch 7 to seven"), "sendch=true")
            self.assertEqual(await a.recv(), "to seven")
            self.assertEqual(await b.recv(), "to seven")
            self.assertEqual(await ask(c, "!sendto %s 单独" % ib), "sendto=true")
            self.assertEqual(await b.recv(), "单独")
            self.assertEqual(await ask(c, "!sendbin 7 00ff10"), "sendbin=true")
            self.assertEqual(await a.recv(), b"\x00\xff\x10")
            self.assertEqual(await b.recv(), b"\x00\xff\x10")
            # Opcodes other than text and binary are refused.
            self.assertEqual(await ask(c, "!sendtype %s 9 x" % ic), "sendtype=false")
            self.assertEqual(await ask(c, "!sendtype %s 2 raw" % ic), b"raw")
            self.assertEqual(await c.recv(), "sendtype=true")
            # A kept handle is stale after its call.
            self.assertTrue((await ask(c, "!keep")).startswith("kept="))
            self.assertEqual(await ask(c, "!stale"), "stale=null data=null")
            self.assertEqual(await ask(c, "!handle0"), "handle0=null data=null")
            # Closing channel 7 with clearing: gone at once and afterwards.
            self.assertEqual(await ask(c, "!closechannel 7 clear"), "closechannel=true")
            self.assertEqual(await ask(c, "!exists 7"), "exists=false")
            for ws in (a, b):
                await asyncio.wait_for(ws.wait_closed(), DEADLINE)
                self.assertEqual((ws.close_code, ws.close_reason), (1000, "Close"))
            h.wait_line(lambda l: l == "exit %s channel=7 name=小明" % ib, "B's exit with its channel and name")
            h.wait_line(lambda l: l.startswith("exit %s channel=7" % ia), "A's exit")
            self.assertEqual(await ask(c, "!exists 7"), "exists=false")
            self.assertEqual(await ask(c, "!clients 0"), ids(ic))
            # A client in channel -3 that leaves leaves the channel.
            d = await connect(h.port)
            self.assertEqual(await ask(d, "!join -3"), "join=true")
            self.assertEqual(await ask(c, "!count -3"), "count=1")
            await d.close()
            h.wait_line(lambda l: l.startswith("exit") and "channel=-3" in l, "D's exit")
            self.assertEqual(await ask(c, "!clients -3"), "ids=")
            self.assertEqual(await ask(c, "!exists -3"), "exists=true")
            await c.close()
        run(scenario())
        # An exit line is written before its client leaves the tables.
        wait_until(lambda: h.command("count", "count=") == "count=0 channels=2", "the tables to empty")
        # Absent ids logged nothing; the refused opcode its two lines.
        self.assertEqual(ws_lines(h.root, ERROR_LOG), ["发送失败：invalid opcode"])
        self.assertIn("  消息说明：[客户句柄]%s [消息类型]9 [消息长度]1" % self.ic, read_log(h.root, ERROR_LOG))
        self.finish(h)


# ---- the firewall ---------------------------------------------------------------------------------------

FIREWALL = {"ws-fireware-opend": "true", "ws-fireware-conn-check-time": "60",
            "ws-fireware-conn-max-connected-times": "3", "ws-fireware-req-check-time": "60",
            "ws-fireware-req-max-connected-times": "5", "ws-fireware-blacking-time": "600",
            "ws-fireware-skip-inner-ip": "false"}


async def refused(port, reason):
    """Connects and expects the server to close at once with 1000 and the reason."""
    async with connect(port) as ws:
        await asyncio.wait_for(ws.wait_closed(), DEADLINE)
        return (ws.close_code, ws.close_reason) == (1000, reason)


class FirewallTest(HostTest):
    def test_past_the_connection_limit_a_client_is_closed_without_entering(self):
        h = self.host(FIREWALL)

        async def scenario():
            clients = [await connect(h.port) for _ in range(3)]
            for ws in clients:
                self.assertRegex(await ask(ws, "!id"), r"^id=")
            for _ in range(2):
                self.assertTrue(await refused(h.port, "[防火墙] 超过连接限制"))
            for ws in clients:
                await ws.close()
        run(scenario())
        wait_until(lambda: h.count("exit") == 3, "three exits")
        self.assertEqual(h.count("enter"), 3)
        self.assertEqual(ws_lines(h.root).count("[WS防火墙] 已将用户(127.0.0.1)拉入[连接]黑名单"), 1)
        self.finish(h)

    def test_the_request_limit_counts_each_connection_then_bars_the_ip(self):
        h = self.host(dict(FIREWALL, **{"ws-fireware-conn-max-connected-times": "100"}))

        async def scenario():
            first, second = await connect(h.port), await connect(h.port)
            for i in range(5):
                self.assertEqual(await ask(second, "second %d" % i), "second %d" % i)
            for i in range(5):
                self.assertEqual(await ask(first, "first %d" % i), "first %d" % i)
            await first.send("one too many")
            with self.assertRaises(websockets.exceptions.ConnectionClosed):
                await asyncio.wait_for(first.recv(), DEADLINE)  # the refused message is not delivered
            self.assertEqual((first.close_code, first.close_reason), (1000, "[防火墙] 超过请求限制"))
            self.assertTrue(await refused(h.port, "[防火墙] 超过连接限制"))
            await second.close()
        run(scenario())
        lines = ws_lines(h.root)
        self.assertEqual(lines.count("[WS防火墙] 已将用户(127.0.0.1)拉入[连接]黑名单并且关闭了当前请求"), 1)
        self.assertNotIn("[WS防火墙] 已将用户(127.0.0.1)拉入[连接]黑名单", lines)
        self.finish(h)

    def test_skipping_inner_addresses_refuses_nobody(self):
        h = self.host(dict(FIREWALL, **{"ws-fireware-skip-inner-ip": "true",
                                        "ws-fireware-conn-max-connected-times": "1",
                                        "ws-fireware-req-max-connected-times": "1"}))

        async def scenario():
            clients = [await connect(h.port) for _ in range(4)]
            for ws in clients:
                for i in range(4):
                    self.assertEqual(await ask(ws, str(i)), str(i))
            for ws in clients:
                await ws.close()
        run(scenario())
        wait_until(lambda: h.count("exit") == 4, "four exits")
        self.assertFalse([l for l in ws_lines(h.root) if l.startswith("[WS防火墙]")])
        self.finish(h)


# ---- TLS --------------------------------------------------------------------------------------------------


class TlsTest(HostTest):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="oryx-wss-")
        cls.key, cls.cert = os.path.join(cls.dir, "key.pem"), os.path.join(cls.dir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                        "-out", cls.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def client_context(self, version):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_verify_locations(self.cert)
        ctx.minimum_version = ctx.maximum_version = version
        return ctx

    def s_client(self, port, *options):
        return subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port] + list(options),
                              input="", capture_output=True, text=True, timeout=DEADLINE)

    def test_wss_at_tls_1_2_and_1_3_and_a_tls_1_1_client_refused(self):
        h = self.host(args=["--wss", self.key, self.cert])
        for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
            with self.subTest(version=version):
                async def talk():
                    async with connect(h.port, ssl=self.client_context(version)) as ws:
                        return await ask(ws, "安全")
                self.assertEqual(run(talk()), "安全")
        self.assertIn("TLS初始化成功", ws_lines(h.root))

        # The same TLS 1.1 client reaches a server that speaks 1.1 ...
        legacy = ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"]
        port = free_port()
        server = subprocess.Popen(["openssl", "s_server", "-accept", str(port), "-cert", self.cert, "-key", self.key,
                                   "-quiet"] + legacy,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.s_client(port, *legacy).stdout, "s_server to answer")
            out = self.s_client(port, *legacy).stdout
            self.assertIn("Protocol  : TLSv1.1", out)
            self.assertNotIn("Cipher is (NONE)", out)
        finally:
            server.kill()
            server.wait()
        # ... and is refused by ours.
        out = self.s_client(h.port, *legacy)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("Cipher is (NONE)", out.stdout)
        self.finish(h)

    def test_use_site_config_follows_the_owners_ssl_settings(self):
        conf = {"ssl": "true", "ssl-key": self.key, "ssl-cert": self.cert}
        h = self.host(conf, args=["--wss-site"])

        async def talk():
            async with connect(h.port, ssl=self.client_context(ssl.TLSVersion.TLSv1_3)) as ws:
                return await ask(ws, "site tls")
        self.assertEqual(run(talk()), "site tls")
        self.finish(h)
        plain = self.host({"ssl": "false", "ssl-key": self.key, "ssl-cert": self.cert}, args=["--wss-site"])

        async def plain_talk():
            async with connect(plain.port) as ws:
                return await ask(ws, "site plain")
        self.assertEqual(run(plain_talk()), "site plain")
        self.finish(plain)

    def test_an_encrypted_key_is_opened_with_the_stored_password(self):
        # The password callback answers for the key; nothing asks a terminal.
        locked = os.path.join(self.dir, "locked.pem")
        subprocess.run(["openssl", "pkey", "-in", self.key, "-aes256", "-passout", "pass:s3cret-pw", "-out", locked],
                       check=True, capture_output=True)
        for password, opens in (("s3cret-pw", True), ("wrong", False)):
            with self.subTest(password=password):
                h = self.host(args=["--wss", locked, self.cert, "--wss-password", password])
                if opens:
                    async def talk():
                        async with connect(h.port, ssl=self.client_context(ssl.TLSVersion.TLSv1_3)) as ws:
                            return await ask(ws, "locked")
                    self.assertEqual(run(talk()), "locked")
                else:
                    self.assertNotEqual(self.s_client(h.port, "-tls1_3").returncode, 0)
                    wait_until(lambda: any(l.startswith("TLS初始化失败：") for l in ws_lines(h.root, ERROR_LOG)),
                               "the failure line")
                    self.assertEqual(h.command("running", "running="), "running=true")
                self.finish(h)

    def test_a_missing_certificate_fails_each_attempt_and_serving_goes_on(self):
        missing = os.path.join(self.dir, "missing.pem")
        h = self.host(args=["--wss", self.key, missing])
        failures = lambda: [l for l in ws_lines(h.root, ERROR_LOG) if l.startswith("TLS初始化失败：")]
        before = len(failures())
        for attempt in range(3):
            self.assertNotEqual(self.s_client(h.port, "-tls1_2").returncode, 0)
            wait_until(lambda: len(failures()) >= before + attempt + 1, "a failure line per attempt")
        self.assertEqual(h.command("running", "running="), "running=true")
        self.finish(h)

    def test_a_clone_of_a_tls_server_is_plain(self):
        h = self.host(args=["--wss", self.key, self.cert])
        clone_port = free_port()

        async def scenario():
            async with connect(h.port, ssl=self.client_context(ssl.TLSVersion.TLSv1_2)) as ws:
                self.assertEqual(await ask(ws, "!clone %d" % clone_port), "clone=true")
            async with connect(clone_port) as plain:  # the handshake is enough
                await plain.ping()
        run(scenario())
        self.finish(h)


# ---- many clients -------------------------------------------------------------------------------------------


class ManyClientsTest(HostTest):
    CLIENTS = 1000

    def test_a_thousand_clients_enter_get_a_broadcast_and_leave(self):
        h = self.host()

        async def scenario():
            clients = await asyncio.gather(*[connect(h.port, open_timeout=60) for _ in range(self.CLIENTS)])
            wait_until(lambda: h.count("enter") == self.CLIENTS, "every enter")
            self.assertEqual(h.command("count", "count="), "count=%d channels=0" % self.CLIENTS)
            self.assertEqual(h.command("broadcast 大家好", "broadcast="), "broadcast=true")
            got = await asyncio.gather(*[asyncio.wait_for(ws.recv(), 60) for ws in clients])
            self.assertEqual(set(got), {"大家好"})
            # The owner goes first; the server goes on without it.
            self.assertEqual(h.command("release-site", "site released"), "site released")
            self.assertEqual(await ask(clients[0], "still here"), "still here")
            await asyncio.gather(*[ws.close() for ws in clients])
        run(scenario())
        wait_until(lambda: h.count("exit") == self.CLIENTS, "every exit")
        wait_until(lambda: h.command("count", "count=") == "count=0 channels=0", "the tables to empty")
        self.finish(h)


def main():
    global HOST
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    args, rest = parser.parse_known_args()
    HOST = args.host
    # The host and the clients hold a thousand connections each.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 4096 if hard == resource.RLIM_INFINITY else min(4096, hard)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, want), hard))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
