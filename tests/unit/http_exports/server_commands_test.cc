// The server family through the built core library, as a module drives it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "oryxlib/config/site_logs.h"
#include "oryxlib/core/host_record.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/http/exports/server_commands.h"
#include "tests/unit/http/site_dir_fixture.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

using http_server::kHostObjHttpServer;
using http_server::test::SiteDir;

// Commands are looked up by name and called with argument records, with the server handle first.
// The helpers hide that order and unpack the results. dir_ is the site directory that Init loads,
// so a test writes its config there before calling Init.
class ServerCommandsTest : public EdgeTest {
 protected:
  // Calls the named command with the handle in `cell` first.
  template <typename Build>
  HostArg On(rt::Cell& cell, const char* name, Build build) {
    rt::Args a;
    a.Object(cell, kHostObjHttpServer);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg On(rt::Cell& cell, const char* name) {
    return On(cell, name, [](rt::Args&) {});
  }
  HostArg Run(const char* name, rt::Args& a) { return rt::Call(Cmd(name), a); }
  static bool Bool(const HostArg& r) { return r.value.i32 != 0; }

  void Create(rt::Cell& cell) { On(cell, "oryx_httpserverCreate"); }
  void Release(rt::Cell& cell) { On(cell, "oryx_httpserverRelease"); }
  bool Init(rt::Cell& cell, const std::string& root) {
    return Bool(On(cell, "oryx_httpserverInit", [&](rt::Args& a) { a.Text(root); }));
  }
  bool SetConfig(rt::Cell& cell, const std::string& key, const std::string& value) {
    return Bool(On(cell, "oryx_httpserverSetConfig", [&](rt::Args& a) { a.Text(key).Text(value); }));
  }
  // An absent key and a server that is gone both give an empty text. Tests that use this to see
  // whether a server lives must therefore set a non-empty value first.
  std::string ConfigValue(rt::Cell& cell, const std::string& key) {
    HostArg r = On(cell, "oryx_httpserverGetConfigValue", [&](rt::Args& a) { a.Text(key); });
    return rt::TakeText(r);
  }
  // A map or list result: the count, then the container released.
  int32_t CountAndRelease(HostArg& r, bool map) {
    auto* cell = static_cast<HostCell*>(r.value.ptr);
    rt::Args a;
    a.ObjectCell(cell, map ? kHostObjMap : kHostObjList);
    // The count has to be read before the release, which ends the container. The cell is freed
    // last and r still holds its address, so the caller must not use r or its cell again.
    const int32_t n = Run(map ? "oryx_mapCount" : "oryx_listCount", a).value.i32;
    Run(map ? "oryx_mapRelease" : "oryx_listRelease", a);
    rt::Free(cell);
    return n;
  }

  SiteDir dir_;
};

// Starting and stopping with a real transport are covered by the in-process
// tests (a transport double) and the served-site test (loopback sockets).
TEST_F(ServerCommandsTest, TheSecondReleaseEndsTheSiteNotTheFirst) {
  dir_.WriteConfig({{"port", "0"}});
  rt::Cell a, b;
  Create(a);
  ASSERT_NE(a.object(), nullptr);
  ASSERT_TRUE(Init(a, dir_.root()));
  // Marks the server with a value that can be read later through any handle that still reaches it.
  ASSERT_TRUE(SetConfig(a, "x-probe", "alive"));
  {
    rt::Args args;
    args.Object(b, kHostObjHttpServer).Object(a, kHostObjHttpServer);
    Run("oryx_httpserverClone", args);
  }
  ASSERT_EQ(b.object(), a.object());
  // Release sets its cell to null, so the address is kept apart for the check after the last
  // release.
  void* site = a.object();

  Release(a);
  EXPECT_EQ(a.object(), nullptr);
  EXPECT_EQ(ConfigValue(b, "x-probe"), "alive") << "one reference is left";
  EXPECT_TRUE(Bool(On(b, "oryx_httpserverUpdateConfig")));
  EXPECT_FALSE(Bool(On(b, "oryx_httpserverStop"))) << "a site that was never started";

  Release(b);
  EXPECT_EQ(b.object(), nullptr);
  // A copy of the old address the module kept: the site is gone and the
  // handle acts as the empty server.
  rt::Cell stale;
  // The cell holds a non-null address that no longer names a server. The commands must notice this
  // and answer as for a null handle.
  stale.set(site);
  EXPECT_EQ(ConfigValue(stale, "x-probe"), "");
  EXPECT_FALSE(Bool(On(stale, "oryx_httpserverStop")));
  // Releasing a dead handle ends nothing, but the cell is still set to null.
  Release(stale);
  EXPECT_EQ(stale.object(), nullptr);
}

TEST_F(ServerCommandsTest, CloneToOfAClonedServerIsStoppedByOneRelease) {
  dir_.WriteConfig({{"port", "0"}});
  rt::Cell a, b;
  Create(a);
  ASSERT_TRUE(Init(a, dir_.root()));
  SetConfig(a, "x-probe", "copied");
  {
    rt::Args args;
    // Puts a second reference on the source before it is copied. A copy that took over this count
    // would need two releases; the checks below require that one is enough.
    args.Object(b, kHostObjHttpServer).Object(a, kHostObjHttpServer);
    Run("oryx_httpserverClone", args);
  }
  HostArg r = On(a, "oryx_httpserverCloneTo");
  rt::Cell c;
  // Moves the object out of the returned cell into a cell of the test's own.
  c.set(rt::TakeObject(r));
  ASSERT_NE(c.object(), nullptr);
  // Clone shares one server between two handles, while CloneTo makes a separate server with the
  // same settings.
  ASSERT_NE(c.object(), a.object());
  EXPECT_EQ(ConfigValue(c, "x-probe"), "copied");
  void* copy = c.object();
  Release(c);
  rt::Cell stale;
  stale.set(copy);
  EXPECT_EQ(ConfigValue(stale, "x-probe"), "") << "one Release ended the copy";
  EXPECT_EQ(ConfigValue(a, "x-probe"), "copied") << "the source lives on";
  // The source still has the references of a and b, so it needs both releases.
  Release(a);
  Release(b);
}

TEST_F(ServerCommandsTest, SettingsAndLoading) {
  dir_.WriteConfig({{"port", "0"}, {"x-file", "from-file"}});
  rt::Cell s;
  Create(s);
  // A failed Init must leave the handle usable, since the next line loads the same server.
  EXPECT_FALSE(Init(s, "")) << "an empty root";
  ASSERT_TRUE(Init(s, dir_.root()));
  EXPECT_EQ(ConfigValue(s, "x-file"), "from-file");
  EXPECT_FALSE(SetConfig(s, "", "v"));
  EXPECT_TRUE(SetConfig(s, "x-new", "v2"));
  EXPECT_EQ(ConfigValue(s, "x-new"), "v2");
  EXPECT_EQ(ConfigValue(s, "x-absent"), "");
  HostArg all = On(s, "oryx_httpserverGetConfigToString");
  // The text form shows a setting as its key in brackets, a space and the value. The one found
  // here was set at run time and is not in the file.
  EXPECT_NE(rt::TakeText(all).find("[x-new] v2"), std::string::npos);
  EXPECT_TRUE(Bool(On(s, "oryx_httpserverUpdateConfig")));
  EXPECT_FALSE(Bool(On(s, "oryx_httpserverIsModuleServer")));
  Release(s);
}

TEST_F(ServerCommandsTest, SitePathsByKind) {
  dir_.WriteConfig({{"port", "0"}});
  rt::Cell s;
  Create(s);
  ASSERT_TRUE(Init(s, dir_.root()));
  // A kind number selects one of the site's directories. Both lambdas go through commands, so the
  // comparisons below are between returned texts.
  auto dir = [&](int kind) {
    HostArg r = On(s, "oryx_httpserverGetDirPath", [&](rt::Args& a) { a.Int(kind); });
    return rt::TakeText(r);
  };
  auto file = [&](int kind, const std::string& rel) {
    HostArg r = On(s, "oryx_httpserverGetFilePath", [&](rt::Args& a) { a.Int(kind).Text(rel); });
    return rt::TakeText(r);
  };
  // An empty relative path gives the directory itself, with its trailing slash.
  EXPECT_EQ(file(2, ""), dir(2));
  EXPECT_EQ(dir(2), dir_.root() + "/web/");
  EXPECT_EQ(file(1, "a/b.txt"), dir_.root() + "/temp/a/b.txt");
  EXPECT_EQ(file(6, "x.log"), dir_.root() + "/log/x.log");
  // Of the kinds tried here, 0 is the root, 1 is temp, 2 is web and 6 is log. The relative path is
  // appended to that directory.
  EXPECT_EQ(file(0, "config.conf"), dir_.root() + "/config.conf");
  EXPECT_EQ(file(7, "rel/x"), "rel/x") << "another kind gives the path itself";
  // With an unknown kind and no path there is nothing left to return but "/", which is also what
  // the directory command gives for -1.
  EXPECT_EQ(file(7, ""), "/");
  EXPECT_EQ(dir(-1), "/");
  Release(s);
}

TEST_F(ServerCommandsTest, MoveFileIntoTheSite) {
  dir_.WriteConfig({{"port", "0"}});
  dir_.WriteFile("outside/up.bin", "data");
  rt::Cell s;
  Create(s);
  ASSERT_TRUE(Init(s, dir_.root()));
  // The path variable, by reference: the record holds the variable's address.
  char* variable = nullptr;
  HostArg var{};
  var.type = kHostText;
  var.value.ptr = &variable;
  // Kind 1 is the temp directory, as for the path commands. This source does not exist, so the
  // move fails before there is a path to report.
  HostArg r = On(s, "oryx_httpserverMoveFile",
                 [&](rt::Args& a) { a.Text(dir_.Path("outside/none")).Int(1).Text("x.bin").Raw(var); });
  EXPECT_FALSE(Bool(r));
  EXPECT_EQ(variable, nullptr);
  // The command does not create the missing directory. It must also leave the source in place,
  // because the next call moves the same file.
  r = On(s, "oryx_httpserverMoveFile",
         [&](rt::Args& a) { a.Text(dir_.Path("outside/up.bin")).Int(1).Text("no-dir/x.bin").Raw(var); });
  EXPECT_FALSE(Bool(r)) << "the target directory is missing";
  EXPECT_EQ(variable, nullptr);
  r = On(s, "oryx_httpserverMoveFile",
         [&](rt::Args& a) { a.Text(dir_.Path("outside/up.bin")).Int(1).Text("x.bin").Raw(var); });
  EXPECT_TRUE(Bool(r));
  ASSERT_NE(variable, nullptr);
  // On success the variable receives the full target path and not the relative one that was passed
  // in.
  EXPECT_EQ(std::string(variable), dir_.root() + "/temp/x.bin");
  EXPECT_EQ(dir_.ReadFile("temp/x.bin"), "data");
  // The text stored in the variable now belongs to the caller and goes back through the runtime.
  rt::Free(variable);
  Release(s);
}

TEST_F(ServerCommandsTest, LogLinesGetTheUserTag) {
  dir_.WriteConfig({{"port", "0"}});
  rt::Cell s;
  Create(s);
  ASSERT_TRUE(Init(s, dir_.root()));  // a loaded site writes its logs
  On(s, "oryx_httpserverWriteLog", [](rt::Args& a) { a.Text("hello module"); });
  On(s, "oryx_httpserverWriteErrorLog", [](rt::Args& a) { a.Text("bad module"); });
  const std::string general = dir_.GeneralLog();
  // The tag is given as escaped bytes, so the check does not depend on the encoding of the source
  // file. The general and the error log must carry the same tag before the message.
  EXPECT_NE(general.find("[\xd3\xc3\xbb\xa7] hello module"), std::string::npos) << general;
  const std::string errors = dir_.ErrorLog();
  EXPECT_NE(errors.find("[\xd3\xc3\xbb\xa7] bad module"), std::string::npos) << errors;
  Release(s);
}

TEST_F(ServerCommandsTest, ModulesCountTheirMount) {
  dir_.WriteConfig({{"port", "0"}});
  rt::Cell top, mod;
  Create(top);
  Create(mod);
  ASSERT_TRUE(Init(top, dir_.root()));
  // Calls the load command on top, with mod as the server to mount, followed by the mount's name
  // and path.
  auto load = [&](const std::string& name, const std::string& path) {
    return Bool(On(top, "oryx_httpserverLoadMod", [&](rt::Args& a) {
      a.Object(mod, kHostObjHttpServer).Text(name).Text(path);
    }));
  };
  EXPECT_FALSE(load("", "/shop")) << "an empty name";
  EXPECT_TRUE(load("shop", "/shop"));
  // The new name and path make no difference: a server that is already mounted is refused.
  EXPECT_FALSE(load("shop2", "/other")) << "the same server twice";
  EXPECT_TRUE(Bool(On(mod, "oryx_httpserverIsModuleServer")));
  // The address is saved first because Release clears the cell of mod.
  void* module = mod.object();
  Release(mod);  // the mount keeps it
  rt::Cell kept;
  kept.set(module);
  EXPECT_TRUE(Bool(On(kept, "oryx_httpserverIsModuleServer")));
  // An unknown name is refused and must leave the existing mount alone, as the next line still
  // unloads it.
  EXPECT_FALSE(Bool(On(top, "oryx_httpserverUnLoadMod", [](rt::Args& a) { a.Text("nope"); })));
  EXPECT_TRUE(Bool(On(top, "oryx_httpserverUnLoadMod", [](rt::Args& a) { a.Text("shop"); })));
  // A dead server answers false like a null one. The same handle gave true before the unload, so
  // the change shows that the mount held the last reference.
  EXPECT_FALSE(Bool(On(kept, "oryx_httpserverIsModuleServer"))) << "the last reference went with the mount";
  Release(top);
}

TEST_F(ServerCommandsTest, IntegerHandlesBecomeObjectVariables) {
  // Plain integers are enough as objects, because the commands used here wrap the address and the
  // test then compares it.
  int request_object = 0, response_object = 0;
  const intptr_t req = reinterpret_cast<intptr_t>(&request_object);
  const intptr_t res = reinterpret_cast<intptr_t>(&response_object);
  // Module variables holding object cells, passed by reference.
  HostCell* req_var = static_cast<HostCell*>(rt::Alloc(sizeof(HostCell)));
  *req_var = nullptr;
  // One variable begins with a cell that holds null and the other with no cell at all, which
  // covers both states a module variable can be in.
  HostCell* res_var = nullptr;
  auto by_ref = [](HostCell** variable) {
    HostArg a{};
    a.type = kHostObjMap;  // any library type word
    a.value.ptr = variable;
    return a;
  };
  {
    // A zero request handle with a request variable present fails the whole call. The response
    // variable stays untouched although its own handle is good.
    rt::Args a;
    a.Long(0).Long(res).Raw(by_ref(&req_var)).Raw(by_ref(&res_var));
    EXPECT_FALSE(Bool(Run("oryx_gserverGetVHTTPServerObjects", a)));
    EXPECT_EQ(*req_var, nullptr);
    EXPECT_EQ(res_var, nullptr) << "nothing further happens";
  }
  {
    rt::Args a;
    // With the request variable omitted, the zero handle no longer matters and the response
    // variable gets a new cell.
    a.Long(0).Long(res).Omitted().Raw(by_ref(&res_var));
    EXPECT_TRUE(Bool(Run("oryx_gserverGetVHTTPServerObjects", a))) << "the request handle is not looked at";
    ASSERT_NE(res_var, nullptr);
    EXPECT_EQ(*res_var, &response_object);
  }
  {
    rt::Args a;
    // Both variables hold cells by now. The command has to give them back before storing new ones,
    // and the cells freed at the end are the new ones.
    a.Long(req).Long(res).Raw(by_ref(&req_var)).Raw(by_ref(&res_var));
    EXPECT_TRUE(Bool(Run("oryx_gserverGetVHTTPServerObjects", a)));  // old cells go back
    EXPECT_EQ(*req_var, &request_object);
    EXPECT_EQ(*res_var, &response_object);
  }
  // Frees the cells alone; the objects they point to are locals of this test.
  rt::Free(req_var);
  rt::Free(res_var);

  rt::Args zero;
  zero.Long(0);
  EXPECT_EQ(Run("oryx_gserverGetVHTTPServer", zero).value.ptr, nullptr);
  rt::Args one;
  one.Long(req);
  HostArg r = Run("oryx_gserverGetVHTTPServer", one);
  EXPECT_EQ(rt::TakeObject(r), &request_object);
}

TEST_F(ServerCommandsTest, StoreMapAndListFromValues) {
  rt::Args m;
  // The values are read in pairs: "a" with 1, 5 with "x", "b" with true. The second pair is
  // dropped because its key is not a text, and "trailing" has no partner, so the count is 2.
  m.Text("a").Int(1).Int(5).Text("x").Text("b").Bool(true).Text("trailing");
  HostArg r = Run("oryx_globalCreateStoreMap", m);
  auto* cell = static_cast<HostCell*>(r.value.ptr);
  ASSERT_NE(cell, nullptr);
  {
    rt::Args a;
    a.ObjectCell(cell, kHostObjMap);
    EXPECT_EQ(Run("oryx_mapCount", a).value.i32, 2);
  }
  {
    rt::Args a;
    a.ObjectCell(cell, kHostObjMap).Text("a");
    EXPECT_EQ(Run("oryx_mapGetInt", a).value.i32, 1);
    // An integer value reports type 1, while a key that is not in the map reports 0.
    EXPECT_EQ(Run("oryx_mapGetType", a).value.i32, 1);
  }
  {
    rt::Args a;
    a.ObjectCell(cell, kHostObjMap).Text("b");
    EXPECT_TRUE(Bool(Run("oryx_mapGetBool", a)));
    rt::Args x;
    x.ObjectCell(cell, kHostObjMap).Text("x");
    EXPECT_EQ(Run("oryx_mapGetType", x).value.i32, 0) << "the pair keyed by the int 5 is skipped";
  }
  // Also frees the cell, so the local pointer to it must not be used below this line.
  CountAndRelease(r, true);

  // A list argument is copied deeply.
  rt::Cell inner;
  {
    rt::Args a;
    a.Object(inner, kHostObjList);
    Run("oryx_listCreate", a);
    rt::Args b;
    // The inner list holds one element when it is passed to the store list command.
    b.Object(inner, kHostObjList).Int(7);
    Run("oryx_listAppendInt", b);
  }
  rt::Args l;
  // The zeroed record at the end adds no element. The text, the integer and the list give the
  // count of 3 checked below.
  l.Text("t").Int(3).Object(inner, kHostObjList).Raw(HostArg{});
  HostArg lr = Run("oryx_globalCreateStoreList", l);
  {
    rt::Args b;
    b.Object(inner, kHostObjList).Int(8);
    Run("oryx_listAppendInt", b);  // changes the original only
  }
  auto* lcell = static_cast<HostCell*>(lr.value.ptr);
  {
    rt::Args a;
    // Positions count from 1: "t" is at 1, the integer at 2 and the list at 3.
    a.ObjectCell(lcell, kHostObjList).Int(3);
    HostArg sub = Run("oryx_listGetList", a);
    // The original has two elements by now, 7 and 8. A count of 1 shows that the stored list does
    // not share them.
    EXPECT_EQ(CountAndRelease(sub, false), 1) << "a deep copy of the list as it was";
  }
  EXPECT_EQ(CountAndRelease(lr, false), 3);
  rt::Args rel;
  // The store list released its own copy, so the original still needs a release of its own.
  rel.Object(inner, kHostObjList);
  Run("oryx_listRelease", rel);
}

TEST_F(ServerCommandsTest, NoOperationsLeaveTheResultAlone) {
  for (const char* name : {"oryx_httpserverhs12", "oryx_httpserverhs13", "oryx_httpserverhs14",
                           "oryx_httprequestSetStatus"}) {
    HostArg r{};
    // The record is filled with recognisable values beforehand, so any write by the command would
    // show. CallInto is used because it passes the caller's record as it stands.
    r.value.i64 = 0x5151;
    r.type = 9;
    rt::Args a;
    a.Int(1).Text("x");
    rt::CallInto(Cmd(name), a, &r);
    EXPECT_EQ(r.value.i64, 0x5151) << name;
    EXPECT_EQ(r.type, 9u) << name;
  }
}

// Every method with an empty or forged server cell: the empty result.
TEST_F(ServerCommandsTest, NullAndForgedServersChangeNothing) {
  // The address of a local integer is a non-null handle that never named a server.
  int forged_object = 0;
  for (void* object : {static_cast<void*>(nullptr), static_cast<void*>(&forged_object)}) {
    rt::Cell cell;
    cell.set(object);
    for (const char* name :
         {"oryx_httpserverInit", "oryx_httpserverStart", "oryx_httpserverStop", "oryx_httpserverRegistPathFunc",
          "oryx_httpserverRegistGlobalFunc", "oryx_httpserverUnregistPathFunc", "oryx_httpserverUnregistGlobalFunc",
          "oryx_httpserverLoadMod", "oryx_httpserverUnLoadMod", "oryx_httpserverSetConfig",
          "oryx_httpserverUpdateConfig", "oryx_httpserverMoveFile", "oryx_httpserverIsEditMode",
          "oryx_httpserverSetEditMode", "oryx_httpserverIsModuleServer"}) {
      // Every command gets the same texts, so calls that need arguments do not fail merely because
      // none were given.
      HostArg r = On(cell, name, [](rt::Args& a) { a.Text("/tmp").Text("/x").Text("y"); });
      EXPECT_FALSE(Bool(r)) << name;
    }
    // These commands return a text or an object, and for a bad handle the result must be a null
    // pointer, not an empty value that the caller would have to free.
    for (const char* name : {"oryx_httpserverGetConfigValue", "oryx_httpserverGetConfigToString",
                             "oryx_httpserverGetDirPath", "oryx_httpserverCloneTo",
                             "oryx_httpserverGetObjectMapping", "oryx_httpserverGetValidate"}) {
      HostArg r = On(cell, name);
      EXPECT_EQ(r.value.ptr, nullptr) << name;
    }
    EXPECT_EQ(On(cell, "oryx_httpserverGetThreadCount").value.i32, 0);
    rt::Cell target;
    rt::Args c;
    c.Object(target, kHostObjHttpServer).Object(cell, kHostObjHttpServer);
    Run("oryx_httpserverClone", c);
    EXPECT_EQ(target.object(), nullptr) << "a null source leaves the target null";
    // The cell is set to null even when it held a forged address, and the integer behind it is not
    // treated as a server.
    Release(cell);
    EXPECT_EQ(cell.object(), nullptr);
  }
}

}  // namespace
}  // namespace oryx::test
