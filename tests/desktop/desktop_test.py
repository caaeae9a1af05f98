#!/usr/bin/python3
"""The desktop site manager's window under Xvfb (run inside xvfb-run).

    desktop_test.py --bin-dir DIR --probe PATH --bridge-archive PATH
                    --uipack PATH --wm-delete PATH --centre-list PATH
                    --holder PATH --shots DIR [unittest args]

Each test copies the program's application directory (oryxdesk, oryx.bin,
the templates and the configuration template from --bin-dir) to a fresh
place and starts the program there with ORYXDESK_CONSOLE=1 and a control
centre namespace of its own. The page is driven with xdotool at the places
the page reports on its console ("ui: ctl NAME X Y W H"); every wait is for
a window title, a console line, a file or an exit, with a deadline.
Screenshots are kept in --shots.
"""

import argparse
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid
from urllib.parse import quote

ARGS = None
DEADLINE = 90  # seconds for any one wait
TITLE = "Oryx 网站管理器"


def webkit_environment():
    """What WebKit needs as root under Xvfb without a GPU or an
    accessibility bus; the sandbox stays on unless bubblewrap cannot make
    its namespaces here."""
    env = dict(os.environ)
    env.update({
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "NO_AT_BRIDGE": "1",
    })
    env.pop("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", None)
    bwrap = shutil.which("bwrap")
    works = bwrap and subprocess.run(
        [bwrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if not works:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return env


def wait_until(what, condition, timeout=DEADLINE):
    """Polls `condition` (a function returning a true value when met) until
    it is met or the deadline passes."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE, **kw)


class Desk:
    """One running window program with its console."""

    def __init__(self, program, app_dir, namespace, extra_env=None):
        env = webkit_environment()
        env.update({"ORYXDESK_CONSOLE": "1", "ORYXDESK_NAMESPACE": namespace})
        env.update(extra_env or {})
        self.app_dir = app_dir
        self.out, self.err = [], []
        self.lock = threading.Condition()
        self.proc = subprocess.Popen([program], cwd=app_dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True)]
        for t in self.readers:
            t.start()
        self.window = None

    def _read(self, stream, lines):
        for raw in stream:
            with self.lock:
                lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.lock.notify_all()

    def mark(self):
        """The position after the console lines so far (for waits on what
        comes later)."""
        with self.lock:
            return len(self.out)

    def wait_line(self, pattern, since=0, stream=None, timeout=DEADLINE):
        """The first line at or after `since` that matches `pattern` (a
        regular expression or a plain text that must be the whole line)."""
        lines = self.out if stream is None else stream
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern) + "$")
        end = time.monotonic() + timeout
        with self.lock:
            i = since
            while True:
                while i < len(lines):
                    m = regex.match(lines[i])
                    if m:
                        return m
                    i += 1
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not any(t.is_alive() for t in self.readers)):
                    raise AssertionError("no line %r; console:\n%s\nstderr:\n%s" % (
                        regex.pattern, "\n".join(self.out[-40:]), "\n".join(self.err[-20:])))
                self.lock.wait(min(left, 0.5))

    def find_window(self):
        """Waits for the window by its title (it is mapped only once the
        page has loaded) and then for the page's first paint."""
        def search():
            # A search can fail when a window goes away while it looks
            # (the web process makes and drops windows of its own).
            found = subprocess.run(["xdotool", "search", "--sync", "--name", "^" + re.escape(TITLE)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=DEADLINE).stdout.split()
            return found[0].decode() if found else None
        self.window = wait_until("the window " + TITLE, search)
        self.wait_line("ui: ready")
        return self.window

    def controls(self, since=0, needed=None):
        """Name -> (x, y, w, h) on the screen, from the last complete layout
        report at or after `since`; with `needed`, it waits for later
        reports while the last one does not show that control (an earlier
        change may still report its layout after `since`)."""
        self.wait_line(re.compile(r"ui: layout"), since)
        with self.lock:
            lines = list(self.out)
        end = max(i for i, l in enumerate(lines) if l.startswith("ui: layout"))
        start = end
        while start > 0 and lines[start - 1].startswith("ui: ctl "):
            start -= 1
        geometry = run(["xdotool", "getwindowgeometry", "--shell", self.window]).stdout.decode()
        origin = dict(re.findall(r"^([XY])=(-?\d+)$", geometry, re.M))
        ox, oy = int(origin.get("X", 0)), int(origin.get("Y", 0))
        found = {}
        for line in lines[start:end]:
            name, x, y, w, h = line[len("ui: ctl "):].rsplit(" ", 4)
            found[name] = (ox + int(x), oy + int(y), int(w), int(h))
        if needed is not None and needed not in found:
            return self.controls(end + 1, needed)
        return found

    def click(self, name, since=0):
        x, y, w, h = self.controls(since, name)[name]
        run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"])

    def fill(self, name, text, since=0):
        """Clicks the field, selects what it holds and types `text` over it;
        returns once the page has the whole text (the view may let a later
        click overtake keys it has not handled yet)."""
        self.click(name, since)
        mark = self.mark()
        run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
        if text:
            run(["xdotool", "type", "--delay", "10", "--", text])
        else:
            run(["xdotool", "key", "BackSpace"])
        self.wait_line("ui: value %s %s" % (name, text), mark)

    def act(self, name, since=0):
        """Clicks a control that changes the layout; returns the mark from
        which the new layout is reported."""
        mark = self.mark()
        self.click(name, since)
        return mark

    def screenshot(self, name, painted=None):
        """Keeps a screenshot of the screen as SHOTS/name.png; with
        `painted`, waits until the pixel (x, y, colour) shows it."""
        path = os.path.join(ARGS.shots, name + ".png")

        def take():
            run(["import", "-window", "root", path])
            if painted is None:
                return True
            x, y, colour = painted
            pixel = run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"]).stdout.decode()
            return pixel.strip() == colour
        wait_until("a painted screenshot " + name, take)
        return path

    def close(self):
        run([ARGS.wm_delete, self.window])
        return self.proc.wait(timeout=DEADLINE)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=DEADLINE)
        for t in self.readers:
            t.join(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()


HEADER = (1190, 6, "srgb(36,65,95)")  # the page's header colour (#24415f), away from its text


class DeskTest(unittest.TestCase):
    """A fresh application directory and control centre namespace per test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="oryxdesk-window-")
        self.app = os.path.join(self.tmp, "app")
        os.mkdir(self.app)
        for name in ("oryxdesk", "oryx.bin"):
            shutil.copy2(os.path.join(ARGS.bin_dir, name), self.app)
        for name in ("template", "config"):
            shutil.copytree(os.path.join(ARGS.bin_dir, name), os.path.join(self.app, name))
        self.ns = "oryxdesk-window-%s." % uuid.uuid4().hex[:12]
        self.desks = []

    def tearDown(self):
        for d in self.desks:
            d.stop()
        for name in os.listdir("/dev/shm"):
            if name.startswith(self.ns):
                os.unlink(os.path.join("/dev/shm", name))
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, program=None, extra_env=None):
        desk = Desk(program or os.path.join(self.app, "oryxdesk"), self.app, self.ns, extra_env)
        self.desks.append(desk)
        return desk

    def centre(self):
        out = run([ARGS.centre_list, self.ns]).stdout.decode()
        return [tuple(line.split(" ", 1)) for line in out.splitlines()]

    def make_site(self, parent, name, title):
        site = os.path.join(parent, name)
        os.makedirs(site)
        with open(os.path.join(site, "配置.conf"), "w", encoding="utf-8") as f:
            f.write("# 网站的名称\n网站名称: %s\n端口: 8090\n" % title)
        return site


class StartAndCloseTest(DeskTest):
    def test_the_page_shows_the_running_sites_and_closing_ends_the_program(self):
        running = self.make_site(self.tmp, "running", "运行中的站点")
        holder = subprocess.Popen([ARGS.holder, "--namespace", self.ns, running],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"ready\n")
            desk = self.start()
            desk.find_window()
            app_path = desk.wait_line(re.compile(r"ui: app-path (.*)")).group(1)
            self.assertEqual(app_path, self.app + "/")
            desk.wait_line("ui: running 1 %s/" % running)
            shot = desk.screenshot("start", painted=HEADER)
            self.assertGreater(os.path.getsize(shot), 10000)

            # Another process finds the program in the control centre.
            records = self.centre()
            self.assertIn(("server", self.app + "/"), records)
            self.assertIn(("tpl", self.app + "/editor/"), records)

            self.assertEqual(desk.close(), 0)
            self.assertFalse([l for l in desk.err if "oryxdesk:" in l], desk.err)
        finally:
            holder.stdin.close()
            holder.wait(timeout=DEADLINE)
            holder.stdout.close()

    def test_a_page_that_cannot_load_ends_the_program(self):
        empty = os.path.join(self.tmp, "no-main")
        os.mkdir(empty)
        with open(os.path.join(empty, "other.htm"), "w") as f:
            f.write("<p>not the entry</p>")
        cases = [
            ("no archive", None, r"oryx\.bin"),
            ("no archive bytes", b"<html>not an archive</html>", r"is no UI archive"),
            ("no main.htm", "pack", r'holds no "main\.htm"'),
        ]
        for label, content, reason in cases:
            with self.subTest(label):
                archive = os.path.join(self.app, "oryx.bin")
                if os.path.exists(archive):
                    os.unlink(archive)
                if content == "pack":
                    run([ARGS.uipack, archive, empty])
                elif content is not None:
                    with open(archive, "wb") as f:
                        f.write(content)
                desk = self.start()
                self.assertEqual(desk.proc.wait(timeout=DEADLINE), 1)
                for t in desk.readers:
                    t.join(timeout=10)
                lines = [l for l in desk.err if l.startswith("oryxdesk: ")]
                self.assertEqual(len(lines), 1, desk.err)
                self.assertIn("this://app/main.htm could not be loaded", lines[0])
                self.assertRegex(lines[0], reason)


class SiteWorkTest(DeskTest):
    """Creating, opening and editing a site through the page."""

    def read_gbk(self, path):
        with open(path, "rb") as f:
            return f.read().decode("gb18030")

    def test_create_open_and_edit_a_site(self):
        parent = os.path.join(self.tmp, "sites")
        os.mkdir(parent)
        site = os.path.join(parent, "mysite")
        desk = self.start()
        desk.find_window()

        # The create form, twice.
        desk.fill("create-dir", site)
        desk.fill("create-title", "T")
        desk.fill("create-port", "8080")
        mark = desk.mark()
        desk.click("create-submit")
        desk.wait_line("新建网站成功", mark)
        config = os.path.join(site, "配置.conf")
        with open(config, encoding="utf-8") as f:
            written = f.read()
        self.assertIn("网站名称: T\n", written)
        self.assertIn("端口: 8080\n", written)
        self.assertIn("上传: 真\n", written)
        mark = desk.mark()
        desk.click("create-submit")
        desk.wait_line("网站已经存在，无法继续添加！", mark)
        history = os.path.join(self.app, "config", "history.dat")
        entries = json.loads(self.read_gbk(history))
        self.assertEqual([(e["name"], e["path"]) for e in entries], [("T", site + "/")])
        desk.screenshot("created", painted=HEADER)

        # Opening it by its path lists its entries with their comments.
        mark = desk.act("tab-open")
        desk.fill("open-path", site, mark)
        mark = desk.act("open-submit", mark)
        desk.wait_line("已打开网站 T - " + site, mark)
        desk.wait_line("ui: layout config", mark)
        with desk.lock:
            entries = [l for l in desk.out[mark:] if l.startswith("ui: entry ")]
        port = entries.index(next(l for l in entries if re.match(r"ui: entry \d+ config 端口 = 8080$", l)))
        self.assertRegex(entries[port - 1], r"ui: entry \d+ desc # 监听的端口$")
        self.assertTrue(any(re.match(r"ui: entry \d+ config 网站名称 = T$", l) for l in entries), entries)
        desk.screenshot("config", painted=HEADER)

        # A value changed and saved is in the file, comments kept.
        desk.fill("cfg-value:端口", "9090", mark)
        mark = desk.mark()
        desk.click("cfg-save")
        desk.wait_line("配置已保存 " + config, mark)
        saved = self.read_gbk(config)
        self.assertIn("端口: 9090\n", saved)
        self.assertIn("# 监听的端口\n端口: 9090\n", saved)
        self.assertIn("网站名称: T\n", saved)

        # An entry removed and one added, saved: the file follows.
        desk.wait_line(re.compile(r"ui: layout config"), mark)
        with desk.lock:
            entries = [l for l in desk.out[mark:] if l.startswith("ui: entry ")]
        upload = next(l for l in entries if re.match(r"ui: entry \d+ config 上传 = ", l)).split()[2]
        mark = desk.act("cfg-remove-" + upload, mark)
        mark = desk.act("cfg-add", mark)
        added = len(entries) - 1  # one removed, one added at the end
        # ASCII only: xdotool types other characters by remapping a key,
        # which a busy view may read before the new mapping.
        desk.fill("cfg-key-%d" % added, "extra", mark)
        desk.fill("cfg-value:", "on", mark)
        mark = desk.mark()
        desk.click("cfg-save")
        desk.wait_line("配置已保存 " + config, mark)
        saved = self.read_gbk(config)
        self.assertNotIn("上传:", saved)
        self.assertTrue(saved.endswith("\nextra: on\n"), saved)
        self.assertIn("# 监听的端口\n端口: 9090\n", saved)
        desk.wait_line(re.compile(r"ui: entry \d+ config extra = on$"), mark)
        # The entries read back are laid out before the next tab is chosen.
        desk.wait_line(re.compile(r"ui: layout config"), mark)

        # The object-mapping editor writes the folder's files.
        mark = desk.act("tab-mapping")
        mark = desk.act("map-add-model", mark)
        desk.fill("map-model-name", "user", mark)
        mark = desk.act("map-add-field", mark)
        desk.fill("map-field-name-1", "name", mark)
        desk.fill("map-field-column-1", "user_name", mark)
        mark = desk.mark()
        desk.click("map-save")
        folder = os.path.join(site, "配置", "对象映射")
        desk.wait_line("对象映射已保存 " + folder, mark)
        self.assertEqual(sorted(os.listdir(folder)), ["user.conf"])
        self.assertEqual(self.read_gbk(os.path.join(folder, "user.conf")),
                         "id: 整数型 << [ID]\nname: 文本型 << user_name\n")
        desk.screenshot("mapping", painted=HEADER)
        # Read back, the model is listed as written.
        mark = desk.act("map-reload")
        desk.wait_line("ui: mapping 1 models", mark)

        # The page-cache editor writes its settings.
        mark = desk.act("tab-cache")
        mark = desk.act("cache-add-path", mark)
        desk.fill("cache-path-0", "/news", mark)
        desk.fill("cache-seconds-0", "60", mark)
        mark = desk.mark()
        desk.click("cache-save")
        cache = os.path.join(site, "配置", "缓存设置.json")
        desk.wait_line("页面缓存设置已保存 " + cache, mark)
        self.assertEqual(json.loads(self.read_gbk(cache)), {"配置": {"/news": 60}})
        desk.screenshot("cache", painted=HEADER)

        self.assertEqual(desk.close(), 0)


class DropTest(DeskTest):
    """A folder dragged from another window (as from a file manager) and
    dropped on the page opens its site; the history keeps it for the next
    start."""

    def drag(self, desk, uri, target):
        """Drags `uri` from a source window onto the screen point `target`
        and lets it go once the page has said it takes the drop; returns
        the console mark from before the drop."""
        source = subprocess.Popen([ARGS.drag_source, uri, "1040", "700"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        said, cond = [], threading.Condition()

        def read():
            for raw in source.stdout:
                with cond:
                    said.append(raw.decode().rstrip("\n"))
                    cond.notify_all()

        def wait_said(prefix):
            with cond:
                if not cond.wait_for(lambda: any(l.startswith(prefix) for l in said), DEADLINE):
                    raise AssertionError("the drag source never said %r: %r" % (prefix, said))
                return next(l for l in said if l.startswith(prefix))

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            sx, sy, sw, sh = (int(v) for v in wait_said("ready ").split()[2:6])
            x, y = sx + sw // 2, sy + sh // 2
            tx, ty = target
            run(["xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1"])
            # Past the drag threshold, then over the page in steps.
            for i in range(1, 6):
                run(["xdotool", "mousemove", "--sync", str(x + (tx - x) * i // 5), str(y + (ty - y) * i // 5)])
            wait_said("accepted")
            mark = desk.mark()
            run(["xdotool", "mouseup", "1"])
            wait_said("end")
            return mark
        finally:
            source.stdin.close()
            source.wait(timeout=DEADLINE)
            reader.join(timeout=10)
            source.stdout.close()

    def test_a_dropped_folder_opens_its_site_and_the_history_keeps_it(self):
        site = self.make_site(self.tmp, "拖入的 站点", "拖入")
        desk = self.start()
        desk.find_window()
        address = "file://" + quote(site)
        mark = self.drag(desk, address, (600, 400))
        desk.wait_line("ui: dropped file://" + site, mark)
        desk.wait_line("已打开网站 拖入 - file://" + site, mark)
        desk.wait_line(re.compile(r"ui: entry \d+ config 网站名称 = 拖入$"), mark)
        desk.wait_line("ui: history 1", mark)
        with open(os.path.join(self.app, "config", "history.dat"), "rb") as f:
            entries = json.loads(f.read().decode("gb18030"))
        self.assertEqual([(e["name"], e["path"]) for e in entries], [("拖入", site + "/")])
        self.assertEqual(desk.close(), 0)

        # The next start lists it; a click on it opens it again.
        desk = self.start()
        mark = desk.mark()
        desk.find_window()
        desk.wait_line("ui: history 1", mark)
        desk.screenshot("history", painted=HEADER)
        mark = desk.mark()
        desk.click("history-list-0")
        desk.wait_line("已打开网站 拖入 - " + site + "/", mark)
        self.assertEqual(desk.close(), 0)


class OutsidePages(http.server.ThreadingHTTPServer):
    """A loopback server with a page that tries the bridge and reports
    what happened to /report."""

    PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>outside</title></head><body><script>
const report = (text) => fetch('/report?' + encodeURIComponent(text));
report('shim ' + typeof window.oryx);
try {
  window.webkit.messageHandlers.oryx.postMessage('["app_path"]').then(
    (v) => report('resolved ' + v), (e) => report('rejected ' + e.message));
} catch (e) { report('threw ' + e); }
</script></body></html>"""

    def __init__(self):
        self.requests, self.reports = [], []
        self.cond = threading.Condition()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with outer.cond:
                    outer.requests.append(self.path)
                    if self.path.startswith("/report?"):
                        from urllib.parse import unquote
                        outer.reports.append(unquote(self.path[len("/report?"):]))
                    outer.cond.notify_all()
                body = outer.PAGE if self.path == "/outside.htm" else b""
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/outside.htm" % self.server_address[1]

    def wait_reports(self, n):
        with self.cond:
            end = time.monotonic() + DEADLINE
            while len(self.reports) < n:
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("no reports from the outside page: %r" % self.requests)
                self.cond.wait(left)
            return list(self.reports)

    def close(self):
        self.shutdown()
        self.server_close()


class BridgeTest(DeskTest):
    """The test page of a test archive checks the bridge from the page."""

    def use_bridge_page(self, outside_url):
        shutil.copy2(ARGS.bridge_archive, os.path.join(self.app, "oryx.bin"))
        with open(os.path.join(self.app, "config", "history.dat"), "w") as f:
            json.dump({"outside": outside_url}, f)

    def probe_results(self, desk):
        done = desk.wait_line(re.compile(r"probe: done (\d+)"))
        with desk.lock:
            lines = [l for l in desk.out if l.startswith("probe: ")]
        self.assertEqual(done.group(1), "0", "\n".join(lines))
        return lines

    def test_the_bridge_through_the_probe(self):
        outside = OutsidePages()
        try:
            shutil.copy2(ARGS.probe, self.app)
            self.use_bridge_page(outside.url)
            desk = self.start(os.path.join(self.app, os.path.basename(ARGS.probe)),
                              {"ORYXDESK_PROBE_OUTSIDE": outside.url})
            lines = self.probe_results(desk)
            self.assertIn("probe: mode probe", lines)
            self.assertGreaterEqual(len([l for l in lines if l.startswith("probe: ok ")]), 20, lines)
            # An outside page the view was let go to gets no answer.
            reports = outside.wait_reports(2)
            self.assertIn("shim undefined", reports)
            self.assertTrue(any(r.startswith("rejected not handled") for r in reports), reports)
        finally:
            outside.close()

    def test_oryxdesk_keeps_its_view_on_its_own_pages(self):
        outside = OutsidePages()
        try:
            self.use_bridge_page(outside.url)
            desk = self.start()
            lines = self.probe_results(desk)
            self.assertIn("probe: mode oryxdesk", lines)
            desk.wait_line("oryxdesk: navigation refused: " + outside.url, stream=desk.err)
            self.assertEqual(outside.requests, [])
        finally:
            outside.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--bin-dir", "--probe", "--bridge-archive", "--uipack", "--wm-delete", "--drag-source",
                 "--centre-list", "--holder", "--shots"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("bin_dir", "probe", "bridge_archive", "uipack", "wm_delete", "drag_source", "centre_list", "holder",
                 "shots"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    os.makedirs(ARGS.shots, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        sys.exit("desktop_test.py: no DISPLAY; run it under xvfb-run")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
