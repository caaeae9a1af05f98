#!/usr/bin/env python3
"""End-to-end tests of the data group: the e2e host with a database pool
owned by its site and the /db/ views, driven with curl over loopback, on a
SQLite file and on PostgreSQL (the test run's server named by --pg-info, or
one started here). What the views store is read back with the databases'
own clients (Python's sqlite3, psql).

    run_e2e_data.py --host PATH/e2e_host [--pg-info FILE] [unittest args]
"""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import pg_server  # noqa: E402
import run_e2e  # noqa: E402

HOST = None
PG_INFO = None

# The site's object mappings: a member (columns and an alias) that refers
# to a card by the same ID column, and a note without an ID field.
MODELS = {
    "member.conf": "id: 整数型 << mid << [ID]\nname: 文本型 << member_name << nick\nage: 整数型\ncard: card\n",
    "card.conf": "mid: 整数型 << [ID]\nbio: 文本型\n",
    "note.conf": "text: 文本型\n",
    "object_mapping.conf": "member: t_member\ncard: t_card\nnote: t_note\n",
}
_pg = None  # (dir, port, password, owned)


def postgres():
    """The PostgreSQL server of this run: (port, password)."""
    global _pg
    if _pg is None:
        if PG_INFO and os.path.exists(PG_INFO):
            with open(PG_INFO) as f:
                root, port, password = f.read().split()
            _pg = (root, int(port), password, False)
            if psql("postgres", "SELECT 1", check=False) is None:
                _pg = None
        if _pg is None:
            root, port, password = pg_server.start()
            _pg = (root, port, password, True)
    return _pg[1], _pg[2]


def psql(database, sql, check=True):
    port, password = _pg[1], _pg[2]
    env = dict(os.environ, PGPASSWORD=password, PGCLIENTENCODING="UTF8")
    r = subprocess.run(["psql", "-X", "-q", "-At", "-h", "127.0.0.1", "-p", str(port), "-U", "postgres", "-d",
                        database, "-v", "ON_ERROR_STOP=1", "-c", sql], capture_output=True, env=env)
    if r.returncode != 0:
        if check:
            raise AssertionError(r.stderr.decode())
        return None
    return r.stdout.decode("utf-8").rstrip("\n")


def curl(port, target):
    r = subprocess.run(["curl", "-s", "--max-time", "30", "http://127.0.0.1:%d%s" % (port, target)],
                       capture_output=True, timeout=60)
    return r.stdout.decode("utf-8")


class DataViews:
    """The cases; the subclasses say which database."""

    KIND = None

    def setUp(self):
        self.root = run_e2e.make_site({}, with_module=False)
        models = os.path.join(self.root, "conf", "object_mapping")
        os.makedirs(models)
        for name, text in MODELS.items():
            with open(os.path.join(models, name), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(self.root, "config.conf"), encoding="utf-8") as f:
            self.port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
        if self.KIND == "sqlite":
            self.db = os.path.join(self.root, "data.db")
            connection = "Driver={SQLite3};Database=%s;Timeout=20000;" % self.db
        else:
            pg_port, password = postgres()
            self.db = "oryx_e2e_%d_%s" % (os.getpid(), self._testMethodName.lower())
            psql("postgres", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0" % self.db)
            connection = ("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%d;Database=%s;UID=postgres;"
                          "PWD={%s};BoolsAsChar=0;" % (pg_port, self.db, password))
        self.server = run_e2e.Server([HOST, self.root, "--db", connection, "--db-type", self.KIND], self.root,
                                     self.port)

    def tearDown(self):
        code = self.server.stop()
        self.assertEqual(code, 0, self.server.errors[-2000:])
        self.assertIn("ledger 0", self.server.output)
        if self.KIND == "postgresql":
            psql("postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.db)
        shutil.rmtree(self.root, ignore_errors=True)

    def get(self, target):
        text = curl(self.port, target)
        try:
            return json.loads(text)
        except ValueError:
            raise AssertionError("not JSON: %r" % text)

    def stored(self, sql):
        """The first column of the first row, read with the database's own client."""
        if self.KIND == "sqlite":
            with sqlite3.connect(self.db) as c:
                row = c.execute(sql).fetchone()
            return None if row is None else row[0]
        out = psql(self.db, sql)
        return out if out != "" else None

    def test_insert_find_and_injection(self):
        self.assertEqual(self.get("/db/insert?name=alice&note=hi"), {"ok": True, "affected": 1})
        rows = self.get("/db/find?name=alice")["rows"]
        self.assertEqual([(r["name"], r["note"]) for r in rows], [("alice", "hi")])
        self.assertEqual(self.get("/db/find?name=x'%20OR%20'1'='1")["rows"], [])

    def test_at_sign_and_chinese_are_stored_as_sent(self):
        self.assertTrue(self.get("/db/insert?name=a%40b%20%40note&note=at")["ok"])
        self.assertEqual(self.stored("SELECT name FROM people WHERE note = 'at'"), "a@b @note")
        self.assertTrue(self.get("/db/insert?name=%E4%B8%AD%E6%96%87&note=zh")["ok"])
        self.assertEqual(self.stored("SELECT name FROM people WHERE note = 'zh'"), "中文")
        self.assertEqual(self.get("/db/find?name=%E4%B8%AD%E6%96%87")["rows"][0]["name"], "中文")

    def test_missing_parameter_fails_naming_it(self):
        answer = self.get("/db/insert?name=nobody")
        self.assertFalse(answer["ok"])
        self.assertIn("@note", answer["error"])
        self.assertIsNone(self.stored("SELECT name FROM people WHERE name = 'nobody'"))

    def test_failing_second_statement_leaves_nothing(self):
        answer = self.get("/db/tx?name=first&note=tx&fail=1")
        self.assertFalse(answer["ok"])
        self.assertTrue(answer["error"])
        self.assertIsNone(self.stored("SELECT name FROM people WHERE name = 'first'"))
        self.assertEqual(self.get("/db/tx?name=second&note=tx"), {"ok": True})
        self.assertEqual(self.stored("SELECT name FROM people WHERE note = 'tx'"), "second")

    def test_pages(self):
        for i in range(5):
            self.assertTrue(self.get("/db/insert?name=p%d&note=n" % i)["ok"])
        pager = self.get("/db/page?page=2&size=2")
        self.assertEqual(pager["总数"], 5)
        self.assertEqual(pager["分页总数"], 3)
        self.assertEqual(pager["当前页"], 2)
        self.assertEqual(pager["上页"], 1)
        self.assertEqual(pager["下页"], 3)
        self.assertEqual([r["name"] for r in pager["分页内容"]], ["p2", "p3"])
        self.assertEqual([p["是否当前页"] for p in pager["分页列表"]], [False, True, False])

    def test_map_save_get_list_and_page(self):
        saved = self.get("/map/save?name=%E5%BC%A0%E4%B8%89&age=30&bio=%E4%BD%A0%E5%A5%BD")
        self.assertTrue(saved["ok"], saved)
        record = saved["record"]
        self.assertGreater(record["mid"], 0)
        self.assertEqual((record["member_name"], record["age"], record["bio"]), ("张三", 30, "你好"))
        self.assertEqual(self.stored("SELECT bio FROM t_card WHERE mid = %d" % record["mid"]), "你好")
        second = self.get("/map/save?nick=bob&age=5&bio=b")["record"]  # the alias fills the name
        self.assertEqual(second["mid"], record["mid"] + 1)
        self.assertEqual(second["member_name"], "bob")

        got = self.get("/map/get?id=%d" % record["mid"])
        self.assertTrue(got["ok"])
        self.assertEqual(got["record"], record)
        self.assertFalse(self.get("/map/get?id=999")["ok"])

        rows = self.get("/map/list")["rows"]
        self.assertEqual([r["member_name"] for r in rows], ["张三", "bob"])
        self.get("/map/save?name=c&age=1&bio=c")
        page = self.get("/map/page?page=2&size=2")["rows"]
        self.assertEqual([(r["member_name"], r["bio"]) for r in page], [("c", "c")])

    def test_map_save_failing_related_insert_leaves_nothing(self):
        self.assertTrue(self.get("/map/save?name=a&age=1&bio=x")["ok"])
        # The card of the next member already exists: its insert fails.
        first = self.stored("SELECT mid FROM t_member")
        card = int(first) + 1
        if self.KIND == "sqlite":
            with sqlite3.connect(self.db) as c:
                c.execute("INSERT INTO t_card VALUES (?, 'taken')", (card,))
        else:
            psql(self.db, "INSERT INTO t_card VALUES (%d, 'taken')" % card)
        answer = self.get("/map/save?name=b&age=2&bio=y")
        self.assertFalse(answer["ok"])
        self.assertTrue(answer["error"])
        self.assertEqual(self.stored("SELECT COUNT(*) FROM t_member"), 1 if self.KIND == "sqlite" else "1")


class SqliteData(DataViews, unittest.TestCase):
    KIND = "sqlite"


class PostgresData(DataViews, unittest.TestCase):
    KIND = "postgresql"


def main():
    global HOST, PG_INFO
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--pg-info")
    args, rest = parser.parse_known_args()
    HOST, PG_INFO = args.host, args.pg_info
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    finally:
        if _pg is not None and _pg[3]:
            pg_server.stop(_pg[0])
    return 0


if __name__ == "__main__":
    result = None
    sys.exit(main())
