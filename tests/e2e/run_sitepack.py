#!/usr/bin/env python3
"""Drives the real sitepack in tmux on a site with Chinese names.

Each test writes a site "网站" (Chinese key names, so its directories are
网页, 临时, 日志, 模块 and 配置), starts sitepack in a tmux server of its own
(120 x 40 cells, LANG=C.UTF-8, a private XDG_CONFIG_HOME), answers the
file dialog by typing the configuration file's name, then works the
window with keys and reads the screen, the settings file and the pack
(with the test reader packlist).

    run_sitepack.py --sitepack PATH --packlist PATH [unittest args]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_tmux import Session, find, selected_line  # noqa: E402

SITEPACK = None
PACKLIST = None

# Tab presses from the "选择网站" button, where the focus stands when the
# site has opened.
TREE, FILES, AUTO_RELEASE, SAVE, PACK = 3, 9, 10, 12, 13


class SitepackTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sitepack-tmux-")
        self.root = os.path.join(self.work, "网站")
        self.sessions = []
        self.write("配置.conf", "端口: 8080\n")
        for rel, text in [("网页/index.html", "hi"), ("网页/b.html", "b"), ("网页/c.html", "c"),
                          ("网页/a.log", "l"), ("网页/css/site.css", "c"), ("网页/images/图.png", "p"),
                          ("网页/旧/old.txt", "o"), ("临时/upload.tmp", "t"), ("日志/常规日志.log", "g"),
                          ("模块/m.so", "m"), ("配置/cache-config.json", "{}")]:
            self.write(rel, text)

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def settings(self):
        with open(os.path.join(self.root, "配置", "www-pack.conf"), encoding="utf-8") as f:
            return json.load(f)

    def start(self, term="xterm-256color"):
        s = Session(self.work, [SITEPACK], cwd=self.root,
                    env={"XDG_CONFIG_HOME": os.path.join(self.work, "cfg"), "ORYX_LIB": os.environ["ORYX_LIB"],
                         "TERM": term})
        self.sessions.append(s)
        s.wait_for("选择ORYX网站配置文件", "配置.conf")
        s.type("配置.conf")
        s.keys("Enter")
        s.wait_for("[网站]", "排除类型")
        return s

    def tab(self, s, n):
        for _ in range(n):
            s.keys("Tab")

    def test_the_tree_hides_the_sites_own_directories_and_a_directory_excludes_its_subtree(self):
        s = self.start()
        screen = s.screen()
        for hidden in ("临时", "日志", "模块"):
            self.assertNotIn(hidden, screen)
        self.assertIn("[x] 网页", screen)
        self.assertIn("[x] 配置", screen)
        self.tab(s, TREE)
        s.keys("Down", "Down", "Right")  # 配置, 网页 (expanded)
        s.wait_for("[x] css", "[x] images", "[x] 旧")
        s.keys("Space")
        s.wait_for("[ ] 网页", "[ ] css", "[ ] images", "[ ] 旧")
        # Checking a directory under an unchecked one is refused.
        s.keys("Down", "Space")
        s.wait_for("[ ] css")
        self.tab(s, SAVE - TREE)
        s.keys("Enter")
        s.wait_for("保存成功!")
        s.keys("Enter")
        s.wait_for("保存成功!", gone=True)
        settings = self.settings()
        self.assertEqual(settings["excludes"]["dirs"], ["网页"])
        self.assertEqual(sorted(settings["excludes"]["exts"]), ["bak", "e", "exe", "log", "oxpack"])
        self.assertEqual(settings["excludes"]["files"], [])
        self.assertEqual(settings["releases"], {"dirs": [], "files": []})

    def test_files_that_the_rules_leave_out_cannot_be_checked(self):
        s = self.start()
        self.tab(s, TREE)
        s.keys("Down", "Down")  # 配置, 网页
        s.wait_for("/网页", "[ ]   a.log", "[x] = index.html")
        self.tab(s, FILES - TREE)
        s.keys("Down", "Down", "Down", "Down")  # from "..": css, images, 旧, a.log
        s.keys("Space")
        s.keys("Down", "Down", "Down", "Space")  # b.html, c.html, index.html unchecked
        s.wait_for("[ ] = index.html")
        self.assertIn("[ ]   a.log", s.screen())
        # A file in an excluded directory.
        for _ in range(FILES - TREE):
            s.keys("BTab")
        s.keys("Right", "Down", "Down", "Down")  # css, images, 旧
        s.keys("Space")
        s.wait_for("[ ] 旧", "/网页/旧", "[ ] = old.txt")
        self.tab(s, FILES - TREE)
        s.keys("Down", "Space")  # from "..": old.txt
        s.wait_for("[ ] = old.txt")
        self.assertNotIn("[x] = old.txt", s.screen())

    def test_release_all_marks_only_checked_files_and_dot_dot_reselects_the_row(self):
        s = self.start()
        self.tab(s, TREE)
        s.keys("Down", "Down")
        s.wait_for("[x] = c.html")
        self.tab(s, FILES - TREE)
        s.keys(*["Down"] * 6, "Space")  # from "..": css, images, 旧, a.log, b.html, c.html
        s.wait_for("[ ] = c.html")
        for _ in range(FILES - 7):  # back to the combo box
            s.keys("BTab")
        s.keys("Down", "Down", "Down", "Down", "Enter")  # 全部释放
        s.wait_for("全部释放")
        s.keys("Tab", "Enter")  # 更新
        s.wait_until(lambda: self.release_column(s) == {"a.log": "-", "b.html": "[释放]", "c.html": "-",
                                                          "index.html": "[释放]"}, "the release column")
        # Into images and back up: the images row is selected again.
        s.keys("Tab")  # the list
        s.keys("Up", "Up", "Up", "Up", "Enter")  # from c.html: b.html, a.log, 旧, images
        s.wait_for("/网页/images", "图.png")
        s.keys("Enter")  # on ".."
        s.wait_for("> images", "index.html")
        self.assertTrue(selected_line(s, "> images"))

    def test_the_mouse_checks_tree_items_enters_directories_and_presses_buttons(self):
        for i in range(40):
            self.write("网页/css/f%02d.css" % i, "c")
        s = self.start(term="tmux-256color")
        s.click_text("+ [x] 网页")  # the "+": expanded
        s.wait_for("- [x] 网页", "[x] css", "[x] 旧")
        s.click_text("- [x] 网页", offset=6)  # the name: its files listed
        s.wait_for("/网页", "[x] = index.html", "[x] > images")
        s.click_text("[x] = index.html")  # a list row's check box
        s.wait_for("[ ] = index.html")
        s.click_text("[ 全选 ]")
        s.wait_for("[x] = index.html")
        s.click_text("> images", twice=True)  # a double-click enters the directory
        s.wait_for("/网页/images", "[x] # 图.png")
        s.click_text("..", twice=True, form="x10")
        s.wait_for("/网页", "index.html")
        self.assertTrue(selected_line(s, "> images"))
        s.click_text("> css", twice=True)
        s.wait_for("/网页/css", "f00.css", "f20.css")
        row, col = find(s.screen().split("\n"), "f05.css")
        s.wheel(col, row)
        s.wheel(col, row)
        s.wait_for("f00.css", "f04.css", gone=True)  # six rows on, ".." included
        s.wheel(col, row, down=False, form="x10")
        s.wait_for("f02.css")
        s.click_text("[x] 旧", form="x10")  # the tree's check box (the item becomes the current one)
        s.wait_for("[ ] 旧", "/网页/旧", "[ ] = old.txt")
        s.click_text("[ 保存设置 ]")
        s.wait_for("保存成功!")
        s.click_text("[ 确定 ]")
        s.wait_for("保存成功!", gone=True)
        self.assertEqual(self.settings()["excludes"]["dirs"], ["网页/旧"])

    def release_column(self, s):
        out = {}
        for line in s.screen().split("\n"):
            for name in ("a.log", "b.html", "c.html", "index.html"):
                at = line.find(" " + name)  # after the row's marker
                if at >= 0:
                    out[name] = line[at:].split()[-1]
        return out

    def test_the_release_dialog_removes_exactly_the_unchecked_files(self):
        self.write("配置/www-pack.conf", json.dumps({"releases": {"files": ["网页/b.html", "网页/c.html",
                                                                           "网页/index.html"]}}, ensure_ascii=False))
        s = self.start()
        self.tab(s, AUTO_RELEASE)
        s.keys("Enter")
        s.wait_for("自动释放文件将在网站首次加载打包资源时释放到指定目录", "网页/b.html", "网页/index.html")
        s.keys("Space", "Down", "Down", "Space")  # b.html and index.html unchecked
        s.wait_for("[ ] = 网页/b.html", "[x] = 网页/c.html", "[ ] = 网页/index.html")
        self.tab(s, 5)  # 选中, 取消选中, 全选, 反选, 保存
        s.keys("Enter")
        s.wait_for("自动释放文件将在网站首次加载打包资源时释放到指定目录", gone=True)
        self.tab(s, SAVE - AUTO_RELEASE)
        s.keys("Enter")
        s.wait_for("保存成功!")
        self.assertEqual(self.settings()["releases"]["files"], ["网页/c.html"])

    def test_a_small_terminal_shows_the_notice_in_place_of_the_window(self):
        s = self.start()
        s.resize(99, 40)
        s.wait_for("终端窗口太小", "100 x 39")
        self.assertNotIn("[网站]", s.screen())
        s.resize(100, 38)
        s.wait_for("终端窗口太小")
        s.resize(100, 39)
        s.wait_for("[网站]", "打包网站")

    def test_packing_writes_the_pack_without_what_is_excluded(self):
        s = self.start()
        self.tab(s, TREE)
        s.keys("Down", "Down", "Right", "Down")  # 配置, 网页 (expanded), 网页/css
        s.keys("Space")
        s.wait_for("[ ] css")
        self.tab(s, PACK - TREE)
        s.keys("Enter")
        target = os.path.join(self.root, "网站.oxpack")
        s.wait_for("打包成功", "保存网站打包文件成功！路径：")
        self.assertIn(target, s.screen().replace("\n", ""))
        listing = subprocess.run([PACKLIST, target], stdout=subprocess.PIPE, check=True).stdout.decode()
        files = sorted(line.split(" ", 3)[3] for line in listing.splitlines())
        self.assertEqual(files, sorted(["配置.conf", "配置/cache-config.json", "配置/www-pack.conf", "网页/b.html",
                                        "网页/c.html", "网页/images/图.png", "网页/index.html", "网页/旧/old.txt"]))
        self.assertEqual(self.settings()["excludes"]["dirs"], ["网页/css"])


def main():
    global SITEPACK, PACKLIST
    parser = argparse.ArgumentParser()
    parser.add_argument("--sitepack", required=True)
    parser.add_argument("--packlist", required=True)
    args, rest = parser.parse_known_args()
    SITEPACK = os.path.abspath(args.sitepack)
    PACKLIST = os.path.abspath(args.packlist)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
