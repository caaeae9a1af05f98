/*
 * Gives a test its own SQLite file or PostgreSQL database and reaches it through a client process,
 * apart from the ODBC connection string it hands out. Make fills in the kind, directory and name,
 * which ReadBack and Run then use to pick the client and its target. The PostgreSQL cases all
 * share one server.
 */
#include "tests/support/test_database.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "tests/support/pg_test_server.h"

namespace oryx::test {
namespace {

// Reads or runs SQL on a SQLite file with Python's sqlite3 module.
const char kSqliteScript[] =
    "import sqlite3, sys\n"
    "c = sqlite3.connect(sys.argv[1])\n"
    "if sys.argv[3] == 'run':\n"
    "    c.executescript(sys.argv[2]); c.commit(); sys.exit(0)\n"
    "r = c.execute(sys.argv[2]).fetchone()\n"
    "v = '' if r is None or r[0] is None else r[0]\n"
    "if isinstance(v, bytes): v = v.hex()\n"
    "sys.stdout.buffer.write(str(v).encode('utf-8'))\n";

}  // namespace

const char* DbKindName(DbKind kind) { return kind == DbKind::kSqlite ? "sqlite" : "postgres"; }

std::unique_ptr<TestDatabase> TestDatabase::Make(DbKind kind, std::string* error) {
  std::unique_ptr<TestDatabase> db(new TestDatabase);
  db->kind_ = kind;
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/oryx-db-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *error = "mkdtemp failed";
    return nullptr;
  }
  db->dir_ = tmpl;
  if (kind == DbKind::kSqlite) {
    // Only the path is set here; SQLite creates the file when a client first opens it.
    db->name_ = db->dir_ + "/test.db";
    db->connection_ = "Driver={SQLite3};Database=" + db->name_ + ";Timeout=20000;";
    return db;
  }
  PgTestServer& server = PgTestServer::Shared();
  if (!server.ok()) {
    *error = server.error();
    return nullptr;
  }
  db->name_ = server.CreateDatabase("oryx_test");
  if (db->name_.empty()) {
    *error = "CREATE DATABASE failed";
    return nullptr;
  }
  db->connection_ = server.ConnectionString(db->name_);
  db->user_ = server.user();
  db->password_ = server.password();
  return db;
}

TestDatabase::~TestDatabase() {
  if (kind_ == DbKind::kPostgres) PgTestServer::Shared().DropDatabase(name_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string TestDatabase::ReadBack(const std::string& sql, bool* ok) const {
  if (kind_ == DbKind::kSqlite) return RunProgram({"/usr/bin/python3", "-c", kSqliteScript, name_, sql, "read"}, {}, ok);
  std::string text = PgTestServer::Shared().Psql(name_, sql, ok);
  // Drops psql's prefix to match the hex from the SQLite script: "\x0aff" becomes "0aff".
  if (text.size() > 2 && text.compare(0, 2, "\\x") == 0) text = text.substr(2);  // bytea hex form
  return text;
}

bool TestDatabase::Run(const std::string& sql) const {
  bool ok = false;
  if (kind_ == DbKind::kSqlite) {
    // "run" makes the script execute several statements and commit, where "read" fetches one row.
    RunProgram({"/usr/bin/python3", "-c", kSqliteScript, name_, sql, "run"}, {}, &ok);
  } else {
    PgTestServer::Shared().Psql(name_, sql, &ok);
  }
  return ok;
}

}  // namespace oryx::test
