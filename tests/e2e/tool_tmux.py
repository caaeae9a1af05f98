"""A terminal tool in a tmux server of its own, for the tools' end-to-end
tests: start it with an argument vector, type with send-keys, read the
screen with capture-pane (with or without its attributes), resize the
window. Every wait is for a text on the screen, with a deadline."""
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
