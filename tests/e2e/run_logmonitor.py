#!/usr/bin/env python3
"""Drives the real logmonitor and its follower oryx-tail in tmux.

logmonitor runs in a tmux server of its own with a site "网站" (Chinese key
names: its logs are in 日志, its temporary files in 临时) as the working
directory. Inside tmux each button opens a new tmux window running
oryx-tail -f on the log; the tests read that window's screen while lines
are appended, the log is archived and a new one begun. Without $TMUX and
$DISPLAY the follower runs in the monitor's own terminal until q.

    run_logmonitor.py --logmonitor PATH --tail PATH [unittest args]
"""
import argparse
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_tmux import Session  # noqa: E402

LOGMONITOR = None
TAIL = None


class LogmonitorTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="logmonitor-tmux-")
        self.root = os.path.join(self.work, "网站")
        self.logs = os.path.join(self.root, "日志")
        os.makedirs(self.logs)
        os.makedirs(os.path.join(self.root, "临时"))
        with open(os.path.join(self.root, "配置.conf"), "w", encoding="utf-8") as f:
            f.write("端口: 8080\n")
        # A follower planted in the temporary directory (where uploads land)
        # must never run.
        planted = os.path.join(self.root, "临时", "tail.exe")
        with open(planted, "w") as f:
            f.write("#!/bin/sh\necho PLANTED\n")
        os.chmod(planted, 0o755)
        for name in ("请求日志", "常规日志", "错误日志"):
            self.append(name + ".log", "[%s] 第一行\r\n[%s] 第二行\r\n" % (name, name))
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def append(self, name, text, encoding="utf-8"):
        with open(os.path.join(self.logs, name), "ab") as f:
            f.write(text.encode(encoding))

    def start(self, cwd, argv_prefix=(), term="xterm-256color"):
        s = Session(self.work, list(argv_prefix) + [LOGMONITOR], cwd=cwd,
                    env={"ORYX_LIB": os.environ["ORYX_LIB"], "TERM": term})
        self.sessions.append(s)
        return s

    def test_outside_a_site_it_says_so_and_ends(self):
        s = self.start(self.work)
        s.wait_for("请将本工具放在您的网站根目录下运行!", "请放在网站下")
        s.keys("Enter")
        s.wait_until(lambda: s.dead("0"), "logmonitor to end")

    def test_each_button_follows_its_log_in_a_tmux_window(self):
        s = self.start(self.root)
        s.wait_for("logmonitor1.1", "监视 请求日志", "监视 普通日志", "监视 错误日志")
        s.keys("Enter")  # the first button has the focus
        s.wait_until(lambda: len(s.windows()) == 2, "the follower's window")
        index, command = s.windows()[1]
        log = os.path.join(self.logs, "请求日志.log")
        self.assertIn(TAIL, command)
        self.assertIn("-f", command)
        self.assertIn(log, command)
        self.assertNotIn("tail.exe", command)
        target = ":" + index
        s.wait_for("[请求日志] 第一行", "[请求日志] 第二行", target=target)
        self.append("请求日志.log", "新的请求 GET /首页\r\n")
        s.wait_for("新的请求 GET /首页", target=target)
        # A line written in GBK by an older engine is shown converted.
        self.append("请求日志.log", "旧格式的行\r\n", encoding="gbk")
        s.wait_for("旧格式的行", target=target)
        # The daily archiving: the log is renamed and a new one begun.
        self.append("请求日志.log", "当天最后一行\r\n")
        os.rename(log, os.path.join(self.logs, "请求日志.2026-12-26.log"))
        self.append("请求日志.log", "次日第一行\r\n")
        s.wait_for("当天最后一行", "次日第一行", target=target)
        self.assertNotIn("PLANTED", s.screen(target))
        # The other two buttons, and a second press of the first.
        # (The follower's window is the active one now: keys go to the monitor's.)
        s.keys("Tab", "Enter", "Tab", "Enter", "Tab", "Enter", target=":0")
        s.wait_until(lambda: len(s.windows()) == 5, "three more windows")
        commands = [c for _, c in s.windows()[1:]]
        for name in ("常规日志", "错误日志"):
            self.assertEqual(sum(os.path.join(self.logs, name + ".log") in c for c in commands), 1, name)
        self.assertEqual(sum(log in c for c in commands), 2)

    def test_a_click_on_a_button_follows_its_log(self):
        for term, form, button, name in (("tmux-256color", "sgr", "监视 普通日志", "常规日志"),
                                         ("xterm-256color", "x10", "监视 错误日志", "错误日志")):
            s = self.start(self.root, term=term)
            s.wait_for("logmonitor1.1", button)
            s.click_text(button, form=form)
            s.wait_until(lambda: len(s.windows()) == 2, "the follower's window")
            index, command = s.windows()[1]
            self.assertIn(os.path.join(self.logs, name + ".log"), command)
            s.wait_for("[%s] 第二行" % name, target=":" + index)
            s.close()

    def test_without_tmux_or_a_display_it_follows_in_its_own_terminal(self):
        s = self.start(self.root, ["env", "-u", "TMUX", "-u", "DISPLAY"])
        s.wait_for("监视 错误日志")
        s.keys("Tab", "Tab", "Enter")
        s.wait_for("[错误日志] 第一行", "[错误日志] 第二行")
        self.append("错误日志.log", "出错了\r\n")
        s.wait_for("出错了")
        self.assertEqual(len(s.windows()), 1)
        s.keys("q")
        s.wait_for("监视 请求日志", "logmonitor1.1")
        self.assertFalse(s.dead("0"))


def main():
    global LOGMONITOR, TAIL
    parser = argparse.ArgumentParser()
    parser.add_argument("--logmonitor", required=True)
    parser.add_argument("--tail", required=True)
    args, rest = parser.parse_known_args()
    LOGMONITOR = os.path.abspath(args.logmonitor)
    TAIL = os.path.abspath(args.tail)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
