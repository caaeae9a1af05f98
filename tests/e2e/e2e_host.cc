// The end-to-end test host: plays a site module. It loads the core library
// through the runtime layer, builds a site with the exported server
// commands, subscribes the views below (C++ functions, called by the engine
// with request and response handles) and serves until SIGINT or SIGTERM;
// SIGHUP stops the site and starts it again on the same port.
//
//   e2e_host SITE_DIR [--set KEY=VALUE]... [--module DIR] [--solr CORE_URL]
//            [--db CONNECTION [--db-type TYPE]] [--ws PORT] [--pack FILE] [--edit] [--plain]
//
// With --pack the site is loaded from the site pack FILE laid over
// SITE_DIR (InitFromWebPack) instead of from SITE_DIR alone; a pack that
// does not load still goes on to the start, which then fails with the
// reason.
//
// Views (every text is what the harness checks):
//   /echo            method, path, version, client address, the parameters
//                    a, b and name, and the headers X-Test and User-Agent
//   /session/set     stores parameter v under parameter k
//   /session/get     the value stored under parameter k
//   /upload          for field "file": file name, size and byte sum
//   /status/:code    answers with that status
//   /redirect        302 to /echo?a=moved
//   /throw           throws std::runtime_error("boom")
//   /guarded         tag "guarded": the global function lets it through only
//                    with token=open, else answers 403
//   /text            "hello" (the benchmark's view)
//   /validate, /validate/all  the site validator's checks (validator_views.h)
//   /tpl/...         pages of the site's templates (template_views.h)
//   /edit/string     a page rendered to a text (editor_views.h)
//   @所有请求         answers /catch-all itself, storing "caught" in the
//                    session; every other request goes on
//   with --module DIR: a second site loaded from DIR mounted at /mod with
//   the view /hello ("module hello " + servlet path)
//   and the views of the serving tests (serving_views.h)
//   with --solr CORE_URL: the full-text views /ft/... (fulltext_views.h)
//   with --db: a database pool owned by the site and the /db/ views
//   (tests/e2e/data_views.h)
//   /session/count, /upload/keep and with --ws PORT a WebSocket echo
//   server beside the site, for the soak (soak_views.h)
//
// With --edit the site starts in template edit mode. With --plain the site
// has the view /text alone (no catch-all view, no global function): the
// benchmark's plain view.
//
// Prints "listening on http://127.0.0.1:PORT/" after each start; exits 1
// with a line on standard error when the site does not start; at the end
// prints "ledger N" (runtime blocks still live).
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/e2e/fulltext_views.h"
#include "tests/e2e/serving_views.h"
#include "tests/e2e/soak_views.h"
#include "tests/e2e/data_views.h"
#include "tests/e2e/editor_views.h"
#include "tests/e2e/template_views.h"
#include "tests/e2e/validator_views.h"

namespace rt = oryx::rt;

namespace {

constexpr uint32_t kServer = 0x7101;
constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;
const char kCatchAllPath[] = "@\xCB\xF9\xD3\xD0\xC7\xEB\xC7\xF3";  // @所有请求 (GBK)

rt::CoreLibrary* g_lib = nullptr;

oryx::CommandFn Cmd(const char* name) {
  // Looked up once per name and thread, as a module resolves its imports once.
  thread_local std::unordered_map<const char*, oryx::CommandFn> resolved;
  oryx::CommandFn& fn = resolved[name];
  if (fn == nullptr) fn = g_lib->Command(name);
  if (fn == nullptr) throw std::runtime_error(std::string("missing command ") + name);
  return fn;
}

// A command on an engine object given by handle, with text arguments.
oryx::HostArg On(intptr_t handle, uint32_t type, const char* command, const std::vector<std::string>& texts = {}) {
  rt::Cell cell;
  cell.set(reinterpret_cast<void*>(handle));
  rt::Args args;
  args.Object(cell, type);
  for (const std::string& t : texts) args.Text(t);
  return rt::Call(Cmd(command), args);
}
std::string Text(intptr_t handle, uint32_t type, const char* command, const std::vector<std::string>& texts = {}) {
  oryx::HostArg r = On(handle, type, command, texts);
  return rt::TakeText(r);
}
std::string Param(intptr_t req, const std::string& name) { return Text(req, kRequest, "oryx_httprequestGetParam", {name}); }
void Write(intptr_t res, const std::string& text) {
  // As a compiled module calls: no argument list built.
  rt::Cell cell;
  cell.set(reinterpret_cast<void*>(res));
  rt::Args args;
  args.Object(cell, kResponse).Text(text);
  rt::Call(Cmd("oryx_httpresponseWriteText"), args);
}
void SetStatus(intptr_t res, int32_t code) {
  rt::Cell cell;
  cell.set(reinterpret_cast<void*>(res));
  rt::Args args;
  args.Object(cell, kResponse).Int(code);
  rt::Call(Cmd("oryx_httpresponseSetStatus"), args);
}

bool Echo(intptr_t req, intptr_t res) {
  std::string out;
  out += "method=" + Text(req, kRequest, "oryx_httprequestGetMethod") + "\n";
  out += "path=" + Text(req, kRequest, "oryx_httprequestGetPath") + "\n";
  out += "version=" + Text(req, kRequest, "oryx_httprequestGetVersion") + "\n";
  out += "client=" + Text(req, kRequest, "oryx_httprequestGetUserAddress") + "\n";
  for (const char* name : {"a", "b", "name"}) out += std::string("param.") + name + "=" + Param(req, name) + "\n";
  for (const char* name : {"X-Test", "User-Agent"}) {
    out += std::string("header.") + name + "=" + Text(req, kRequest, "oryx_httprequestGetHeader", {name}) + "\n";
  }
  Write(res, out);
  return true;
}

bool SessionSet(intptr_t req, intptr_t res) {
  On(req, kRequest, "oryx_requestSetSessionValue", {Param(req, "k"), Param(req, "v")});
  Write(res, "stored");
  return true;
}

bool SessionGet(intptr_t req, intptr_t res) {
  Write(res, "value=" + Text(req, kRequest, "oryx_httprequestGetSessionValue", {Param(req, "k")}));
  return true;
}

bool Upload(intptr_t req, intptr_t res) {
  const std::string path = Text(req, kRequest, "oryx_httprequestGetUploadFilePath", {"file"});
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  Write(res, "name=" + Param(req, "file") + "\nsize=" + std::to_string(in ? bytes.size() : 0) +
                 "\nsum=" + std::to_string(sum) + "\ntitle=" + Param(req, "title") + "\n");
  return true;
}

bool Status(intptr_t req, intptr_t res) {
  const int32_t code = std::atoi(Param(req, "code").c_str());
  SetStatus(res, code);
  Write(res, "status " + std::to_string(code));
  return true;
}

bool Redirect(intptr_t, intptr_t res) {
  On(res, kResponse, "oryx_httpresponseSendRedirect", {"/echo?a=moved"});
  return true;
}

bool Throw(intptr_t, intptr_t) { throw std::runtime_error("boom"); }

bool Guarded(intptr_t, intptr_t res) {
  Write(res, "inside");
  return true;
}

bool Guard(intptr_t req, intptr_t res) {
  if (Param(req, "token") == "open") return true;
  SetStatus(res, 403);
  Write(res, "refused");
  return false;
}

bool ShortText(intptr_t, intptr_t res) {
  Write(res, "hello");
  return true;
}

bool CatchAll(intptr_t req, intptr_t res) {
  if (Text(req, kRequest, "oryx_httprequestGetPath", {}) != "/catch-all") return false;
  On(req, kRequest, "oryx_requestSetSessionValue", {"caught", "yes"});
  Write(res, "caught");
  return true;
}

bool ModuleHello(intptr_t req, intptr_t res) {
  Write(res, "module hello " + Text(req, kRequest, "oryx_requestGetServletPath"));
  return true;
}

class Site {
 public:
  Site() { Call("oryx_httpserverCreate", [](rt::Args&) {}); }
  ~Site() { Call("oryx_httpserverRelease", [](rt::Args&) {}); }
  template <class Build>
  oryx::HostArg Call(const char* command, Build build) {
    rt::Args args;
    args.Object(cell_, kServer);
    build(args);
    return rt::Call(Cmd(command), args);
  }
  bool Bool(const char* command, const std::vector<std::string>& texts = {}) {
    return Call(command, [&](rt::Args& a) {
             for (const std::string& t : texts) a.Text(t);
           }).value.i32 != 0;
  }
  bool View(bool (*f)(intptr_t, intptr_t), const std::string& path, const std::vector<std::string>& tags = {}) {
    return Call("oryx_httpserverRegistPathFunc", [&](rt::Args& a) {
             a.Long(reinterpret_cast<intptr_t>(f)).Text(path);
             if (!tags.empty()) a.NullText();
             for (const std::string& t : tags) a.Text(t);
           }).value.i32 != 0;
  }
  bool Global(bool (*f)(intptr_t, intptr_t), const std::string& tag) {
    return Call("oryx_httpserverRegistGlobalFunc", [&](rt::Args& a) {
             a.Long(reinterpret_cast<intptr_t>(f)).Text(tag);
           }).value.i32 != 0;
  }
  std::string Config(const std::string& key) {
    oryx::HostArg r = Call("oryx_httpserverGetConfigValue", [&](rt::Args& a) { a.Text(key); });
    return rt::TakeText(r);
  }
  rt::Cell& cell() { return cell_; }

 private:
  rt::Cell cell_;
};

int Fail(const std::string& why) {
  std::cerr << "e2e_host: " << why << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: e2e_host SITE_DIR [--set KEY=VALUE]... [--module DIR]");
  const std::string root = argv[1];
  std::vector<std::pair<std::string, std::string>> settings;
  std::string module_dir, solr_url, pack;
  int32_t ws_port = 0;
  e2e::DataOptions data;
  bool edit = false, plain = false;
  std::vector<std::string> opts(argv + 2, argv + argc);
  for (auto it = opts.begin(); it != opts.end();) {
    if (*it != "--edit" && *it != "--plain") {
      ++it;
      continue;
    }
    (*it == "--edit" ? edit : plain) = true;
    it = opts.erase(it);
  }
  for (size_t i = 0; i + 1 < opts.size(); i += 2) {
    const std::string opt = opts[i], value = opts[i + 1];
    if (opt == "--set" && value.find('=') != std::string::npos) {
      settings.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    } else if (opt == "--module") {
      module_dir = value;
    } else if (opt == "--solr") {
      solr_url = value;
    } else if (opt == "--pack") {
      pack = value;
    } else if (opt == "--ws") {
      ws_port = std::atoi(value.c_str());
    } else if (e2e::TakeDataOption(opt, value, &data)) {
    } else {
      return Fail("unknown option " + opt);
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  rt::CoreLibrary lib;
  if (!lib.Open()) return Fail(lib.error());
  g_lib = &lib;
  e2e::SetCommandLookup(&Cmd);
  int status = 0;
  try {
    Site site;
    if (!pack.empty()) {
      if (!site.Bool("oryx_httpserverInitFromWebPack", {pack, root})) std::cerr << "the pack did not load" << std::endl;
    } else if (!site.Bool("oryx_httpserverInit", {root})) {
      return Fail("Init failed");
    }
    for (const auto& kv : settings) site.Bool("oryx_httpserverSetConfig", {kv.first, kv.second});
    site.Bool("oryx_httpserverUpdateConfig");

    bool ok = true;
    if (plain) {
      ok = site.View(ShortText, "/text");
    } else {
      ok = site.View(Echo, "/echo") && site.View(SessionSet, "/session/set") &&
           site.View(SessionGet, "/session/get") && site.View(Upload, "/upload") &&
           site.View(Status, "/status/:code") && site.View(Redirect, "/redirect") && site.View(Throw, "/throw") &&
           site.View(Guarded, "/guarded", {"guarded"}) && site.Global(Guard, "guarded") &&
           site.View(ShortText, "/text") && site.View(CatchAll, kCatchAllPath) &&
           site.View(e2e::RenderToStringView, "/edit/string");
      for (const e2e::ServingView& v : e2e::kServingViews) ok = ok && site.View(v.fn, v.path);
      for (const e2e::SoakView& v : e2e::SoakViews(&lib, root)) ok = ok && site.View(v.fn, v.path);
      for (const e2e::View& v : e2e::ValidatorViews(&lib, site.cell().object())) ok = ok && site.View(v.fn, v.path);
      for (const e2e::TemplateView& v : e2e::TemplateViews(&lib)) {
        ok = ok && site.Call("oryx_httpserverRegistPathFunc", [&](rt::Args& a) {
                     a.Long(reinterpret_cast<intptr_t>(v.fn)).Text(v.path).Text(v.template_path);
                   }).value.i32 != 0;
      }
    }
    if (!ok) return Fail("a subscription was refused");
    std::string why;
    if (!solr_url.empty() && !e2e::StartFulltextViews({Cmd, Param, Write}, solr_url,
                                                      [&](e2e::ViewFn f, const std::string& p) { return site.View(f, p); },
                                                      &why)) {
      return Fail(why);
    }
    if (!e2e::InstallDataViews(&lib, site.cell(), kServer, data, &why)) {
      e2e::ReleaseDataViews();
      return Fail(why);
    }

    std::unique_ptr<Site> module;
    if (!module_dir.empty()) {
      module = std::make_unique<Site>();
      if (!module->View(ModuleHello, "/hello")) return Fail("module view refused");
      const bool mounted = site.Call("oryx_httpserverLoadMod", [&](rt::Args& a) {
                                 a.Object(module->cell(), kServer).Text("mod").Text("/mod");
                               }).value.i32 != 0;
      if (!mounted || !module->Bool("oryx_httpserverInit", {module_dir})) return Fail("module not mounted");
    }

    for (;;) {
      if (site.Call("oryx_httpserverStart", [&](rt::Args& a) { a.Omitted().Bool(edit); }).value.i32 == 0) {
        status = Fail("the site did not start");
        break;
      }
      if (ws_port != 0 && !e2e::StartWsEcho(site.cell(), kServer, ws_port, &why)) {
        status = Fail(why);
        site.Bool("oryx_httpserverStop");
        break;
      }
      ws_port = 0;  // the echo server stays up across restarts of the site
      std::cout << "listening on http://127.0.0.1:" << site.Config("port") << "/" << std::endl;
      int received = 0;
      sigwait(&signals, &received);
      site.Bool("oryx_httpserverStop");
      if (received != SIGHUP) break;
    }
    e2e::StopWsEcho();
    if (module) site.Bool("oryx_httpserverUnLoadMod", {"mod"});
    e2e::ReleaseDataViews();
  } catch (const std::exception& e) {
    status = Fail(e.what());
  }
  e2e::StopFulltextViews();
  std::cout << "ledger " << rt::LiveBlocks() << std::endl;
  return status;
}
