// The example application's module: a small book list on SQLite.
//
//   /            the books, from books.esp and its quick-SQL file
//   /add         a form checked by the site's validator ("validate.json",
//                scene "book") and a captcha; a good entry is stored and
//                the browser sent back to the list
//   /captcha     the captcha picture (JPEG); its text is kept in the session
//   /qr          a QR code (PNG) of the list page's address
//   /counter     the visits of this session, counted in the session
//
// The database is data/books.db in the module's directory, made with a few
// rows at the first start. Every command is reached by number through
// oryx_args.h; the numbers are those of docs/commands.md.
#include <cstdlib>
#include <string>

#include "binding/sample_module/sample_module.h"
#include "oryx_args.h"  // the example's own, beside this file
#include "runtime/module_loader.h"

namespace {

using app::Call;
using app::Obj;
using app::Text;

enum Command : int32_t {
  kGetHeader = 5, kGetMethod = 11, kGetParam = 12, kGetParams = 13, kGetSessionValue = 16,
  kSetHeader = 23, kMapCreate = 29, kMapRelease = 30, kSetString = 42, kRegistPathFunc = 100,
  kGetVHTTPServer = 110, kGetVHTTPServerObjects = 118, kWriteData = 120, kRender = 121,
  kSendRedirect = 122, kSetSessionValue = 137, kPoolCreate = 160, kPoolRelease = 161, kCreatePool = 163, kGetConn = 164,
  kConnRelease = 166, kExecute = 172, kCreateQRCode = 207, kGetServletPath = 212, kCreateCaptcha = 264,
  kCreateCaptchaText = 265, kGetDirPath = 295, kMakeAnyDir = 312, kValidatorRelease = 337,
  kCheck = 346, kGetValidate = 350,
};

app::Cell* g_pool = nullptr;  // the site's database pool (its default pool)

// The request and response of a view, as objects.
struct View {
  View(intptr_t request, intptr_t response) {
    Call(kGetVHTTPServerObjects, {app::Long(request), app::Long(response), app::Ref(app::kRequest, &req.cell),
                                  app::Ref(app::kResponse, &res.cell)});
  }
  oryx::HostArg Request() { return Obj(app::kRequest, req.cell); }
  oryx::HostArg Response() { return Obj(app::kResponse, res.cell); }
  std::string Param(const std::string& name) { return app::TakeText(Call(kGetParam, {Request(), Text(name)})); }
  std::string Session(const std::string& key) {
    return app::TakeText(Call(kGetSessionValue, {Request(), Text(key)}));
  }
  void SetSession(const std::string& key, const std::string& value) {
    Call(kSetSessionValue, {Request(), Text(key), Text(value)});
  }
  void Send(const std::string& type, const std::string& bytes) {
    Call(kSetHeader, {Response(), Text("Content-Type"), Text(type)});
    app::Bytes data(bytes);
    Call(kWriteData, {Response(), data.Arg()});
  }
  app::Cell req, res;
};

// A map of texts for a template or a query; released with the scope.
struct Data {
  Data() { Call(kMapCreate, {Arg()}); }
  ~Data() { Call(kMapRelease, {Arg()}); }
  oryx::HostArg Arg() { return Obj(app::kMap, map.cell); }
  void Set(const std::string& key, const std::string& value) { Call(kSetString, {Arg(), Text(key), Text(value)}); }
  app::Cell map;
};

bool Execute(const std::string& sql, Data* params) {
  // GetConn answers a new cell holding the query handle.
  oryx::HostArg handle = Call(kGetConn, {Obj(app::kPool, g_pool->cell)});
  auto* cell = static_cast<oryx::HostCell*>(handle.value.ptr);
  const bool ok = Call(kExecute, {Obj(app::kConn, cell), Text(sql), params ? params->Arg() : app::Omitted()})
                      .value.i32 != 0;
  Call(kConnRelease, {Obj(app::kConn, cell)});
  oryx::rt::Free(cell);
  return ok;
}

bool ListView(intptr_t request, intptr_t response) {
  View v(request, response);
  // books.esp names its data itself: {{#@books}} runs the statement
  // "books" of books.esp.qsql on the site's default pool.
  Call(kRender, {v.Response(), app::Omitted(), Text("books.esp")});
  return true;
}

void ShowForm(View& v, const std::string& error) {
  Data data;
  data.Set("error", error);
  data.Set("title", v.Param("title"));
  data.Set("author", v.Param("author"));
  Call(kRender, {v.Response(), data.Arg(), Text("add.esp")});
}

bool AddView(intptr_t request, intptr_t response) {
  View v(request, response);
  if (app::TakeText(Call(kGetMethod, {v.Request()})) != "POST") {
    ShowForm(v, "");
    return true;
  }
  // The captcha first: its text was kept in the session by /captcha and
  // is good for one try.
  const std::string wanted = v.Session("captcha");
  v.SetSession("captcha", "");
  if (wanted.empty() || v.Param("captcha") != wanted) {
    ShowForm(v, "The captcha does not match.");
    return true;
  }
  // The site's validator (its "validate.json") checks the request's
  // parameters with the scene "book".
  auto* validator = static_cast<oryx::HostCell*>(Call(kGetValidate, {Obj(app::kServer, ModuleServerCell())}).value.ptr);
  auto* params = static_cast<oryx::HostCell*>(Call(kGetParams, {v.Request()}).value.ptr);
  void* message = nullptr;
  const bool ok = Call(kCheck, {Obj(app::kValidator, validator), Obj(app::kMap, params), Text("book"),
                                app::Ref(oryx::kHostText, &message)})
                      .value.i32 != 0;
  oryx::rt::Free(params);  // the map is the request's own
  Call(kValidatorRelease, {Obj(app::kValidator, validator)});
  oryx::rt::Free(validator);
  if (!ok) {
    ShowForm(v, app::TakeText(message));
    return true;
  }
  Data row;
  row.Set("title", v.Param("title"));
  row.Set("author", v.Param("author"));
  Execute("INSERT INTO books (title, author) VALUES (@title, @author)", &row);
  Call(kSendRedirect, {v.Response(), Text("/")});
  return true;
}

bool CaptchaView(intptr_t request, intptr_t response) {
  View v(request, response);
  const std::string text = app::TakeText(Call(kCreateCaptchaText, {app::Int(4)}));
  v.SetSession("captcha", text);
  v.Send("image/jpeg", app::TakeBytes(Call(kCreateCaptcha, {Text(text), app::Int(160), app::Int(50)})));
  return true;
}

bool QrView(intptr_t request, intptr_t response) {
  View v(request, response);
  const std::string host = app::TakeText(Call(kGetHeader, {v.Request(), Text("Host")}));
  const std::string mount = app::TakeText(Call(kGetServletPath, {v.Request()}));
  app::Bytes address("http://" + host + mount + "/");
  // Format 0 (PNG), magnification 4, margin 2, version 5.
  v.Send("image/png", app::TakeBytes(Call(kCreateQRCode, {address.Arg(), app::Int(0), app::Int(4), app::Int(2),
                                                          app::Int(5)})));
  return true;
}

bool CounterView(intptr_t request, intptr_t response) {
  View v(request, response);
  const std::string visits = std::to_string(std::atoi(v.Session("visits").c_str()) + 1);
  v.SetSession("visits", visits);
  Data data;
  data.Set("visits", visits);
  Call(kRender, {v.Response(), data.Arg(), Text("counter.esp")});
  return true;
}

oryx::HostArg Routine(bool (*view)(intptr_t, intptr_t)) {
  return Obj(oryx::kHostRoutine, reinterpret_cast<void*>(view));
}

// The pool on data/books.db, and the table with a few rows at the first
// start. The first pool made for a site is its default pool, which the
// quick-SQL statements of its templates use.
void OpenDatabase(const oryx::HostArg& self) {
  const std::string root = app::TakeText(Call(kGetDirPath, {self, app::Int(0)}));
  Call(kMakeAnyDir, {Text(root + "/data")});
  g_pool = new app::Cell;
  Call(kPoolCreate, {Obj(app::kPool, g_pool->cell)});
  // Exit callbacks run last first: the pool goes before the site.
  oryx::rt::AtExit([] {
    Call(kPoolRelease, {Obj(app::kPool, g_pool->cell)});
    delete g_pool;
    g_pool = nullptr;
  });
  Call(kCreatePool, {Obj(app::kPool, g_pool->cell), self,
                     Text("Driver={SQLite3};Database=" + root + "/data/books.db;Timeout=5000;"), Text("sqlite")});
  Execute("CREATE TABLE IF NOT EXISTS books (id INTEGER PRIMARY KEY, title TEXT NOT NULL, author TEXT NOT NULL)",
          nullptr);
  Execute("INSERT INTO books (title, author) SELECT 'The C Programming Language', 'Kernighan & Ritchie' "
          "WHERE NOT EXISTS (SELECT 1 FROM books)", nullptr);
  Execute("INSERT INTO books (title, author) SELECT '<script>alert(1)</script> escaped, not run', 'A. Tester' "
          "WHERE (SELECT COUNT(*) FROM books) = 1", nullptr);
}

}  // namespace

void ModuleInit(intptr_t server) {
  auto* cell = static_cast<oryx::HostCell*>(Call(kGetVHTTPServer, {app::Long(server)}).value.ptr);
  const oryx::HostArg self = Obj(app::kServer, cell);
  OpenDatabase(self);
  Call(kRegistPathFunc, {self, Routine(&ListView), Text("/")});
  Call(kRegistPathFunc, {self, Routine(&AddView), Text("/add")});
  Call(kRegistPathFunc, {self, Routine(&CaptchaView), Text("/captcha")});
  Call(kRegistPathFunc, {self, Routine(&QrView), Text("/qr")});
  Call(kRegistPathFunc, {self, Routine(&CounterView), Text("/counter")});
  oryx::rt::Free(cell);
}

void ModuleOnStartup() {}
