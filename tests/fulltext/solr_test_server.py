#!/usr/bin/python3
"""A small Solr-compatible server for tests (Python standard library only).

    solr_test_server.py [--port N] CORE...

Serves /solr/<core>/ for each core named, speaking just the part of Solr's
HTTP/JSON interface that the engine's full-text client uses:

  GET  admin/ping                 {"status":"OK"}
  GET  admin/luke?show=schema     schema.fields: name -> {type, flags}; flags
                                  by position: I indexed, T tokenized, S stored
  POST schema                     {"add-field": {...}} / {"replace-field": {...}}
  POST update                     [atomic documents {"id":..,"f":{"set":v}}],
                                  {"delete": id}, {"delete": {"query": q}};
                                  committed before the answer (commitWithin
                                  and the other parameters are accepted)
  GET  select                     q, fq, start, rows, sort (score too), fl
  GET  /__requests                every request so far (method, target,
                                  headers, body as Base64); ?clear=1 empties it

A core starts with the field id and the types int, long, float, double,
boolean, string, date, binary, text_cz and text_general. Values are checked
against their field's type. Text fields (text_*) are matched through SQLite
FTS5: the trigram tokenizer for terms with non-ASCII characters (Chinese),
substring matching for such terms shorter than three characters, unicode61
for Latin words. Queries: *:*, field:term, field:"phrase", bare terms (any
text field), AND, OR, NOT, -term, parentheses, [a TO b] and {a TO b} with *,
trailing * in a term, backslash escapes. Errors answer 400 or 404 with
error.msg. Prints "listening on http://127.0.0.1:PORT/solr/" once it
listens; stops on SIGTERM or SIGINT. For tests only: no persistence, no
authentication, one lock around everything.
"""
import argparse
import base64
import datetime
import http.server
import json
import re
import signal
import sqlite3
import sys
import threading
import urllib.parse

TYPES = ("int", "long", "float", "double", "boolean", "string", "date", "binary", "text_cz", "text_general")
DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?Z$")
INT_LIMITS = {"int": (-2 ** 31, 2 ** 31 - 1), "long": (-2 ** 63, 2 ** 63 - 1)}


class SolrError(Exception):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code, self.msg = code, msg


def is_text(type_name):
    return type_name.startswith("text")


def check_value(field, type_name, value):
    """The stored form of a value for a field of the type; SolrError when it does not fit."""
    def bad():
        return SolrError(400, "ERROR: Error adding field '%s'='%s' msg=Invalid value for type %s"
                         % (field, value, type_name))
    if type_name in INT_LIMITS:
        if isinstance(value, bool):
            raise bad()
        try:
            n = int(str(value).strip())
        except ValueError:
            raise bad()
        low, high = INT_LIMITS[type_name]
        if not low <= n <= high:
            raise bad()
        return n
    if type_name in ("float", "double"):
        if isinstance(value, bool):
            raise bad()
        try:
            return float(str(value).strip())
        except ValueError:
            raise bad()
    if type_name == "boolean":
        if isinstance(value, bool):
            return value
        text = str(value).strip().lower()
        if text not in ("true", "false"):
            raise bad()
        return text == "true"
    if type_name == "date":
        m = DATE_RE.match(str(value))
        if not m:
            raise bad()
        try:
            datetime.datetime(*(int(g) for g in m.groups()[:6]))
        except ValueError:
            raise bad()
        return str(value)
    if type_name == "binary":
        try:
            base64.b64decode(str(value), validate=True)
        except ValueError:
            raise bad()
        return str(value)
    return value if isinstance(value, str) else json.dumps(value) if isinstance(value, (dict, list)) else str(value)


# ---- query parsing ---------------------------------------------------------

class Lexer:
    SPECIAL = set('()[]{}":')

    def __init__(self, text):
        self.text, self.i = text, 0

    def tokens(self):
        out = []
        t = self.text
        while self.i < len(t):
            c = t[self.i]
            if c.isspace():
                self.i += 1
            elif c in "()":
                out.append(("punct", c))
                self.i += 1
            elif c == '"':
                out.append(("phrase", self.quoted()))
            elif c in "[{":
                out.append(("range", self.range()))
            else:
                out.append(self.word())
        return out

    def quoted(self):
        self.i += 1
        buf = []
        while self.i < len(self.text) and self.text[self.i] != '"':
            if self.text[self.i] == "\\" and self.i + 1 < len(self.text):
                self.i += 1
            buf.append(self.text[self.i])
            self.i += 1
        if self.i >= len(self.text):
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s': Lexical error" % self.text)
        self.i += 1
        return "".join(buf)

    def range(self):
        start = self.i
        low_inclusive = self.text[self.i] == "["
        end = self.i + 1
        while end < len(self.text) and self.text[end] not in "]}":
            end += 1
        if end >= len(self.text):
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
        parts = self.text[start + 1:end].split()
        if len(parts) != 3 or parts[1] != "TO":
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
        self.i = end + 1
        return (parts[0].strip('"'), parts[2].strip('"'), low_inclusive, self.text[end] == "]")

    def word(self):
        """A bare word: escapes kept as (char, escaped) so ':' and '*' can be told apart."""
        chars = []
        t = self.text
        while self.i < len(t):
            c = t[self.i]
            if c == "\\" and self.i + 1 < len(t):
                chars.append((t[self.i + 1], True))
                self.i += 2
                continue
            if c.isspace() or c in "()":
                break
            if c == ":" and chars:
                chars.append((c, False))
                self.i += 1
                break
            if c in '"[{' and chars:
                break
            chars.append((c, False))
            self.i += 1
        return ("word", chars)


class Parser:
    """Builds ("or", [..]) / ("and", [..]) / ("not", x) / ("all",) / ("term", field, kind, value) trees."""

    def __init__(self, text):
        self.text = text
        self.toks = Lexer(text).tokens()
        self.p = 0

    def parse(self):
        if not self.toks:
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '': empty query")
        node = self.or_expr()
        if self.p != len(self.toks):
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
        return node

    def peek_word(self, *words):
        if self.p < len(self.toks) and self.toks[self.p][0] == "word":
            chars = self.toks[self.p][1]
            return not any(e for _, e in chars) and "".join(c for c, _ in chars) in words
        return False

    def or_expr(self):
        items = [self.and_expr()]
        while self.p < len(self.toks) and not (self.toks[self.p] == ("punct", ")")):
            if self.peek_word("OR", "||"):
                self.p += 1
            items.append(self.and_expr())
        return items[0] if len(items) == 1 else ("or", items)

    def and_expr(self):
        items = [self.unary()]
        while self.peek_word("AND", "&&"):
            self.p += 1
            items.append(self.unary())
        return items[0] if len(items) == 1 else ("and", items)

    def unary(self):
        if self.peek_word("NOT", "!"):
            self.p += 1
            return ("not", self.unary())
        return self.primary()

    def primary(self):
        if self.p >= len(self.toks):
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
        kind, value = self.toks[self.p]
        self.p += 1
        if kind == "punct" and value == "(":
            node = self.or_expr()
            if self.p >= len(self.toks) or self.toks[self.p] != ("punct", ")"):
                raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
            self.p += 1
            return node
        if kind == "phrase":
            return ("term", None, "phrase", value)
        if kind == "range":
            return ("term", None, "range", value)
        if kind != "word":
            raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
        chars = value
        negate = False
        if chars and chars[0] == ("-", False) and len(chars) > 1:
            negate, chars = True, chars[1:]
        elif chars and chars[0] == ("+", False) and len(chars) > 1:
            chars = chars[1:]
        node = self.field_term(chars)
        return ("not", node) if negate else node

    def field_term(self, chars):
        if chars and chars[-1] == (":", False):
            field = "".join(c for c, _ in chars[:-1])
            if self.p >= len(self.toks):
                raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
            kind, value = self.toks[self.p]
            self.p += 1
            if kind == "phrase":
                return ("term", field, "phrase", value)
            if kind == "range":
                return ("term", field, "range", value)
            if kind == "punct" and value == "(":
                inner = self.or_expr()
                self.p += 1
                return ("field", field, inner)
            if kind != "word":
                raise SolrError(400, "org.apache.solr.search.SyntaxError: Cannot parse '%s'" % self.text)
            return self.word_term(field, value)
        return self.word_term(None, chars)

    @staticmethod
    def word_term(field, chars):
        text = "".join(c for c, _ in chars)
        if field == "*" and text == "*":
            return ("all",)
        if text == "*" and not chars[0][1]:
            return ("term", field, "exists", None)
        if len(chars) > 1 and chars[-1] == ("*", False):
            return ("term", field, "prefix", text[:-1])
        return ("term", field, "word", text)


def bind_field(node, field):
    """Gives a field to the terms of a field:(...) group."""
    if node[0] == "term" and node[1] is None:
        return ("term", field) + node[2:]
    if node[0] in ("or", "and"):
        return (node[0], [bind_field(n, field) for n in node[1]])
    if node[0] == "not":
        return ("not", bind_field(node[1], field))
    return node


# ---- cores -------------------------------------------------------------------

class Core:
    def __init__(self, name):
        self.name = name
        self.fields = {"id": {"type": "string", "indexed": True, "stored": True}}
        self.docs = {}       # id -> {field: stored value}
        self.order = []      # ids in indexing order
        self.db = sqlite3.connect(":memory:", check_same_thread=False)
        self.db.execute("CREATE VIRTUAL TABLE tri USING fts5(doc UNINDEXED, field UNINDEXED, body, tokenize='trigram')")
        self.db.execute("CREATE VIRTUAL TABLE uni USING fts5(doc UNINDEXED, field UNINDEXED, body, tokenize='unicode61')")

    # schema
    def luke(self):
        fields = {}
        for name, f in self.fields.items():
            flags = ("I" if f["indexed"] else "-") + ("T" if is_text(f["type"]) else "-") + \
                    ("S" if f["stored"] else "-") + "-------------"
            fields[name] = {"type": f["type"], "flags": flags}
        return {"fields": fields, "types": {t: {} for t in TYPES}}

    def set_field(self, definition, replace):
        if not isinstance(definition, dict) or not definition.get("name"):
            raise SolrError(400, "Field definition needs a name")
        name, type_name = str(definition["name"]), str(definition.get("type", ""))
        if type_name not in TYPES:
            raise SolrError(400, "The field type '%s' for field '%s' is not defined" % (type_name, name))
        if replace and name not in self.fields:
            raise SolrError(400, "The field '%s' is not present in this schema, and so cannot be replaced." % name)
        if not replace and name in self.fields:
            raise SolrError(400, "Field '%s' already exists." % name)
        flag = lambda key: str(definition.get(key, "true")).lower() == "true"
        self.fields[name] = {"type": type_name, "indexed": flag("indexed"), "stored": flag("stored")}
        for doc_id, doc in self.docs.items():
            if name in doc:
                doc[name] = check_value(name, type_name, doc[name])
                self.index(doc_id)

    # documents
    def update(self, body):
        items = body if isinstance(body, list) else [body]
        for item in items:
            if not isinstance(item, dict):
                raise SolrError(400, "Unknown update command")
            if "delete" in item:
                self.delete(item["delete"])
            elif "add" in item and isinstance(item["add"], dict):
                self.add(item["add"].get("doc", {}))
            else:
                self.add(item)

    def add(self, doc):
        if "id" not in doc or doc["id"] in (None, ""):
            raise SolrError(400, "Document is missing mandatory uniqueKey field: id")
        doc_id = str(doc["id"])
        current = dict(self.docs.get(doc_id, {"id": doc_id}))
        for name, value in doc.items():
            if name == "id":
                continue
            if name not in self.fields:
                raise SolrError(400, "ERROR: [doc=%s] unknown field '%s'" % (doc_id, name))
            if isinstance(value, dict):
                if set(value) - {"set", "add", "remove"}:
                    raise SolrError(400, "Unknown operation for the an atomic update: %s" % ",".join(value))
                value = value.get("set", value.get("add"))
            if value is None:
                current.pop(name, None)
            else:
                current[name] = check_value(name, self.fields[name]["type"], value)
        if doc_id not in self.docs:
            self.order.append(doc_id)
        self.docs[doc_id] = current
        self.index(doc_id)

    def index(self, doc_id):
        for table in ("tri", "uni"):
            self.db.execute("DELETE FROM %s WHERE doc = ?" % table, (doc_id,))
            for name, value in self.docs[doc_id].items():
                self.db.execute("INSERT INTO %s (doc, field, body) VALUES (?, ?, ?)" % table, (doc_id, name, str(value)))

    def delete(self, what):
        if isinstance(what, dict) and "query" in what:
            ids = self.matching(Parser(str(what["query"])).parse())
        elif isinstance(what, dict) and "id" in what:
            ids = {str(what["id"])}
        elif isinstance(what, list):
            ids = {str(x) for x in what}
        else:
            ids = {str(what)}
        for doc_id in ids:
            if doc_id in self.docs:
                del self.docs[doc_id]
                self.order.remove(doc_id)
                for table in ("tri", "uni"):
                    self.db.execute("DELETE FROM %s WHERE doc = ?" % table, (doc_id,))

    # search
    def matching(self, node):
        return set(self.evaluate(node))

    def evaluate(self, node):
        """{doc id: score} of the documents the node matches."""
        kind = node[0]
        if kind == "all":
            return {d: 1.0 for d in self.docs}
        if kind == "field":
            return self.evaluate(bind_field(node[2], node[1]))
        if kind == "not":
            excluded = self.evaluate(node[1])
            return {d: 0.0 for d in self.docs if d not in excluded}
        if kind in ("or", "and"):
            parts = [self.evaluate(n) for n in node[1]]
            if kind == "or":
                positive = [p for n, p in zip(node[1], parts) if n[0] != "not"]
                negative = [p for n, p in zip(node[1], parts) if n[0] == "not"]
                if positive:
                    out = {}
                    for p in positive:
                        for d, s in p.items():
                            out[d] = out.get(d, 0.0) + s
                    for p in negative:  # "a -b": the NOT narrows the others
                        out = {d: s for d, s in out.items() if d in p}
                    return out
                out = {}
                for p in negative:
                    out.update(p)
                return out
            out = dict(parts[0])
            for p in parts[1:]:
                out = {d: s + p[d] for d, s in out.items() if d in p}
            return out
        _, field, how, value = node
        fields = [field] if field else [f for f, d in self.fields.items() if is_text(d["type"])]
        out = {}
        for f in fields:
            if f not in self.fields:
                raise SolrError(400, "undefined field %s" % f)
            for d, s in self.match_field(f, self.fields[f]["type"], how, value).items():
                out[d] = out.get(d, 0.0) + s
        return out

    def match_field(self, field, type_name, how, value):
        docs = {d: doc[field] for d, doc in self.docs.items() if field in doc}
        if how == "exists":
            return {d: 1.0 for d in docs}
        if how == "range":
            low, high, low_in, high_in = value
            def inside(v):
                lo = None if low == "*" else check_value(field, type_name, low)
                hi = None if high == "*" else check_value(field, type_name, high)
                return (lo is None or (v >= lo if low_in else v > lo)) and (hi is None or (v <= hi if high_in else v < hi))
            return {d: 1.0 for d, v in docs.items() if inside(v)}
        if is_text(type_name):
            return self.match_text(field, how, value)
        if how == "prefix":
            return {d: 1.0 for d, v in docs.items() if str(v).startswith(value)}
        try:
            wanted = check_value(field, type_name, value)
        except SolrError:
            if type_name in ("string", "binary"):
                raise
            raise SolrError(400, "Invalid Number: %s" % value if type_name not in ("boolean", "date")
                            else "Invalid %s: %s" % (type_name, value))
        return {d: 1.0 for d, v in docs.items() if v == wanted}

    def match_text(self, field, how, value):
        if value == "":
            return {}
        if any(ord(c) > 127 for c in value):
            if len(value) < 3:
                rows = self.db.execute("SELECT doc, 1.0 FROM tri WHERE field = ? AND instr(lower(body), lower(?)) > 0",
                                       (field, value))
            else:
                rows = self.db.execute("SELECT doc, -bm25(tri) FROM tri WHERE tri MATCH ? AND field = ?",
                                       ('"%s"' % value.replace('"', '""'), field))
        else:
            words = re.findall(r"\w+", value)
            if not words:
                return {}
            if how == "prefix":
                pattern = '"%s"*' % words[0]
            elif how == "phrase":
                pattern = '"%s"' % " ".join(words)
            else:  # every word of the term
                pattern = " ".join('"%s"' % w for w in words)
            rows = self.db.execute("SELECT doc, -bm25(uni) FROM uni WHERE uni MATCH ? AND field = ?", (pattern, field))
        out = {}
        for d, s in rows:
            out[d] = out.get(d, 0.0) + max(float(s), 1e-6)
        return out

    def select(self, params):
        q = params.get("q", [""])[-1]
        if not q:
            raise SolrError(400, "missing query string")
        scores = self.evaluate(Parser(q).parse())
        for fq in params.get("fq", []):
            allowed = self.matching(Parser(fq).parse())
            scores = {d: s for d, s in scores.items() if d in allowed}
        try:
            start = int(params.get("start", ["0"])[-1])
            rows = int(params.get("rows", ["10"])[-1])
        except ValueError:
            raise SolrError(400, "start and rows must be integers")
        if start < 0 or rows < 0:
            raise SolrError(400, "start and rows must not be negative")
        position = {d: i for i, d in enumerate(self.order)}
        ids = sorted(scores, key=lambda d: position[d])
        sort = params.get("sort", ["score desc"])[-1]
        for clause in reversed([c.strip() for c in sort.split(",") if c.strip()]):
            words = clause.split()
            if len(words) != 2 or words[1].lower() not in ("asc", "desc"):
                raise SolrError(400, "Can't determine a Sort Order (asc or desc) in sort spec '%s'" % clause)
            name, desc = words[0], words[1].lower() == "desc"
            if name == "score":
                ids.sort(key=lambda d: scores[d], reverse=desc)
                continue
            if name not in self.fields:
                raise SolrError(400, "sort param field can't be found: %s" % name)
            present = [d for d in ids if name in self.docs[d]]
            missing = [d for d in ids if name not in self.docs[d]]
            present.sort(key=lambda d: self.docs[d][name], reverse=desc)
            ids = present + missing
        fl = params.get("fl", ["*"])[-1]
        wanted = [f for f in re.split(r"[,\s]+", fl) if f] or ["*"]
        docs = []
        for d in ids[start:start + rows]:
            doc = {}
            for name, value in self.docs[d].items():
                if ("*" in wanted or name in wanted) and self.fields.get(name, {}).get("stored", True):
                    doc[name] = value
            if "score" in wanted:
                doc["score"] = scores[d]
            docs.append(doc)
        return {"numFound": len(ids), "start": start, "numFoundExact": True, "docs": docs}


# ---- HTTP ----------------------------------------------------------------------

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, cores):
        super().__init__(("127.0.0.1", port), Handler)
        self.cores = {name: Core(name) for name in cores}
        self.lock = threading.Lock()
        self.requests = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, obj):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def fail(self, code, msg):
        self.answer(code, {"responseHeader": {"status": code, "QTime": 0},
                           "error": {"metadata": ["error-class", "org.apache.solr.common.SolrException"],
                                     "msg": msg, "code": code}})

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        self.handle_request(self.rfile.read(length) if length > 0 else b"")

    def handle_request(self, body):
        url = urllib.parse.urlsplit(self.path)
        params = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/__requests":
            with self.server.lock:
                kept = list(self.server.requests)
                if params.get("clear") == ["1"]:
                    self.server.requests.clear()
            return self.answer(200, kept)
        with self.server.lock:
            self.server.requests.append({"method": self.command, "target": self.path,
                                         "headers": [[k, v] for k, v in self.headers.items()],
                                         "body": base64.b64encode(body).decode("ascii")})
            try:
                status, obj = self.route(url.path, params, body)
            except SolrError as e:
                return self.fail(e.code, e.msg)
        self.answer(status, obj)

    def route(self, path, params, body):
        parts = path.split("/")
        if len(parts) < 4 or parts[1] != "solr" or not parts[2]:
            raise SolrError(404, "Not Found: %s" % path)
        core = self.server.cores.get(parts[2])
        if core is None:
            raise SolrError(404, "Core '%s' not found" % parts[2])
        action = "/".join(parts[3:]).rstrip("/")
        header = {"status": 0, "QTime": 0}
        if action == "admin/ping" and self.command == "GET":
            return 200, {"responseHeader": header, "status": "OK"}
        if action == "admin/luke" and self.command == "GET":
            return 200, {"responseHeader": header, "index": {"numDocs": len(core.docs)}, "schema": core.luke()}
        if action == "select" and self.command == "GET":
            return 200, {"responseHeader": header, "response": core.select(params)}
        if self.command != "POST" or action not in ("schema", "update"):
            raise SolrError(404, "Not Found: %s %s" % (self.command, path))
        try:
            command = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise SolrError(400, "Cannot parse provided JSON: %s" % e)
        if action == "schema":
            if not isinstance(command, dict) or not command:
                raise SolrError(400, "No commands")
            for name, definition in command.items():
                if name not in ("add-field", "replace-field"):
                    raise SolrError(400, "Unknown schema command: %s" % name)
                core.set_field(definition, name == "replace-field")
            return 200, {"responseHeader": header}
        core.update(command)
        return 200, {"responseHeader": header}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("cores", nargs="+")
    args = parser.parse_args()
    server = Server(args.port, args.cores)
    signal.signal(signal.SIGTERM, lambda *a: threading.Thread(target=server.shutdown).start())
    print("listening on http://127.0.0.1:%d/solr/" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    sys.exit(main())
