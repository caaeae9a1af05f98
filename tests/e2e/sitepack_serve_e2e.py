#!/usr/bin/env python3
"""A site packed with the real sitepack in tmux and served from its pack by
oryxserve --pack in another directory, read with curl: the way a user moves
a site to another machine. The site's TLS private key is marked as a secret
in sitepack's list, left out of the pack, and the served site does not have
it until the user puts it there.

    sitepack_serve_e2e.py --sitepack PATH --packlist PATH --oryxserve PATH [unittest args]

The site and the way sitepack is started are those of run_sitepack.py.
"""
import argparse
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sitepack  # noqa: E402

ORYXSERVE = None
KEY = "配置/SSL密匙.key"  # the default ssl-key of a site with Chinese key names


class PackAndServe(run_sitepack.SitepackTest):
    def curl(self, port, path):
        # The site's charset is GBK (the default): so are its URLs.
        url = "http://127.0.0.1:%d/%s" % (port, urllib.parse.quote(path, encoding="gbk"))
        out = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", url], capture_output=True,
                             timeout=60, check=True).stdout
        body, _, code = out.rpartition(b"\n")
        return int(code), body

    def test_a_pack_from_sitepack_serves_elsewhere(self):
        self.write(KEY, "-----BEGIN PRIVATE KEY-----\n")
        s = self.start()
        self.tab(s, run_sitepack.TREE)
        s.keys("Down")  # 配置
        s.wait_for("/配置", "SSL密匙.key")
        line = [l for l in s.screen().split("\n") if "SSL密匙.key" in l][0]
        self.assertIn("[ ]", line)  # left out of a new site's pack
        self.assertIn("[密钥]", line)
        self.tab(s, run_sitepack.PACK - run_sitepack.TREE)
        s.keys("Enter")
        s.wait_for("打包成功", "保存网站打包文件成功！路径：")
        pack = os.path.join(self.root, "网站.oxpack")
        listing = subprocess.run([run_sitepack.PACKLIST, pack], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertNotIn("SSL密匙.key", listing)

        target = os.path.join(self.work, "另一台机器", "网站")
        server = subprocess.Popen([ORYXSERVE, "--pack", pack, target, "--port", "0", "--ip", "127.0.0.1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            if not line.startswith("listening on http://127.0.0.1:"):
                server.kill()
                self.fail("oryxserve did not listen: " + line + server.communicate()[1])
            port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
            self.assertEqual(self.curl(port, "index.html"), (200, b"hi"))
            self.assertEqual(self.curl(port, "images/图.png"), (200, b"p"))
            self.assertEqual(self.curl(port, "旧/old.txt"), (200, b"o"))
            self.assertEqual(self.curl(port, "a.log")[0], 404)  # an extension the settings leave out
        finally:
            server.terminate()
            server.communicate(timeout=30)
        self.assertEqual(server.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(target, KEY)))
        self.assertFalse(os.path.exists(os.path.join(target, "网页")))  # served from the pack
        self.assertTrue(os.path.isdir(os.path.join(target, "日志")))


def load_tests(loader, tests, pattern):
    """This test alone: the sitepack tests it builds on run in e2e_sitepack."""
    return unittest.TestSuite(PackAndServe(n) for n in loader.getTestCaseNames(PackAndServe)
                              if n in PackAndServe.__dict__)


def main():
    global ORYXSERVE
    parser = argparse.ArgumentParser()
    parser.add_argument("--sitepack", required=True)
    parser.add_argument("--packlist", required=True)
    parser.add_argument("--oryxserve", required=True)
    args, rest = parser.parse_known_args()
    run_sitepack.SITEPACK = os.path.abspath(args.sitepack)
    run_sitepack.PACKLIST = os.path.abspath(args.packlist)
    ORYXSERVE = os.path.abspath(args.oryxserve)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
