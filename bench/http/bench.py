#!/usr/bin/env python3
"""The HTTP benchmark: oryx against nginx on loopback, driven by wrk.

Run by bench/http/run, which builds the programs first. Cases (keep-alive
unless said otherwise): a small file, a 1 MB file, a 16 MB file (above
`static-cache-file-max-size`, so read from disk), a view answering a short
text (nginx answers it with `return`), the same view of a site that has it
alone (no catch-all view: the view road's own cost), that view again for a
visitor who sends the session cookie its first answer set (every other
request opens a new session, as a visitor without cookies gets), a new
connection per request for the small file and for the view, and the small
file over TLS (one certificate made here for both servers). Static files are served by
oryxserve, the views by the end-to-end test host (a module with C++ views;
`--plain` for the lone view); nginx (Debian's nginx-light) runs with the
same number of workers. The load average is printed before and after.

For each case and server it prints requests per second, the CPU time per
request (user + system of every thread of the server's processes over the
run, from /proc) and the heap allocations per request (counted by a
preloaded allocator shim), then the ratios oryx/nginx; each case runs two
rounds, the servers taking turns, and the better round of each counts.
Last, the resident memory per idle keep-alive connection of both servers
(N connections, one request each, then idle), measured first, before any
load. Nothing is asserted: the figures are for reading.

    bench.py BUILD_DIR WORK_DIR SECONDS

WORKERS (default 4), CONNECTIONS (64), WRK_THREADS (4) and IDLE_CONNECTIONS
(5000) change the set-up.
"""
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

BUILD, WORK, SECONDS = sys.argv[1], sys.argv[2], float(sys.argv[3])
HERE = os.path.dirname(os.path.abspath(__file__))
WORKERS = int(os.environ.get("WORKERS", "4"))
CONNECTIONS = int(os.environ.get("CONNECTIONS", "64"))
WRK_THREADS = int(os.environ.get("WRK_THREADS", "4"))
IDLE = int(os.environ.get("IDLE_CONNECTIONS", "5000"))
TICK = os.sysconf("SC_CLK_TCK")
PROCS = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("bench: nothing listens on port %d" % port)


class Server:
    """A server under test: its processes, its allocation counters."""

    def __init__(self, name, argv, port, env=None):
        self.name, self.port = name, port
        self.counts = os.path.join(WORK, name + ".allocs")
        e = dict(os.environ)
        e.update(env or {})
        e["LD_PRELOAD"] = os.path.join(WORK, "alloc_count.so")
        e["ALLOC_COUNT_FILE"] = self.counts
        self.proc = subprocess.Popen(argv, env=e, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(WORK, name + ".err"), "w"))
        PROCS.append(self.proc)
        wait_for(port)

    def pids(self):
        out = [self.proc.pid]
        try:
            kids = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True, text=True).stdout
            out += [int(p) for p in kids.split()]
        except OSError:
            pass
        return out

    def cpu_seconds(self):
        total = 0
        for pid in self.pids():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime: every thread
            except OSError:
                pass
        return total / TICK

    def allocations(self):
        try:
            with open(self.counts, "rb") as f:
                data = f.read()
        except OSError:
            return 0
        return sum(int.from_bytes(data[i:i + 8], "little") for i in range(64, len(data), 64))

    def rss_kib(self):
        total = 0
        for pid in self.pids():
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            total += int(line.split()[1])
            except OSError:
                pass
        return total


def site_copy(site, name, port, new_port):
    """A copy of the site directory that listens on new_port instead."""
    copy = os.path.join(WORK, name)
    shutil.copytree(site, copy)
    conf = os.path.join(copy, "config.conf")
    with open(conf) as f:
        text = f.read().replace("port: %d\n" % port, "port: %d\n" % new_port)
    with open(conf, "w") as f:
        f.write(text)
    return copy


def wrk(url, seconds, headers=()):
    argv = ["wrk", "-t%d" % WRK_THREADS, "-c%d" % CONNECTIONS, "-d%ds" % max(1, int(seconds))]
    for h in headers:
        argv += ["-H", h]
    out = subprocess.run(argv + [url], capture_output=True, text=True).stdout
    m = re.search(r"(\d+) requests in", out)
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return (int(m.group(1)) if m else 0), (float(rps.group(1)) if rps else 0.0)


def measure_once(server, url, headers):
    cpu, allocs = server.cpu_seconds(), server.allocations()
    n, rps = wrk(url, SECONDS, headers)
    cpu, allocs = server.cpu_seconds() - cpu, server.allocations() - allocs
    if n == 0:
        return rps, float("nan"), float("nan")
    return rps, cpu * 1e6 / n, allocs / n


def measure_pair(oryx, oryx_url, nginx, nginx_url, headers):
    """Two rounds, the servers taking turns; the better round of each. Both
    servers get the same request headers."""
    wrk(oryx_url, 1, headers)  # warm-up: caches and pools filled
    wrk(nginx_url, 1, headers)
    rounds = [(measure_once(oryx, oryx_url, headers), measure_once(nginx, nginx_url, headers)) for _ in range(2)]
    return max((r[0] for r in rounds), key=lambda m: m[0]), max((r[1] for r in rounds), key=lambda m: m[0])


def idle_memory(server):
    """Resident KiB per idle keep-alive connection."""
    before = server.rss_kib()
    socks = []
    request = b"GET /small.html HTTP/1.1\r\nHost: bench\r\n\r\n"
    for _ in range(IDLE):
        s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        s.sendall(request)
        got = b""
        while b"\r\n\r\n" not in got:
            got += s.recv(65536)
        head, _, body = got.partition(b"\r\n\r\n")
        length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
        while len(body) < length:
            body += s.recv(65536)
        socks.append(s)
    time.sleep(0.5)  # let the servers settle
    after = server.rss_kib()
    for s in socks:
        s.close()
    return (after - before) / IDLE


def ratio(a, b):
    return "%.2f" % (a / b) if b else "n/a"


def main():
    limit = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", os.path.join(WORK, "alloc_count.so"),
                    os.path.join(HERE, "alloc_count.c"), "-pthread"], check=True)

    site = os.path.join(WORK, "site")
    web = os.path.join(site, "web")
    for d in ("web", "temp", "log"):
        os.makedirs(os.path.join(site, d))
    with open(os.path.join(web, "small.html"), "w") as f:
        f.write("<html><body>" + "small page " * 80 + "</body></html>\n")
    with open(os.path.join(web, "one-mb.bin"), "wb") as f:
        f.write(bytes(i % 251 for i in range(1024 * 1024)))
    with open(os.path.join(web, "sixteen-mb.bin"), "wb") as f:
        block = bytes(i % 253 for i in range(1024 * 1024))
        for _ in range(16):
            f.write(block)
    cert, key = os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    for root, dirs, files in os.walk(WORK):
        for n in dirs + files:
            os.chmod(os.path.join(root, n), 0o755)
    os.chmod(WORK, 0o755)

    ports = {k: free_port() for k in ("oryx", "oryx_tls", "view", "plain_view", "nginx", "nginx_tls")}
    with open(os.path.join(site, "config.conf"), "w") as f:
        f.write("name: Tarnix Server 1.0\nip: 127.0.0.1\nport: %d\nencode: UTF-8\nthread-count: %d\n"
                "web: ./web\ntemp: ./temp\nlog: ./log\nlog-access-enable: false\n" % (ports["oryx"], WORKERS))
    view_site = site_copy(site, "view-site", ports["oryx"], ports["view"])
    plain_site = site_copy(site, "plain-view-site", ports["oryx"], ports["plain_view"])

    ngx = os.path.join(WORK, "nginx")
    os.makedirs(ngx)
    with open(os.path.join(ngx, "nginx.conf"), "w") as f:
        f.write("""worker_processes %(workers)d;
daemon off;
pid %(ngx)s/nginx.pid;
error_log %(ngx)s/error.log warn;
worker_rlimit_nofile 65536;
events { worker_connections 16384; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path %(ngx)s/body;
  proxy_temp_path %(ngx)s/proxy;
  fastcgi_temp_path %(ngx)s/fastcgi;
  uwsgi_temp_path %(ngx)s/uwsgi;
  scgi_temp_path %(ngx)s/scgi;
  types { text/html html; application/octet-stream bin; }
  server {
    listen 127.0.0.1:%(plain)d;
    listen 127.0.0.1:%(tls)d ssl;
    ssl_certificate %(cert)s;
    ssl_certificate_key %(key)s;
    root %(web)s;
    location = /text { default_type text/html; return 200 "hello"; }
  }
}
""" % {"workers": WORKERS, "ngx": ngx, "plain": ports["nginx"], "tls": ports["nginx_tls"], "cert": cert,
       "key": key, "web": web})

    serve = os.path.join(BUILD, "bin", "oryxserve")
    lib = {"ORYX_LIB": os.path.join(BUILD, "lib", "liboryx.so")}
    oryx = Server("oryx", [serve, site], ports["oryx"], lib)
    oryx_tls = Server("oryx_tls", [serve, site, "--port", str(ports["oryx_tls"]), "--set", "ssl=true",
                                   "--set", "ssl-cert=" + cert, "--set", "ssl-key=" + key],
                      ports["oryx_tls"], lib)
    view = Server("view", [os.path.join(BUILD, "bin", "e2e_host"), view_site], ports["view"], lib)
    plain_view = Server("plain_view", [os.path.join(BUILD, "bin", "e2e_host"), plain_site, "--plain"],
                        ports["plain_view"], lib)
    nginx = Server("nginx", ["nginx", "-c", os.path.join(ngx, "nginx.conf"), "-p", ngx], ports["nginx"])
    wait_for(ports["nginx_tls"])

    def url(port, path, tls=False):
        return "%s://127.0.0.1:%d%s" % ("https" if tls else "http", port, path)

    # A visitor who has a session: the cookie the plain view's first answer set.
    with urllib.request.urlopen(url(ports["plain_view"], "/text")) as answer:
        session = answer.headers.get("Set-Cookie", "").split(";")[0]
    close, returning = ["Connection: close"], ["Cookie: " + session]

    cases = [
        ("small file", oryx, url(ports["oryx"], "/small.html"), url(ports["nginx"], "/small.html"), []),
        ("1 MB file", oryx, url(ports["oryx"], "/one-mb.bin"), url(ports["nginx"], "/one-mb.bin"), []),
        ("16 MB file", oryx, url(ports["oryx"], "/sixteen-mb.bin"), url(ports["nginx"], "/sixteen-mb.bin"), []),
        ("view, short text", view, url(ports["view"], "/text"), url(ports["nginx"], "/text"), []),
        ("plain view", plain_view, url(ports["plain_view"], "/text"), url(ports["nginx"], "/text"), []),
        ("plain view, session", plain_view, url(ports["plain_view"], "/text"), url(ports["nginx"], "/text"),
         returning),
        ("small file, new conn", oryx, url(ports["oryx"], "/small.html"), url(ports["nginx"], "/small.html"), close),
        ("view, new conn", view, url(ports["view"], "/text"), url(ports["nginx"], "/text"), close),
        ("small file, TLS", oryx_tls, url(ports["oryx_tls"], "/small.html", True),
         url(ports["nginx_tls"], "/small.html", True), []),
    ]
    # Idle connections first, on servers that have not served a load yet.
    wrk(url(ports["oryx"], "/small.html"), 1)
    wrk(url(ports["nginx"], "/small.html"), 1)
    idle = (idle_memory(oryx), idle_memory(nginx))

    print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
    head = "%-21s %11s %11s %6s %9s %9s %6s %8s %8s"
    print(head % ("case", "oryx req/s", "nginx req/s", "ratio", "oryx us", "nginx us", "ratio", "oryx al",
                  "nginx al"))
    for name, server, oryx_url, nginx_url, headers in cases:
        o, n = measure_pair(server, oryx_url, nginx, nginx_url, headers)
        print("%-21s %11.0f %11.0f %6s %9.1f %9.1f %6s %8.1f %8.1f" %
              (name, o[0], n[0], ratio(o[0], n[0]), o[1], n[1], ratio(o[1], n[1]), o[2], n[2]), flush=True)
    print("(req/s: requests per second; us: CPU microseconds per request, all threads; al: heap allocations "
          "per request)")
    print("(%d workers each, wrk -t%d -c%d -d%ds, the better of two rounds)" %
          (WORKERS, WRK_THREADS, CONNECTIONS, SECONDS))
    print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
    print("idle keep-alive connection, resident KiB each (%d connections): oryx %.2f, nginx %.2f, ratio %s" %
          (IDLE, idle[0], idle[1], ratio(idle[0], idle[1])))


if __name__ == "__main__":
    try:
        main()
    finally:
        for p in PROCS:
            p.send_signal(signal.SIGTERM)
        for p in PROCS:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
