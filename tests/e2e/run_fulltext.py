#!/usr/bin/env python3
"""End-to-end tests of full-text search: the e2e host's /ft/ views over the
oryx_fulltext* commands, against the Solr-compatible test server, driven
with curl. Both servers run on free loopback ports and are stopped by the
tests.

    run_fulltext.py --host PATH/e2e_host --solr-server PATH/solr_test_server.py [unittest args]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402  (the host helpers)

SOLR_SERVER = None
SERVER_DOWN = "全文索引(Solr)服务器未开启！请先安装和启动Solr服务器，并建立对应的命名空间"


class Solr:
    """The test server with the given cores."""

    def __init__(self, *cores):
        self.proc = subprocess.Popen(["/usr/bin/python3", SOLR_SERVER, "--port", "0"] + list(cores),
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.proc.kill()
            raise RuntimeError("the Solr test server did not start: %r" % line)
        self.base = line.split(" ", 2)[2].strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


def start_host(core_url):
    root = e2e.make_site({})
    with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
        port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
    return e2e.Server([e2e.HOST, root, "--solr", core_url], root, port)


def curl(port, view, **params):
    args = ["curl", "-s", "-G", "http://127.0.0.1:%d/ft/%s" % (port, view)]
    for name, value in params.items():
        args += ["--data-urlencode", "%s=%s" % (name, value)]
    return subprocess.run(args, capture_output=True, timeout=60, check=True).stdout.decode("utf-8")


def search(port, **params):
    """(page, pages, docs) of /ft/search."""
    text = curl(port, "search", **params)
    head, _, body = text.partition("\n")
    if not head.startswith("page="):
        raise AssertionError(text)
    fields = dict(part.split("=") for part in head.split())
    return int(fields["page"]), int(fields["pages"]), json.loads(body)


class Fulltext(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.solr = Solr("site")
        cls.host = start_host(cls.solr.base + "site")
        cls.port = cls.host.port
        # The first document after the index's Init brings the core's schema
        # in line with its fields (later ones are not compared): one with
        # every field the tests use.
        added = curl(cls.port, "add", id="schema", type="setup", title="setup", price=1, rating=0.5, hot="true",
                     published="2000-01-01 00:00:00")
        assert added == "added", added
        assert curl(cls.port, "delete", id="schema") == "deleted"

    @classmethod
    def tearDownClass(cls):
        status = cls.host.stop()
        cls.solr.stop()
        shutil.rmtree(cls.host.root, ignore_errors=True)
        if status != 0 or "ledger 0" not in cls.host.output:
            raise AssertionError("host ended with %r: %s" % (status, cls.host.output + cls.host.errors[-2000:]))

    def test_pages_sort_and_delete_by_type(self):
        prices = [(i * 37) % 100 for i in range(1, 26)]
        for i, price in enumerate(prices, 1):
            self.assertEqual(curl(self.port, "add", id="p%d" % i, type="product", title="product %d" % i,
                                  price=price, rating=i / 4, hot="true" if i % 2 else "false"), "added")
        page, pages, docs = search(self.port, q="_type:product", size=10, page=2, sort="price")
        self.assertEqual((page, pages), (2, 3))
        self.assertEqual([d["price"] for d in docs], sorted(prices)[10:20])
        self.assertEqual(curl(self.port, "delete", type="product"), "deleted")
        page, pages, docs = search(self.port, q="_type:product", size=10, page=1)
        self.assertEqual((page, pages, docs), (1, 0, []))

    def test_chinese_title_and_date(self):
        self.assertEqual(curl(self.port, "add", id="cn1", type="article", title="全文索引测试",
                              published="2020-01-02 03:04:05"), "added")
        self.assertEqual(curl(self.port, "add", id="cn2", type="article", title="其他内容"), "added")
        _, _, docs = search(self.port, q="索引")
        self.assertEqual(len(docs), 1)
        self.assertEqual((docs[0]["id"], docs[0]["title"], docs[0]["published"]),
                         ("cn1", "全文索引测试", "2020-01-02 03:04:05"))
        self.assertEqual(curl(self.port, "delete", id="cn1"), "deleted")
        self.assertEqual(search(self.port, q="索引")[2], [])
        self.assertEqual(curl(self.port, "delete", query="_type:article"), "deleted")

    def test_errors_the_core_answers(self):
        self.assertEqual(curl(self.port, "search", q="nofield:x"), "error=undefined field nofield")
        self.assertEqual(curl(self.port, "search", q=""), "error=搜索条件不能为空")
        self.assertTrue(curl(self.port, "delete", query="(").startswith("error=org.apache.solr.search.SyntaxError"))
        self.assertEqual(curl(self.port, "add", type="article", title="no id"),
                         "error=Document is missing mandatory uniqueKey field: id")


class StoppedSolr(unittest.TestCase):
    def test_host_reports_a_stopped_server(self):
        solr = Solr("gone")
        url = solr.base + "gone"
        solr.stop()
        root = e2e.make_site({})
        try:
            proc = subprocess.run([e2e.HOST, root, "--solr", url], capture_output=True, timeout=60)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIn(SERVER_DOWN, proc.stderr.decode("gbk", "replace"))
        finally:
            shutil.rmtree(root, ignore_errors=True)


def main():
    global SOLR_SERVER
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--solr-server", required=True)
    args, rest = parser.parse_known_args()
    e2e.HOST, SOLR_SERVER = args.host, args.solr_server
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
