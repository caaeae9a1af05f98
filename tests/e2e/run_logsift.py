#!/usr/bin/env python3
"""Drives the real logsift program in tmux.

Each test starts logsift in a detached tmux session of 120 x 40 cells with
LANG=C.UTF-8, types with send-keys, clicks with mouse reports (X10 and SGR
1006, send-keys -l), drops files as a bracketed paste (set-buffer, then
paste-buffer -p), resizes with resize-window and reads the screen with
capture-pane -p. Every wait is for a text on the screen, with a deadline.
Logs and IP location files are written here, or by a site that oryxserve
serves to curl on loopback; nothing is fetched.

    run_logsift.py --logsift PATH --oryxserve PATH [unittest args]
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_tmux  # noqa: E402

LOGSIFT = None
ORYXSERVE = None

FIRST_LOG = (
    '127.0.0.1 - - [10/Oct/2000:10:00:00 +0800] "GET /index.html HTTP/1.1" 200 1000 '
    '"http://www.baidu.com/s?wd=oryx" "Mozilla/5.0 Baiduspider"\r\n'
    '127.0.0.1 - - [10/Oct/2000:10:05:30 +0800] "GET /missing HTTP/1.1" 404 331 "-" "Mozilla/5.0 Baiduspider"\r\n'
    '10.0.0.2 - frank [10/Oct/2000:11:00:00 +0800] "GET /logo.png HTTP/1.1" 200 2000 - "Firefox/99"\r\n'
)
SECOND_LOG = (
    '10.0.0.2 - - [11/Oct/2000:09:00:00 +0800] "GET /index.html HTTP/1.1" 200 500 "-" "Firefox/99"\r\n'
    '10.0.0.3 - - [11/Oct/2000:09:00:05 +0800] "GET /missing HTTP/1.1" 404 100 "-" "Sogou web spider"\r\n'
    'not a log line\r\n'
    '10.0.0.3 - - [11/Oct/2000:08:59:00 +0800] "GET /index.html HTTP/1.1" 200 100 "-" "Sogou web spider"\r\n'
    '10.0.0.3 - - [12/Oct/2000:11:00:05 +0800] "POST /form HTTP/1.1" 500 12 "http://10.0.0.3/form" '
    '"Sogou web spider"\r\n'
)
MANY_LOG = "".join(
    '10.9.9.%d - - [10/Oct/2000:10:00:0%d +0800] "GET /many HTTP/1.1" 200 1 "-" "UA"\r\n' % (i, i) for i in range(10))


def ip_file(ranges):
    """An IP location file: (start, end, country, area) ranges, texts inline."""
    body = bytearray(8)
    records = []
    for start, end, country, area in ranges:
        records.append(len(body))
        body += struct.pack("<I", end) + country.encode("gbk") + b"\0" + area.encode("gbk") + b"\0"
    first = len(body)
    for (start, _, _, _), record in zip(ranges, records):
        body += struct.pack("<I", start) + struct.pack("<I", record)[:3]
    body[0:8] = struct.pack("<II", first, first + 7 * (len(ranges) - 1))
    return bytes(body)


def ip(text):
    a, b, c, d = (int(p) for p in text.split("."))
    return a << 24 | b << 16 | c << 8 | d


class Session(tool_tmux.Session):
    """One logsift in a tmux server of its own (TZ Asia/Shanghai)."""

    def __init__(self, work, args=(), cwd=None, env=None):
        environment = {"TZ": "Asia/Shanghai", "XDG_CONFIG_HOME": os.path.join(work, "cfg"),
                       "DISPLAY": "", "WAYLAND_DISPLAY": ""}
        environment.update(env or {})
        super().__init__(work, [LOGSIFT] + list(args), cwd=cwd, env=environment)

    def lines(self):
        return self.screen().split("\n")

    def paste(self, text):
        self.tmux("set-buffer", "--", text)
        self.tmux("paste-buffer", "-p", "-d")


find = tool_tmux.find


class LogsiftTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="logsift-tmux-")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return path

    def start(self, *args, **kw):
        s = Session(self.work, args, **kw)
        self.sessions.append(s)
        s.wait_for("ORYX/Apache日志分析工具1.8.1")
        return s

    def dropped_two_logs(self):
        a = self.write("a.log", FIRST_LOG)
        os.makedirs(os.path.join(self.work, "日志 目录"))
        b = self.write(os.path.join("日志 目录", "b.log"), SECOND_LOG)
        s = self.start()
        s.paste("'%s' file://%s\n" % (a, b.replace(" ", "%20")))
        s.wait_for("总访问次数:8", "100%")
        return s

    def test_paste_fills_the_tables(self):
        s = self.dropped_two_logs()
        screen = s.wait_for("总访问流量:3.94 KB", "执行总耗时:", "爬虫数量:3 - 75%", "IP总数量:4")
        self.assertIn("纯真IP数据库[qqwry.dat]不存在！", screen)  # no IP file: every location says so
        s.keys("F2")
        s.wait_for("/index.html", "/logo.png")
        s.keys("F3")
        s.wait_for("准备火化", "火化中..", "无人问津")
        s.keys("F4")
        s.wait_for("www.baidu.com", "10.0.0.3")
        s.keys("F5")
        s.wait_for("57.14%", "28.57%", "14.28%")

    def test_detail_window_gaps_and_resize(self):
        s = self.dropped_two_logs()
        s.keys("F1", "Enter")  # the first row: 10.0.0.3, three visits
        screen = s.wait_for("查看[10.0.0.3]详细访问!", "[ 3条记录! ]")
        self.assertIn("2000-10-12 11:00:05 02:01:05", screen)
        self.assertIn("Sogou web spider", screen)
        row, col = find(s.lines(), "[ 3条记录! ]")
        s.resize(140, 45)
        until = time.monotonic() + 20
        while find(s.lines(), "[ 3条记录! ]") != (row + 5, col + 20):
            self.assertLess(time.monotonic(), until, "the button did not move:\n" + s.screen())
            time.sleep(0.05)
        s.resize(80, 24)
        s.wait_for("终端窗口太小: 需要 95 x 39, 现在 80 x 24")
        s.resize(120, 40)
        s.wait_for("[ 3条记录! ]")
        s.keys("Escape")
        s.wait_for("查看[10.0.0.3]", gone=True)
        s.keys("Down", "Enter")  # 10.0.0.2: the visits of two days
        s.wait_for("查看[10.0.0.2]详细访问!", "[ 2条记录! ]", "22:00:00")

    def test_searches(self):
        s = self.dropped_two_logs()
        s.keys("F6", "Tab", "Tab", "Tab", "Enter")  # the fourth radio button: 状态码
        s.wait_for("(*) 状态码")
        s.keys("Tab", "Tab")  # past 浏览器信息 to the text
        s.type("404")
        s.keys("Tab", "Enter")
        s.wait_for("共找到:2条记录!")
        s.keys("Enter")
        s.wait_for("共找到:2条记录!", gone=True)
        s.keys("BTab", "BTab", "Enter")  # 浏览器信息
        s.wait_for("(*) 浏览器信息")
        s.keys("Tab", "End", "BSpace", "BSpace", "BSpace")
        s.type("sogou")  # the agents say "Sogou"
        s.keys("Tab", "Enter")
        s.wait_for("(!) 未找到内容!")

    def test_stopping_a_key_listing_after_three_rows(self):
        many = self.write("many.log", MANY_LOG)
        s = self.start(many, env={"LOGSIFT_HOLD_LISTING_AFTER": "3"})  # a path named on the command line
        s.wait_for("总访问次数:10")
        s.keys("F2", "Enter")  # /many
        s.wait_for("10.9.9.0", "10.9.9.2")
        s.keys("Enter")  # the focus is on 停止
        screen = s.wait_for("记录数量:10", "显示数量:3")
        self.assertNotIn("10.9.9.3", screen)

    def test_ip_file_in_the_working_directory(self):
        with open(os.path.join(self.work, "qqwry.dat"), "wb") as f:
            f.write(ip_file([(ip("1.0.0.0"), ip("9.255.255.255"), "测试国", "甲地"),
                             (ip("10.0.0.0"), ip("10.255.255.255"), "局域网", "对方和您在同一内部网"),
                             (ip("11.0.0.0"), ip("255.255.255.255"), "其他", "")]))
        s = self.start(self.write("a.log", FIRST_LOG))
        s.wait_for("总访问次数:3", "局域网|对方和您在同一内部网", "其他|")
        s.keys("Down", "Enter")  # 10.0.0.2
        s.wait_for("查看[10.0.0.2]详细访问!", "IP归属地:   局域网|对方和您在同一内部网")

    def test_the_mouse_drives_tabs_rows_the_wheel_radios_and_buttons(self):
        lines = "".join('10.7.%d.%d - - [10/Oct/2000:10:00:00 +0800] "GET /p%d HTTP/1.1" 200 1 "-" "UA"\r\n'
                        % (i // 200, i % 200, i) for i in range(60))
        s = self.start(self.write("many.log", lines), env={"TERM": "tmux-256color"})
        s.wait_for("总访问次数:60")
        s.click_text("F2 热门请求")
        s.wait_for("请求路径 [ 双击查看详情 ]", "/p59")
        s.click_text("F1 基本统计", form="x10")
        s.wait_for("IP [ 双击查看详情 ]")
        # The addresses list: its header on row 7, its rows from row 8.
        before = s.lines()
        s.wheel(5, 12)
        s.wheel(5, 12, form="x10")
        s.wait_until(lambda: s.lines()[8] == before[14], "the wheel to scroll six rows")
        address = s.lines()[8].split()[0]
        s.click(3, 8, twice=True)
        s.wait_for("查看[%s]详细访问!" % address, "[ 1条记录! ]")
        s.keys("Escape")
        s.wait_for("查看[", gone=True)
        s.click_text("F6 搜寻数据")
        s.click_text("( ) 状态码")
        s.wait_for("(*) 状态码")
        s.click_text("搜寻内容:", offset=12)  # the combo box's field
        s.type("200")
        s.click_text("[ 搜寻 ]")
        s.wait_for("共找到:60条记录!")
        s.click_text("[ 确定 ]")
        s.wait_for("共找到:60条记录!", gone=True)

    def test_the_detail_line_shows_a_long_referrer_whole(self):
        referrer = ("http://www.example.com/" + "abcdefghij" * 30)[:300]
        s = self.start(self.write("long.log", '10.1.1.1 - - [10/Oct/2000:10:00:00 +0800] "GET /a HTTP/1.1" 200 5 '
                                              '"%s" "Mozilla/5.0"\r\n' % referrer))
        s.wait_for("总访问次数:1")
        s.keys("F1", "Enter")
        screen = s.wait_for("查看[10.1.1.1]详细访问!", "[ 1条记录! ]")
        self.assertNotIn(referrer, screen)  # cut in its column
        self.assertIn("来路:" + referrer, "".join(screen.split()))  # whole, wrapped, in the detail line

    def test_a_picture_board_without_a_display_shows_its_address(self):
        s = self.start()
        s.click_text("[网页二]")
        s.wait_for("网页地址", "http://localhost:8080/")
        with open(os.path.join(self.work, "cfg", "oryx", "logsift", "settings.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"board1-url": "http://localhost/", "board2-url": "http://localhost:8080/"})
        s.keys("Enter")
        s.wait_for("网页地址", gone=True)
        s.close()
        with open(os.path.join(self.work, "cfg", "oryx", "logsift", "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"board1-url": "http://127.0.0.1/统计", "board2-url": "file:///srv/b.html"}, f, ensure_ascii=False)
        s = self.start(env={"TERM": "tmux-256color"})
        s.click_text("[网页一]", form="x10")
        s.wait_for("http://127.0.0.1/统计")

    def test_the_engines_own_request_log(self):
        """50 requests to a site oryxserve serves, its request log dropped on logsift."""
        root = os.path.join(self.work, "site")
        os.makedirs(os.path.join(root, "web"))
        os.makedirs(os.path.join(root, "temp"))
        for name in ("a.html", "b.html"):
            with open(os.path.join(root, "web", name), "w") as f:
                f.write("page %s\n" % name)
        with open(os.path.join(root, "config.conf"), "w", encoding="utf-8") as f:
            f.write("ip: 127.0.0.1\nencode: UTF-8\nlog-access-enable: true\nthread-count: 2\n"
                    "web: ./web\ntemp: ./temp\nlog: ./log\n")
        server = subprocess.Popen([ORYXSERVE, root, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        try:
            line = server.stdout.readline()
            self.assertTrue(line.startswith("listening on"), line)
            base = line.strip().split()[-1].rstrip("/")
            query = "/missing?q=%E4%B8%AD%E6%96%87"  # ?q=中文, as curl sends it
            for agent, urls in (("AgentOne/1.0", ["/a.html"] * 20 + [query] * 5),
                                ("AgentTwo/2.0", ["/b.html"] * 15 + [query] * 10)):
                subprocess.run(["curl", "-s", "-A", agent] + [base + u for u in urls], check=True,
                               stdout=subprocess.DEVNULL, timeout=60)
        finally:
            server.terminate()
            server.communicate(timeout=30)
        log = os.path.join(root, "log", "请求日志.log")
        s = self.start(log)
        s.wait_for("总访问次数:50", "IP总数量:1", "127.0.0.1")
        s.keys("F2")
        screen = s.wait_for("/a.html", "/b.html", query)
        counts = {line.split()[0]: line.split()[-1] for line in screen.split("\n")
                  if line.split() and line.split()[0] in ("/a.html", "/b.html", query)}
        self.assertEqual(counts, {"/a.html": "20", "/b.html": "15", query: "15"})
        s.keys("F5")
        s.wait_until(lambda: {l.split()[0]: l.split()[1] for l in s.lines() if l.split()[:1] in (["200"], ["404"])}
                     == {"200": "35", "404": "15"}, "the status counts")
        s.keys("F6", "Tab", "Tab", "Tab", "Tab", "Enter")  # the fifth radio button: 浏览器信息
        s.wait_for("(*) 浏览器信息")
        s.keys("Tab")
        s.type("AgentTwo")
        s.keys("Tab", "Enter")
        s.wait_for("共找到:25条记录!")
        s.keys("Enter")
        s.wait_for("共找到:25条记录!", gone=True)
        s.click_text("GET /missing?q=")  # cut in its column, whole in the detail line below
        s.wait_for("请求信息:GET %s HTTP/1.1" % query, "浏览器信息:AgentTwo/2.0")

    def test_f10_quits(self):
        s = self.start()
        s.keys("F10")
        until = time.monotonic() + 20
        while not s.dead():
            self.assertLess(time.monotonic(), until, "logsift is still running")
            time.sleep(0.05)


def main():
    global LOGSIFT, ORYXSERVE
    parser = argparse.ArgumentParser()
    parser.add_argument("--logsift", required=True)
    parser.add_argument("--oryxserve", required=True)
    args, rest = parser.parse_known_args()
    LOGSIFT = os.path.abspath(args.logsift)
    ORYXSERVE = os.path.abspath(args.oryxserve)
    if not shutil.which("tmux"):
        print("tmux is not installed", file=sys.stderr)
        return 1
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
