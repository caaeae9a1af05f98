#!/usr/bin/env python3
"""Runs the examples of the guides in docs/ (ctest docs_guides).

    run_guides.py ROOT BIN_DIR

A guide marks its examples with a comment line before fenced blocks:

  <!-- tplrender -->            three blocks: a template, its data (JSON) and
                                the output build/bin/tplrender must print
  <!-- vvacheck -->             a "validate.json" block, then a block of
                                cases "SCENE | DATA-JSON => ok" or
                                "... => the message" (SCENE may be empty)
  <!-- example: PATH -->        one block whose lines must stand in the
                                repository file PATH, in that order (the
                                file itself is built and run by its own test)
  <!-- real-ip -->              configuration lines, then cases "HEADER: VALUE
                                => address" (or " => address" without a
                                header): oryxserve serves a copy of
                                examples/site with the lines added, curl sends
                                each request from loopback, and the access
                                log must show the address

Every guide must hold at least one example.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!-- (tplrender|vvacheck|real-ip|example: (\S+)) -->$")
FENCE = re.compile(r"^```")


def blocks_after(lines, i, count):
    """The next `count` fenced blocks after line i, and the line after them."""
    found = []
    while len(found) < count and i < len(lines):
        if FENCE.match(lines[i]):
            j = i + 1
            while j < len(lines) and not FENCE.match(lines[j]):
                j += 1
            found.append("\n".join(lines[i + 1:j]))
            i = j + 1
        else:
            i += 1
    return found, i


def run_tplrender(bin_dir, tmp, template, data, want):
    tpl = os.path.join(tmp, "t.esp")
    with open(tpl, "w", encoding="utf-8") as f:
        f.write(template)
    with open(os.path.join(tmp, "d.json"), "w", encoding="utf-8") as f:
        f.write(data)
    p = subprocess.run([os.path.join(bin_dir, "tplrender"), "--utf8", tpl, os.path.join(tmp, "d.json")],
                       capture_output=True)
    got = p.stdout.decode("utf-8", "replace").rstrip("\n")
    if p.returncode != 0 or got != want:
        return f"rendered (exit {p.returncode}):\n{got}\nwanted:\n{want}"
    return None


def run_vvacheck(bin_dir, tmp, validate, cases):
    path = os.path.join(tmp, "validate.json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(validate)
    problems = []
    for line in filter(str.strip, cases.split("\n")):
        scene, rest = line.split(" | ", 1)
        data, want = rest.rsplit(" => ", 1)
        json.loads(data)
        with open(os.path.join(tmp, "data.json"), "w", encoding="utf-8") as f:
            f.write(data)
        args = [os.path.join(bin_dir, "vvacheck"), path, os.path.join(tmp, "data.json")]
        if scene.strip():
            args.append(scene.strip())
        p = subprocess.run(args, capture_output=True)
        got = p.stdout.decode("utf-8", "replace").strip()
        if got != want.strip():
            problems.append(f"{line}\n  gave {got!r} (exit {p.returncode}) {p.stderr.decode(errors='replace')}")
    return "\n".join(problems) or None


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402


def run_real_ip(root, bin_dir, tmp, conf, cases):
    site = os.path.join(tmp, "site")
    shutil.copytree(os.path.join(root, "examples", "site"), site, ignore=shutil.ignore_patterns("temp", "log"))
    with open(os.path.join(site, "config.conf"), "a", encoding="utf-8") as f:
        f.write("\n" + conf + "\n")
    port = free_port()
    server = subprocess.Popen([os.path.join(bin_dir, "oryxserve"), site, "--port", str(port)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        if not server.stdout.readline().startswith("listening on"):
            return "oryxserve did not start"
        wanted = []
        for n, line in enumerate(filter(str.strip, cases.split("\n"))):
            header, address = (x.strip() for x in line.rsplit("=>", 1))
            argv = ["curl", "-s", "-o", os.devnull, "http://127.0.0.1:%d/?case=%d" % (port, n)]
            if header:
                argv[1:1] = ["-H", header]
            subprocess.run(argv, check=True)
            wanted.append((n, address))
    finally:
        server.terminate()
        server.wait(timeout=30)
    with open(os.path.join(site, "log", "请求日志.log"), encoding="utf-8") as f:
        log = f.read()
    problems = []
    for n, address in wanted:
        m = re.search(r': (\S+)-"[^"]*"-"GET /\?case=%d ' % n, log)
        if not m or m.group(1) != address:
            problems.append("case %d logged %s, wanted %s" % (n, m and m.group(1), address))
    return "\n".join(problems) or None


def check_excerpt(root, rel, block):
    try:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read().split("\n")
    except OSError as e:
        return f"{rel}: {e.strerror}"
    at = 0
    for line in filter(str.strip, block.split("\n")):
        while at < len(text) and text[at].rstrip() != line.rstrip():
            at += 1
        if at == len(text):
            return f"{rel} has no line {line!r} (in this order)"
        at += 1
    return None


def main():
    root, bin_dir = sys.argv[1], sys.argv[2]
    failures, count = [], 0
    for guide in sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
        name = os.path.basename(guide)
        if name == "commands.md":
            continue
        with open(guide, encoding="utf-8") as f:
            lines = f.read().split("\n")
        examples = 0
        for i, line in enumerate(lines):
            m = MARK.match(line)
            if not m:
                continue
            examples += 1
            with tempfile.TemporaryDirectory() as tmp:
                if m.group(1) == "tplrender":
                    b, _ = blocks_after(lines, i + 1, 3)
                    problem = run_tplrender(bin_dir, tmp, *b)
                elif m.group(1) == "real-ip":
                    b, _ = blocks_after(lines, i + 1, 2)
                    problem = run_real_ip(root, bin_dir, tmp, *b)
                elif m.group(1) == "vvacheck":
                    b, _ = blocks_after(lines, i + 1, 2)
                    problem = run_vvacheck(bin_dir, tmp, *b)
                else:
                    b, _ = blocks_after(lines, i + 1, 1)
                    problem = check_excerpt(root, m.group(2), b[0])
            if problem:
                failures.append(f"{name}:{i + 1}: {problem}")
        if examples == 0:
            failures.append(f"{name}: no example")
        count += examples
    for f in failures:
        print("FAIL", f)
    print(f"{count - len(failures)} of {count} examples passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
