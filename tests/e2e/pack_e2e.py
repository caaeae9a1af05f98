#!/usr/bin/env python3
"""End-to-end tests of sites served from their site pack: a site packed by
PackSite (619) and served from the pack laid over an empty directory answers
as the same site unpacked; released files are written once and then left to
the site; packs that do not parse or hold unsafe paths write nothing and stop
the start with the reason; oryxserve --pack serves a pack.

    pack_e2e.py --host PATH/e2e_host --oryxserve PATH/oryxserve
                --helpercall PATH/helpercall [unittest args]

The helpers (sites in temporary directories, servers on free loopback ports,
sanitizer reports turned into failures) are those of run_e2e.py.
"""
import argparse
import email.utils
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402
import validator_e2e  # noqa: E402

HELPERCALL = None
START_FAILED = "服务器启动失败。原因："

TEMPLATES = {
    "inc.esp": "<p>{{>parts/head.esp}}|{{name}}</p>",
    "parts/head.esp": "头部 {{>/parts/tail.esp}}",
    "parts/tail.esp": "tail",
}
RELEASED = "web/数据/计数.txt"
PACK_SETTINGS = {"excludes": {"dirs": [], "files": [], "exts": ["bak"]},
                 "releases": {"dirs": ["web/上传"], "files": [RELEASED]}}

# (method, target, request headers): what both twins are asked.
REQUESTS = [
    ("GET", "/", {}),
    ("GET", "/index.html", {"Accept-Encoding": "gzip"}),
    ("GET", "/style.css", {}),
    ("GET", "/" + urllib.parse.quote("图片/标志.png"), {}),
    ("GET", "/large.bin", {"Range": "bytes=10-99"}),
    ("GET", "/large.bin", {"Range": "bytes=99999999-"}),
    ("HEAD", "/large.bin", {}),
    ("GET", "/notes.txt", {"If-Modified-Since": "Thu, 01 Jan 1970 00:00:00 GMT"}),
    ("GET", "/nothing-here", {}),
    ("GET", "/secret.txt", {}),
    ("GET", "/tpl/t?t=inc.esp&name=Li", {}),
    ("GET", "/validate?scene=register&user=bob&email=bob", {}),
    ("GET", "/validate?scene=register&user=bob&email=bob%40example.com", {}),
    ("GET", "/" + urllib.parse.quote(RELEASED[4:]), {}),
]
# Headers that differ by nature between two runs (or by design: the pack's
# entries carry their own time and tag, checked apart).
VARYING = {"date", "set-cookie", "last-modified", "etag"}


def fnv1a(data):
    h = 1469598103934665603
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def make_twin_site():
    root = e2e.make_site({"tpl": "./tpl", "tpl-update-time": "0", "conf": "./conf"})
    files = {
        "web/图片/标志.png": bytes(range(200)),
        "web/404.html": "<h1>没有这一页</h1>".encode("utf-8"),
        "web/old.bak": b"left out",
        RELEASED: b"count=1\n",
        "conf/validate.json": json.dumps(validator_e2e.VALIDATOR, ensure_ascii=False).encode("utf-8"),
        "conf/www-pack.conf": json.dumps(PACK_SETTINGS, ensure_ascii=False).encode("utf-8"),
    }
    for name, text in TEMPLATES.items():
        files["tpl/" + name] = text.encode("gbk")  # a GBK template read into a UTF-8 site
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "web", "上传"))
    return root


def pack_site(root, out):
    proc = subprocess.run([HELPERCALL, "619", b"t:" + root.encode("gbk")], capture_output=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    with open(out, "wb") as f:
        f.write(proc.stdout)
    return out


def encode_pack(entries, count=None):
    """A pack of (path bytes, flags, bytes) entries in the pack format."""
    out = b"OXSITE" + struct.pack("<HI", 1, len(entries) if count is None else count)
    for path, flags, data in entries:
        out += struct.pack("<I", len(path)) + path + bytes([flags]) + struct.pack("<Q", len(data)) + data
    return out


def port_of(root):
    with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
        return int([l for l in f if l.startswith("port:")][0].split(":")[1])


def ask_all(port):
    answers = []
    for method, target, headers in REQUESTS:
        status, got, body = e2e.request(port, method, target, headers=headers)
        answers.append((status, got, body))
    return answers


class PackedTwin(unittest.TestCase):
    """One site, served unpacked and then from its pack in another directory."""

    @classmethod
    def setUpClass(cls):
        cls.root = make_twin_site()
        cls.work = tempfile.mkdtemp(prefix="oryx-pack-")
        cls.pack = pack_site(cls.root, os.path.join(cls.work, "网站.oxpack"))
        cls.target = os.path.join(cls.work, "served")
        port = port_of(cls.root)
        server = e2e.Server([e2e.HOST, cls.root], cls.root, port)
        try:
            cls.unpacked = ask_all(port)
        finally:
            server.stop()
        # The host hands its texts to the engine as they are: GBK.
        server = e2e.Server([e2e.HOST, cls.target, "--pack", cls.pack.encode("gbk")], cls.target, port)
        try:
            cls.packed = ask_all(port)
            cls.excluded = e2e.request(port, "GET", "/old.bak")[0]
            cls.tagged = e2e.request(port, "GET", "/style.css", headers={
                "If-None-Match": cls.packed[2][1].get("etag", "none")})
        finally:
            cls.status = server.stop()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_same_statuses_bodies_and_headers(self):
        self.assertEqual(self.status, 0)
        for (method, target, headers), one, two in zip(REQUESTS, self.unpacked, self.packed):
            with self.subTest(method=method, target=target, headers=headers):
                self.assertEqual(one[0], two[0])
                self.assertEqual(one[2], two[2])
                strip = lambda h: {k: v for k, v in h.items() if k not in VARYING}
                self.assertEqual(strip(one[1]), strip(two[1]))

    def test_the_answers_are_what_the_site_holds(self):
        statuses = [a[0] for a in self.packed]
        self.assertEqual(statuses, [200, 200, 200, 200, 206, 416, 200, 200, 404, 404, 200, 200, 200, 200])
        self.assertEqual(self.packed[3][2], bytes(range(200)))
        self.assertIn("没有这一页".encode("utf-8"), self.packed[8][2])
        self.assertEqual(self.packed[10][2].decode("utf-8"), "<p> 头部  tail  |Li</p>")
        self.assertEqual(self.packed[11][2].decode("utf-8"), "fail:" + validator_e2e.EMAIL_MESSAGE)
        self.assertEqual(self.packed[12][2], b"ok")
        self.assertEqual(self.excluded, 404)  # an extension the pack settings leave out

    def test_entries_take_the_pack_time_and_a_tag_of_their_bytes(self):
        pack_time = email.utils.formatdate(os.stat(self.pack).st_mtime, usegmt=True)
        for i in (2, 3, 6):  # whole-file answers of entries in the pack
            with self.subTest(target=REQUESTS[i][1]):
                status, headers, body = self.packed[i]
                self.assertEqual(headers["last-modified"], pack_time)
                data = body if REQUESTS[i][0] == "GET" else e2e.LARGE
                self.assertEqual(headers["etag"], '"%x-%x"' % (len(data), fnv1a(data)))
                self.assertNotIn("etag", self.unpacked[i][1])
        # The released file is on disk: it has its own time and no tag.
        self.assertNotIn("etag", self.packed[13][1])

    def test_a_matching_tag_answers_not_modified(self):
        status, headers, body = self.tagged
        self.assertEqual((status, body), (304, b""))
        self.assertEqual(headers["etag"], self.packed[2][1]["etag"])

    def test_only_released_entries_are_written(self):
        with open(os.path.join(self.target, RELEASED), "rb") as f:
            self.assertEqual(f.read(), b"count=1\n")
        self.assertTrue(os.path.isdir(os.path.join(self.target, "web", "上传")))
        self.assertFalse(os.path.exists(os.path.join(self.target, "web", "index.html")))
        self.assertFalse(os.path.exists(os.path.join(self.target, "tpl")))
        self.assertTrue(os.path.exists(os.path.join(self.target, "log", e2e.GENERAL_LOG)))


class PackedSiteTest(unittest.TestCase):
    """A twin site and its pack in a work directory, removed afterwards."""

    def setUp(self):
        self.root = make_twin_site()
        self.work = tempfile.mkdtemp(prefix="oryx-pack-")
        self.pack = pack_site(self.root, os.path.join(self.work, "网站.oxpack"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)


class ReleasedFiles(PackedSiteTest):
    def test_a_changed_released_file_is_kept_at_the_next_start(self):
        target = os.path.join(self.work, "served")
        released = os.path.join(target, RELEASED)
        url = "/" + urllib.parse.quote(RELEASED[4:])
        for body in (b"count=1\n", b"count=2, changed by the site\n"):
            server = e2e.Server([e2e.HOST, target, "--pack", self.pack.encode("gbk")], target, port_of(self.root))
            try:
                self.assertEqual(e2e.request(server.port, "GET", url)[2], body)
            finally:
                self.assertEqual(server.stop(), 0)
            with open(released, "rb") as f:
                self.assertEqual(f.read(), body)
            with open(released, "wb") as f:
                f.write(b"count=2, changed by the site\n")


CONFIG = b"port: 1\n"
# Packs that must be refused, with a text their reason holds.
BAD_PACKS = [
    ("dot-dot", encode_pack([(b"config.conf", 0, CONFIG), (b"../escaped.txt", 1, b"x")]), "entry 2"),
    ("absolute", encode_pack([(b"config.conf", 0, CONFIG), (b"/tmp/abs.txt", 1, b"x")]), "entry 2"),
    ("nul", encode_pack([(b"config.conf", 0, CONFIG), (b"a\0b.txt", 1, b"x")]), "entry 2"),
    ("duplicate", encode_pack([(b"a.txt", 1, b"1"), (b"a.txt", 1, b"2")]), "entry 2"),
    ("truncated", encode_pack([(b"config.conf", 1, CONFIG), (b"web/a.txt", 1, b"abcdef")])[:-3], "entry 2"),
    ("trailing", encode_pack([(b"a.txt", 1, b"1")]) + b"zz", "after the last entry"),
    ("count", encode_pack([(b"a.txt", 1, b"1")], count=2), "count"),
    ("magic", b"NOTAPACK" + bytes(20), "magic"),
]


class RefusedPacks(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="oryx-pack-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_unpack_writes_nothing(self):
        for name, data, reason in BAD_PACKS:
            with self.subTest(pack=name):
                pack = self.write(name + ".oxpack", data)
                target = os.path.join(self.work, name)
                proc = subprocess.run([HELPERCALL, "620", "p:" + pack, "t:" + target], capture_output=True,
                                      timeout=60)
                self.assertEqual(proc.stdout, b"false")
                self.assertIn(reason, proc.stderr.decode("utf-8", "replace"))
                self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists("/tmp/abs.txt"))

    def test_unpack_refuses_a_link_on_the_way(self):
        target = os.path.join(self.work, "target")
        os.makedirs(target)
        outside = os.path.join(self.work, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(target, "web"))
        pack = self.write("p.oxpack", encode_pack([(b"a.txt", 0, b"a"), (b"web/b.txt", 0, b"b")]))
        proc = subprocess.run([HELPERCALL, "620", "p:" + pack, "t:" + target], capture_output=True, timeout=60)
        self.assertEqual(proc.stdout, b"false")
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(target, "a.txt")))

    def test_unpack_writes_every_entry(self):
        target = os.path.join(self.work, "target")
        pack = self.write("p.oxpack", encode_pack([
            ("网页".encode("gbk"), 2, b""), ("网页/首页.html".encode("gbk"), 0, b"home"), (b"config.conf", 1, CONFIG)]))
        proc = subprocess.run([HELPERCALL, "620", "p:" + pack, "t:" + target], capture_output=True, timeout=60)
        self.assertEqual(proc.stdout, b"true", proc.stderr)
        with open(os.path.join(target, "网页", "首页.html"), "rb") as f:
            self.assertEqual(f.read(), b"home")
        with open(os.path.join(target, "config.conf"), "rb") as f:
            self.assertEqual(f.read(), CONFIG)

    def test_the_start_fails_with_the_reason_and_nothing_is_released(self):
        for name, data, reason in BAD_PACKS:
            with self.subTest(pack=name):
                pack = self.write(name + ".oxpack", data)
                target = os.path.join(self.work, name)
                proc = subprocess.run([e2e.HOST, target, "--pack", pack], capture_output=True, text=True,
                                      timeout=60)
                self.assertNotEqual(proc.returncode, 0)
                errors = e2e.read_log(target, e2e.ERROR_LOG) if os.path.isdir(os.path.join(target, "log")) else ""
                path = os.path.join(target, "日志", e2e.ERROR_LOG)  # the log of a site without configuration
                if not errors and os.path.exists(path):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        errors = f.read()
                self.assertIn(START_FAILED + "site pack: ", errors)
                self.assertIn(reason, errors)
                for written in ("config.conf", "escaped.txt", "a.txt", "web"):
                    self.assertFalse(os.path.exists(os.path.join(target, written)), written)
        self.assertFalse(os.path.exists(os.path.join(self.work, "escaped.txt")))


class OryxservePack(PackedSiteTest):
    def serve(self, *argv):
        server = e2e.Server([e2e.ORYXSERVE] + list(argv) + ["--port", "0"], self.work, 0)
        server.port = int(server.line.strip().rstrip("/").rsplit(":", 1)[1])
        return server

    def test_serves_a_pack_and_ignores_one_lying_in_a_site(self):
        server = self.serve("--pack", self.pack, os.path.join(self.work, "elsewhere"))
        try:
            curl = subprocess.run(["curl", "-s", "-i", "http://127.0.0.1:%d/style.css" % server.port],
                                  capture_output=True, timeout=60)
            head, _, body = curl.stdout.partition(b"\r\n\r\n")
            self.assertTrue(head.startswith(b"HTTP/1.1 200"), head)
            self.assertEqual(body, e2e.STYLE)
            self.assertIn(b"ETag: ", head)
        finally:
            self.assertEqual(server.stop(), 0)
        # A pack lying in a site directory is not loaded unless asked.
        plain = os.path.join(self.work, "plain")
        os.makedirs(plain)
        shutil.copy(self.pack, os.path.join(plain, "网站.oxpack"))
        server = self.serve(plain)
        try:
            self.assertEqual(e2e.request(server.port, "GET", "/style.css")[0], 404)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_a_broken_pack_exits_1_with_the_reason(self):
        pack = os.path.join(self.work, "cut.oxpack")
        with open(pack, "wb") as f:
            f.write(encode_pack([(b"config.conf", 0, CONFIG)])[:-2])
        proc = subprocess.run([e2e.ORYXSERVE, "--pack", pack, os.path.join(self.work, "site")], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(START_FAILED + "site pack: entry 1", proc.stderr)


class TlsFromPack(unittest.TestCase):
    """A TLS site whose certificate travels in the pack and whose key does
    or does not (the user then puts it in the site directory)."""

    def setUp(self):
        self.keys, cert, key = e2e.make_certificate()
        self.root = e2e.make_site({"ssl": "true", "ssl-cert": "site.crt", "ssl-key": "site.key",  # in conf
                                   "conf": "./conf"})
        os.makedirs(os.path.join(self.root, "conf"))
        shutil.copy(cert, os.path.join(self.root, "conf", "site.crt"))
        self.key = os.path.join(self.root, "conf", "site.key")
        shutil.copy(key, self.key)
        self.work = tempfile.mkdtemp(prefix="oryx-pack-")

    def tearDown(self):
        for d in (self.keys, self.root, self.work):
            shutil.rmtree(d, ignore_errors=True)

    def serve(self, target, pack):
        server = e2e.Server([e2e.ORYXSERVE, "--pack", pack, target, "--port", "0", "--ip", "127.0.0.1"], target, 0)
        server.port = int(server.line.strip().rstrip("/").rsplit(":", 1)[1])
        return server

    def https(self, port):
        return subprocess.run(["curl", "-sk", "https://127.0.0.1:%d/style.css" % port], capture_output=True,
                              timeout=30).stdout

    def test_a_key_in_the_pack_serves(self):
        with open(os.path.join(self.root, "conf", "www-pack.conf"), "w") as f:
            f.write("{}")  # settings that leave nothing out: the key travels
        pack = pack_site(self.root, os.path.join(self.work, "site.oxpack"))
        target = os.path.join(self.work, "served")
        server = self.serve(target, pack)
        try:
            self.assertTrue(server.line.startswith("listening on https://"), server.line)
            self.assertEqual(self.https(server.port), e2e.STYLE)
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertFalse(os.path.exists(os.path.join(target, "conf", "site.key")))  # never written out

    def test_a_key_left_out_is_put_on_the_target(self):
        with open(os.path.join(self.root, "conf", "www-pack.conf"), "w") as f:
            f.write(json.dumps({"excludes": {"files": ["conf/site.key"]}}))
        pack = pack_site(self.root, os.path.join(self.work, "site.oxpack"))
        target = os.path.join(self.work, "served")
        proc = subprocess.run([e2e.ORYXSERVE, "--pack", pack, target, "--port", "0"], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(os.path.join(target, "conf", "site.key"), proc.stderr)
        os.makedirs(os.path.join(target, "conf"), exist_ok=True)
        shutil.copy(self.key, os.path.join(target, "conf", "site.key"))
        server = self.serve(target, pack)
        try:
            self.assertEqual(self.https(server.port), e2e.STYLE)
        finally:
            self.assertEqual(server.stop(), 0)


class PackMemory(unittest.TestCase):
    def loaded(self, work, name, entry):
        """The resident KiB of a host that loaded a pack holding `entry`, and
        of its mappings of the pack; whether the host is sanitized."""
        port = e2e.free_port()
        config = ("port: %d\nip: 127.0.0.1\nweb: ./web\n" % port).encode()
        pack = os.path.join(work, name + ".oxpack")
        with open(pack, "wb") as f:
            f.write(encode_pack([(b"config.conf", 0, config), (b"web/big.bin", 0, entry),
                                 (b"web/small.txt", 0, b"small")]))
        target = os.path.join(work, name)
        server = e2e.Server([e2e.HOST, target, "--pack", pack], target, port)
        try:
            self.assertEqual(e2e.request(port, "GET", "/small.txt")[2], b"small")
            with open("/proc/%d/maps" % server.proc.pid) as f:
                maps = f.read()
            sanitized = "libasan" in maps or "libtsan" in maps
            return self.resident_kib(server.proc.pid), self.mapped_kib(server.proc.pid, pack), sanitized
        finally:
            self.assertEqual(server.stop(), 0)

    def test_loading_touches_the_headers_only(self):
        """Resident memory after load stays under 64 MiB with a 64 MiB entry."""
        work = tempfile.mkdtemp(prefix="oryx-pack-")
        try:
            small, _, _ = self.loaded(work, "small", b"x")
            big, mapped, sanitized = self.loaded(work, "big", bytes(range(256)) * (64 * 4096))
            # A fault may map a huge page of the file at once: far less than
            # the 64 MiB entry all the same.
            self.assertLess(mapped, 16 * 1024)
            self.assertLess(big - small, 16 * 1024)
            if not sanitized:  # the sanitizers' own memory aside
                self.assertLess(big, 64 * 1024)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    @staticmethod
    def resident_kib(pid):
        with open("/proc/%d/status" % pid) as f:
            return int([l for l in f if l.startswith("VmRSS:")][0].split()[1])

    @staticmethod
    def mapped_kib(pid, path):
        """The resident KiB of the process's mappings of `path`."""
        total, inside = 0, False
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and len(fields) >= 5:
                    inside = len(fields) >= 6 and line.rstrip("\n").endswith(path)
                elif inside and fields[0] == "Rss:":
                    total += int(fields[1])
        return total


def main():
    global HELPERCALL
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--oryxserve", required=True)
    parser.add_argument("--helpercall", required=True)
    args, rest = parser.parse_known_args()
    e2e.HOST, e2e.ORYXSERVE, HELPERCALL = args.host, args.oryxserve, args.helpercall
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
