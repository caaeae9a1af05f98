"""End-to-end tests of the site's validator: the file a site loads at start
and the checks a view runs with it (e2e_host's /validate views).

run_e2e.py hooks these in with install(globals()): the tests use its
helpers (make_site, Server, request, read_log) and its HOST.
"""
import json
import os
import shutil
import subprocess
import unittest
import urllib.parse

LOAD = "[验证器] 加载验证器："
LOADED = "[验证器] 加载成功"
FAILED = "[验证器] 加载失败!"
NO_SCENE = "验证场景不存在"
EMAIL_MESSAGE = "邮箱格式不正确"
CODE_MESSAGE = "编码不正确"
NAME_MESSAGE = "请填写名称（誠）"  # 誠 ends in the byte 0x5C in GBK

VALIDATOR = {
    "字段": {
        "email": [{"验证项名称": "email", "规则名称": "邮箱", "规则参数": [], "错误提示": EMAIL_MESSAGE}],
        "code": [{"验证项名称": "code", "规则名称": "正则匹配", "规则参数": ["([a-z]-?)+"], "错误提示": CODE_MESSAGE}],
        "name": [{"验证项名称": "name", "规则名称": "必须存在", "错误提示": NAME_MESSAGE}],
    },
    "场景": {
        "register": [{"验证条件": 1, "验证项名称": "name", "数据项名称": "user"},
                     {"验证条件": 1, "验证项名称": "email"},
                     {"验证条件": 2, "验证项名称": "code"}],
    },
}


def install(h):
    """Defines the test classes in the harness namespace h."""

    def log_has(root, text, log="GENERAL_LOG"):
        path = os.path.join(root, "log", h[log])
        with open(path, "rb") as f:
            data = f.read()
        return text.encode("utf-8") in data or text.encode("gbk") in data

    def start(file_name, content):
        root = h["make_site"]({})
        conf = os.path.join(root, "conf")
        os.makedirs(conf)
        with open(os.path.join(conf, file_name), "wb") as f:
            f.write(content)
        with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
            port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
        return h["Server"]([h["HOST"], root], root, port)

    def stop(server):
        status = server.stop()
        shutil.rmtree(server.root, ignore_errors=True)
        if status != 0 or "ledger 0" not in server.output:
            raise AssertionError("host ended with %r: %s" % (status, server.output + server.errors[-2000:]))

    class ValidatorFile(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            cls.server = start("validate.json", json.dumps(VALIDATOR, ensure_ascii=False).encode("utf-8"))

        @classmethod
        def tearDownClass(cls):
            stop(cls.server)

        def check(self, path, **params):
            query = urllib.parse.urlencode(params)
            status, _, body = h["request"](self.server.port, "GET", path + "?" + query)
            self.assertEqual(status, 200)
            return body.decode("utf-8")

        def test_load_lines(self):
            file = os.path.join(self.server.root, "conf", "validate.json")
            self.assertTrue(log_has(self.server.root, LOAD), "no load line")
            self.assertTrue(log_has(self.server.root, file))
            self.assertTrue(log_has(self.server.root, LOADED))
            self.assertFalse(log_has(self.server.root, FAILED))

        def test_checks_report_the_file_messages(self):
            for params, answer in (
                    ({"user": "bob", "email": "bob@example.com", "code": "ab-c"}, "ok"),
                    ({"user": "bob", "email": "bob@example.com"}, "ok"),  # condition 2: no code, no check
                    ({"email": "bob@example.com"}, "fail:" + NAME_MESSAGE),
                    ({"user": "bob", "email": "bob"}, "fail:" + EMAIL_MESSAGE),
                    ({"user": "bob", "email": "bob@example.com", "code": "AB"}, "fail:" + CODE_MESSAGE),
                    ({"user": "x", "email": "x@example.com", "scene": "nope"}, "fail:" + NO_SCENE)):
                with self.subTest(params=params):
                    self.assertEqual(self.check("/validate", **dict({"scene": "register"}, **params)), answer)

        def test_check_all_lists_failures_in_scene_order(self):
            result = json.loads(self.check("/validate/all", scene="register", user="u", email="x", code="1"))
            self.assertEqual(result, {"stat": False, "result": [
                {"name": "email", "error": EMAIL_MESSAGE}, {"name": "code", "error": CODE_MESSAGE}]})
            self.assertEqual(json.loads(self.check("/validate/all", scene="register", user="u", email="u@x.cn")),
                             {"stat": True})

        def test_long_values_fail_without_a_crash(self):
            value = "a-" * (50 * 1024) + "a"  # 100 KB
            for field, message in (("email", EMAIL_MESSAGE), ("code", CODE_MESSAGE)):
                with self.subTest(field=field):
                    body = urllib.parse.urlencode({"scene": "register", "user": "u", "email": "u@example.com",
                                                   field: value}).encode()
                    status, _, answer = h["request"](self.server.port, "POST", "/validate", body=body, headers={
                        "Content-Type": "application/x-www-form-urlencoded"})
                    self.assertEqual((status, answer.decode("utf-8")), (200, "fail:" + message))
            self.assertEqual(self.check("/validate", scene="register", user="u", email="u@example.com"), "ok")

    class ValidatorFileVariants(unittest.TestCase):
        def test_chinese_file_name(self):
            server = start("验证器.json", json.dumps(VALIDATOR, ensure_ascii=False).encode("utf-8"))
            try:
                self.assertTrue(log_has(server.root, os.path.join(server.root, "conf", "验证器.json")))
                self.assertTrue(log_has(server.root, LOADED))
            finally:
                stop(server)

        def test_a_broken_file_stops_the_start_of_a_site_and_of_a_module(self):
            # An empty validator would let every check pass.
            # The module "mod" is loaded from the site's module directory.
            for conf, with_module in (("conf", False), (os.path.join("module", "mod", "conf"), True)):
                with self.subTest(conf=conf):
                    root = h["make_site"]({}, with_module)
                    try:
                        file = os.path.join(root, conf, "validate.json")
                        os.makedirs(os.path.dirname(file))
                        with open(file, "wb") as f:
                            f.write(b'{"\xe5\xad\x97\xe6\xae\xb5": {')
                        if with_module:
                            with open(os.path.join(root, "module", "mod", "config.conf"), "w") as f:
                                f.write("conf: ./conf\n")
                        argv = [h["HOST"], root] + (["--module", os.path.join(root, "mod")] if with_module else [])
                        run = subprocess.run(argv, capture_output=True, text=True, timeout=60)
                        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                        self.assertNotIn("listening on", run.stdout)
                        self.assertTrue(log_has(root, FAILED))
                        self.assertFalse(log_has(root, LOADED))
                        reason = file + " Line 1, Column 11: Missing"
                        errors = h["read_log"](root, h["ERROR_LOG"])
                        self.assertTrue(log_has(root, "[验证器] " + reason, "ERROR_LOG"), errors)
                        self.assertTrue(log_has(root, "服务器启动失败。原因：" + reason, "ERROR_LOG"), errors)
                    finally:
                        shutil.rmtree(root, ignore_errors=True)

    h["ValidatorFile"] = ValidatorFile
    h["ValidatorFileVariants"] = ValidatorFileVariants
