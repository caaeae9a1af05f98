#!/usr/bin/env python3
"""End-to-end test of the example application (examples/app) with curl.

oryxserve serves a copy of examples/app with the example module mounted at
/app, as scripts/serve-example does, and curl walks every page: the top
page, the book list (escaped rows from SQLite), the form with wrong and
right entries and its captcha, the QR code (read back by zbarimg) and the
session counter.

    run_example.py --oryxserve PATH --module PATH --example DIR [unittest args]
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from run_e2e import free_port, Server

ARGS = None


class Browser:
    """curl with a cookie jar of its own."""

    def __init__(self, port, tmp):
        self.base = "http://127.0.0.1:%d" % port
        fd, self.jar = tempfile.mkstemp(dir=tmp, prefix="cookies-")
        os.close(fd)
        self.tmp = tmp

    def fetch(self, path, data=None):
        """(status, headers text, body bytes)."""
        head = self.jar + ".head"
        argv = ["curl", "-s", "-D", head, "-c", self.jar, "-b", self.jar, "--max-time", "20"]
        for k, v in (data or {}).items():
            argv += ["--data-urlencode", "%s=%s" % (k, v)]
        body = subprocess.run(argv + [self.base + path], check=True, capture_output=True).stdout
        with open(head, encoding="latin-1") as f:
            headers = f.read()
        return int(headers.split()[1]), headers, body

    def session_id(self):
        with open(self.jar) as f:
            return re.search(r"VXOXSESSID\t(\S+)", f.read()).group(1)


def session_text(site, session, key):
    """A text value of a session as the site keeps it on disk (the map's
    binary form: key length, key, tag, text length, text)."""
    path = os.path.join(site, "temp", "sessions", session[:2], session + ".oxsess")
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(key.encode()) + len(key) + 4
    (length,) = struct.unpack_from("<i", data, at)
    return data[at + 4:at + 4 + length].decode()


class ExampleApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="oryx-example-")
        cls.site = os.path.join(cls.tmp, "app")
        shutil.copytree(ARGS.example, cls.site, ignore=shutil.ignore_patterns("temp", "log", "data"))
        os.makedirs(os.path.join(cls.site, "temp"))  # as scripts/serve-example makes it
        cls.port = free_port()
        # Sessions on disk (memory size 0), so the test can read the captcha.
        cls.server = Server([ARGS.oryxserve, cls.site, "--port", str(cls.port), "--set",
                             "session-memory-max-size=0", "--module", ARGS.module + ",app,/app"],
                            cls.site, cls.port)

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        assert status == 0, cls.server.errors[-2000:]
        # The module gives back what it took (its pool, its cells) at exit.
        assert "still live at exit" not in cls.server.errors, cls.server.errors[-2000:]

    def test_top_page_answers_with_server_header_and_session_cookie(self):
        status, headers, _ = Browser(self.port, self.tmp).fetch("/")
        self.assertEqual(status, 200)
        self.assertIn("Server: Tarnix Server 1.0", headers)
        self.assertRegex(headers, r"Set-Cookie: VXOXSESSID=[0-9a-f-]{36};")

    def test_list_shows_the_database_rows_escaped(self):
        self.assertTrue(os.path.exists(os.path.join(self.site, "module", "app", "data", "books.db")))
        status, headers, body = Browser(self.port, self.tmp).fetch("/app/")
        page = body.decode()
        self.assertEqual(status, 200)
        # The module keeps its own charset; a free key of the main site
        # reaches the module's templates.
        self.assertIn("Content-Type: text/html; charset=UTF-8", headers)
        self.assertIn('<p class="owner">Kept by the oryx example.</p>', page)
        self.assertIn("<td>1</td><td class=\"title\">The C Programming Language</td>"
                      "<td>Kernighan &amp; Ritchie</td>", page)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt; escaped", page)
        self.assertNotIn("<script>", page)

    def test_form_refuses_wrong_entries_and_stores_a_right_one(self):
        b = Browser(self.port, self.tmp)
        status, _, body = b.fetch("/app/add")
        self.assertEqual(status, 200)
        self.assertIn(b'<img src="/app/captcha"', body)

        def captcha():
            status, headers, image = b.fetch("/app/captcha")
            self.assertEqual((status, image[:2]), (200, b"\xff\xd8"))
            self.assertIn("Content-Type: image/jpeg", headers)
            return session_text(self.site, b.session_id(), "captcha")

        title = "Dune <1965> & more"
        cases = [  # (what, form, message on the page)
            ("a wrong captcha", {"title": title, "author": "Herbert", "captcha": "x"},
             "The captcha does not match."),
            ("no author", {"title": title, "captcha": None}, "An author is needed."),
            ("a title too long", {"title": "t" * 81, "author": "Herbert", "captcha": None},
             "A title has 1 to 80 bytes."),
        ]
        for what, form, message in cases:
            with self.subTest(what):
                form = dict(form, captcha=form["captcha"] or captcha())
                status, _, body = b.fetch("/app/add", form)
                self.assertEqual(status, 200)
                self.assertIn('<p class="error">%s</p>' % message, body.decode())
                # What was typed comes back, escaped.
                self.assertIn('value="%s"' % form["title"].replace("&", "&amp;").replace("<", "&lt;")
                              .replace(">", "&gt;"), body.decode())
        # A captcha is good for one try: the right text a second time fails.
        text = captcha()
        b.fetch("/app/add", {"title": "x", "captcha": text})
        status, _, body = b.fetch("/app/add", {"title": title, "author": "Herbert", "captcha": text})
        self.assertIn(b"The captcha does not match.", body)

        status, headers, _ = b.fetch("/app/add", {"title": title, "author": "Herbert", "captcha": captcha()})
        self.assertEqual(status, 302)
        self.assertRegex(headers, r"Location: /app/\n")
        _, _, body = b.fetch("/app/")
        self.assertIn("<td class=\"title\">Dune &lt;1965&gt; &amp; more</td><td>Herbert</td>", body.decode())

    def test_qr_code_reads_back_as_the_list_address(self):
        status, headers, image = Browser(self.port, self.tmp).fetch("/app/qr")
        self.assertEqual(status, 200)
        self.assertIn("Content-Type: image/png", headers)
        path = os.path.join(self.tmp, "qr.png")
        with open(path, "wb") as f:
            f.write(image)
        decoded = subprocess.run(["zbarimg", "-q", "--raw", path], capture_output=True, text=True).stdout
        self.assertEqual(decoded.strip(), "http://127.0.0.1:%d/app/" % self.port)

    def test_counter_rises_per_session(self):
        a, b = Browser(self.port, self.tmp), Browser(self.port, self.tmp)
        seen = [re.search(rb'id="visits">(\d+)<', x.fetch("/app/counter")[2]).group(1) for x in (a, a, a, b)]
        self.assertEqual(seen, [b"1", b"2", b"3", b"1"])


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--oryxserve", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("--example", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
