#!/usr/bin/env python3
"""Drives the real logsift program in tmux.

Each test starts logsift in a detached tmux session of 120 x 40 cells with
LANG=C.UTF-8, types with send-keys, drops files as a bracketed paste
(set-buffer, then paste-buffer -p), resizes with resize-window and reads the
screen with capture-pane -p. Every wait is for a text on the screen, with a
deadline. Logs and IP location files are written here; nothing is fetched.

    run_logsift.py --logsift PATH [unittest args]
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

LOGSIFT = None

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


class Session:
    """One logsift in a tmux server of its own."""

    def __init__(self, work, args=(), cwd=None, env=None):
        self.sock = os.path.join(work, "tmux-%d.sock" % id(self))
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g status off\n")
        self.base = ["tmux", "-u", "-S", self.sock, "-f", conf]
        environment = {"LANG": "C.UTF-8", "TZ": "Asia/Shanghai", "TERM": "xterm-256color"}
        environment.update(env or {})
        command = ["env"] + ["%s=%s" % kv for kv in environment.items()] + [LOGSIFT] + list(args)
        self.tmux("new-session", "-d", "-x", "120", "-y", "40", "-c", cwd or work, "--", *command)

    def tmux(self, *args, check=True):
        env = dict(os.environ, LANG="C.UTF-8")
        p = subprocess.run(self.base + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=30, env=env)
        if check and p.returncode != 0:
            raise AssertionError("tmux %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
        return p.stdout.decode("utf-8", errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def lines(self):
        return self.screen().split("\n")

    def wait_for(self, *texts, gone=False, deadline=20.0):
        """Waits until every text is on the screen (or, with gone, none is)."""
        until = time.monotonic() + deadline
        while True:
            screen = self.screen()
            if all((t in screen) != gone for t in texts):
                return screen
            if time.monotonic() > until:
                raise AssertionError("waited for %r%s; the screen:\n%s" % (texts, " to go" if gone else "", screen))
            time.sleep(0.05)

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def paste(self, text):
        self.tmux("set-buffer", "--", text)
        self.tmux("paste-buffer", "-p", "-d")

    def resize(self, cols, rows):
        self.tmux("resize-window", "-x", str(cols), "-y", str(rows))

    def dead(self):
        return self.tmux("display-message", "-p", "#{pane_dead}").strip() == "1"

    def close(self):
        self.tmux("kill-server", check=False)


def find(screen_lines, text):
    """(row, column in cells) of the first line holding text."""
    for row, line in enumerate(screen_lines):
        at = line.find(text)
        if at >= 0:
            prefix = line[:at]
            return row, sum(2 if ord(c) >= 0x1100 and not 0x2500 <= ord(c) <= 0x25FF else 1 for c in prefix)
    raise AssertionError("%r is not on the screen" % text)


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

    def test_f10_quits(self):
        s = self.start()
        s.keys("F10")
        until = time.monotonic() + 20
        while not s.dead():
            self.assertLess(time.monotonic(), until, "logsift is still running")
            time.sleep(0.05)


def main():
    global LOGSIFT
    parser = argparse.ArgumentParser()
    parser.add_argument("--logsift", required=True)
    args, rest = parser.parse_known_args()
    LOGSIFT = os.path.abspath(args.logsift)
    if not shutil.which("tmux"):
        print("tmux is not installed", file=sys.stderr)
        return 1
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
