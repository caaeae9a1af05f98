// The database families called the way a module calls them, with the
// module's object cells and argument records, on both databases: a site
// made through the server family (its directory gets the test's files
// before it loads), a pool owned by it, a handle. The commands are the
// ones linked into this program, with the runtime's allocation callback
// registered; every test ends with the runtime ledger where it started.
#ifndef ORYX_TESTS_ADO_COMMANDS_FIXTURE_H_
#define ORYX_TESTS_ADO_COMMANDS_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oryxlib/config/site_logs.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/exports/list_commands.h"
#include "oryxlib/core/exports/map_commands.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/exports/data_args.h"
#include "oryxlib/http/exports/server_commands.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/support/test_database.h"
#include "tests/unit/http/site_dir_fixture.h"
#include "tests/unit/mapping/gbk.h"

namespace oryx::test {

using data::kHostObjAdoConnection;
using data::kHostObjAdoPages;
using data::kHostObjAdoPool;
using http_server::kHostObjHttpServer;

// A module's view of the commands: cells, calls and result readers.
class CommandsTest : public ::testing::TestWithParam<DbKind> {
 protected:
  // Files written into the site directory before the site loads.
  virtual std::map<std::string, std::string> SiteFiles() const { return {}; }

  void SetUp() override {
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
    live_before_ = rt::LiveBlocks();
    std::string error;
    db_ = TestDatabase::Make(GetParam(), &error);
    ASSERT_TRUE(db_) << error;
    dir_.WriteConfig({{"port", "0"}, {"encode", "UTF-8"}});
    for (const auto& f : SiteFiles()) dir_.WriteFile(f.first, f.second);
    Release(oryx_httpserverCreate, site_, kHostObjHttpServer);
    rt::Args init;
    init.Object(site_, kHostObjHttpServer).Text(dir_.root());
    ASSERT_TRUE(rt::Call(oryx_httpserverInit, init).value.i32);
  }
  void TearDown() override {
    Release(oryx_adoconnRelease, handle_, kHostObjAdoConnection);
    Release(oryx_adopoolRelease, pool_, kHostObjAdoPool);
    Release(oryx_httpserverRelease, site_, kHostObjHttpServer);
    EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked";
  }

  bool IsPostgres() const { return GetParam() == DbKind::kPostgres; }

  // Calls a command whose only argument is the object's cell.
  static void Release(CommandFn fn, rt::Cell& cell, uint32_t type) {
    rt::Args a;
    a.Object(cell, type);
    rt::Call(fn, a);
  }

  // Configures the test's pool for the test's database, owned by the site.
  bool CreatePool(rt::Cell& pool, const std::string& connection, const std::string& password,
                  const std::string& kind = "sqlite") {
    Release(oryx_adopoolCreator, pool, kHostObjAdoPool);
    rt::Args a;
    a.Object(pool, kHostObjAdoPool)
        .Object(site_, kHostObjHttpServer)
        .Text(connection)
        .Text(kind)
        .Omitted()
        .Text(db_->user())
        .Text(password)
        .Omitted()
        .Text("")
        .Text("");
    return rt::Call(oryx_adopoolCreatePool, a).value.i32 != 0;
  }
  bool CreatePool() { return CreatePool(pool_, db_->connection(), db_->password()); }

  // A new handle of the pool in `handle`.
  void GetConn(rt::Cell& pool, rt::Cell& handle) {
    rt::Args a;
    a.Object(pool, kHostObjAdoPool);
    HostArg r = rt::Call(oryx_adopoolGetConn, a);
    handle.set(rt::TakeObject(r));
  }

  bool Execute(rt::Cell& handle, const std::string& sql, rt::Cell* params = nullptr, int32_t* affected = nullptr) {
    rt::Args a;
    a.Object(handle, kHostObjAdoConnection).Text(sql);
    if (params) {
      a.Object(*params, kHostObjMap);
    } else {
      a.Omitted();
    }
    if (affected) a.IntRef(affected);
    return rt::Call(oryx_adoconnExecute, a).value.i32 != 0;
  }
  // The rows of a query as the list's JSON text (the list is released).
  std::string QueryJson(rt::Cell& handle, const std::string& sql, int32_t max_rows = 0) {
    rt::Args a;
    a.Object(handle, kHostObjAdoConnection).Text(sql).Omitted().Int(max_rows);
    HostArg r = rt::Call(oryx_adoconnQuery, a);
    return TakeJson(r, kHostObjList);
  }
  // The JSON text of a list or map result; the container is released.
  static std::string TakeJson(HostArg& r, uint32_t type) {
    rt::Cell cell;
    cell.set(rt::TakeObject(r));
    if (!cell.object()) return "<null>";
    rt::Args a;
    a.Object(cell, type);
    HostArg text = rt::Call(type == kHostObjList ? oryx_listToJSON : oryx_mapToJSON, a);
    std::string json = rt::TakeText(text);
    Release(type == kHostObjList ? oryx_listRelease : oryx_mapRelease, cell, type);
    while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
    return json;
  }
  std::string Error(rt::Cell& handle) {
    char* text = nullptr;
    rt::Args a;
    a.Object(handle, kHostObjAdoConnection).TextRef(&text);
    rt::Call(oryx_adoconnGetError, a);
    std::string s = text ? text : "";
    rt::Free(text);
    return s;
  }
  bool Bool(CommandFn fn, rt::Cell& cell, uint32_t type) {
    rt::Args a;
    a.Object(cell, type);
    return rt::Call(fn, a).value.i32 != 0;
  }
  // "[ADO数据库] " lines of the site's error log, as UTF-8.
  std::vector<std::string> AdoLogLines() const {
    std::string bytes =
        ReadFileToString(VLogs::MakeLogFileName(dir_.Path("log"), VLogs::kErrorChannel, "", VLogs::kExtension));
    if (bytes.find(G("[ADO数据库] ")) != std::string::npos) bytes = ConvertEncoding(bytes, "GBK", "UTF-8");
    std::istringstream in(bytes);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find("[ADO数据库] ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  http_server::test::SiteDir dir_;
  std::unique_ptr<TestDatabase> db_;
  rt::Cell site_, pool_, handle_;
  size_t live_before_ = 0;
};

#define ORYX_COMMANDS_ON_BOTH_DATABASES(Suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::Values(DbKind::kSqlite, DbKind::kPostgres),          \
                           [](const ::testing::TestParamInfo<DbKind>& info) { return DbKindName(info.param); })

}  // namespace oryx::test

#endif  // ORYX_TESTS_ADO_COMMANDS_FIXTURE_H_
