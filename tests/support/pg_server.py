#!/usr/bin/python3
"""A private PostgreSQL 15 server for the tests and benchmarks.

    pg_server.py start [INFO] [--port N] [--password PW]
                                prints "DIR PORT PASSWORD" once the server
                                accepts connections (user postgres, database
                                postgres), and writes the line to INFO
    pg_server.py stop DIR|INFO  stops that server and removes DIR (and INFO)

The cluster is made with initdb in a new temporary directory, with a random
password and scram-sha-256 authentication; the server listens on a free
loopback port only, with its socket in that directory. Run as root, every
server command runs as the user postgres. Importers use start() and stop().
"""
import os
import pwd
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import free_port

BIN = "/usr/lib/postgresql/15/bin"
USER = "postgres"


def _as_server_user(argv):
    if os.geteuid() == 0:
        return ["runuser", "-u", USER, "--"] + argv
    return argv


def _run(argv, **kw):
    return subprocess.run(_as_server_user(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **kw)


def _free_port():
    return free_port.free_port()


def start(deadline_seconds=60, port=None, password=None):
    """Starts a server (on `port`, else a free one); returns (directory, port,
    password)."""
    root = tempfile.mkdtemp(prefix="oryx-pg-")
    password = password or secrets.token_hex(12)
    if os.geteuid() == 0:
        ent = pwd.getpwnam(USER)
        os.chown(root, ent.pw_uid, ent.pw_gid)
    pwfile = os.path.join(root, "pw")
    with open(pwfile, "w") as f:
        f.write(password + "\n")
    if os.geteuid() == 0:
        os.chown(pwfile, ent.pw_uid, ent.pw_gid)
    data = os.path.join(root, "data")
    r = _run([BIN + "/initdb", "-D", data, "-U", USER, "--auth=scram-sha-256", "--pwfile=" + pwfile,
              "-E", "UTF8", "--no-locale", "--no-sync"])
    os.unlink(pwfile)
    if r.returncode != 0:
        shutil.rmtree(root, ignore_errors=True)
        raise RuntimeError("initdb failed: " + r.stdout)
    end = time.monotonic() + deadline_seconds
    fixed = port
    while True:
        port = fixed or _free_port()
        opts = "-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" % (port, root)
        r = _run([BIN + "/pg_ctl", "-D", data, "-o", opts, "-l", os.path.join(root, "server.log"), "-w",
                  "-t", "30", "start"])
        if r.returncode == 0:
            return root, port, password
        if fixed or time.monotonic() > end:
            stop(root)
            raise RuntimeError("pg_ctl start failed: " + r.stdout)


def stop(root):
    if not os.path.basename(os.path.normpath(root)).startswith("oryx-pg-"):
        raise RuntimeError("not a directory of this helper: " + root)
    data = os.path.join(root, "data")
    if os.path.isdir(data):
        _run([BIN + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"])
    shutil.rmtree(root, ignore_errors=True)


def main(argv):
    options = {}
    for name in ("--port", "--password"):
        if name in argv:
            i = argv.index(name)
            options[name] = argv[i + 1]
            argv = argv[:i] + argv[i + 2:]
    if len(argv) in (2, 3) and argv[1] == "start":
        port = int(options["--port"]) if "--port" in options else None
        root, port, password = start(port=port, password=options.get("--password"))
        line = "%s %d %s" % (root, port, password)
        if len(argv) == 3:
            with open(argv[2], "w") as f:
                f.write(line + "\n")
        print(line, flush=True)
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        target = argv[2]
        if os.path.isfile(target):
            with open(target) as f:
                target_dir = f.read().split()[0]
            os.unlink(argv[2])
            stop(target_dir)
        else:
            stop(target)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
