"""End-to-end tests of page rendering: the e2e host's /tpl/ views render
the templates of a site's tpl directory through the site's template
manager; oryxserve lists a directory through its listing template.

run_e2e.py hooks these in with install(globals()): the tests use its
helpers (make_site, Server, request, read_log) and its HOST and ORYXSERVE.
"""
import json
import os
import shutil
import subprocess
import unittest
import urllib.parse

MISSING = "模板文件不存在! 路径："
RELOAD = "[模板] 重载模板："
NOT_THERE = "!模板不存在："
START_FAILED = "服务器启动失败。原因："

TEMPLATES = {
    "page.esp": "<h1>{{title}}</h1>{{#rows}}[{{_下标}}:{{n}}/{{_奇偶行}}]{{/rows}}",
    "inc.esp": "<p>{{>parts/head.esp}}|{{_参数.name}}|{{_配置.name}}|{{_COOKIES.sid}}|{\\{raw}\\}|{{name}}</p>",
    "parts/head.esp": "head-1 {{>/parts/tail.esp}}",
    "parts/tail.esp": "tail",
    "gone.esp": "still here",
    "edit.esp": "[{{>parts/edited.esp}}]",
    "parts/edited.esp": "v1",
}


def install(h):
    """Defines the test classes in the harness namespace h."""

    def write(root, name, text, encoding="utf-8"):
        path = os.path.join(root, "tpl", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        return path

    def site(settings, templates, encoding="utf-8"):
        root = h["make_site"](dict({"tpl": "./tpl", "tpl-update-time": "0"}, **settings))
        os.makedirs(os.path.join(root, "tpl"), exist_ok=True)
        for name, text in templates.items():
            write(root, name, text, encoding)
        return root

    def port_of(root):
        with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
            return int([l for l in f if l.startswith("port:")][0].split(":")[1])

    def start(root):
        return h["Server"]([h["HOST"], root], root, port_of(root))

    def stop(server):
        status = server.stop()
        shutil.rmtree(server.root, ignore_errors=True)
        if status != 0 or "ledger 0" not in server.output:
            raise AssertionError("host ended with %r: %s" % (status, server.output + server.errors[-2000:]))

    def get(port, target, headers=None, encoding="utf-8"):
        status, _, body = h["request"](port, "GET", target, headers=headers)
        return status, body.decode(encoding)

    class TemplatePages(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            cls.server = start(site({}, TEMPLATES))
            cls.port = cls.server.port
            cls.tpl = os.path.join(cls.server.root, "tpl")

        @classmethod
        def tearDownClass(cls):
            stop(cls.server)

        def test_default_template_with_rows(self):
            self.assertEqual(get(self.port, "/tpl/default"), (200, "<h1>T</h1>[1:a/1][2:b/2]"))

        def test_includes_special_variables_and_escaped_braces(self):
            status, body = get(self.port, "/tpl/t?t=inc.esp&name=Li", headers={"Cookie": "sid=s1"})
            self.assertEqual((status, body), (200, "<p> head-1  tail  |Li|Tarnix Server 1.0|s1|{{raw}}|Li</p>"))

        def test_labels_through_the_command(self):
            status, body = get(self.port, "/tpl/labels?t=inc.esp")
            self.assertEqual(status, 200)
            self.assertEqual(sorted(body.split()), sorted(["_COOKIES.sid", "_参数.name", "_配置.name", "name"]))

        def test_missing_and_outside_names_answer_the_missing_text(self):
            # The page names the template inside the template directory (an
            # outside name as given); the error log has where it is.
            for name, shown, resolved in (
                    ("none.esp", "none.esp", os.path.join(self.tpl, "none.esp")),
                    ("//etc/passwd", "etc/passwd", os.path.join(self.tpl, "etc/passwd")),
                    ("../../config.conf", "../../config.conf",
                     os.path.normpath(os.path.join(self.tpl, "../../config.conf"))),
                    ("../config.conf", "../config.conf", os.path.join(self.server.root, "config.conf"))):
                with self.subTest(name=name):
                    target = "/tpl/t?" + urllib.parse.urlencode({"t": name})
                    status, body = get(self.port, target)
                    self.assertEqual((status, body), (200, MISSING + shown))
                    self.assertNotIn("root:", body)
                    self.assertIn("[模板] " + MISSING + resolved + " URL：" + target,
                                  h["read_log"](self.server.root, h["ERROR_LOG"]))

        def test_an_edited_include_shows_at_the_next_request(self):
            self.assertEqual(get(self.port, "/tpl/t?t=edit.esp"), (200, "[ v1 ]"))
            path = write(self.server.root, "parts/edited.esp", "v2, longer")
            self.assertEqual(get(self.port, "/tpl/t?t=edit.esp"), (200, "[ v2, longer ]"))
            self.assertIn(RELOAD + path, h["read_log"](self.server.root, h["GENERAL_LOG"]))

        def test_a_deleted_template_keeps_its_page(self):
            self.assertEqual(get(self.port, "/tpl/t?t=gone.esp"), (200, "still here"))
            path = os.path.join(self.tpl, "gone.esp")
            os.remove(path)
            for _ in range(3):
                self.assertEqual(get(self.port, "/tpl/t?t=gone.esp"), (200, "still here"))
            self.assertEqual(h["read_log"](self.server.root, h["ERROR_LOG"]).count(NOT_THERE + path), 1)

    class TemplateSites(unittest.TestCase):
        def test_a_template_that_does_not_parse_stops_the_start(self):
            root = site({}, {"bad.esp": "{{/never-opened}}"})
            try:
                proc = subprocess.run([h["HOST"], root], capture_output=True, text=True, timeout=60)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(START_FAILED, h["read_log"](root, h["ERROR_LOG"]))
            finally:
                shutil.rmtree(root, ignore_errors=True)

        def test_utf8_site_inlines_an_include_after_a_cjk_character(self):
            server = start(site({}, {"a.esp": "名{{>b.esp}}名", "b.esp": "B"}))
            try:
                self.assertEqual(get(server.port, "/tpl/t?t=a.esp"), (200, "名 B 名"))
            finally:
                stop(server)

        def test_gbk_site_keeps_a_four_character_include(self):
            server = start(site({"encode": "GBK"}, {"a.esp": "[{{>b.esp}}]", "b.esp": "模板名称"}, "gbk"))
            try:
                self.assertEqual(get(server.port, "/tpl/t?t=a.esp", encoding="gbk"), (200, "[ 模板名称 ]"))
            finally:
                stop(server)

    class TemplateListing(unittest.TestCase):
        def test_oryxserve_lists_a_directory_through_its_template(self):
            root = site({}, {"list.esp": "<ul>{{#文件列表}}<li>{{名称}}</li>{{/文件列表}}</ul>{{当前目录路径}}"})
            port = port_of(root)
            docs = os.path.join(root, "web", "docs")
            os.makedirs(docs)
            for name in ("a.txt", "b&c.txt"):
                with open(os.path.join(docs, name), "w") as f:
                    f.write("x")
            server = h["Server"]([h["ORYXSERVE"], root, "--port", str(port), "--set", "access-file-list=true",
                                  "--set", "tpl-file-list=" + os.path.join(root, "tpl", "list.esp")], root, port)
            try:
                self.assertEqual(get(port, "/docs/"), (200, "<ul><li>a.txt</li><li>b&amp;c.txt</li></ul>/docs/"))
            finally:
                self.assertEqual(server.stop(), 0)
                shutil.rmtree(root, ignore_errors=True)

    class TemplateQuickSql(unittest.TestCase):
        """A site whose default database pool is a SQLite file (the host's
        --db pool, with its /db/ views and their people table)."""

        def test_plain_and_paged_statements(self):
            root = site({}, {
                "people.esp": "{{#@all}}[{{_下标}}:{{name}}]{{/@all}}|"
                              "{{#@pages}}{{总数}}/{{分页总数}}/{{当前页}}:{{#分页内容}}{{name}},{{/分页内容}}{{/@pages}}",
                "people.esp.qsql": json.dumps({
                    "all": {"SQL": "select name from people where note = @_参数.note order by id"},
                    "pages": {"SQL": "select name from people order by id", "类型": "分页",
                              "参数": {"分页尺寸": "@size", "当前分页": "@page"}}}, ensure_ascii=False),
            })
            connection = "Driver={SQLite3};Database=%s;Timeout=20000;" % os.path.join(root, "data.db")
            server = h["Server"]([h["HOST"], root, "--db", connection, "--db-type", "sqlite"], root, port_of(root))
            try:
                for i in range(5):
                    status, body = get(server.port, "/db/insert?name=p%d&note=%s" % (i, "odd" if i % 2 else "even"))
                    self.assertEqual(json.loads(body)["ok"], True, body)
                self.assertEqual(get(server.port, "/tpl/t?t=people.esp&note=even&size=2&page=2"),
                                 (200, "[1:p0][2:p2][3:p4]|5/3/2:p2,p3,"))
                # A page size and page below 1 give page 1 of 30 rows; a value
                # that is SQL stays a value.
                self.assertEqual(get(server.port, "/tpl/t?t=people.esp&size=0&page=-2&" +
                                     urllib.parse.urlencode({"note": "x' or '1'='1"})),
                                 (200, "|5/1/1:p0,p1,p2,p3,p4,"))
            finally:
                stop(server)

    h["TemplateQuickSql"] = TemplateQuickSql
    h["TemplatePages"] = TemplatePages
    h["TemplateSites"] = TemplateSites
    h["TemplateListing"] = TemplateListing
