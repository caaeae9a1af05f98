"""The template editor in a browser: headless Chromium, driven by Selenium
through chromedriver, opens a view's page of the e2e host started with
--edit, types into the editor, watches the preview frame follow and saves.

    editor_browser.py --host E2E_HOST
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_e2e  # noqa: E402
import run_e2e  # noqa: E402

HOST = None
PAGE = "<html><body><h1>{{title}}</h1></body></html>"
INJECT = 'id="oryx-inject"'


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--disable-extensions", "--window-size=1280,900"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class EditorInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = run_e2e.make_site({"tpl": "./tpl", "tpl-update-time": "0", "real-ip-header": "X-Real-IP"})
        os.makedirs(os.path.join(root, "tpl"))
        cls.page = os.path.join(root, "tpl", "page.esp")
        with open(cls.page, "w", encoding="utf-8") as f:
            f.write(PAGE)
        shutil.copytree(editor_e2e.installed_editor(HOST), os.path.join(root, editor_e2e.EDITOR_DIR))
        with open(os.path.join(root, "config.conf"), encoding="utf-8") as f:
            port = int([l for l in f if l.startswith("port:")][0].split(":")[1])
        cls.root, cls.port = root, port
        cls.server = run_e2e.Server([HOST, root, "--edit"], root, port)
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            status = cls.server.stop()
            shutil.rmtree(cls.root, ignore_errors=True)
            if status != 0 or "ledger 0" not in cls.server.output:
                raise AssertionError("host ended with %r: %s" % (status, cls.server.errors[-2000:]))

    def wait(self, condition, what, seconds=20):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.1).until(lambda d: condition())
        except TimeoutException:
            self.fail("timed out waiting for " + what)

    def frame_text(self):
        d = self.driver
        d.switch_to.frame(d.find_element(By.ID, "oryx-preview"))
        try:
            return d.find_element(By.TAG_NAME, "body").text
        except Exception:
            return ""
        finally:
            d.switch_to.default_content()

    def test_edit_preview_and_save(self):
        d = self.driver
        d.get("http://127.0.0.1:%d/tpl/default" % self.port)
        area = self.wait(lambda: d.find_element(By.ID, "oryx-tpl"), "the editor")
        self.assertEqual(area.get_attribute("value"), PAGE)
        self.wait(lambda: self.frame_text() == "T", "the first preview")
        # The variable groups are there as tags.
        tags = [t.get_attribute("data-tag") for t in d.find_elements(By.CSS_SELECTOR, ".oryx-tag")]
        self.assertIn("{{_模块路径}}/tpl/default", tags)

        area.send_keys(Keys.CONTROL, "a")
        area.send_keys(Keys.DELETE)
        area.send_keys("<html><body><p>typed {{title}}</p></body></html>")
        self.wait(lambda: self.frame_text() == "typed T", "the preview after the sync")
        with open(self.page, encoding="utf-8") as f:
            self.assertEqual(f.read(), PAGE)  # not saved yet

        d.find_element(By.ID, "oryx-save").click()
        self.wait(lambda: d.find_element(By.ID, "oryx-state").text == "已保存", "the save")
        with open(self.page, encoding="utf-8") as f:
            self.assertEqual(f.read(), "<html><body><p>typed {{title}}</p></body></html>")
        # An ordinary render (a visitor the editor does not admit) shows it.
        _, _, body = editor_e2e.curl(self.port, "/tpl/default", headers={"X-Real-IP": "203.0.113.5"})
        self.assertEqual(body, "<html><body><p>typed T</p></body></html>")

    def test_a_page_rendered_to_a_text_carries_the_hook_once(self):
        d = self.driver
        d.get("http://127.0.0.1:%d/edit/string" % self.port)
        self.wait(lambda: d.find_elements(By.ID, "oryx-inject"), "the editor badge")
        source = d.page_source
        self.assertEqual(source.count("var __ORYX_EDITOR_OPENED = false;"), 1)
        self.assertEqual(source.count(INJECT), 1)
        # Not for a visitor the editor does not admit.
        _, _, body = editor_e2e.curl(self.port, "/edit/string", headers={"X-Real-IP": "203.0.113.5"})
        self.assertNotIn("__ORYX_EDITOR_OPENED", body)


def main():
    global HOST
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    args, rest = parser.parse_known_args()
    HOST = run_e2e.HOST = args.host
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
