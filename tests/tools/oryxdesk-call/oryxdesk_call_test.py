#!/usr/bin/env python3
"""The desktop page's native functions, called through oryxdesk-call.

Every test makes a fresh application directory (the shipped templates and
configuration template copied from the build) and its own namespace of
control-centre objects, calls functions through the tool and compares each
printed result line, member order included, with the expected value. Paths
hold Chinese names, so the UTF-8 names on disk go through the engine's
file-name boundary.

    oryxdesk_call_test.py --call PATH --holder PATH --shipped BUILD_BIN --oryxserve PATH [unittest args]
"""
import argparse
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

CALL = HOLDER = SHIPPED = ORYXSERVE = None

UNDEFINED = {"$undefined": True}
CREATED = "新建网站成功"
NO_PARENT = "网站所在目录不存在"
CANNOT_MAKE_DIR = "无法创建网站目录"
SITE_EXISTS = "网站已经存在，无法继续添加！"
COPY_FAILED = "写入网站文件失败"
CONFIG_NOT_WRITTEN = "无法写入网站配置"
NO_CONFIG_IN_DIR = "目录中不存在网站配置文件"
SITE_MISSING = "您选择的网站不存在"
NO_MAPPING = "未找到映射文件"
GOT_MAPPING = "获取成功"
ZH_CONFIG = "配置.conf"


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(top):
    """Every entry below top: relative path -> bytes, 'dir' or 'link:...'."""
    out = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(root, name)
            rel = os.path.relpath(p, top)
            if os.path.islink(p):
                out[rel] = "link:" + os.readlink(p)
            elif os.path.isdir(p):
                out[rel] = "dir"
            else:
                out[rel] = read(p)
    return out


def site_request(dir, style="中文", **values):
    request = {"dir": dir, "style": style, "title": "T", "port": 8080, "upload": True,
               "open_windows_log": False, "log_store_days": 15, "moban_ext": ".esp"}
    request.update(values)
    return request


class DeskTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="oryxdesk-call-")
        self.app = os.path.join(self.tmp, "程序")
        os.makedirs(self.app)
        for part in ("template", "config"):
            shutil.copytree(os.path.join(SHIPPED, part), os.path.join(self.app, part))
        self.sites = os.path.join(self.tmp, "站点")
        os.makedirs(self.sites)
        self.ns = "oryxdesktest.%d.%s." % (os.getpid(), secrets.token_hex(4))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        for name in os.listdir("/dev/shm"):
            if name.startswith(self.ns):
                os.unlink(os.path.join("/dev/shm", name))

    def run_calls(self, *calls, cwd=None):
        """calls: (name, [args]) pairs; returns the printed lines."""
        argv = [CALL, "--namespace", self.ns, self.app]
        for name, args in calls:
            argv += [name, dumps(args)]
        done = subprocess.run(argv, capture_output=True, timeout=60, cwd=cwd or self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        lines = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), len(calls), lines)
        return lines

    def call(self, name, *args):
        return self.run_calls((name, list(args)))[0]

    def assertResults(self, lines, expected, msg=None):
        self.assertEqual(lines, [e if e == "not handled" else dumps(e) for e in expected], msg)

    def assertResult(self, line, expected, msg=None):
        self.assertResults([line], [expected], msg)


class DispatchTest(DeskTest):
    def test_names_and_argument_counts(self):
        lines = self.run_calls(("app_path", []), ("app_path", [1]), ("create_site", []), ("App_path", []),
                               ("load_config", [self.app + "/missing.conf"]))
        self.assertResults(lines, [self.app + "/", "not handled", "not handled", "not handled", UNDEFINED])

    def test_a_bad_argument_list_calls_nothing(self):
        done = subprocess.run([CALL, "--namespace", self.ns, self.app, "save_history", '["x"]', "app_path", "{"],
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")
        self.assertFalse(os.path.exists(os.path.join(self.app, "config", "history.dat")))


class CreateSiteTest(DeskTest):
    def config_text(self, dir, name=ZH_CONFIG):
        data = read(os.path.join(dir, name))
        self.assertFalse(data.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        return data.decode("utf-8")  # UTF-8, or this fails

    def test_filled_templates(self):
        cases = [
            ("Chinese site", {}, ZH_CONFIG,
             ["网站名称: T", "端口: 8080", "上传: 真", "日志-保留系统日志: 假", "日志-保留天数: 15",
              "模板-默认引擎-后缀: .esp"]),
            ("English site keeps true and false", {"style": "英文"}, "config.conf",
             ["website-name: T", "port: 8080", "upload: true", "log-store-windows-log: false"]),
            ("a text 'true' stays in a Chinese site", {"upload": "true", "open_windows_log": "false"}, ZH_CONFIG,
             ["上传: true", "日志-保留系统日志: false"]),
            ("placeholders filled in order", {"title": "{{port}}-{{moban_ext}}"}, ZH_CONFIG,
             ["网站名称: 8080-.esp"]),
            ("numbers and Chinese texts", {"title": "我的网站", "port": 8080.5, "log_store_days": -1}, ZH_CONFIG,
             ["网站名称: 我的网站", "端口: 8080.5", "日志-保留天数: -1"]),
            ("a missing member leaves the place empty", {"moban_ext": None}, ZH_CONFIG,
             ["模板-默认引擎-后缀: \n"]),
        ]
        for i, (name, values, config_name, lines) in enumerate(cases):
            with self.subTest(name):
                dir = os.path.join(self.sites, "网站%d" % i)
                request = site_request(dir, **values)
                if values.get("moban_ext", "") is None:
                    del request["moban_ext"]
                self.assertResult(self.call("create_site", request),
                                  {"stat": True, "message": CREATED, "data": os.path.join(dir, config_name)})
                text = self.config_text(dir, config_name)
                for line in lines:
                    self.assertIn(line, text)
                self.assertNotIn("{{", text)
                self.assertTrue(os.path.isfile(os.path.join(dir, "网页" if config_name == ZH_CONFIG else "web",
                                                            "index.html")))

    def test_directories(self):
        empty = os.path.join(self.sites, "空")
        os.makedirs(empty)
        self.assertResult(self.call("create_site", site_request(empty)),
                          {"stat": True, "message": CREATED, "data": os.path.join(empty, ZH_CONFIG)})
        self.assertResult(self.call("create_site", site_request(empty)),
                          {"stat": False, "message": SITE_EXISTS, "data": 0}, "a second time")

        english = os.path.join(self.sites, "english")
        write(os.path.join(english, "config.conf"), "port: 1\n")
        before = snapshot(english)
        self.assertResult(self.call("create_site", site_request(english)),
                          {"stat": False, "message": SITE_EXISTS, "data": 0})
        self.assertEqual(snapshot(english), before)

        missing = os.path.join(self.sites, "无", "网站")
        self.assertResult(self.call("create_site", site_request(missing)),
                          {"stat": False, "message": NO_PARENT + os.path.join(self.sites, "无") + "/", "data": 0})
        self.assertFalse(os.path.exists(os.path.join(self.sites, "无")))

        a_file = os.path.join(self.sites, "文件")
        write(a_file, "x")
        self.assertResult(self.call("create_site", site_request(a_file)),
                          {"stat": False, "message": CANNOT_MAKE_DIR, "data": 0})
        self.assertEqual(read(a_file), b"x")

    def test_never_overwrites_what_it_did_not_make(self):
        site = os.path.join(self.sites, "旧")
        write(os.path.join(site, "网页", "index.html"), "the user's own page")
        write(os.path.join(site, "notes.txt"), "notes")
        before = snapshot(site)
        self.assertResult(self.call("create_site", site_request(site)),
                          {"stat": False, "message": COPY_FAILED, "data": 0})
        self.assertEqual(snapshot(site), before, "the user's files stay, nothing of the copy is left")

    def test_a_failed_write_takes_back_what_the_call_made(self):
        # A template whose configuration file is a directory: the copy works,
        # the configuration cannot be written.
        template = os.path.join(self.app, "template", "chinese")
        shutil.rmtree(template)
        write(os.path.join(template, ZH_CONFIG, "inner.txt"), "x")
        write(os.path.join(template, "网页", "index.html"), "index")
        new = os.path.join(self.sites, "新")
        self.assertResult(self.call("create_site", site_request(new)),
                          {"stat": False, "message": CONFIG_NOT_WRITTEN, "data": 0})
        self.assertFalse(os.path.exists(new), "the directory this call made is gone")

        existing = os.path.join(self.sites, "有")
        write(os.path.join(existing, "mine.txt"), "mine")
        self.assertResult(self.call("create_site", site_request(existing)),
                          {"stat": False, "message": CONFIG_NOT_WRITTEN, "data": 0})
        self.assertEqual(snapshot(existing), {"mine.txt": b"mine"})

    def test_a_missing_template_gives_an_empty_configuration(self):
        shutil.rmtree(os.path.join(self.app, "template", "english"))
        site = os.path.join(self.sites, "bare")
        self.assertResult(self.call("create_site", site_request(site, style="英文")),
                          {"stat": True, "message": CREATED, "data": os.path.join(site, "config.conf")})
        self.assertEqual(snapshot(site), {"config.conf": b""})

    def test_the_new_site_serves(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        site = os.path.join(self.sites, "服务")
        self.assertIn('"stat":true', self.call("create_site", site_request(site, port=port)))
        errors = open(os.path.join(self.tmp, "oryxserve.err"), "w+b")
        server = subprocess.Popen([ORYXSERVE, site, "--ip", "127.0.0.1"], stdout=subprocess.PIPE, stderr=errors)
        try:
            line = server.stdout.readline().decode()
            if not line.startswith("listening on"):
                server.wait(timeout=30)
                errors.seek(0)
                self.fail(errors.read().decode("utf-8", "replace"))
            self.assertEqual(line.strip(), "listening on http://127.0.0.1:%d/" % port)
            page = urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10).read().decode("utf-8")
            self.assertIn("网站已经建好", page)
        finally:
            server.terminate()
            server.wait(timeout=30)
            server.stdout.close()
            errors.close()


class OpenSiteTest(DeskTest):
    def make_site(self, name, text, config=ZH_CONFIG):
        root = os.path.join(self.sites, name)
        write(os.path.join(root, config), text)
        write(os.path.join(root, "网页", "index.html"), "index")
        write(os.path.join(root, "readme.txt"), "readme")
        return root

    def found(self, path, root, name, config=ZH_CONFIG):
        return {"stat": True, "message": " - " + path, "file": os.path.join(root, config),
                "style": "英文" if config == "config.conf" else "中文", "root": root + "/", "name": name,
                "config_file_name": config}

    def test_where_the_site_is_found(self):
        zh = self.make_site("中", "# 名称\n网站名称: 中文站\n")
        en = self.make_site("en", "website-name: English\n", "config.conf")
        both = self.make_site("两", "网站名称: 两个\n")
        write(os.path.join(both, "config.conf"), "website-name: other\n")
        cases = [
            ("a site directory", zh, self.found(zh, zh, "中文站")),
            ("with a trailing slash", zh + "/", self.found(zh + "/", zh, "中文站")),
            ("a file inside the site", zh + "/readme.txt", self.found(zh + "/readme.txt", zh, "中文站")),
            ("the configuration file", zh + "/" + ZH_CONFIG, self.found(zh + "/" + ZH_CONFIG, zh, "中文站")),
            ("a directory whose parent holds the site", zh + "/网页", self.found(zh + "/网页", zh, "中文站")),
            ("a file below such a directory", zh + "/网页/index.html",
             self.found(zh + "/网页/index.html", zh, "中文站")),
            ("a file:// address", "file://" + en, self.found("file://" + en, en, "English", "config.conf")),
            ("both names: the Chinese one wins", both, self.found(both, both, "两个")),
        ]
        lines = self.run_calls(*[("open_site", [path]) for _, path, _ in cases])
        for (name, _, expected), line in zip(cases, lines):
            self.assertResult(line, expected, name)

    def test_the_name(self):
        cases = [
            ("below a comment block", "# a\n# b\n网站名称: 甲\n", "甲"),
            ("the first of two", "网站名称: 甲\nwebsite-name: 乙\n", "甲"),
            ("no name entry", "端口: 80\n", "无名"),
            ("an empty name", "网站名称:\n", "无名"),
            ("a commented-out name", "# 网站名称: 甲\n", "无名"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.sites, "无名"), ignore_errors=True)
                root = self.make_site("无名", text)
                self.assertResult(self.call("open_site", root), self.found(root, root, expected))

    def test_failures_give_only_stat_and_message(self):
        plain = os.path.join(self.sites, "plain", "sub")
        os.makedirs(plain)
        missing = os.path.join(self.sites, "没有")
        cases = [
            ("no configuration in the directory or its parent", plain, NO_CONFIG_IN_DIR),
            ("a path that does not exist", missing, SITE_MISSING),
            ("a file:// address of nothing", "file://" + missing, SITE_MISSING),
            ("an empty path", "", SITE_MISSING),
        ]
        for name, path, message in cases:
            with self.subTest(name):
                self.assertResult(self.call("open_site", path), {"stat": False, "message": message + " - " + path})


class ConfigFileTest(DeskTest):
    def test_load_config(self):
        path = os.path.join(self.sites, "配置.conf")
        write(path, "# 网站\n# 名称\n网站名称: 甲:乙\n\n# 孤立\n\n端口：80\njunk\n# 结尾")
        self.assertResult(self.call("load_config", path), [
            {"data": "# 网站\r\n# 名称", "type": "desc"},
            {"data": "甲:乙", "type": "config", "name": "网站名称"},
            {"data": "# 孤立", "type": "desc"},
            {"data": "80", "type": "config", "name": "端口"},
            {"data": "# 结尾", "type": "desc"},
        ])
        gbk = os.path.join(self.sites, "gbk.conf")
        write(gbk, "网站名称: 中文网站\n".encode("gbk"))
        self.assertResult(self.call("load_config", gbk),
                          [{"data": "中文网站", "type": "config", "name": "网站名称"}])
        self.assertResult(self.call("load_config", os.path.join(self.sites, "missing.conf")), UNDEFINED)

    def test_save_config_writes_gbk_byte_for_byte(self):
        path = os.path.join(self.sites, "配置.conf")
        content = "# 说明\r\n网站名称: 中文\nport: 80\r\n"
        self.assertResult(self.call("save_config", path, content), True)
        self.assertEqual(read(path), content.encode("gbk"))
        self.assertResult(self.call("save_config", os.path.join(self.sites, "无", "a.conf"), "x"), False)

    def test_default_config_template(self):
        shipped = read(os.path.join(SHIPPED, "config", "config-tpl.json")).decode("utf-8")
        self.assertResult(self.call("get_default_config_template"), shipped)
        self.assertEqual(len(json.loads(shipped)["keys"]), 71)
        os.unlink(os.path.join(self.app, "config", "config-tpl.json"))
        self.assertResult(self.call("get_default_config_template"), "")


class CacheSettingsTest(DeskTest):
    def test_read_by_language(self):
        site = os.path.join(self.sites, "网站")
        write(os.path.join(site, "缓存设置.json"), '{"配置": {"/a": 5}}')
        write(os.path.join(site, "cache-config.json"), '{"配置": {"/b": 6}}')
        lines = self.run_calls(("setup_website", ["", site, "中文"]), ("get_cache_config", [site, "英文"]),
                               ("get_cache_config", [site, "中文"]), ("get_cache_config", [site, "other"]),
                               ("get_cache_config", [self.sites, "英文"]))
        self.assertResults(lines, [True, '{"配置": {"/b": 6}}', '{"配置": {"/a": 5}}', '{"配置": {"/a": 5}}', ""])

    def test_save_follows_the_site_set_up(self):
        zh = os.path.join(self.sites, "中")
        en = os.path.join(self.sites, "en")
        os.makedirs(zh)
        os.makedirs(en)
        text = '{"配置": {"/首页": 10}}'
        lines = self.run_calls(("setup_website", ["x", zh, "中文"]), ("save_cache_setting", [text]),
                               ("setup_website", ["x", en, "英文"]), ("save_cache_setting", ["{}"]),
                               ("setup_website", ["x", os.path.join(self.sites, "无"), "英文"]),
                               ("save_cache_setting", ["{}"]))
        self.assertResults(lines, [True, True, True, True, True, False])
        self.assertEqual(read(os.path.join(zh, "缓存设置.json")), text.encode("gbk"))
        self.assertEqual(read(os.path.join(en, "cache-config.json")), b"{}")
        self.assertFalse(os.path.exists(os.path.join(self.sites, "无")), "the directory is not made")

    def test_nothing_is_written_before_a_site_root_is_given(self):
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        lines = self.run_calls(("save_cache_setting", ["{}"]), ("save_mapping_files", [{"files": []}]),
                               ("setup_website", ["x", "", "英文"]), ("save_cache_setting", ["{}"]),
                               ("save_mapping_files", [{"files": [{"name": "a", "lines": "x: 整数型"}]}]), cwd=cwd)
        self.assertResults(lines, [False, False, True, False, False])
        self.assertEqual(os.listdir(cwd), [])


class MappingFilesTest(DeskTest):
    def setUp(self):
        super().setUp()
        self.site = os.path.join(self.sites, "网站")
        self.folder = os.path.join(self.site, "对象映射")
        write(os.path.join(self.folder, "old.conf"), "id: 整数型")
        write(os.path.join(self.folder, "notes.txt"), "notes")
        write(os.path.join(self.folder, "sub", "keep.conf"), "kept")

    def save(self, files, language="中文"):
        request = {"files": files} if files is not None else {}
        return self.run_calls(("setup_website", ["x", self.site, language]),
                              ("save_mapping_files", [request]))[1]

    def test_the_folder_holds_exactly_the_files_listed(self):
        files = [{"name": "用户", "lines": "id: 整数型 << [ID]\r\n名称: 文本型"},
                 {"name": "news", "lines": "title: 文本型\n"},
                 {"name": "news", "lines": "body: 文本型\n"}]
        self.assertResult(self.save(files), True)
        self.assertEqual(snapshot(self.folder), {"用户.conf": "id: 整数型 << [ID]\r\n名称: 文本型".encode("gbk"),
                                                 "news.conf": b"body: \xce\xc4\xb1\xbe\xd0\xcd\n",
                                                 "sub": "dir", "sub/keep.conf": b"kept"})

    def test_an_empty_list_empties_the_folder(self):
        for files in ([], None):
            with self.subTest(files=files):
                self.assertResult(self.save(files), True)
                self.assertEqual(snapshot(self.folder), {"sub": "dir", "sub/keep.conf": b"kept"})

    def test_english_folder_is_made_when_missing(self):
        self.assertResult(self.save([{"name": "a", "lines": "x: 整数型"}], "英文"), True)
        self.assertEqual(snapshot(os.path.join(self.site, "object_mapping")), {"a.conf": "x: 整数型".encode("gbk")})

    def test_refused_requests_change_nothing(self):
        os.makedirs(os.path.join(self.folder, "taken.conf"))
        before = snapshot(self.site)
        cases = [
            ("a slash", "a/b"), ("a backslash", "a\\b"), ("a zero character", "a\0b"), ("two dots", ".."),
            ("two dots inside", "x..y"), ("a path out", "../../escape"),
            ("a name too long to write", "长" * 200),
            ("a place taken by a directory", "taken"),
        ]
        for name, bad in cases:
            with self.subTest(name):
                files = [{"name": "good", "lines": "x: 整数型"}, {"name": bad, "lines": "y: 整数型"}]
                self.assertResult(self.save(files), False)
                self.assertEqual(snapshot(self.site), before, "the old models stay")
        self.assertFalse(os.path.exists(os.path.join(self.sites, "escape.conf")))


class ObjectMappingTest(DeskTest):
    def test_models_of_a_folder(self):
        folder = os.path.join(self.sites, "网站", "对象映射")
        write(os.path.join(folder, "用户.conf"), "id: int << [ID]\n名称：文本型 << user_name\n  # note: x\n名称: 整数型\n")
        write(os.path.join(folder, "news.v2.conf"), "title: 文本 << t << alias\nbody: Str\n".encode("gbk"))
        write(os.path.join(folder, "对象映射.conf"), "用户: users\nnews.v2: dbo.news\n")
        write(os.path.join(folder, "empty.conf"), "# nothing\n\n")
        write(os.path.join(folder, "notes.txt"), "title: 文本型\n")
        news = {"source_name": "news", "name": "news", "nickname": "dbo",
                "datas": [{"name": "title", "nickname": "t", "otype": "文本型", "id": False},
                          {"name": "body", "nickname": "", "otype": "Str", "id": False}]}
        user = {"source_name": "用户", "name": "用户", "nickname": "users",
                "datas": [{"name": "id", "nickname": "", "otype": "整数型", "id": True},
                          {"name": "名称", "nickname": "user_name", "otype": "文本型", "id": False},
                          {"name": "# note", "nickname": "", "otype": "x", "id": False}]}
        self.assertResult(self.call("get_object_mapping", folder),
                          {"stat": True, "message": GOT_MAPPING, "data": [news, user]})

    def test_no_models(self):
        empty = os.path.join(self.sites, "空")
        write(os.path.join(empty, "notes.txt"), "x: 整数型")
        write(os.path.join(empty, "blank.conf"), "")
        cases = [
            ("a missing folder, written loosely", self.sites + "//无/./对象映射/../对象映射/", self.sites + "/无/对象映射/"),
            ("no model file in it", empty, empty),
            ("only the main file", None, None),
        ]
        main_only = os.path.join(self.sites, "main")
        write(os.path.join(main_only, "object_mapping.conf"), "a: b\n")
        cases[2] = ("only the main file", main_only, main_only)
        for name, path, data in cases:
            with self.subTest(name):
                self.assertResult(self.call("get_object_mapping", path),
                                  {"stat": False, "message": NO_MAPPING, "data": data})

    def test_what_was_saved_is_listed(self):
        site = os.path.join(self.sites, "网站")
        write(os.path.join(site, "object_mapping", "old.conf"), "old: 整数型\n")
        files = [{"name": "b", "lines": "x: 整数型 << [ID]"}, {"name": "a", "lines": "y: 文本型 << col"}]
        lines = self.run_calls(("setup_website", ["", site, "英文"]), ("save_mapping_files", [{"files": files}]),
                               ("get_object_mapping", [os.path.join(site, "object_mapping")]))
        self.assertResults(lines, [True, True, {"stat": True, "message": GOT_MAPPING, "data": [
            {"source_name": "a", "name": "a", "nickname": "a",
             "datas": [{"name": "y", "nickname": "col", "otype": "文本型", "id": False}]},
            {"source_name": "b", "name": "b", "nickname": "b",
             "datas": [{"name": "x", "nickname": "", "otype": "整数型", "id": True}]}]}])


class HistoryTest(DeskTest):
    def history(self):
        return os.path.join(self.app, "config", "history.dat")

    def test_history(self):
        path = self.history()
        lines = self.run_calls(("load_history", []), ("save_history", ['["中文"]']), ("load_history", []))
        self.assertResults(lines, ["[]", None, '["中文"]'])
        self.assertEqual(read(path), '["中文"]'.encode("gbk"))

        write(path, "[1]")
        lines = self.run_calls(
            ("load_history", []),
            ("save_config", [path, "[2]"]), ("load_history", []),  # the cache holds a text: not read again
            ("save_history", [""]), ("load_history", []),  # empty: read again, and now empty
            ("save_config", [path, "[3]"]), ("save_history", [""]), ("save_config", [path, "[4]"]),
            ("load_history", []))
        self.assertResults(lines, ["[1]", True, "[1]", None, "[]", True, None, True, "[4]"])

    def test_no_config_folder(self):
        shutil.rmtree(os.path.join(self.app, "config"))
        lines = self.run_calls(("save_history", ["[5]"]), ("load_history", []))
        self.assertResults(lines, [None, "[5]"], "the cache keeps the text the file did not get")
        self.assertFalse(os.path.exists(os.path.join(self.app, "config")))


class RunningListTest(DeskTest):
    def test_sites_other_processes_run(self):
        site = os.path.join(self.sites, "运行")
        write(os.path.join(site, ZH_CONFIG), "网站名称: 正在运行\n")
        os.makedirs(os.path.join(site, "网页"))
        plain = os.path.join(self.sites, "plain")
        os.makedirs(plain)
        holder = subprocess.Popen([HOLDER, "--namespace", self.ns, site, plain, os.path.join(site, "网页")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"ready\n")
            entry = {"name": "正在运行", "path": site + "/"}
            # The program's own directory (no site there) is registered too
            # and left out.
            self.assertResult(self.call("get_running_list"), [entry, entry])
        finally:
            holder.stdin.close()
            holder.wait(timeout=30)
            holder.stdout.close()
        self.assertResult(self.call("get_running_list"), [], "the ended process's projects are dropped")

    def test_the_program_directory_when_it_is_a_site(self):
        write(os.path.join(self.app, "config.conf"), "website-name: desk\n")
        self.assertResult(self.call("get_running_list"), [{"name": "desk", "path": self.app + "/"}])


def main():
    global CALL, HOLDER, SHIPPED, ORYXSERVE
    parser = argparse.ArgumentParser()
    parser.add_argument("--call", required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--shipped", required=True)
    parser.add_argument("--oryxserve", required=True)
    args, rest = parser.parse_known_args()
    CALL, HOLDER, SHIPPED, ORYXSERVE = (os.path.abspath(p) for p in (args.call, args.holder, args.shipped, args.oryxserve))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
