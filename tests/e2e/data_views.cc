#include "tests/e2e/data_views.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/host_heap.h"

namespace e2e {
namespace {

namespace rt = oryx::rt;

constexpr uint32_t kMap = oryx::kHostObjMap;
constexpr uint32_t kList = oryx::kHostObjList;
constexpr uint32_t kPool = 8;
constexpr uint32_t kConn = 9;
constexpr uint32_t kPages = 10;
constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;

rt::CoreLibrary* g_lib = nullptr;
uint32_t g_site_type = 0;
std::unique_ptr<rt::Cell> g_pool;

oryx::CommandFn Cmd(const char* name) {
  oryx::CommandFn fn = g_lib->Command(name);
  if (!fn) throw std::runtime_error(std::string("missing command ") + name);
  return fn;
}

// A module variable of a library type, released at the end of its scope.
class Var {
 public:
  Var(uint32_t type, const char* release) : type_(type), release_(release) {}
  ~Var() {
    rt::Args a;
    a.Object(cell_, type_);
    rt::Call(Cmd(release_), a);
  }
  rt::Cell& cell() { return cell_; }
  uint32_t type() const { return type_; }
  // A new empty container of the variable's type (Create).
  void Create(const char* command) {
    rt::Args a;
    a.Object(cell_, type_);
    rt::Call(Cmd(command), a);
  }
  void Take(oryx::HostArg& result) { cell_.set(rt::TakeObject(result)); }

 private:
  uint32_t type_;
  const char* release_;
  rt::Cell cell_;
};

struct MapVar : Var {
  MapVar() : Var(kMap, "oryx_mapRelease") {}
};
// A new map that the view fills for its answer.
struct AnswerMap : MapVar {
  AnswerMap() { Create("oryx_mapCreate"); }
};
struct ListVar : Var {
  ListVar() : Var(kList, "oryx_listRelease") {}
};
struct ConnVar : Var {
  ConnVar() : Var(kConn, "oryx_adoconnRelease") {
    rt::Args a;
    a.Object(*g_pool, kPool);
    oryx::HostArg r = rt::Call(Cmd("oryx_adopoolGetConn"), a);
    Take(r);
  }
};

oryx::HostArg On(Var& v, const char* command, rt::Args& rest) {
  rt::Args a;
  a.Object(v.cell(), v.type());
  for (int32_t i = 0; i < rest.count(); ++i) a.Raw(rest.data()[i]);
  return rt::Call(Cmd(command), a);
}

oryx::HostArg OnHandle(intptr_t handle, uint32_t type, const char* command, const std::string& text = "") {
  rt::Cell cell;
  cell.set(reinterpret_cast<void*>(handle));
  rt::Args a;
  a.Object(cell, type);
  if (!text.empty()) a.Text(text);
  return rt::Call(Cmd(command), a);
}

std::string Param(intptr_t req, const std::string& name) {
  oryx::HostArg r = OnHandle(req, kRequest, "oryx_httprequestGetParam", name);
  return rt::TakeText(r);
}

// The request's own parameter map in `params`.
void RequestParams(intptr_t req, MapVar& params) {
  oryx::HostArg r = OnHandle(req, kRequest, "oryx_httprequestGetParams");
  params.Take(r);
}

bool Execute(ConnVar& conn, const std::string& sql, MapVar* params, int32_t* affected = nullptr) {
  rt::Args rest;
  rest.Text(sql);
  if (params) {
    rest.Object(params->cell(), kMap);
  } else {
    rest.Omitted();
  }
  if (affected) rest.IntRef(affected);
  return On(conn, "oryx_adoconnExecute", rest).value.i32 != 0;
}

std::string Error(ConnVar& conn) {
  char* text = nullptr;
  rt::Args rest;
  rest.TextRef(&text);
  On(conn, "oryx_adoconnGetError", rest);
  std::string s = text ? text : "";
  rt::Free(text);
  return s;
}

void Set(MapVar& map, const char* command, const std::string& key, rt::Args& value) {
  rt::Args rest;
  rest.Text(key);
  for (int32_t i = 0; i < value.count(); ++i) rest.Raw(value.data()[i]);
  On(map, command, rest);
}
void SetBool(MapVar& m, const std::string& key, bool v) {
  rt::Args a;
  a.Bool(v);
  Set(m, "oryx_mapSetBool", key, a);
}
void SetInt(MapVar& m, const std::string& key, int32_t v) {
  rt::Args a;
  a.Int(v);
  Set(m, "oryx_mapSetInt", key, a);
}
void SetText(MapVar& m, const std::string& key, const std::string& v) {
  rt::Args a;
  a.Text(v);
  Set(m, "oryx_mapSetString", key, a);
}
void SetList(MapVar& m, const std::string& key, ListVar& list) {
  rt::Args a;
  a.Object(list.cell(), kList);
  Set(m, "oryx_mapSetList", key, a);
}

// Writes the map as JSON (GBK, converted to the site charset).
void Answer(intptr_t res, MapVar& map) {
  rt::Args none;
  oryx::HostArg json = On(map, "oryx_mapToJSON", none);
  std::string text = rt::TakeText(json);
  OnHandle(res, kResponse, "oryx_httpresponseWriteText", text);
}

void AnswerOutcome(intptr_t res, bool ok, ConnVar& conn, int32_t affected = -1) {
  AnswerMap out;
  SetBool(out, "ok", ok);
  if (affected >= 0) SetInt(out, "affected", affected);
  if (!ok) SetText(out, "error", Error(conn));
  Answer(res, out);
}

const char kInsert[] = "INSERT INTO people (name, note) VALUES (@name, @note)";

bool Insert(intptr_t req, intptr_t res) {
  MapVar params;
  RequestParams(req, params);
  ConnVar conn;
  int32_t affected = 0;
  const bool ok = Execute(conn, kInsert, &params, &affected);
  AnswerOutcome(res, ok, conn, ok ? affected : -1);
  return true;
}

bool Find(intptr_t req, intptr_t res) {
  MapVar params;
  RequestParams(req, params);
  ConnVar conn;
  rt::Args rest;
  rest.Text("SELECT id, name, note FROM people WHERE name = @name ORDER BY id").Object(params.cell(), kMap).Int(0);
  oryx::HostArg r = On(conn, "oryx_adoconnQuery", rest);
  ListVar rows;
  rows.Take(r);
  AnswerMap out;
  SetList(out, "rows", rows);
  Answer(res, out);
  return true;
}

bool Page(intptr_t req, intptr_t res) {
  ConnVar conn;
  rt::Args rest;
  rest.Text("SELECT id, name FROM people ORDER BY id").Omitted().Int(std::atoi(Param(req, "size").c_str()));
  oryx::HostArg r = On(conn, "oryx_adoconnQueryToPages", rest);
  Var pages(kPages, "oryx_adopagesRelease");
  pages.Take(r);
  rt::Args page;
  page.Int(std::atoi(Param(req, "page").c_str()));
  oryx::HostArg pager = On(pages, "oryx_adopagesGetPageDatasToMoban", page);
  MapVar out;
  out.Take(pager);
  Answer(res, out);
  return true;
}

bool Transaction(intptr_t req, intptr_t res) {
  MapVar params;
  RequestParams(req, params);
  ConnVar conn;
  rt::Args none;
  bool ok = On(conn, "oryx_adoconnBeginTransation", none).value.i32 != 0 && Execute(conn, kInsert, &params) &&
            (Param(req, "fail") != "1" || Execute(conn, "INSERT INTO no_such_table (name) VALUES (@name)", &params));
  std::string error = ok ? "" : Error(conn);
  if (ok) {
    ok = On(conn, "oryx_adoconnCommitTransation", none).value.i32 != 0;
  } else {
    On(conn, "oryx_adoconnRollbackTransation", none);
  }
  AnswerMap out;
  SetBool(out, "ok", ok);
  if (!ok) SetText(out, "error", error.empty() ? Error(conn) : error);
  Answer(res, out);
  return true;
}

bool Subscribe(rt::Cell& site, bool (*view)(intptr_t, intptr_t), const char* path) {
  rt::Args a;
  a.Object(site, g_site_type).Long(reinterpret_cast<intptr_t>(view)).Text(path);
  return rt::Call(Cmd("oryx_httpserverRegistPathFunc"), a).value.i32 != 0;
}

// The schema of the views, in the dialect of the kind.
const char* PeopleTable(const std::string& type) {
  if (type == "postgresql") return "CREATE TABLE IF NOT EXISTS people (id SERIAL PRIMARY KEY, name TEXT, note TEXT)";
  return "CREATE TABLE IF NOT EXISTS people (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, note TEXT)";
}

}  // namespace

bool TakeDataOption(const std::string& option, const std::string& value, DataOptions* options) {
  if (option == "--db") {
    options->connection = value;
    return true;
  }
  if (option == "--db-type") {
    options->type = value;
    return true;
  }
  return false;
}

bool InstallDataViews(rt::CoreLibrary* lib, rt::Cell& site, uint32_t site_type, const DataOptions& options,
                      std::string* error) {
  if (options.connection.empty()) return true;
  g_lib = lib;
  g_site_type = site_type;
  g_pool = std::make_unique<rt::Cell>();
  rt::Args create;
  create.Object(*g_pool, kPool);
  rt::Call(Cmd("oryx_adopoolCreator"), create);
  rt::Args a;
  a.Object(*g_pool, kPool).Object(site, site_type).Text(options.connection).Text(options.type);
  a.Omitted().Text("").Text("").Omitted().Text("").Text("");
  if (rt::Call(Cmd("oryx_adopoolCreatePool"), a).value.i32 == 0) {
    *error = "the database pool did not open";
    return false;
  }
  ConnVar conn;
  if (!Execute(conn, PeopleTable(options.type), nullptr)) {
    *error = "cannot create the tables: " + Error(conn);
    return false;
  }
  if (!Subscribe(site, Insert, "/db/insert") || !Subscribe(site, Find, "/db/find") ||
      !Subscribe(site, Page, "/db/page") || !Subscribe(site, Transaction, "/db/tx")) {
    *error = "a data view was refused";
    return false;
  }
  return true;
}

void ReleaseDataViews() {
  if (!g_pool) return;
  rt::Args a;
  a.Object(*g_pool, kPool);
  rt::Call(Cmd("oryx_adopoolRelease"), a);
  g_pool.reset();
}

}  // namespace e2e
