#!/usr/bin/env python3
"""The installed layout (ctest install_layout).

    run_install.py CMAKE BUILD_DIR SOURCE_DIR

Installs the existing build tree into a temporary prefix (nothing is
built again), checks the layout and the programs' RUNPATH, builds the
example module out of the tree with pkg-config oryx-module, moves the
prefix elsewhere, and serves a copy of examples/app with the installed
oryxserve and that module (without ORYX_LIB: the programs find their core
from their own place).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE = BUILD = SOURCE = None
PROGRAMS = ["oryxserve", "sitepack", "logmonitor", "oryx-tail", "logsift", "oryxdesk"]
FILES = ["lib/liboryx.so", "lib/liboryx_runtime.so", "lib/模块.so", "lib/libexample_app.so",
         "lib/liboryx-module.a", "lib/pkgconfig/oryx-module.pc", "include/oryx/binding/binding.h",
         "include/oryx/oryxlib/core/host_record.h", "include/oryx/runtime/host_heap.h",
         "share/oryx/oryx.bin", "share/oryx/config/config-tpl.json", "share/oryx/template",
         "share/oryx/模板编辑器", "share/oryx/module/sample_module.cc", "share/oryx/module/module_exports.map"]


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("ORYX_LIB", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


class InstalledLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="oryx-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_layout_and_runpath(self):
        for rel in FILES:
            self.assertTrue(os.path.exists(os.path.join(self.prefix, rel)), rel)
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = os.path.join(self.prefix, "bin", program)
                dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
                self.assertIn("Library runpath: [$ORIGIN/../lib]", dynamic)
                libs = subprocess.run(["ldd", path], capture_output=True, text=True, env=clean_env()).stdout
                self.assertNotIn("not found", libs)
                for line in libs.splitlines():
                    if "liboryx" in line:
                        self.assertIn(os.path.join(self.prefix, "bin", "..", "lib"), line)

    def test_module_built_out_of_tree_serves_with_the_installed_server(self):
        pc = os.path.join(self.prefix, "lib", "pkgconfig")
        env = clean_env(PKG_CONFIG_PATH=pc)

        def pkg(*args):
            return subprocess.run(["pkg-config"] + list(args) + ["oryx-module"], check=True, capture_output=True,
                                  text=True, env=env).stdout.split()

        flags = pkg("--cflags", "--libs")
        self.assertIn("-I%s/../../include/oryx" % pc, flags)
        work = os.path.join(self.tmp, "mymodule")
        os.makedirs(work)
        module = os.path.join(work, "libexample_app.so")
        subprocess.run(["g++", "-O1", "-shared"] + pkg("--cflags") +
                       [os.path.join(SOURCE, "examples", "app", "src", "app_module.cc")] +
                       pkg("--variable=skeleton") + ["-o", module] + pkg("--libs"),
                       check=True, cwd=work, env=env)

        # Anywhere: the prefix moves after the build.
        moved = os.path.join(self.tmp, "elsewhere")
        os.rename(self.prefix, moved)
        try:
            site = os.path.join(self.tmp, "app")
            shutil.copytree(os.path.join(SOURCE, "examples", "app"), site,
                            ignore=shutil.ignore_patterns("temp", "log", "data"))
            os.makedirs(os.path.join(site, "temp"))
            port = free_port()
            server = subprocess.Popen([os.path.join(moved, "bin", "oryxserve"), site, "--port", str(port),
                                       "--module", module + ",app,/app"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=clean_env())
            try:
                self.assertTrue(server.stdout.readline().startswith("listening on"))
                page = subprocess.run(["curl", "-s", "--max-time", "20", "http://127.0.0.1:%d/app/" % port],
                                      check=True, capture_output=True, text=True).stdout
                self.assertIn("<td class=\"title\">The C Programming Language</td>", page)
            finally:
                server.terminate()
                _, errors = server.communicate(timeout=30)
            self.assertEqual(server.returncode, 0, errors[-2000:])
            self.assertNotIn("still live at exit", errors)
        finally:
            os.rename(moved, self.prefix)


if __name__ == "__main__":
    CMAKE, BUILD, SOURCE = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
