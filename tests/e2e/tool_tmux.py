"""A terminal tool in a tmux server of its own, for the tools' end-to-end
tests: start it with an argument vector, type with send-keys, click with
mouse reports sent as the terminal's bytes (send-keys -l: X10 or SGR 1006),
read the screen with capture-pane (with or without its attributes), resize
the window. Every wait is for a text on the screen, with a deadline."""
import os
import re
import subprocess
import time

class Session:
    def __init__(self, work, argv, cwd=None, env=None, cols=120, rows=40):
        self.sock = os.path.join(work, "tmux-%d.sock" % id(self))
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g status off\n")
        self.base = ["tmux", "-u", "-S", self.sock, "-f", conf]
        environment = {"LANG": "C.UTF-8", "TERM": "xterm-256color"}
        environment.update(env or {})
        command = ["env"] + ["%s=%s" % kv for kv in environment.items()] + list(argv)
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), "-c", cwd or work, "--", *command)

    def tmux(self, *args, check=True):
        env = dict(os.environ, LANG="C.UTF-8")
        env.pop("TMUX", None)
        p = subprocess.run(self.base + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=30, env=env)
        if check and p.returncode != 0:
            raise AssertionError("tmux %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
        return p.stdout.decode("utf-8", errors="replace")

    def screen(self, target=None):
        return self.tmux("capture-pane", "-p", *(["-t", target] if target else []))

    def attributed_lines(self):
        return self.tmux("capture-pane", "-p", "-e").split("\n")

    def wait_for(self, *texts, gone=False, deadline=20.0, target=None):
        """Waits until every text is on the screen (or, with gone, none is)."""
        until = time.monotonic() + deadline
        while True:
            screen = self.screen(target)
            if all((t in screen) != gone for t in texts):
                return screen
            if time.monotonic() > until:
                raise AssertionError("waited for %r%s; the screen:\n%s" % (texts, " to go" if gone else "", screen))
            time.sleep(0.05)

    def wait_until(self, test, what, deadline=20.0):
        until = time.monotonic() + deadline
        while not test():
            if time.monotonic() > until:
                raise AssertionError("waited for %s; the screen:\n%s" % (what, self.screen()))
            time.sleep(0.05)

    def keys(self, *keys, target=None):
        self.tmux("send-keys", *(["-t", target] if target else []), *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def click(self, col, row, twice=False, form="sgr", target=None):
        """A left click (press and release) at a screen cell, or a double-click."""
        self.tmux("send-keys", *(["-t", target] if target else []), "-l",
                  (mouse_report(0, col, row, form) + mouse_report(0, col, row, form, release=True)) * (2 if twice else 1))
        time.sleep(0.6)  # more than the double-click time: the next click is a click again

    def click_text(self, text, twice=False, form="sgr", offset=0):
        """Clicks the first cell of text where it first stands on the screen."""
        row, col = find(self.screen().split("\n"), text)
        self.click(col + offset, row, twice=twice, form=form)

    def wheel(self, col, row, down=True, form="sgr"):
        self.tmux("send-keys", "-l", mouse_report(65 if down else 64, col, row, form))

    def resize(self, cols, rows):
        self.tmux("resize-window", "-x", str(cols), "-y", str(rows))

    def dead(self, target=None):
        return self.tmux("display-message", "-p", *(["-t", target] if target else []), "#{pane_dead}").strip() == "1"

    def windows(self):
        """(index, command line of the pane) for each tmux window."""
        out = self.tmux("list-panes", "-a", "-F", "#{window_index}\t#{pane_start_command}")
        return [tuple(line.split("\t", 1)) for line in out.splitlines() if line]

    def close(self):
        self.tmux("kill-server", check=False)


def mouse_report(code, col, row, form="sgr", release=False):
    """A mouse report as a terminal sends it: SGR 1006 ("ESC [ < b;x;y M/m") or
    X10 ("ESC [ M" and three bytes; a release is button 3). Cells from 0."""
    if form == "sgr":
        return "\x1b[<%d;%d;%d%s" % (code, col + 1, row + 1, "m" if release else "M")
    assert col < 94 and row < 94, "X10 reports carry cells below 95 as single bytes"
    return "\x1b[M" + chr(32 + (3 if release else code)) + chr(33 + col) + chr(33 + row)


def find(screen_lines, text):
    """(row, column in cells) of the first line holding text."""
    for row, line in enumerate(screen_lines):
        at = line.find(text)
        if at >= 0:
            prefix = line[:at]
            return row, sum(2 if ord(c) >= 0x1100 and not 0x2500 <= ord(c) <= 0x25FF else 1 for c in prefix)
    raise AssertionError("%r is not on the screen" % text)


def _reverse_runs(line):
    """The line's plain text and, per character, whether it is in reverse video."""
    text, rev, on = [], [], False
    for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
        if m.group(2) is not None:
            text.append(m.group(2))
            rev.append(on)
            continue
        codes = [c for c in m.group(1).split(";") if c] or ["0"]
        for c in codes:
            if c == "0":
                on = False
            elif c == "7":
                on = True
            elif c == "27":
                on = False
    return "".join(text), rev


def selected_line(session, text):
    """True when text, where it first stands on the screen, is drawn in reverse video."""
    for line in session.attributed_lines():
        plain, rev = _reverse_runs(line)
        at = plain.find(text)
        if at >= 0:
            return rev[at]
    raise AssertionError("%r is not on the screen" % text)
