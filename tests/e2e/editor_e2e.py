"""End-to-end tests of the template editor with curl: the e2e host started
with --edit serves a view's page as the editor page from loopback, the
ordinary page to everyone else, and the editor routes behind the same gate;
oryxserve --edit writes the editor's start lines and serves its files; in
a network namespace of the test's own, a machine of the network (10.9.9.1)
that names this one in the real-IP header is refused.

run_e2e.py hooks these in with install(globals()): the tests use its
helpers (make_site, Server, read_log) and its HOST and ORYXSERVE.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import tempfile
import sys
import unittest
import urllib.parse

EDITOR_DIR = "模板编辑器"
EDITOR_PATH = "[模板] [编辑器] 编辑器路径："
CREATING = "[模板] [编辑器] 正在创建模板编辑器容器模块"
TRUE = '{"result": true }'
FALSE = '{"result": false }'
PAGE = "<html><body><h1>{{title}}</h1></body></html>"


def installed_editor(host):
    """The editor's client files the build installed beside the programs."""
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(host))), "share", "oryx", EDITOR_DIR)


def curl(port, target, data=None, headers=None, host="127.0.0.1", jar=None):
    """(status, headers (lower-case names), body) of one request by curl."""
    argv = ["curl", "-s", "-i", "--max-time", "10", "http://127.0.0.1:%d%s" % (port, target)]
    if host != "127.0.0.1":
        argv += ["-H", "Host: " + host]
    for k, v in (headers or {}).items():
        argv += ["-H", "%s: %s" % (k, v)]
    if data is not None:
        argv += ["--data-raw", urllib.parse.urlencode(data)]
    if jar:
        argv += ["-b", jar, "-c", jar]
    out = subprocess.run(argv, check=True, capture_output=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        fields.setdefault(k.strip().lower(), []).append(v.strip())
    return int(lines[0].split()[1]), fields, body.decode("utf-8")


NETWORK_PEER = "10.9.9.1"


def example_site(root):
    """A copy of examples/site in `root`; its path."""
    site = os.path.join(root, "site")
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "site"), site)
    return site


def status_from(source, port, target, headers):
    """The status of a GET from the address `source` to the same address."""
    conn = http.client.HTTPConnection(source, port, timeout=10, source_address=(source, 0))
    try:
        conn.putrequest("GET", target, skip_host=True)
        for k, v in headers.items():
            conn.putheader(k, v)
        conn.endheaders()
        return conn.getresponse().status
    finally:
        conn.close()


def probe_in_namespace(oryxserve, site, log):
    """Run inside `unshare -rn`: puts NETWORK_PEER on the namespace's
    loopback, serves `site` with oryxserve --edit on every address and
    prints the statuses of the gate's cases as JSON."""
    for argv in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", NETWORK_PEER + "/32", "dev", "lo"]):
        subprocess.run(argv, check=True)
    proc = subprocess.Popen([oryxserve, site, "--edit", "--ip", "0.0.0.0", "--port", "0",
                             "--set", "real-ip-header=X-Real-IP", "--set", "log=" + log],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)/", proc.stdout.readline()).group(1))
        token = proc.stdout.readline().split()[-1]
        local = {"Host": "localhost", "X-Real-IP": "127.0.0.1"}
        print(json.dumps({
            "network, naming loopback": status_from(NETWORK_PEER, port, "/@@__EDITOR__/stat", local),
            "network": status_from(NETWORK_PEER, port, "/@@__EDITOR__/stat", {"Host": "localhost"}),
            "network with the token": status_from(NETWORK_PEER, port, "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + token,
                                                  local),
            "loopback": status_from("127.0.0.1", port, "/@@__EDITOR__/stat", local),
        }))
    finally:
        proc.terminate()
        proc.communicate(timeout=30)


def install(h):
    """Defines the test classes in the harness namespace h."""

    def all_logs(root):
        return "".join(h["read_log"](root, n) for n in sorted(os.listdir(os.path.join(root, "log"))))

    class EditorHost(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            root = h["make_site"]({"tpl": "./tpl", "tpl-update-time": "0", "real-ip-header": "X-Real-IP",
                                  "ssl-password": "s3cret-pw"})
            os.makedirs(os.path.join(root, "tpl"))
            cls.page = os.path.join(root, "tpl", "page.esp")
            with open(cls.page, "w", encoding="utf-8") as f:
                f.write(PAGE)
            shutil.copytree(installed_editor(h["HOST"]), os.path.join(root, EDITOR_DIR))
            with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
                port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
            cls.server = h["Server"]([h["HOST"], root, "--edit"], root, port)
            cls.port, cls.root = port, root
            with open(os.path.join(root, "temp", "editor.token")) as f:
                cls.token = f.read().strip()

        @classmethod
        def tearDownClass(cls):
            status = cls.server.stop()
            shutil.rmtree(cls.root, ignore_errors=True)
            if status != 0 or "ledger 0" not in cls.server.output:
                raise AssertionError("host ended with %r: %s" % (status, cls.server.errors[-2000:]))

        def post(self, route, data, **kw):
            return curl(self.port, "/@@__EDITOR__/" + route, data=data, **kw)

        def page_text(self):
            with open(self.page, encoding="utf-8") as f:
                return f.read()

        def test_start_lines_token_and_files(self):
            logs = all_logs(self.root)
            self.assertIn(CREATING, logs)
            self.assertIn(EDITOR_PATH + os.path.join(self.root, EDITOR_DIR), logs)
            self.assertNotIn(self.token, logs)
            self.assertRegex(self.token, r"^[0-9a-f]{32}$")
            self.assertEqual(os.stat(os.path.join(self.root, "temp", "editor.token")).st_mode & 0o777, 0o600)
            status, _, body = curl(self.port, "/@@__EDITOR__/oryx-editor.js")
            self.assertEqual(status, 200)
            self.assertIn("__ORYX_EDITOR_DATA", body)

        def test_a_views_page_is_the_editor_page_from_loopback(self):
            status, _, body = curl(self.port, "/tpl/default?x=1")
            self.assertEqual(status, 200)
            self.assertIn("var __ORYX_EDITOR_OPENED = true;", body)
            self.assertIn("&lt;h1&gt;{{title}}&lt;/h1&gt;", body)
            self.assertIn("/tpl/default?__EDITOR_PREVIEW\\x3dtrue\\x26x\\x3d1", body)  # in the page's JSON
            self.assertEqual(body.count("__ORYX_EDITOR_OPENED"), 1)
            status, _, body = curl(self.port, "/tpl/default?__EDITOR_PREVIEW=true", host="localhost:%d" % self.port)
            self.assertEqual((status, body), (200, "<html><body><h1>T</h1></body></html>"))

        def test_others_get_the_page_and_403(self):
            plain = "<html><body><h1>T</h1></body></html>"
            for kw in ({"headers": {"X-Real-IP": "203.0.113.5"}}, {"host": "example.com"}):
                status, _, body = curl(self.port, "/tpl/default", **kw)
                self.assertEqual((status, body), (200, plain), kw)
                for route in ("sync", "save", "create_modal"):
                    self.assertEqual(self.post(route, {"file": self.page, "tpl": "x"}, **kw)[0], 403, (route, kw))
                self.assertEqual(curl(self.port, "/@@__EDITOR__/stat", **kw)[0], 403, kw)
            # Another site's page may not change anything.
            for route in ("sync", "save"):
                status, _, _ = self.post(route, {"file": self.page, "tpl": "evil"},
                                         headers={"Origin": "http://evil.example"})
                self.assertEqual(status, 403, route)
            self.assertEqual(self.page_text(), PAGE)
            status, _, body = curl(self.port, "/tpl/default?__EDITOR_PREVIEW=true")
            self.assertEqual(body, plain)

        def test_the_token_admits_and_its_cookie_keeps_admitting(self):
            jar = os.path.join(self.root, "jar.txt")
            away = {"X-Real-IP": "203.0.113.5"}
            status, fields, body = curl(self.port, "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + self.token,
                                        headers=away, jar=jar)
            self.assertEqual((status, body), (200, '{"stat": true }'))
            cookie = [c for c in fields["set-cookie"] if c.startswith("__ORYX_EDITOR_TOKEN=")][0]
            for part in ("__ORYX_EDITOR_TOKEN=" + self.token, "HttpOnly", "SameSite=Strict", "path=/"):
                self.assertIn(part.lower(), cookie.lower())
            self.assertIn("var __ORYX_EDITOR_OPENED = true;", curl(self.port, "/tpl/default", headers=away, jar=jar)[2])
            self.assertEqual(curl(self.port, "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + "0" * 32, headers=away)[0], 403)

        def test_sync_preview_and_save(self):
            self.assertEqual(self.post("sync", {"file": self.page, "encoding": "UTF-8",
                                                "tpl": "<body>NEW {{title}}</body>"})[2], TRUE)
            self.assertEqual(curl(self.port, "/tpl/default?__EDITOR_PREVIEW=true")[2], "<body>NEW T</body>")
            self.assertEqual(self.page_text(), PAGE)
            other = os.path.join(self.root, "tpl", "other.esp")
            self.assertEqual(self.post("save", {"file": other, "encoding": "UTF-8", "tpl": "saved {{title}}"})[2], TRUE)
            with open(other, encoding="utf-8") as f:
                self.assertEqual(f.read(), "saved {{title}}")
            self.assertEqual(curl(self.port, "/tpl/t?t=other.esp&title=Z", headers={"X-Real-IP": "203.0.113.5"})[2],
                             "saved Z")
            general = all_logs(self.root)
            self.assertIn("[模板] 写模板数据 => " + other + " [127.0.0.1]", general)

        def test_save_refuses_what_is_no_template(self):
            os.symlink("/tmp", os.path.join(self.root, "tpl", "out"))
            outside = os.path.join(self.root, "x.esp")
            for name in ("../x.esp", "out/oryx-editor-e2e.esp", "a.txt", outside):
                self.assertEqual(self.post("save", {"file": name, "tpl": "no"})[2], FALSE, name)
            self.assertFalse(os.path.exists(outside))
            self.assertFalse(os.path.exists("/tmp/oryx-editor-e2e.esp"))
            self.assertFalse(os.path.exists(os.path.join(self.root, "tpl", "a.txt")))

        def test_preview_shows_no_outside_file_and_no_secret(self):
            self.assertEqual(self.post("sync", {"file": self.page, "encoding": "UTF-8",
                                                "tpl": "[{{>//etc/passwd}}][{{_配置.ssl-password}}]"})[2], TRUE)
            body = curl(self.port, "/tpl/default?__EDITOR_PREVIEW=true&ssl=1")[2]
            self.assertNotIn("root:", body)
            self.assertTrue(body.startswith("[][") and body.endswith("]"), body)
            self.assertEqual(body, "[][******]")
            self.post("sync", {"file": self.page, "encoding": "UTF-8", "tpl": PAGE})

    class OryxserveEdit(unittest.TestCase):
        def test_start_lines_and_editor_files(self):
            root = tempfile.mkdtemp(prefix="oryx-edit-")
            try:
                site = example_site(root)
                port = h["free_port"]()
                proc = subprocess.Popen([h["ORYXSERVE"], site, "--edit", "--port", str(port),
                                         "--set", "log=" + os.path.join(root, "log")],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                try:
                    listening = proc.stdout.readline()
                    editor = proc.stdout.readline()
                    self.assertTrue(listening.startswith("listening on"), listening)
                    m = re.match(r"editor at http://127\.0\.0\.1:%d/@@__EDITOR__/ token ([0-9a-f]{32})$" % port,
                                 editor.strip())
                    self.assertTrue(m, editor)
                    status, _, body = curl(port, "/@@__EDITOR__/oryx-editor.css")
                    self.assertEqual(status, 200)
                    self.assertIn("oryx", body)
                    self.assertEqual(curl(port, "/@@__EDITOR__/stat")[2], '{"stat": true }')
                    status, _, _ = curl(port, "/@@__EDITOR__/stat", host="example.com")
                    self.assertEqual(status, 403)
                finally:
                    proc.terminate()
                    proc.communicate(timeout=30)
                general = all_logs(root)
                self.assertIn(CREATING, general)
                self.assertIn(EDITOR_PATH, general)
                self.assertIn(EDITOR_DIR, general)
            finally:
                shutil.rmtree(root, ignore_errors=True)

    class EditorFromTheNetwork(unittest.TestCase):
        def test_a_network_peer_naming_loopback_is_refused(self):
            root = tempfile.mkdtemp(prefix="oryx-edit-ns-")
            try:
                site = example_site(root)
                run = subprocess.run(["unshare", "-rn", sys.executable, os.path.abspath(__file__), "--probe",
                                      h["ORYXSERVE"], site, os.path.join(root, "log")],
                                     capture_output=True, text=True, timeout=120)
                if run.returncode != 0:
                    self.fail("no network namespace for the test (unshare -rn and ip are needed): " +
                              run.stderr[-2000:])
                statuses = json.loads(run.stdout.strip().splitlines()[-1])
                self.assertEqual(statuses, {"network, naming loopback": 403, "network": 403,
                                            "network with the token": 200, "loopback": 200})
            finally:
                shutil.rmtree(root, ignore_errors=True)

    h["EditorHost"] = EditorHost
    h["EditorFromTheNetwork"] = EditorFromTheNetwork
    h["OryxserveEdit"] = OryxserveEdit


if __name__ == "__main__" and sys.argv[1:2] == ["--probe"]:
    probe_in_namespace(*sys.argv[2:5])
