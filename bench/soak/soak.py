#!/usr/bin/python3
"""The soak: every road of a site at once for MINUTES, a SIGKILL halfway.

Run by bench/soak/run, which builds the programs first. For each build
named (the AddressSanitizer + UndefinedBehaviorSanitizer one and the
Release one) it serves a site through the end-to-end test host (with a
PostgreSQL pool, its quick-SQL template page and the WebSocket echo server
beside the site) and drives at once:
  - wrk on a static file and on a view (5-second rounds);
  - session clients: each keeps a session and checks that its counter
    rises by one per answered request;
  - uploaders: 1-20 MB uploads the site keeps, checked by size and CRC-32;
  - database writers inserting rows, and a reader of a template page whose
    quick-SQL counts them (never fewer than the acknowledged inserts, never
    more than were sent);
  - WebSocket clients echoing texts and binaries, every echo compared;
  - slow clients: requests sent a few bytes at a time, answers read slowly.
Sessions are kept in files (`session-memory-max-size: 0`) in the first
half. Halfway the host is killed with SIGKILL and started again on the same
site, still on files: once every session client has had an answer its
counter must go on from the acknowledged value, and every acknowledged
upload and row must be there. That host is then stopped (SIGTERM) and the
second half runs on memcached sessions. The restart window lasts from the
SIGKILL until 5 s after the memcached host prints "listening on".

Fails on: a sanitizer report (LeakSanitizer at the clean stops of the
sanitizer build included); an error rate above 0.1 % outside the restart
window for any kind of client (wrk rounds that touch the window count as
inside it); a lost session value, upload or row; a wrong echo, counter,
checksum or page; files left in the site's temp directory at the end
(other than session files); resident memory of the Release build rising by
more than 10 % from the third minute of a half (or 60 % of a half shorter
than five minutes) to its end.

    soak.py WORK_DIR MINUTES NAME=BUILD_DIR...

SOAK_WRK_CONNECTIONS (default 16 per wrk), SOAK_THREADS (server threads,
4), SOAK_SESSIONS (4), SOAK_UPLOADERS (2), SOAK_DB_WRITERS (2), SOAK_WS (8),
SOAK_SLOW (24) change the load.
"""
import asyncio
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import pg_server  # noqa: E402
import websockets  # noqa: E402
from run_e2e import free_port  # noqa: E402
from shared_sessions_e2e import start_memcached  # noqa: E402


def env_int(name, default):
    return int(os.environ.get(name, str(default)))


WRK_CONNECTIONS = env_int("SOAK_WRK_CONNECTIONS", 16)
THREADS = env_int("SOAK_THREADS", 4)
SESSIONS = env_int("SOAK_SESSIONS", 4)
UPLOADERS = env_int("SOAK_UPLOADERS", 2)
DB_WRITERS = env_int("SOAK_DB_WRITERS", 2)
WS_CLIENTS = env_int("SOAK_WS", 8)
SLOW = env_int("SOAK_SLOW", 24)
WINDOW_TAIL = 5.0  # seconds of the restart window after "listening on"
KEPT_PER_UPLOADER = 8  # acknowledged uploads kept on disk (older ones are checked, then deleted)
SANITIZER = re.compile(r"ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
SMALL = b"<!DOCTYPE html><html><body>" + b"static soak page " * 240 + b"</body></html>\n"
LARGE = bytes((i * 13) % 251 for i in range(4 * 1024 * 1024))
TEMPLATE = "{{#@count}}rows={{n}}{{/@count}}"
QSQL = {"count": {"SQL": "select count(*) as n from people where note = @_参数.note"}}


class Run:
    """What the clients of one run share: the tallies, the failures, what
    was acknowledged, the session epoch."""

    def __init__(self, name, site, port, ws_port, note):
        self.name, self.site, self.port, self.ws_port, self.note = name, site, port, ws_port, note
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.events = {}  # kind -> [(time, ok)]
        self.error_texts = []  # (time, kind, text), the first 2000
        self.wrk_rounds = []  # (kind, start, end, requests, errors)
        self.failures = []
        self.kept = {}  # upload id -> (size, crc), acknowledged
        self.rows_sent = 0
        self.rows_acked = []  # names
        self.epoch = 0  # raised when the session storage changes (no host runs then)
        self.answered = [0] * SESSIONS  # answered session requests per client
        self.began = time.time()

    def tally(self, kind, ok, why=None):
        with self.lock:
            now = time.time()
            self.events.setdefault(kind, []).append((now, ok))
            if not ok and len(self.error_texts) < 2000:
                self.error_texts.append((now, kind, why))

    def fail(self, text):
        with self.lock:
            if len(self.failures) < 200:
                self.failures.append("at %.1f s: %s" % (time.time() - self.began, text))
        print("soak: FAIL " + text, flush=True)


class Host:
    """A running e2e_host; its standard error goes to a file."""

    def __init__(self, argv, env, err_path):
        self.err_path = err_path
        self.lines, self.listening = [], threading.Event()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=open(err_path, "w"), text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.listening.wait(120) or self.proc.poll() is not None:
            self.proc.kill()
            raise RuntimeError("the host did not start: %s" % self.errors()[-3000:])
        self.listening_at = time.time()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            if line.startswith("listening on"):
                self.listening.set()

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def rss_kib(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "no end within 120 s"


def check_sanitizers(run, host, what):
    text = host.errors()
    m = SANITIZER.search(text)
    if m:
        run.fail("%s: sanitizer report:\n%s" % (what, text[max(0, m.start() - 200):m.start() + 6000]))


# ---- clients ------------------------------------------------------------------------


class Http:
    """A keep-alive connection that reconnects after a failure."""

    def __init__(self, port, timeout=30):
        self.port, self.timeout, self.conn = port, timeout, None

    def request(self, method, target, body=None, headers=None):
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            self.conn.request(method, target, body=body, headers=headers or {})
        except OSError as e:
            # The server may have answered before it stopped reading.
            raise OSError("%r while sending, %s" % (e, self._early_answer()))
        try:
            r = self.conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        except Exception:
            self.conn.close()
            self.conn = None
            raise

    def _early_answer(self):
        try:
            r = self.conn.getresponse()
            return "answer %d %r %r" % (r.status, r.getheaders(), r.read()[:200])
        except Exception as e:
            return "no answer (%r)" % e
        finally:
            self.conn.close()
            self.conn = None


def pause(run, seconds):
    run.stop.wait(seconds)


def session_client(run, index):
    http_ = Http(run.port)
    epoch, cookie, last, unanswered = -1, None, 0, 0
    while not run.stop.is_set():
        if epoch != run.epoch:
            epoch, cookie, last, unanswered = run.epoch, None, 0, 0
        try:
            status, headers, body = http_.request("GET", "/session/count", headers={"Cookie": cookie} if cookie else {})
        except Exception as e:
            run.tally("session", False, repr(e))
            unanswered += 1
            pause(run, 0.05)
            continue
        if status != 200 or not body.startswith(b"count="):
            run.tally("session", False, "%d %r" % (status, body[:200]))
            unanswered += 1
            continue
        run.tally("session", True)
        value = int(body[6:])
        given = headers.get("set-cookie", "").split(";")[0]
        if given and cookie and given != cookie and epoch == run.epoch:
            run.fail("session %d: the server gave a new session id after the acknowledged value %d" % (index, last))
        if given:
            cookie = given
        if not last + 1 <= value <= last + 1 + unanswered and epoch == run.epoch:
            run.fail("session %d: counter %d after the acknowledged %d (%d unanswered)" %
                     (index, value, last, unanswered))
        last, unanswered = value, 0
        run.answered[index] += 1
        pause(run, 0.01)


def multipart(field, filename, data, boundary):
    head = ("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" % (boundary, field, filename)).encode()
    return head + data + ("\r\n--%s--\r\n" % boundary).encode()


def check_kept(run, upload_id, size, crc):
    path = os.path.join(run.site, "kept", upload_id)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        run.fail("upload %s: acknowledged, not kept" % upload_id)
        return
    if len(data) != size or zlib.crc32(data) != crc:
        run.fail("upload %s: kept %d bytes with CRC %d, acknowledged %d with %d" %
                 (upload_id, len(data), zlib.crc32(data), size, crc))


def uploader(run, index):
    http_ = Http(run.port, timeout=120)
    mine, n = [], 0
    while not run.stop.is_set():
        n += 1
        upload_id = "u%d-%d" % (index, n)
        data = os.urandom(random.randint(1 << 20, 20 << 20))
        crc, boundary = zlib.crc32(data), "soak%016x" % random.getrandbits(64)
        body = multipart("file", upload_id + ".bin", data, boundary)
        try:
            status, _, answer = http_.request("POST", "/upload/keep?id=" + upload_id, body=body,
                                              headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
        except Exception as e:
            run.tally("upload", False, repr(e))
            pause(run, 0.2)
            continue
        if status != 200:
            run.tally("upload", False, "%d %r" % (status, answer[:200]))
            continue
        run.tally("upload", True)
        fields = dict(l.split("=", 1) for l in answer.decode().splitlines() if "=" in l)
        if fields.get("size") != str(len(data)) or fields.get("crc") != str(crc):
            run.fail("upload %s: sent %d bytes with CRC %d, the view read %r" % (upload_id, len(data), crc, fields))
            continue
        with run.lock:
            run.kept[upload_id] = (len(data), crc)
        mine.append(upload_id)
        if len(mine) > KEPT_PER_UPLOADER:
            old = mine.pop(0)
            with run.lock:
                size, old_crc = run.kept.pop(old)
            check_kept(run, old, size, old_crc)
            os.unlink(os.path.join(run.site, "kept", old))
        pause(run, 0.3)


def db_writer(run, index):
    http_ = Http(run.port)
    n = 0
    while not run.stop.is_set():
        n += 1
        name = "w%d-%d" % (index, n)
        with run.lock:
            run.rows_sent += 1
        try:
            status, _, body = http_.request("GET", "/db/insert?name=%s&note=%s" % (name, run.note))
            ok = status == 200 and json.loads(body).get("ok") is True
            why = "%d %r" % (status, body[:200])
        except Exception as e:
            ok, why = False, repr(e)
        run.tally("db insert", ok, why)
        if ok:
            with run.lock:
                run.rows_acked.append(name)
        else:
            pause(run, 0.05)
        pause(run, 0.02)


def page_reader(run):
    http_ = Http(run.port)
    while not run.stop.is_set():
        with run.lock:
            floor = len(run.rows_acked)
        try:
            status, _, body = http_.request("GET", "/tpl/t?t=rows.esp&note=" + run.note)
        except Exception as e:
            run.tally("page", False, repr(e))
            pause(run, 0.05)
            continue
        with run.lock:
            ceiling = run.rows_sent
        m = re.fullmatch(rb"rows=(\d+)", body)
        if status != 200 or not m:
            run.tally("page", False, "%d %r" % (status, body[:200]))
            continue
        run.tally("page", True)
        if not floor <= int(m.group(1)) <= ceiling:
            run.fail("page: %s rows, %d acknowledged and %d sent before" % (m.group(1).decode(), floor, ceiling))
        pause(run, 0.02)


def ws_message():
    if random.random() < 0.5:
        return "".join(random.choice("abcxyz 0123 é中文-") for _ in range(random.randint(1, 3000)))
    return os.urandom(random.randint(1, 64 * 1024))


async def ws_client(run, index):
    url = "ws://127.0.0.1:%d/" % run.ws_port
    while not run.stop.is_set():
        try:
            async with websockets.connect(url, max_size=1 << 24, ping_interval=None, open_timeout=10) as ws:
                while not run.stop.is_set():
                    message = ws_message()
                    await ws.send(message)
                    echo = await asyncio.wait_for(ws.recv(), 30)
                    if echo != message:
                        run.fail("websocket %d: the echo of a %s of %d differs" %
                                 (index, type(message).__name__, len(message)))
                    run.tally("websocket", True)
                    await asyncio.sleep(0.005)
        except Exception as e:
            run.tally("websocket", False, repr(e))
            await asyncio.sleep(0.2)


def ws_clients(run):
    async def all_clients():
        await asyncio.gather(*(ws_client(run, i) for i in range(WS_CLIENTS)))
    asyncio.run(all_clients())


def read_response(s, timeout):
    """Reads one response with a Content-Length body; (status, body)."""
    s.settimeout(timeout)
    data = b""
    while b"\r\n\r\n" not in data:
        got = s.recv(4096)
        if not got:
            raise ConnectionError("closed before the header")
        data += got
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = int(re.search(rb"(?i)\r\ncontent-length:\s*(\d+)", head).group(1))
    return status, head, body, length


def slow_client(run, index):
    """Even clients send their request a few bytes at a time; odd ones read
    a 4 MB answer slowly."""
    writer = index % 2 == 0
    while not run.stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", run.port), timeout=30) as s:
                if writer:
                    req = b"GET /small.html HTTP/1.1\r\nHost: soak\r\nX-Slow: " + b"s" * 20 + b"\r\n\r\n"
                    for i in range(0, len(req), 3):
                        s.sendall(req[i:i + 3])
                        if run.stop.wait(0.2):
                            return
                else:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                    s.sendall(b"GET /large.bin HTTP/1.1\r\nHost: soak\r\n\r\n")
                status, _, body, length = read_response(s, 30)
                want = SMALL if writer else LARGE
                while len(body) < length:
                    got = s.recv(8192)
                    if not got:
                        raise ConnectionError("closed inside the body")
                    body += got
                    if not writer and run.stop.wait(0.02):
                        return
            ok = status == 200 and body == want
            if status == 200 and body != want:
                run.fail("slow client %d: the body differs" % index)
            run.tally("slow", ok, "%d, %d of %d bytes" % (status, len(body), len(want)))
        except Exception as e:
            run.tally("slow", False, repr(e))
            pause(run, 0.5)


def wrk_loop(run, kind, target):
    url = "http://127.0.0.1:%d%s" % (run.port, target)
    while not run.stop.is_set():
        start = time.time()
        out = subprocess.run(["wrk", "-t1", "-c%d" % WRK_CONNECTIONS, "-d5s", "--timeout", "10s", url],
                             capture_output=True, text=True).stdout
        requests = re.search(r"(\d+) requests in", out)
        errors = 0
        m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
        if m:
            errors += sum(int(x) for x in m.groups())
        m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
        if m:
            errors += int(m.group(1))
        with run.lock:
            run.wrk_rounds.append((kind, start, time.time(), int(requests.group(1)) if requests else 0, errors))
        if not requests:
            pause(run, 0.5)


# ---- the run ------------------------------------------------------------------------


def make_site(work, name, port):
    site = os.path.join(work, name)
    for d in ("web", "temp", "log", "tpl"):
        os.makedirs(os.path.join(site, d))
    with open(os.path.join(site, "web", "small.html"), "wb") as f:
        f.write(SMALL)
    with open(os.path.join(site, "web", "large.bin"), "wb") as f:
        f.write(LARGE)
    with open(os.path.join(site, "tpl", "rows.esp"), "w") as f:
        f.write(TEMPLATE)
    with open(os.path.join(site, "tpl", "rows.esp.qsql"), "w", encoding="utf-8") as f:
        json.dump(QSQL, f, ensure_ascii=False)
    settings = {"name": "Tarnix Server 1.0", "ip": "127.0.0.1", "port": str(port), "encode": "UTF-8",
                "thread-count": str(THREADS), "upload": "true", "upload-type": "bin", "web": "./web",
                "temp": "./temp", "log": "./log", "tpl": "./tpl", "session-memory-max-size": "0",
                "log-access-enable": "false"}
    with open(os.path.join(site, "config.conf"), "w") as f:
        for k, v in settings.items():
            f.write("%s: %s\n" % (k, v))
    return site


def leftovers(site):
    """Files in the site's temp directory other than session files."""
    temp = os.path.join(site, "temp")
    out = []
    for root, _, files in os.walk(temp):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), temp)
            if rel.startswith("sessions/") and name.endswith(".oxsess") and not name.startswith("."):
                continue
            out.append(rel)
    return sorted(out)


def check_acknowledged(run, pg, database):
    with run.lock:
        kept = dict(run.kept)
        names = list(run.rows_acked)
    for upload_id, (size, crc) in kept.items():
        check_kept(run, upload_id, size, crc)
    stored = set(psql(pg, database, "SELECT name FROM people WHERE note = '%s'" % run.note).split("\n"))
    missing = [n for n in names if n not in stored]
    if missing:
        run.fail("%d acknowledged rows missing, first %s" % (len(missing), missing[:5]))
    return len(kept), len(names)


def psql(pg, database, sql):
    env = dict(os.environ, PGPASSWORD=pg[2], PGCLIENTENCODING="UTF8")
    r = subprocess.run(["psql", "-X", "-q", "-At", "-h", "127.0.0.1", "-p", str(pg[1]), "-U", "postgres", "-d",
                        database, "-v", "ON_ERROR_STOP=1", "-c", sql], capture_output=True, text=True, env=env)
    if r.returncode != 0:
        raise RuntimeError("psql: " + r.stderr)
    return r.stdout.rstrip("\n")


def soak(name, build, work, minutes, pg, memcached_port):
    port, ws_port = free_port(), free_port()
    site = make_site(work, "site-" + name, port)
    database = "oryx_soak_%s_%d" % (name, os.getpid())
    psql(pg, "postgres", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0" % database)
    run = Run(name, site, port, ws_port, "soak")
    connection = ("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%d;Database=%s;UID=postgres;PWD={%s};"
                  "BoolsAsChar=0;" % (pg[1], database, pg[2]))
    argv = [os.path.join(build, "bin", "e2e_host"), site, "--db", connection, "--db-type", "postgresql",
            "--ws", str(ws_port)]
    memcached = ["--set", "session-storage-type=1", "--set", "global-memcached-servers=127.0.0.1:%d" % memcached_port]
    env = dict(os.environ, ORYX_LIB=os.path.join(build, "lib", "liboryx.so"),
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=1", UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    total, half = minutes * 60.0, minutes * 30.0
    hosts = []

    def start(extra, label):
        h = Host(argv + extra, env, os.path.join(work, "%s-%s.err" % (name, label)))
        hosts.append((label, h))
        return h

    began = run.began = time.time()
    host = start([], "files")
    memory = []  # (seconds since the start, half, KiB)
    current = {"host": host, "half": 1}

    def sample_memory():
        while not run.stop.wait(5):
            h = current["host"]  # None between the halves
            if h is not None:
                memory.append((time.time() - began, current["half"], h.rss_kib()))

    clients = [threading.Thread(target=wrk_loop, args=(run, "wrk static", "/small.html")),
               threading.Thread(target=wrk_loop, args=(run, "wrk view", "/echo?a=soak")),
               threading.Thread(target=page_reader, args=(run,)),
               threading.Thread(target=ws_clients, args=(run,)),
               threading.Thread(target=sample_memory)]
    clients += [threading.Thread(target=session_client, args=(run, i)) for i in range(SESSIONS)]
    clients += [threading.Thread(target=uploader, args=(run, i)) for i in range(UPLOADERS)]
    clients += [threading.Thread(target=db_writer, args=(run, i)) for i in range(DB_WRITERS)]
    clients += [threading.Thread(target=slow_client, args=(run, i)) for i in range(SLOW)]
    for t in clients:
        t.daemon = True
        t.start()
    print("soak %s: serving on port %d (WebSocket %d) for %g minutes" % (name, port, ws_port, minutes), flush=True)

    time.sleep(max(0, began + half - time.time()))
    answered = list(run.answered)
    killed_at = time.time()
    current["host"] = None
    host.kill()
    check_sanitizers(run, host, "the killed host")
    host = start([], "files-after-kill")
    restarted = host.listening_at - killed_at
    deadline = time.time() + 60
    while any(a <= b for a, b in zip(run.answered, answered)) and time.time() < deadline:
        time.sleep(0.05)
    if any(a <= b for a, b in zip(run.answered, answered)):
        run.fail("a session client had no answer within 60 s of the restart")
    checked = check_acknowledged(run, pg, database)
    status = host.terminate()
    check_sanitizers(run, host, "the host restarted after the kill")
    if status != 0:
        run.fail("the host restarted after the kill ended with %r" % status)
    run.epoch += 1
    host = start(memcached, "memcached")
    current["host"], current["half"] = host, 2
    window = (killed_at, host.listening_at + WINDOW_TAIL)
    print("soak %s: killed, back after %.1f s on files (%d uploads and %d rows checked), on memcached "
          "after %.1f s" % (name, restarted, checked[0], checked[1], host.listening_at - killed_at), flush=True)

    time.sleep(max(0, began + total - time.time()))
    run.stop.set()
    for t in clients:
        t.join(timeout=150)
    check_acknowledged(run, pg, database)
    status = host.terminate()
    check_sanitizers(run, host, "the last host")
    if status != 0:
        run.fail("the last host ended with %r" % status)
    if not any(l.startswith("ledger 0") for l in host.lines):
        run.fail("the last host's runtime ledger: %s" % [l for l in host.lines if l.startswith("ledger")])
    left = leftovers(site)
    if left:
        run.fail("%d files left in the temp directory: %s" % (len(left), left[:10]))
    psql(pg, "postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % database)
    return report(run, name, began, window, restarted, memory, left, total)


def report(run, name, began, window, restarted, memory, left, total):
    def in_window(t0, t1):
        return t1 >= window[0] and t0 <= window[1]

    rows = {}
    for kind, events in run.events.items():
        r = rows.setdefault(kind, [0, 0, 0])
        for t, ok in events:
            inside = in_window(t, t)
            r[0] += 1
            if not ok:
                r[2 if inside else 1] += 1
            elif inside:
                pass
    for kind, t0, t1, requests, errors in run.wrk_rounds:
        r = rows.setdefault(kind, [0, 0, 0])
        r[0] += requests
        r[2 if in_window(t0, t1) else 1] += errors
    requests = sum(r[0] for r in rows.values())
    outside = sum(r[1] for r in rows.values())
    print("\nsoak %s, %g minutes: %d requests, %d errors outside the restart window (%.4f %%), %d inside" %
          (name, total / 60, requests, outside, 100.0 * outside / max(1, requests), sum(r[2] for r in rows.values())))
    print("  %-12s %10s %8s %8s" % ("client", "requests", "errors", "window"))
    for kind in sorted(rows):
        print("  %-12s %10d %8d %8d" % (kind, rows[kind][0], rows[kind][1], rows[kind][2]))
    print("  restart window %.1f s (back on files after %.1f s; wrk rounds touching it are counted inside)" %
          (window[1] - window[0], restarted))
    for kind, (count, errors, _) in sorted(rows.items()):
        if errors > count * 0.001:
            run.fail("%s: error rate %.3f %% outside the restart window" % (kind, 100.0 * errors / count))
    by_minute = {}
    for t, half, kib in memory:
        by_minute[int(t // 60)] = (half, kib)
    print("  resident MiB at each minute: " +
          ", ".join("%d: %.1f" % (m + 1, kib / 1024.0) for m, (_, kib) in sorted(by_minute.items())))
    half_seconds = total / 2
    for half in (1, 2):
        samples = [(t, kib) for t, h, kib in memory if h == half and kib > 0]
        if not samples:
            continue
        start = samples[0][0] if half == 2 else 0.0
        mark = start + (180.0 if half_seconds >= 300 else 0.6 * half_seconds)
        base = [kib for t, kib in samples if t >= mark]
        if not base:
            continue
        rise = (samples[-1][1] - base[0]) * 100.0 / base[0]
        print("  half %d: %.1f MiB at %.0f s, %.1f MiB at the end (%+.1f %%)" %
              (half, base[0] / 1024.0, mark, samples[-1][1] / 1024.0, rise))
        if name == "release" and rise > 10.0:
            run.fail("half %d: resident memory rose by %.1f %%" % (half, rise))
    print("  leftovers in temp: %d" % len(left))
    shown = [e for e in run.error_texts if not in_window(e[0], e[0])][:8]
    for t, kind, why in shown:
        print("  error outside the window at %.1f s, %s: %s" % (t - began, kind, why))
    for f in run.failures:
        print("  FAIL " + f)
    print("soak %s: %s" % (name, "FAILED" if run.failures else "passed"), flush=True)
    return not run.failures


def main():
    work, minutes = sys.argv[1], float(sys.argv[2])
    builds = [a.split("=", 1) for a in sys.argv[3:]]
    import resource
    limit = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    pg = pg_server.start()
    memcached, memcached_port = start_memcached()
    ok = True
    try:
        for name, build in builds:
            ok = soak(name, build, work, minutes, pg, memcached_port) and ok
    finally:
        memcached.terminate()
        memcached.wait(timeout=30)
        pg_server.stop(pg[0])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
