// Database throughput of the exported commands against a direct ODBC loop.
//
// Both sides run the same statements on the same rows, each thread with its
// own connection (oryx: a query handle of one shared pool; direct: an ODBC
// connection of its own with the statement prepared once):
//   query100  a 100-row query with a bound integer parameter
//   page2     page 2 (rows 51-100) of a 1,000-row result
//   save      a new record saved (oryx_adoconnSaveObject through the site's
//             object mapping, its new ID read back into the record) against
//             the same prepared insert followed by the identity statement
// The direct loop reads every value of the rows it returns as text; oryx
// returns its rows as lists of maps through the module edge.
//
// Per case and side it prints operations per second and the client's CPU
// microseconds per operation, then the ratios oryx/direct of both ("ops x"
// above 1 and "cpu x" below 1 favour oryx), and the load average before
// and after.
//
//   db_bench [--seconds S] [--rows N] [--only DATABASE/CASE]
// (--only: one case, e.g. postgres/page2, for profiling)
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/support/test_database.h"

namespace {

namespace rt = oryx::rt;
using oryx::test::DbKind;
using oryx::test::TestDatabase;

constexpr uint32_t kMap = oryx::kHostObjMap;
constexpr uint32_t kList = oryx::kHostObjList;
constexpr uint32_t kPool = 8;
constexpr uint32_t kConn = 9;
constexpr uint32_t kPages = 10;
constexpr int kPageSize = 50;
constexpr uint32_t kServer = 0x7101;
constexpr uint32_t kItemWord = 0x40000001u;

// The module record of the model "item" (id, name, price).
#pragma pack(push, 1)
struct Item {
  int32_t id;
  char* name;
  double price;
};
#pragma pack(pop)

const char kItemModel[] = "id: int << id << [ID]\nname: text\nprice: double\n";
const char kSaveInsert[] = "INSERT INTO t_save (name, price) VALUES (?, ?)";

const char kQuery100[] = "SELECT id, grp, name, price FROM items WHERE grp = @grp";
const char kQuery100Direct[] = "SELECT id, grp, name, price FROM items WHERE grp = ?";
const char kPageQuery[] = "SELECT id, name, price FROM items WHERE id <= 1000 ORDER BY id";

rt::CoreLibrary* g_lib = nullptr;

oryx::CommandFn Cmd(const char* name) {
  oryx::CommandFn fn = g_lib->Command(name);
  if (!fn) {
    std::fprintf(stderr, "missing command %s\n", name);
    std::exit(1);
  }
  return fn;
}

// A text in runtime memory, as a module's text variable holds it.
char* RuntimeText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* block = static_cast<char*>(rt::Alloc(n));
  std::memcpy(block, text, n);
  return block;
}

void Release(const char* command, rt::Cell& cell, uint32_t type) {
  rt::Args a;
  a.Object(cell, type);
  rt::Call(Cmd(command), a);
}

// ---- the direct ODBC side ----------------------------------------------------

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class DirectConnection {
 public:
  explicit DirectConnection(const TestDatabase& db) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string text = db.connection();
    if (!db.user().empty()) text = "UID=" + db.user() + ";PWD={" + db.password() + "};" + text;
    std::u16string w = Wide(text);
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(&w[0]), SQL_NTS, nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      std::fprintf(stderr, "direct connection failed\n");
      std::exit(1);
    }
  }
  ~DirectConnection() {
    for (SQLHSTMT s : statements_) SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SQLHSTMT Prepare(const char* sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    std::u16string w = Wide(sql);
    SQLPrepareW(st, reinterpret_cast<SQLWCHAR*>(&w[0]), SQL_NTS);
    statements_.push_back(st);
    return st;
  }
  void Exec(const char* sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    std::u16string w = Wide(sql);
    SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(&w[0]), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  SQLHDBC dbc() const { return dbc_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::vector<SQLHSTMT> statements_;
};

// Fetches rows (skipping the first `skip`, at most `take` after them) and
// reads every column as text; returns the rows read.
int ReadRows(SQLHSTMT st, int skip, int take) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(st, &columns);
  int rows = 0;
  char buffer[256];
  while (take > 0 && SQL_SUCCEEDED(SQLFetch(st))) {
    if (skip > 0) {
      --skip;
      continue;
    }
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLLEN indicator = 0;
      SQLGetData(st, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    }
    ++rows;
    --take;
  }
  SQLFreeStmt(st, SQL_CLOSE);
  return rows;
}

// ---- the cases ---------------------------------------------------------------

// Operations per second and the client's CPU microseconds per operation
// (every thread of this process, SQLite's work included; a PostgreSQL
// server's own work is not).
struct Rate {
  double ops = 0;
  double cpu_us = 0;
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs `op` on `threads` threads for `seconds`. Each thread calls make()
// once for its own state.
Rate Measure(int threads, double seconds, const std::function<std::function<void(int)>()>& make) {
  std::atomic<bool> stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> pool;
  std::atomic<int> ready{0};
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::function<void(int)> op = make();
      op(t);  // warm-up
      ++ready;
      while (ready.load() < threads) std::this_thread::yield();
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) op(static_cast<int>(n++) + t);
      total += n;
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& th : pool) th.join();
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Rate r;
  r.ops = total.load() / elapsed;
  r.cpu_us = total.load() > 0 ? cpu * 1e6 / total.load() : 0;
  return r;
}

// A site of its own whose object mapping holds the model "item"; it owns
// the pool.
struct OryxSite {
  std::string root;
  rt::Cell cell;
  OryxSite() {
    char tmpl[] = "/tmp/oryx-bench-site-XXXXXX";
    root = mkdtemp(tmpl);
    std::system(("mkdir -p " + root + "/conf/object_mapping").c_str());
    std::FILE* config = std::fopen((root + "/config.conf").c_str(), "w");
    std::fputs("conf: ./conf\nlog: ./log\n", config);
    std::fclose(config);
    for (const auto& file :
         {std::make_pair("item.conf", kItemModel), std::make_pair("object_mapping.conf", "item: t_save\n")}) {
      std::FILE* f = std::fopen((root + "/conf/object_mapping/" + file.first).c_str(), "w");
      std::fputs(file.second, f);
      std::fclose(f);
    }
    Release("oryx_httpserverCreate", cell, kServer);
    rt::Args a;
    a.Object(cell, kServer).Text(root);
    rt::Call(Cmd("oryx_httpserverInit"), a);
  }
  ~OryxSite() {
    Release("oryx_httpserverRelease", cell, kServer);
    std::system(("rm -rf " + root).c_str());
  }
};

struct OryxPool {
  rt::Cell cell;
  OryxPool(const TestDatabase& db, const char* kind, OryxSite& site) {
    Release("oryx_adopoolCreator", cell, kPool);
    rt::Args a;
    a.Object(cell, kPool)
        .Object(site.cell, kServer)
        .Text(db.connection())
        .Text(kind)
        .Omitted()
        .Text(db.user())
        .Text(db.password());
    a.Omitted().Text("").Text("");
    if (rt::Call(Cmd("oryx_adopoolCreatePool"), a).value.i32 == 0) {
      std::fprintf(stderr, "the pool did not open\n");
      std::exit(1);
    }
  }
  ~OryxPool() { Release("oryx_adopoolRelease", cell, kPool); }
};

// One thread's query handle and parameter map.
struct OryxThread {
  rt::Cell handle, params;
  explicit OryxThread(OryxPool& pool) {
    rt::Args a;
    a.Object(pool.cell, kPool);
    oryx::HostArg r = rt::Call(Cmd("oryx_adopoolGetConn"), a);
    handle.set(rt::TakeObject(r));
    Release("oryx_mapCreate", params, kMap);
  }
  ~OryxThread() {
    Release("oryx_adoconnRelease", handle, kConn);
    Release("oryx_mapRelease", params, kMap);
  }
  void Query100(int i) {
    rt::Args set;
    set.Object(params, kMap).Text("grp").Int(i % 100);
    rt::Call(Cmd("oryx_mapSetInt"), set);
    rt::Args q;
    q.Object(handle, kConn).Text(kQuery100).Object(params, kMap).Int(0);
    oryx::HostArg r = rt::Call(Cmd("oryx_adoconnQuery"), q);
    rt::Cell rows;
    rows.set(rt::TakeObject(r));
    Release("oryx_listRelease", rows, kList);
  }
  // Saves a new item; its ID comes back into the record.
  void Save(Item* item, int i) {
    item->id = 0;
    item->price = i;
    rt::Args a;
    a.Object(handle, kConn).Text("item").RecordAt(item, kItemWord);
    if (rt::Call(Cmd("oryx_adoconnSaveObject"), a).value.i32 == 0 || item->id <= 0) {
      char* error = nullptr;
      rt::Args e;
      e.Object(handle, kConn).TextRef(&error);
      rt::Call(Cmd("oryx_adoconnGetError"), e);
      std::fprintf(stderr, "a save failed: %s\n", error ? error : "");
      std::exit(1);
    }
  }
  void Page2() {
    rt::Args q;
    q.Object(handle, kConn).Text(kPageQuery).Omitted().Int(kPageSize);
    oryx::HostArg r = rt::Call(Cmd("oryx_adoconnQueryToPages"), q);
    rt::Cell pages;
    pages.set(rt::TakeObject(r));
    rt::Args p;
    p.Object(pages, kPages).Int(2);
    oryx::HostArg rows = rt::Call(Cmd("oryx_adopagesGetPageDatas"), p);
    rt::Cell list;
    list.set(rt::TakeObject(rows));
    Release("oryx_listRelease", list, kList);
    Release("oryx_adopagesRelease", pages, kPages);
  }
};

void Fill(const TestDatabase& db, int rows) {
  DirectConnection c(db);
  c.Exec(
      "CREATE TABLE items (id INTEGER PRIMARY KEY, grp INTEGER, name VARCHAR(40), price DOUBLE PRECISION)");
  c.Exec(db.kind() == DbKind::kPostgres
             ? "CREATE TABLE t_save (id SERIAL PRIMARY KEY, name VARCHAR(40), price DOUBLE PRECISION)"
             : "CREATE TABLE t_save (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40), price DOUBLE "
               "PRECISION)");
  c.Exec("BEGIN");
  for (int start = 1; start <= rows; start += 500) {
    std::string sql = "INSERT INTO items VALUES ";
    for (int id = start; id < start + 500 && id <= rows; ++id) {
      if (id > start) sql += ", ";
      sql += "(" + std::to_string(id) + ", " + std::to_string(id % 100) + ", 'item number " +
             std::to_string(id) + "', " + std::to_string(id) + ".25)";
    }
    c.Exec(sql.c_str());
  }
  c.Exec("COMMIT");
}

// One thread's direct save: the prepared insert and identity statement.
struct DirectSave {
  std::shared_ptr<DirectConnection> c;
  SQLHSTMT insert, identity;
  char name[32] = "saved item";
  SQLLEN name_length = SQL_NTS;
  double price = 0;
  DirectSave(const TestDatabase& db, const char* identity_sql) : c(std::make_shared<DirectConnection>(db)) {
    insert = c->Prepare(kSaveInsert);
    identity = c->Prepare(identity_sql);
    SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name,
                     &name_length);
    SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &price, 0, nullptr);
  }
  void Save(int i) {
    price = i;
    SQLRETURN rc = SQLExecute(insert);
    SQLFreeStmt(insert, SQL_CLOSE);
    SQLExecute(identity);
    SQLBIGINT id = 0;
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLFetch(identity))) SQLGetData(identity, 1, SQL_C_SBIGINT, &id, 0, &indicator);
    SQLFreeStmt(identity, SQL_CLOSE);
    if (!SQL_SUCCEEDED(rc) || id <= 0) {
      std::fprintf(stderr, "a direct save failed\n");
      std::exit(1);
    }
  }
};

void Row(const char* db, const char* name, int threads, Rate oryx, Rate direct) {
  std::printf("%-10s %-9s %7d %10.0f %9.1f %10.0f %9.1f %7.2f %7.2f\n", db, name, threads, oryx.ops,
              oryx.cpu_us, direct.ops, direct.cpu_us, oryx.ops / direct.ops,
              direct.cpu_us > 0 ? oryx.cpu_us / direct.cpu_us : 0);
  std::fflush(stdout);
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  int rows = 10000;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  rt::CoreLibrary lib;
  if (!lib.Open(ORYX_BENCH_LIB)) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  g_lib = &lib;
  std::printf(
      "database benchmark: %d rows, %.1f s per case; operations per second and client CPU us per operation\n",
      rows, seconds);
  PrintLoad("at the start");
  std::printf("%-10s %-9s %7s %10s %9s %10s %9s %7s %7s\n", "database", "case", "threads", "oryx op/s",
              "oryx us", "direct op/s", "direct us", "ops x", "cpu x");
  for (DbKind kind : {DbKind::kSqlite, DbKind::kPostgres}) {
    std::string error;
    std::unique_ptr<TestDatabase> db = TestDatabase::Make(kind, &error);
    if (!db) {
      std::fprintf(stderr, "%s: %s\n", oryx::test::DbKindName(kind), error.c_str());
      return 1;
    }
    // The engine opens its pool first, as in a server where only the engine
    // uses the database: it sets SQLite up for the whole process (both sides).
    OryxSite site;
    OryxPool pool(*db, kind == DbKind::kSqlite ? "sqlite" : "postgresql", site);
    Fill(*db, rows);
    const char* name = oryx::test::DbKindName(kind);
    const char* identity = kind == DbKind::kSqlite ? "SELECT LAST_INSERT_ROWID()" : "SELECT lastval()";
    auto want = [&](const char* c) { return only.empty() || only == std::string(name) + "/" + c; };
    if (!only.empty() && only.compare(0, std::strlen(name) + 1, std::string(name) + "/") != 0) continue;
    for (int threads : {1, 8}) {
      Rate oryx, direct;
      if (want("query100")) {
        oryx = Measure(threads, seconds, [&] {
          auto t = std::make_shared<OryxThread>(pool);
          return [t](int i) { t->Query100(i); };
        });
        direct = Measure(threads, seconds, [&] {
          auto c = std::make_shared<DirectConnection>(*db);
          auto grp = std::make_shared<SQLINTEGER>(0);
          SQLHSTMT st = c->Prepare(kQuery100Direct);
          SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, grp.get(), 0, nullptr);
          return [c, grp, st](int i) {
            *grp = i % 100;
            SQLExecute(st);
            ReadRows(st, 0, 1 << 30);
          };
        });
        Row(name, "query100", threads, oryx, direct);
      }
      if (want("page2")) {
        oryx = Measure(threads, seconds, [&] {
          auto t = std::make_shared<OryxThread>(pool);
          return [t](int) { t->Page2(); };
        });
        direct = Measure(threads, seconds, [&] {
          auto c = std::make_shared<DirectConnection>(*db);
          SQLHSTMT st = c->Prepare(kPageQuery);
          return [c, st](int) {
            SQLExecute(st);
            ReadRows(st, kPageSize, kPageSize);
          };
        });
        Row(name, "page2", threads, oryx, direct);
      }
      if (want("save")) {
        oryx = Measure(threads, seconds, [&] {
          auto t = std::make_shared<OryxThread>(pool);
          auto item = std::shared_ptr<Item>(new Item{0, RuntimeText("saved item"), 0}, [](Item* p) {
            rt::Free(p->name);
            delete p;
          });
          return [t, item](int i) { t->Save(item.get(), i); };
        });
        direct = Measure(threads, seconds, [&] {
          auto d = std::make_shared<DirectSave>(*db, identity);
          return [d](int i) { d->Save(i); };
        });
        Row(name, "save", threads, oryx, direct);
      }
    }
  }
  PrintLoad("at the end");
  return 0;
}
