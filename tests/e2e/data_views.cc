/*
 * Runs database, paging and object-mapping commands by name and turns their results into JSON
 * answers. InstallDataViews fills the shared library pointer, site type, pool and mapping centre,
 * which the request functions read, so it has to run before them and ReleaseDataViews after them.
 * A typical request takes a connection from the pool, runs its command and gathers the result in a
 * map or list that Answer writes. Scoped variables hand library objects back through their release
 * commands, so their order of declaration decides the order of release.
 */
#include "tests/e2e/data_views.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host_heap.h"
#include "runtime/host_records.h"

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

constexpr uint32_t kCenter = 7;

// Borrowed from the caller of InstallDataViews. The destructors of Var look up commands through
// it, so the library has to outlive every such variable.
rt::CoreLibrary* g_lib = nullptr;
uint32_t g_site_type = 0;
// A null pointer means that no pool was set up; ReleaseDataViews relies on this to stop early.
std::unique_ptr<rt::Cell> g_pool;
std::unique_ptr<rt::Cell> g_center;

// The module records of the models "member" and "card".
#pragma pack(push, 1)
struct Card {
  int32_t mid;
  char* bio;
};
struct Member {
  int32_t id;
  char* name;
  int32_t age;
  Card* card;
};
#pragma pack(pop)

constexpr uint32_t kMemberWord = rt::RecordTypeWord(1);
// Slots repeat the packed fields of Card in order: with 8-byte pointers, 4 + 8 = 12 bytes and bio
// at offset 4. A field changed in the struct has to change here too.
const rt::RecordLayout kCardLayout{{{rt::RecordSlot::kValue, 4}, {rt::RecordSlot::kText, sizeof(void*)}}};
// With 8-byte pointers this describes 4 + 8 + 4 + 8 = 24 bytes. The last slot names the card
// layout, so the nested record is described along with its owner.
const rt::RecordLayout kMemberLayout{{{rt::RecordSlot::kValue, 4},
                                      {rt::RecordSlot::kText, sizeof(void*)},
                                      {rt::RecordSlot::kValue, 4},
                                      {rt::RecordSlot::kRecord, sizeof(void*), &kCardLayout}}};

// Throws with the command's name when the lookup gives null, so no caller passes a null function
// to rt::Call.
oryx::CommandFn Cmd(const char* name) {
  oryx::CommandFn fn = g_lib->Command(name);
  if (!fn) throw std::runtime_error(std::string("missing command ") + name);
  return fn;
}

// A module variable of a library type, released at the end of its scope.
class Var {
 public:
  Var(uint32_t type, const char* release) : type_(type), release_(release) {}
  // The release command is called even if the cell was never filled.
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
  // Moves the object out of a command's result; from then on the destructor's release command
  // covers it.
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
// Needs g_pool to be set. Declare it before anything obtained from the connection, because later
// variables are destroyed first.
struct ConnVar : Var {
  ConnVar() : Var(kConn, "oryx_adoconnRelease") {
    rt::Args a;
    a.Object(*g_pool, kPool);
    oryx::HostArg r = rt::Call(Cmd("oryx_adopoolGetConn"), a);
    Take(r);
  }
};

// Puts the object in front of the entries of rest: two entries make a call with three arguments.
// rest itself is not changed, so a caller may use it again.
oryx::HostArg On(Var& v, const char* command, rt::Args& rest) {
  rt::Args a;
  a.Object(v.cell(), v.type());
  for (int32_t i = 0; i < rest.count(); ++i) a.Raw(rest.data()[i]);
  return rt::Call(Cmd(command), a);
}

// Wraps a raw handle in a temporary cell and calls no release command, as the handle belongs to
// the caller. An empty text is left out of the call altogether, not passed as an empty argument.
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
    // Holds the place of the parameter map, so that the row count reference stays the third
    // argument after the SQL.
    rest.Omitted();
  }
  if (affected) rest.IntRef(affected);
  return On(conn, "oryx_adoconnExecute", rest).value.i32 != 0;
}

// The command stores a text pointer through the reference; it is copied and then freed here. A
// pointer left null gives an empty string.
std::string Error(ConnVar& conn) {
  char* text = nullptr;
  rt::Args rest;
  rest.TextRef(&text);
  On(conn, "oryx_adoconnGetError", rest);
  std::string s = text ? text : "";
  rt::Free(text);
  return s;
}

// The key goes before the value entries, so the typed setters below only build the value.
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

// A negative count leaves "affected" out, while 0 is still written. A failed insert passes -1 and
// so answers with "ok" and "error" only.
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

// The pages of a query with the request's page size ("size").
struct PagesVar : Var {
  // The size goes through atoi: "20" gives 20, and text that does not start with a number gives 0.
  PagesVar(ConnVar& conn, intptr_t req, const std::string& sql) : Var(kPages, "oryx_adopagesRelease") {
    rt::Args q;
    q.Text(sql).Omitted().Int(std::atoi(Param(req, "size").c_str()));
    oryx::HostArg r = On(conn, "oryx_adoconnQueryToPages", q);
    Take(r);
  }
};

bool Page(intptr_t req, intptr_t res) {
  ConnVar conn;
  PagesVar pages(conn, req, "SELECT id, name FROM people ORDER BY id");
  rt::Args page;
  page.Int(std::atoi(Param(req, "page").c_str()));
  oryx::HostArg pager = On(pages, "oryx_adopagesGetPageDatasToMoban", page);
  // A plain MapVar, because the command returns the map itself and Take stores it; nothing needs
  // creating first.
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
  // The && chain stops at the first failure. With fail=1 the second insert names a table that
  // Schema does not create, which forces the rollback branch after a good first insert.
  bool ok = On(conn, "oryx_adoconnBeginTransation", none).value.i32 != 0 && Execute(conn, kInsert, &params) &&
            (Param(req, "fail") != "1" || Execute(conn, "INSERT INTO no_such_table (name) VALUES (@name)", &params));
  // Read before the rollback, so that command cannot replace the message of the statement that
  // failed.
  std::string error = ok ? "" : Error(conn);
  if (ok) {
    ok = On(conn, "oryx_adoconnCommitTransation", none).value.i32 != 0;
  } else {
    On(conn, "oryx_adoconnRollbackTransation", none);
  }
  AnswerMap out;
  SetBool(out, "ok", ok);
  // A failed commit arrives here with error still empty, since ok was true when it was set; the
  // message is then read from the connection.
  if (!ok) SetText(out, "error", error.empty() ? Error(conn) : error);
  Answer(res, out);
  return true;
}

// The view's address travels as an integer, so its signature has to stay (request, response)
// returning bool.
bool Subscribe(rt::Cell& site, bool (*view)(intptr_t, intptr_t), const char* path) {
  rt::Args a;
  a.Object(site, g_site_type).Long(reinterpret_cast<intptr_t>(view)).Text(path);
  return rt::Call(Cmd("oryx_httpserverRegistPathFunc"), a).value.i32 != 0;
}

// ---- /map/ ---------------------------------------------------------------------

// A member record, freed with what it holds at the end of its scope.
struct MemberRecord {
  Member* m = static_cast<Member*>(rt::Alloc(sizeof(Member)));
  // Zeroing leaves name and card null, so the destructor can free a record that no command has
  // filled.
  MemberRecord() { std::memset(m, 0, sizeof *m); }
  ~MemberRecord() { rt::FreeRecord(kMemberLayout, m); }
};

// The counterpart of On for the mapping centre, which is kept between requests and therefore not
// released after a call.
oryx::HostArg OnCenter(const char* command, rt::Args& rest) {
  rt::Args a;
  a.Object(*g_center, kCenter);
  for (int32_t i = 0; i < rest.count(); ++i) a.Raw(rest.data()[i]);
  return rt::Call(Cmd(command), a);
}

// The record as a map with the model's column names.
void RecordAnswer(intptr_t res, bool ok, Member* m, ConnVar* conn) {
  AnswerMap out;
  SetBool(out, "ok", ok);
  if (ok) {
    MapVar record;
    // The mapping command fills a map passed to it, so an empty one has to exist first.
    record.Create("oryx_mapCreate");
    rt::Args to_map;
    to_map.Text("member").RecordAt(m, kMemberWord).Object(record.cell(), kMap);
    OnCenter("oryx_mocCustomToMap", to_map);
    rt::Args set;
    set.Text("record").Object(record.cell(), kMap);
    On(out, "oryx_mapSetMap", set);
  } else if (conn) {
    // Only callers that pass a connection get an error text; with null the answer is just {"ok":
    // false}.
    SetText(out, "error", Error(*conn));
  }
  Answer(res, out);
}

// The records of a host array as {"rows": [...]}; the array goes back.
void ArrayAnswer(intptr_t res, void* array) {
  ListVar rows;
  rows.Create("oryx_listCreate");
  rt::Args to_list;
  to_list.Text("member").RecordArray(array, kMemberWord).Object(rows.cell(), kList);
  OnCenter("oryx_mocCustomArrayToList", to_list);
  // Must follow the conversion, which still reads the records. The flag marks the type word as an
  // array of records.
  rt::FreeArray(kMemberWord | rt::kRecordArrayFlag, array);
  AnswerMap out;
  SetList(out, "rows", rows);
  Answer(res, out);
}

// The request map is mapped into the record, the record is saved, and the answer is built from
// that same record afterwards.
bool MapSave(intptr_t req, intptr_t res) {
  MapVar params;
  RequestParams(req, params);
  MemberRecord record;
  rt::Args fill;
  fill.Text("member").Object(params.cell(), kMap).RecordAt(record.m, kMemberWord);
  OnCenter("oryx_mocMapToCustom", fill);
  ConnVar conn;
  rt::Args save;
  save.Text("member").RecordAt(record.m, kMemberWord);
  const bool ok = On(conn, "oryx_adoconnSaveObject", save).value.i32 != 0;
  RecordAnswer(res, ok, record.m, &conn);
  return true;
}

// Both tables have a mid column, so it is qualified. The inner join drops members without a card.
// Callers append their clause with a leading space.
const char kMemberQuery[] =
    "SELECT t_member.mid, member_name, age, bio FROM t_member JOIN t_card ON t_card.mid = t_member.mid";

bool MapGet(intptr_t req, intptr_t res) {
  MapVar params;
  RequestParams(req, params);
  MemberRecord record;
  ConnVar conn;
  rt::Args q;
  q.Text(std::string(kMemberQuery) + " WHERE t_member.mid = @id:int").Object(params.cell(), kMap);
  q.Text("member").RecordAt(record.m, kMemberWord);
  const bool ok = On(conn, "oryx_adoconnQueryFirstToUserData", q).value.i32 != 0;
  RecordAnswer(res, ok, record.m, nullptr);
  return true;
}

bool MapList(intptr_t, intptr_t res) {
  ConnVar conn;
  // The query stores the array's address here, and ArrayAnswer frees it.
  void* array = nullptr;
  rt::Args q;
  q.Text(std::string(kMemberQuery) + " ORDER BY t_member.mid").Omitted().Int(0);
  q.Text("member").RecordArrayRef(&array, kMemberWord);
  On(conn, "oryx_adoconnQueryToUserData", q);
  ArrayAnswer(res, array);
  return true;
}

bool MapPage(intptr_t req, intptr_t res) {
  ConnVar conn;
  PagesVar pages(conn, req, std::string(kMemberQuery) + " ORDER BY t_member.mid");
  void* array = nullptr;
  rt::Args page;
  page.Int(std::atoi(Param(req, "page").c_str())).Text("member").RecordArrayRef(&array, kMemberWord);
  On(pages, "oryx_adopagesGetPageDatasToUserData", page);
  ArrayAnswer(res, array);
  return true;
}

// The schema of the views, in the dialect of the kind.
std::vector<std::string> Schema(const std::string& type) {
  // Any type other than "postgresql" gets the SQLite wording. t_card takes a plain integer key,
  // since its mid has to equal the member's and is not generated.
  const std::string serial = type == "postgresql" ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  return {"CREATE TABLE IF NOT EXISTS people (id " + serial + ", name TEXT, note TEXT)",
          "CREATE TABLE IF NOT EXISTS t_member (mid " + serial + ", member_name TEXT, age INTEGER)",
          "CREATE TABLE IF NOT EXISTS t_card (mid INTEGER PRIMARY KEY, bio TEXT)",
          "CREATE TABLE IF NOT EXISTS t_note (text TEXT)"};
}

}  // namespace

// The result only says whether the option was recognised; the value is stored unchecked, and false
// lets the caller reject the option.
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
  // Leaves the shared state untouched, so a later ReleaseDataViews finds no pool.
  if (options.connection.empty()) return true;
  g_lib = lib;
  g_site_type = site_type;
  // Set before the first step that can fail. After a false result the caller still has to call
  // ReleaseDataViews to give the pool back.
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
  // Returned when this function ends, on failure too, and so before ReleaseDataViews can release
  // the pool.
  ConnVar conn;
  for (const std::string& sql : Schema(options.type)) {
    if (!Execute(conn, sql, nullptr)) {
      *error = "cannot create the tables: " + Error(conn);
      return false;
    }
  }
  // Done before the subscriptions, because the /map/ views name their records by this word alone.
  rt::RegisterRecordLayout(kMemberWord, &kMemberLayout);
  g_center = std::make_unique<rt::Cell>();
  rt::Args get;
  get.Object(site, site_type);
  oryx::HostArg center = rt::Call(Cmd("oryx_httpserverGetObjectMapping"), get);
  g_center->set(rt::TakeObject(center));
  // Subscribing comes last, when the pool, tables and mapping centre exist. The first refusal
  // skips the remaining paths.
  if (!Subscribe(site, Insert, "/db/insert") || !Subscribe(site, Find, "/db/find") ||
      !Subscribe(site, Page, "/db/page") || !Subscribe(site, Transaction, "/db/tx") ||
      !Subscribe(site, MapSave, "/map/save") || !Subscribe(site, MapGet, "/map/get") ||
      !Subscribe(site, MapList, "/map/list") || !Subscribe(site, MapPage, "/map/page")) {
    *error = "a data view was refused";
    return false;
  }
  return true;
}

void ReleaseDataViews() {
  g_center.reset();
  rt::UnregisterRecordLayout(kMemberWord);
  // Covers a run without a connection and a repeated call.
  if (!g_pool) return;
  rt::Args a;
  a.Object(*g_pool, kPool);
  rt::Call(Cmd("oryx_adopoolRelease"), a);
  // The cell is an argument of the release command, so it is destroyed only after that call.
  g_pool.reset();
}

}  // namespace e2e
