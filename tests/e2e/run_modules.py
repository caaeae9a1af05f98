#!/usr/bin/env python3
"""End-to-end tests of module libraries mounted by oryxserve.

oryxserve serves a copy of examples/module-site with the sample module 模块
mounted at /mod and the test module (the sample's skeleton with routines of
its own, tests/e2e/test_module) under its default name and mount. Requests
go over real loopback sockets; every server is stopped by the test that
started it.

    run_modules.py --oryxserve PATH --sample PATH --test-module PATH
                   --runtime PATH --example DIR [unittest args]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from run_e2e import free_port, Server

ARGS = None

GENERAL_LOG = "常规日志.log"
ERROR_LOG = "错误日志.log"
INIT_LINE = "[用户] test module init"
# The module lines the site start writes.
MODULES_START = "[模块] 开始加载下级模块"
MODULES_DONE = "[模块] 完成下级模块加载"
RUN_INIT = "[模块] 执行模块初始化函数"
INIT_DONE = "[模块] 模块初始化方法执行成功"
LISTENING = "[服务器] 开始监听端口内容"


def make_site():
    """A copy of the module example; returns its path."""
    root = tempfile.mkdtemp(prefix="oryx-modules-")
    site = os.path.join(root, "site")
    shutil.copytree(ARGS.example, site, ignore=shutil.ignore_patterns("temp", "log"))
    return site


def read_log(site, name):
    path = os.path.join(site, "log", name)
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("gb18030", "replace")


def get(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as r:
        return r.status, r.read().decode("utf-8")


def check_sanitizers(test, err):
    test.assertNotIn("Sanitizer", err, err[-4000:])
    test.assertNotIn("runtime error:", err, err[-4000:])


def serve(site, modules):
    """oryxserve on a site with the given --module values."""
    port = free_port()
    argv = [ARGS.oryxserve, site, "--port", str(port)]
    for m in modules:
        argv += ["--module", m]
    return Server(argv, site, port)


def interrupt(server):
    """Ctrl-C: the exit status; server.errors holds its standard error."""
    server.proc.send_signal(signal.SIGINT)
    try:
        server.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        pass
    return server.stop()


class ModulesServed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = make_site()
        cls.server = serve(cls.site, [ARGS.sample + ",mod,/mod", ARGS.test_module])
        cls.port = cls.server.port
        # The test module takes its name and mount from its file name.
        cls.mount = "/e2e_test_module"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(os.path.dirname(cls.site), ignore_errors=True)

    def test_main_site_and_sample_module_pages(self):
        status, body = get(self.port, "/")
        self.assertEqual(status, 200)
        self.assertIn("The main site", body)
        status, body = get(self.port, "/mod/")
        self.assertEqual(status, 200)
        self.assertIn("The sample module", body)

    def test_the_test_module_view_answers_under_its_mount(self):
        status, body = get(self.port, self.mount + "/hello?x=1")
        self.assertEqual(status, 200)
        self.assertEqual(body, "test module hello /hello")

    def test_cache_exports_work_as_the_commands_do(self):
        status, body = get(self.port, self.mount + "/cache")
        self.assertEqual(status, 200)
        self.assertEqual(body, "stored=1 export=hello from the cache number=hello from the cache exists=1 incr=5,12")

    def test_a_throwing_view_gets_the_bare_500_and_the_site_keeps_serving(self):
        try:
            get(self.port, self.mount + "/broken")
            self.fail("a throwing view answered 200")
        except urllib.error.HTTPError as e:
            self.assertEqual(e.code, 500)
            body = e.read().decode("utf-8")
        self.assertIn("Internal Server Error", body)
        self.assertNotIn("test module view broke", body)
        self.assertIn("[视图函数] test module view broke", read_log(self.site, ERROR_LOG))
        self.assertEqual(get(self.port, self.mount + "/hello")[0], 200)

    def test_init_line_once_after_the_configuration_and_before_listening(self):
        log = read_log(self.site, GENERAL_LOG)
        self.assertEqual(log.count(INIT_LINE), 1, log)
        loading = log.index("[模块] 正在加载模块[e2e_test_module] 路径：/e2e_test_module")
        init = log.index(INIT_LINE)
        self.assertLess(loading, init)
        self.assertLess(log.index(RUN_INIT, loading), init)
        self.assertLess(init, log.index(INIT_DONE, init))
        self.assertLess(init, log.index(LISTENING))
        for line in (MODULES_START, "[模块] 正在加载模块[mod] 路径：/mod", MODULES_DONE):
            self.assertIn(line, log)


class ModuleShutdown(unittest.TestCase):
    def test_ctrl_c_runs_the_exit_callbacks_and_leaves_no_block(self):
        site = make_site()
        try:
            server = serve(site, [ARGS.sample + ",mod,/mod", ARGS.test_module])
            self.assertEqual(get(server.port, "/e2e_test_module/cache")[0], 200)
            self.assertEqual(interrupt(server), 0, server.errors)
            self.assertIn("test module: exit callback", server.errors)
            self.assertNotIn("still live", server.errors)
            check_sanitizers(self, server.errors)
        finally:
            shutil.rmtree(os.path.dirname(site), ignore_errors=True)


    def test_a_block_a_module_keeps_is_named_with_its_size_and_command(self):
        site = make_site()
        try:
            server = serve(site, [ARGS.test_module])
            self.assertEqual(get(server.port, "/e2e_test_module/leak?x=abcd")[1], "kept")
            self.assertEqual(interrupt(server), 0, server.errors)
            # "abcd" and its zero byte, made by command 12 (GetParam).
            self.assertIn("oryxserve: 1 runtime blocks are still live at exit: 5 bytes (command 12)\n",
                          server.errors)
            check_sanitizers(self, server.errors)
        finally:
            shutil.rmtree(os.path.dirname(site), ignore_errors=True)


class ModuleFailures(unittest.TestCase):
    def run_oryxserve(self, *modules):
        site = make_site()
        try:
            argv = [ARGS.oryxserve, site, "--port", str(free_port())]
            for m in modules:
                argv += ["--module", m]
            proc = subprocess.run(argv, capture_output=True, text=True, timeout=120)
            check_sanitizers(self, proc.stderr)
            return proc
        finally:
            shutil.rmtree(os.path.dirname(site), ignore_errors=True)

    def test_a_missing_library_exits_1_with_the_reason(self):
        proc = self.run_oryxserve("/nonexistent/libnothing.so")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("cannot load module /nonexistent/libnothing.so", proc.stderr)
        self.assertNotIn("listening", proc.stdout)

    def test_a_library_without_the_export_exits_1(self):
        proc = self.run_oryxserve(ARGS.runtime)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("has no export 模块", proc.stderr)

    def test_the_same_server_mounted_twice_is_refused(self):
        proc = self.run_oryxserve(ARGS.sample + ",a,/a", ARGS.sample + ",b,/b")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("the site refused module", proc.stderr)

    def test_bad_module_options_are_usage_errors(self):
        for value in ("", ",name", "a,b,c,d"):
            with self.subTest(value=value):
                proc = self.run_oryxserve(value)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn("--module", proc.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--oryxserve", "--sample", "--test-module", "--runtime", "--example"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
