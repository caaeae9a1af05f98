/*
 * Drives a site through load, setup, start, request handling and stop. StartSite runs Setup, which
 * prepares logs, editor, session pool and firewall, then the validator, status pages and modules,
 * runs the init function and turns views and mounts into an ordered route list. A request enters
 * through Dispatch, where the first matching route answers; a module strips its prefix in
 * ForwardToModule and matches again in its own list, and static files are the fallback. Modules
 * borrow the logs and session pool of the top-level site, so that site must be set up before them.
 * Registration is refused while serving.
 */
#include "oryxlib/http/site/site_server.h"

#include <stdexcept>
#include <thread>

#include "oryxlib/config/mime_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/random_bytes.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/cache/local_cache.h"
#include "oryxlib/http/message/upload_file.h"
#include "oryxlib/http/site/static_record_memo.h"
#include "oryxlib/http/site/editor/editor_render.h"
#include "oryxlib/http/site/editor/editor_server.h"

namespace oryx {
namespace http_server {

namespace {

// Log texts (GBK).
const char kBannerIp[] = "=    \xB0\xF3\xB6\xA8IP: ";
const char kBannerPort[] = "=    \xB0\xF3\xB6\xA8\xB6\xCB\xBF\xDA: ";
const char kEditorCreate[] =
    "[\xC4\xA3\xB0\xE5] [\xB1\xE0\xBC\xAD\xC6\xF7] \xD5\xFD\xD4\xDA\xB4\xB4\xBD\xA8\xC4\xA3\xB0\xE5"
    "\xB1\xE0\xBC\xAD\xC6\xF7\xC8\xDD\xC6\xF7\xC4\xA3\xBF\xE9";
const char kFirewallTag[] = "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] ";
const char kFirewallInit[] = "\xD5\xFD\xD4\xDA\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xC0\xBB\xF0\xC7\xBD\xCF\xB5\xCD\xB3";
const char kFirewallPeriod[] = "[\xBC\xE0\xBF\xD8\xD6\xDC\xC6\xDA] ";
const char kFirewallLimit[] = "[\xD7\xEE\xB4\xF3\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD] ";
const char kFirewallBlock[] = "[\xC3\xE6\xB1\xDA\xB7\xB4\xCA\xA1\xCA\xB1\xBC\xE4] ";
const char kFirewallSkip[] = "[\xCA\xC7\xB7\xF1\xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8] ";
const char kSkipInner[] = "\xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8IP";
const char kKeepInner[] = "\xB0\xFC\xBA\xAC\xC4\xDA\xCD\xF8IP";
const char kFirewallOff[] = "\xCE\xB4\xBF\xAA\xC6\xF4\xB7\xC0\xBB\xF0\xC7\xBD";
const char kSeconds[] = "\xC3\xEB";  // 秒
const char kTimes[] = "\xB4\xCE";    // 次
const char kFirewallUser[] = "\xD3\xC3\xBB\xA7(IP:";
const char kFirewallJailed[] =
    ")\xD3\xC9\xD3\xDA\xCE\xA5\xB7\xB8\xCC\xEC\xB9\xE6\xB1\xBB\xB9\xD8\xBD\xF8\xCB\xBC\xB9\xFD\xD1\xC2"
    "[\xC3\xE6\xB1\xDA\xB7\xB4\xCA\xA1]";
const char kFirewallFreed[] =
    ")\xD2\xD1\xBE\xAD\xD6\xAA\xB4\xED\xBB\xDA\xB8\xC4\xC0\xEB\xBF\xAA\xCB\xBC\xB9\xFD\xD1\xC2";
const char kValidatorFileCn[] = "\xD1\xE9\xD6\xA4\xC6\xF7.json";  // 验证器.json
const char kValidatorLoad[] = "[\xD1\xE9\xD6\xA4\xC6\xF7] \xBC\xD3\xD4\xD8\xD1\xE9\xD6\xA4\xC6\xF7\xA3\xBA";
const char kValidatorOk[] = "[\xD1\xE9\xD6\xA4\xC6\xF7] \xBC\xD3\xD4\xD8\xB3\xC9\xB9\xA6";
const char kValidatorTag[] = "[\xD1\xE9\xD6\xA4\xC6\xF7] ";  // [验证器]
const char kValidatorFailed[] = "[\xD1\xE9\xD6\xA4\xC6\xF7] \xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC!";
const char kStatusPage[] =
    "[\xC4\xA3\xB0\xE5] [\xD7\xB4\xCC\xAC\xC4\xA3\xB0\xE5] \xBC\xD3\xD4\xD8\xD7\xB4\xCC\xAC(";
const char kStatusPageTail[] = ")\xC4\xA3\xB0\xE5: ";
const char kModulesStart[] = "[\xC4\xA3\xBF\xE9] \xBF\xAA\xCA\xBC\xBC\xD3\xD4\xD8\xCF\xC2\xBC\xB6\xC4\xA3\xBF\xE9";
const char kEditorInit[] =
    "[\xC4\xA3\xB0\xE5] [\xB1\xE0\xBC\xAD\xC6\xF7] \xB3\xF5\xCA\xBC\xBB\xAF\xC4\xA3\xB0\xE5\xB1\xE0"
    "\xBC\xAD\xC6\xF7";
const char kModuleLoading[] = "[\xC4\xA3\xBF\xE9] \xD5\xFD\xD4\xDA\xBC\xD3\xD4\xD8\xC4\xA3\xBF\xE9[";
const char kModulePath[] = "] \xC2\xB7\xBE\xB6\xA3\xBA";
const char kModulesDone[] = "[\xC4\xA3\xBF\xE9] \xCD\xEA\xB3\xC9\xCF\xC2\xBC\xB6\xC4\xA3\xBF\xE9\xBC\xD3\xD4\xD8";
const char kInitRun[] = "[\xC4\xA3\xBF\xE9] \xD6\xB4\xD0\xD0\xC4\xA3\xBF\xE9\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD";
const char kInitOk[] =
    "[\xC4\xA3\xBF\xE9] \xC4\xA3\xBF\xE9\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xBD\xB7\xA8\xD6\xB4\xD0\xD0\xB3\xC9\xB9\xA6";
const char kViewsStart[] = "[\xC4\xA3\xBF\xE9] \xBF\xAA\xCA\xBC\xBC\xD3\xD4\xD8\xCA\xD3\xCD\xBC";
const char kViewsDone[] = "[\xC4\xA3\xBF\xE9] \xCD\xEA\xB3\xC9\xCA\xD3\xCD\xBC\xBC\xD3\xD4\xD8";
const char kViewLine[] = "[\xCA\xD3\xCD\xBC] ";
const char kViewUnknown[] =
    "[\xCA\xD3\xCD\xBC] \xCA\xD3\xCD\xBC\xC2\xB7\xBE\xB6\xB1\xE4\xC1\xBF\xB2\xBB\xB4\xE6\xD4\xDA\xA1\xA3"
    "\xB1\xE4\xC1\xBF\xC3\xFB\xA3\xBA";
const char kInitModuleFailed[] =
    "[\xB3\xF5\xCA\xBC\xBB\xAF\xC4\xA3\xBF\xE9\xC8\xDD\xC6\xF7\xCA\xA7\xB0\xDC] \xCE\xDE\xB7\xA8\xD6\xB4"
    "\xD0\xD0\xC4\xA3\xBF\xE9\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD\xA3\xBA";
const char kModuleLabel[] = "\xC4\xA3\xBF\xE9\xA3\xBA";  // 模块：
const char kPathLabel[] = "\xC2\xB7\xBE\xB6\xA3\xBA";    // 路径：
const char kInitServerFailed[] =
    "[\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC] \xCE\xDE\xB7\xA8\xD6\xB4\xD0\xD0"
    "\xB7\xFE\xCE\xF1\xC6\xF7\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD\xA3\xBA";

const char kStartFailed[] =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";  // 服务器启动失败。原因：

// LoadStatusPages walks this list in order, so when one path is set for two codes the later,
// higher code stays.
const int32_t kStatusCodes[] = {201, 202, 204, 300, 301, 302, 304, 400, 401, 403, 404, 500, 501, 502, 503};

ZNHttpServer* AsSite(VHTTPServerConfig* config) { return dynamic_cast<ZNHttpServer*>(config); }

}  // namespace

// Cookies may carry just the 36-character form that IsSessionIdForm accepts, so ids made here have
// to keep it.
std::string NewSessionId() { return RandomUuid(); }

// ---- Route map -------------------------------------------------------------

void RouteMap::Assign(const std::string& pattern, RouteHandler handler) {
  // A known pattern gets the new handler but keeps its place. Place matters, because MatchRoute
  // takes the first match: registering a pattern again changes who answers, not its priority.
  for (auto& entry : entries_) {
    if (entry.first == pattern) {
      entry.second = std::move(handler);
      return;
    }
  }
  entries_.emplace_back(pattern, std::move(handler));
}

// ---- Construction ----------------------------------------------------------

ZNHttpServer::ZNHttpServer() : session_pool_in_use_(&session_pool_) {
  SetMembers({SiteMember<ObjectMappingCenter>::Make(), SiteMember<VPageCache>::Make(),
              SiteMember<VCache::VCache>::Make(), SiteMember<FirewallMonitor>::Make()});
  validator_.SetEmbedded(true);  // a copy keeps the mark
  // The site holds one reference to its own validator; the destructor gives it back.
  validator_.AddRef();
}

// A source that uses its own session pool gives a copy that uses its own too; a plain pointer copy
// would leave the clone reading the pool inside the source. A module's borrowed pool stays
// borrowed. The reference count starts at 0 and Clone raises it to 1.
ZNHttpServer::ZNHttpServer(const ZNHttpServer& other)
    : VHTTPServerConfig(other),
      HttpSiteContext(other),
      refs_(0),
      protocol_version_(other.protocol_version_),
      connection_timeout_(other.connection_timeout_),
      handler_timeout_(other.handler_timeout_),
      gzip_level_(other.gzip_level_),
      registry_(other.registry_),
      templates_(other.templates_),
      session_pool_(other.session_pool_),
      session_pool_in_use_(other.session_pool_in_use_ == &other.session_pool_ ? &session_pool_
                                                                              : other.session_pool_in_use_),
      validator_(other.validator_),
      status_pages_(other.status_pages_),
      thread_map_(other.WorkerMap()),
      static_view_(other.static_view_),
      not_found_view_(other.not_found_view_),
      catch_all_view_(other.catch_all_view_),
      init_func_(other.init_func_),
      clock_(other.clock_),
      pack_error_(other.pack_error_) {
  validator_.AddRef();
}

ZNHttpServer::~ZNHttpServer() {
  // Requests in flight use the validator and the editor: the transport ends
  // first.
  StopTransport();
  transport_.reset();
  // A template editor shared with clones gets another parent.
  if (ZNEditorServer* editor = ZNEditorServer::From(templates_.GetEditorServer())) editor->Release(this);
  validator_.Release();
  validator_.Clear();
}

void ZNHttpServer::set_clock(const Clock* clock) {
  clock_ = clock;
  session_pool_.set_clock(clock);
}

// Stops at the last site it can reach: a parent that is missing, is the site itself or is no full
// site ends the climb, so the result is never null. The guard of 64 steps ends a loop of parent
// links.
ZNHttpServer* ZNHttpServer::TopSite() {
  ZNHttpServer* top = this;
  for (int guard = 0; guard < 64 && top->is_module(); ++guard) {
    ZNHttpServer* up = AsSite(top->parent());
    if (up == nullptr || up == top) break;
    top = up;
  }
  return top;
}

bool ZNHttpServer::Load(const char* root, const char* file_name, bool flag) {
  if (!VHTTPServerConfig::Load(root, file_name, flag)) return false;
  const std::string mappings = ObjectMappingDir();
  if (!mappings.empty()) object_mapping().Load(mappings, "", files());
  object_mapping().SetLog(this);
  if (!is_module()) {
    const VHTTPServerSettings& t = typed();
    logs()->Init(t.log_dir, t.log_store_days, t.log_store_empty_file, t.log_store_windows_log,
                 t.log_windows_log_name);
    set_logs_in_use(logs());
  }
  return true;
}

// The caller receives a site with one reference and gives it back with ReleaseRef. Routes are
// emptied because their handlers hold pointers to the source and to its view list; the clone
// builds its own in Setup.
ZNHttpServer* ZNHttpServer::Clone() {
  ZNHttpServer* copy = new ZNHttpServer(*this);
  // The object's address goes into the clone's log set as decimal text, such as "4096_", which
  // differs between clones that are alive at the same time.
  copy->ReplaceLogs(std::make_unique<VLogs>(std::to_string(reinterpret_cast<uintptr_t>(copy)) + "_"));
  copy->object_mapping().RebuildTableIndex();
  copy->transport_.reset();
  copy->route_map_.Clear();
  copy->compiled_routes_.clear();
  copy->view_routes_.clear();
  copy->module_routes_.clear();
  copy->default_handler_ = nullptr;
  copy->registry_.Rebind();
  if (ZNEditorServer* editor = ZNEditorServer::From(copy->templates_.GetEditorServer())) editor->Hold(copy);
  if (!is_module()) {
    set_parent(this);
    copy->AfterClone();
  }
  copy->refs_ = 1;
  return copy;
}

// ---- Setup -------------------------------------------------------------------

void ZNHttpServer::Setup() {
  // The order below matters. Logs come first, since the later steps write to them. The session
  // pool precedes LoadModules, because a module copies the pool pointer. Views come after the init
  // function, which may still register some. Routes come last, as they point into the finished
  // view list.
  const bool hidden = IsHiddenModule();
  if (is_module()) {
    ZNHttpServer* top = TopSite();
    set_logs_in_use(top->logs_in_use());
    session_pool_in_use_ = top->session_pool_in_use_;
    if (top->IsEditMode()) {
      SetEditMode(true);
      UseEditor(&templates_, ZNEditorServer::From(top->templates_.GetEditorServer()));
      templates_.SetEditorDir(top->templates_.GetEditorDir());
    }
  } else {
    set_parent(this);
    const VHTTPServerSettings& t = typed();
    // Load has opened the logs already, but a clone got a new log set without Load and depends on
    // this call.
    logs()->Init(t.log_dir, t.log_store_days, t.log_store_empty_file, t.log_store_windows_log,
                 t.log_windows_log_name);
    set_logs_in_use(logs());

    const std::string rule(63, '=');
    WriteInfo(rule);
    WriteInfo(kBannerIp + t.ip);
    WriteInfo(kBannerPort + FormatInt(t.port));
    WriteInfo(rule);
    if (IsEditMode()) {
      WriteInfo(kEditorCreate);
      InitSiteEditor(this);
    }
    session_pool_.Init(this);
    session_pool_in_use_ = &session_pool_;
    SetupFirewall();
  }

  if (!hidden) {
    // "[配置] " and the warning: the general log and, as every line, the
    // debugger output (standard error).
    for (const std::string& warning : ConfigurationWarnings()) WriteInfo("[\xC5\xE4\xD6\xC3] " + warning);
  }
  RemoveUploadsLeftBehind();
  templates_.Init(this, typed().tpl_dir, typed().tpl_update_time);
  // May throw, which ends Setup before any route is built; StartSite turns that into a failed
  // start.
  LoadValidator();
  LoadStatusPages(hidden);
  LoadModules();

  WriteInfo(kInitRun);
  if (RunInitFunc()) WriteInfo(kInitOk);

  WriteInfo(kViewsStart);
  WalkViews(hidden);
  WriteInfo(kViewsDone);
  BuildRoutes();
}

void ZNHttpServer::SetupFirewall() {
  const VHTTPServerSettings& t = typed();
  if (!t.firewall_on) {
    WriteInfo(std::string(kFirewallTag) + kFirewallOff);
    return;
  }
  WriteInfo(std::string(kFirewallTag) + kFirewallInit);
  WriteInfo(kFirewallTag + std::string(kFirewallPeriod) + FormatInt(t.firewall_period) + kSeconds);
  WriteInfo(kFirewallTag + std::string(kFirewallLimit) + FormatInt(t.firewall_limit) + kTimes);
  WriteInfo(kFirewallTag + std::string(kFirewallBlock) + FormatInt(t.firewall_block_time) + kSeconds);
  WriteInfo(kFirewallTag + std::string(kFirewallSkip) + (t.firewall_skip_inner ? kSkipInner : kKeepInner));
  // The lambdas capture nothing and get the site back as the owner pointer. They run under the
  // monitor's locks, so code added to them must not call into firewall().
  firewall().Init(
      this, t.firewall_skip_inner, t.firewall_period, t.firewall_limit, t.firewall_block_time,
      [](void* owner, VFWBlock*, const std::string& address) { return OnFirewallBlock(owner, address); },
      [](void* owner, VFWBlock*, const std::string& address) { return OnFirewallRelease(owner, address); });
}

void ZNHttpServer::RemoveUploadsLeftBehind() {
  const int removed = RemoveLeftoverUploads(typed().temp_dir);
  // "[上传] 已删除上次运行留下的上传临时文件：" N
  if (removed > 0) {
    WriteInfo("[\xC9\xCF\xB4\xAB] \xD2\xD1\xC9\xBE\xB3\xFD\xC9\xCF\xB4\xCE\xD4\xCB\xD0\xD0\xC1\xF4\xCF\xC2"
              "\xB5\xC4\xC9\xCF\xB4\xAB\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xA3\xBA" +
              FormatInt(removed));
  }
}

void ZNHttpServer::LoadValidator() {
  std::string file = PathJoin(typed().conf_dir, "validate.json");
  // The second file name is tried only when the first does not exist; with neither, the site
  // starts without a validator file.
  if (!files().IsFile(file)) file = PathJoin(typed().conf_dir, kValidatorFileCn);
  if (!files().IsFile(file)) return;
  WriteInfo(kValidatorLoad + file);
  std::string reason;
  if (validator_.FromJSON(files().ReadText(file, "GBK"), &reason)) {
    WriteInfo(kValidatorOk);
    return;
  }
  WriteInfo(kValidatorFailed);
  // A site whose checks would all pass does not start.
  reason = file + " " + reason;
  WriteError(kValidatorTag + reason);
  // Nothing between here and StartSite catches this, so a broken validator file in one module
  // keeps the whole site from starting.
  throw std::runtime_error(reason);
}

void ZNHttpServer::LoadStatusPages(bool hidden) {
  status_pages_.clear();
  const std::map<std::string, std::string>& values = this->values();
  for (int32_t code : kStatusCodes) {
    auto it = values.find("page-" + FormatInt(code));
    if (it == values.end()) continue;
    // Keyed by path for ApplyStatusPage: the setting page-404 with the value "/err/404" stores 404
    // under "/err/404", so that a request for that path can be given status 404.
    status_pages_[it->second] = code;
    if (!hidden) WriteInfo(kStatusPage + FormatInt(code) + kStatusPageTail + it->second);
  }
}

void ZNHttpServer::LoadModules() {
  WriteInfo(kModulesStart);
  for (const VHTTPServerMod& mount : modules()) {
    ZNHttpServer* module = AsSite(mount.child);
    if (module == nullptr) continue;
    if (module->IsHiddenModule()) {
      WriteInfo(kEditorInit);
    } else {
      WriteInfo(kModuleLoading + mount.name + kModulePath + mount.path);
    }
    // The child gets this site's parent, not this site. The top-level site is its own parent, so
    // modules at every depth end up pointing straight to the top.
    module->set_parent(parent());
    module->Reload(typed().module_dir);
  }
  WriteInfo(kModulesDone);
}

void ZNHttpServer::WalkViews(bool hidden) {
  // Both lists go together: the handlers in the route map point to elements of view_routes_.
  view_routes_.clear();
  route_map_.Clear();
  static_view_ = not_found_view_ = catch_all_view_ = nullptr;
  // The order of the records becomes the order of the routes, and the first match wins. For the
  // special "@" names the last record wins instead.
  for (HTTPFuncSubcribe* record : registry_.ViewsInOrder()) {
    for (const std::string& path : record->paths) {
      if (path.empty()) continue;
      if (!hidden) WriteInfo(kViewLine + path);
      // A path starting with "@" is no URL but the name of a special role; an unknown name is
      // logged and gets no route.
      if (path[0] != '@') {
        view_routes_.emplace_back(this, path, record);
      } else if (path == kCatchAllViewPath) {
        catch_all_view_ = record->function;
      } else if (path == kStaticViewPath) {
        static_view_ = record->function;
      } else if (path == kNotFoundViewPath) {
        not_found_view_ = record->function;
      } else {
        WriteInfo(kViewUnknown + path);
      }
    }
  }
}

void ZNHttpServer::BuildRoutes() {
  // Mounts go in before views, so where both patterns match a path the module answers. The first
  // alternative in the suffix is empty, so with the mount path "/shop" both "/shop" and "/shop/a"
  // match.
  for (const VHTTPServerMod& mount : modules()) {
    ZNHttpServer* module = AsSite(mount.child);
    if (module == nullptr) continue;
    const VHTTPServerMod record = mount;
    route_map_.Assign(EscapeRegexText(mount.path) + "(|/(.*?))",
                      [module, record](IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
                        module->ForwardToModule(record, response, request);
                      });
  }
  for (const ZNHttpServerFunc& route : view_routes_) {
    // The handler keeps the element's address, so view_routes_ must not grow or be reordered once
    // routes exist.
    const ZNHttpServerFunc* r = &route;
    route_map_.Assign(route.pattern(),
                      [r](IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
                        r->Invoke(response, request);
                      });
  }
  auto static_handler = [this](IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
    HandleStatic(response, request);
  };
  if (is_module()) {
    default_handler_ = static_handler;
  } else {
    // The transport's table: compiled once per start.
    default_handler_ = static_handler;
    // The top-level site compiles for Dispatch; a module's table is compiled by Reload for
    // ForwardToModule.
    CompileRouteMap(&compiled_routes_);
  }
}

void ZNHttpServer::CompileRouteMap(std::vector<RouteEntry>* out) const {
  out->clear();
  for (const auto& entry : route_map_.entries()) {
    RouteEntry route;
    std::string error;
    // A pattern that does not compile is logged and left out; the remaining routes still go in, in
    // their order.
    if (!route.pattern.Compile(entry.first, &error)) {
      const_cast<ZNHttpServer*>(this)->WriteError(kViewLine + entry.first + ": " + error);
      continue;
    }
    route.handler = entry.second;
    out->push_back(std::move(route));
  }
}

void ZNHttpServer::Reload(const std::string& parent_module_dir) {
  const std::string& name = module_name();
  const std::string root = PathIsAbsPath(name) ? PathFormat(name) : PathJoin(parent_module_dir, name);
  Load(root.c_str(), nullptr, false);
  Setup();
  CompileRouteMap(&module_routes_);
}

// Returns true without an init function, so Setup logs success then too. An exception is logged
// and turned into false, and Setup goes on with the views: a failed init function does not stop
// the start.
bool ZNHttpServer::RunInitFunc() {
  if (init_func_ == nullptr) return true;
  try {
    init_func_(reinterpret_cast<intptr_t>(this));
  } catch (const std::exception& e) {
    if (is_module()) {
      const std::string indent(21, ' ');
      WriteError(kInitModuleFailed + std::string(e.what()) + "\r\n" + indent + kModuleLabel + module_name() +
                 "\r\n" + indent + kPathLabel + mount_path());
    } else {
      WriteError(kInitServerFailed + std::string(e.what()));
    }
    return false;
  }
  return true;
}

// ---- Starting and stopping ---------------------------------------------------

void ZNHttpServer::set_transport(std::unique_ptr<SiteTransport> transport) {
  StopTransport();
  transport_ = std::move(transport);
}

bool ZNHttpServer::StartSite() {
  // Matters for a restart: serving ends first, so no request uses the lists that Setup empties and
  // builds anew.
  StopTransport();
  if (!loaded()) return false;
  // Set by a failed LoadFromPack and kept until a later pack load succeeds or DropPack runs, so
  // the site does not start without its pack.
  if (!pack_error_.empty()) {
    WriteError(kStartFailed + pack_error_);
    return false;
  }
  SetModuleMode(kModuleTopLevel);
  try {
    Setup();
  } catch (const std::exception& e) {
    // A template that does not parse, among others.
    WriteError(kStartFailed + std::string(e.what()));
    return false;
  }
  const VHTTPServerSettings& t = typed();
  page_cache().Configure(this, nullptr);
  if (t.static_cache_on) {
    // "[缓存] 加载服务器静态缓存设置 [时间] " ... "秒 [尺寸]" ...
    WriteInfo("[\xBB\xBA\xB4\xE6] \xBC\xD3\xD4\xD8\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6"
              "\xC9\xE8\xD6\xC3 [\xCA\xB1\xBC\xE4] " +
              std::to_string(t.static_cache_time) + "\xC3\xEB [\xB3\xDF\xB4\xE7]" +
              std::to_string(t.static_cache_file_max));
    bool ready = false;
    // Copies of the records a thread kept from an earlier start are never
    // answered again.
    static_epoch_ = NewStaticCacheEpoch();
    if (VCache::VCache* cache = static_cache()) {
      // A negative size counts as 0. The product is made in 64 bits and clamped: 4096 MB would be
      // 4294967296 bytes and becomes 4294967295.
      const uint64_t bytes = static_cast<uint64_t>(t.static_cache_size < 0 ? 0 : t.static_cache_size) * 1048576u;
      ready = cache->Init(0, bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes));
    }
    WriteInfo(ready ? "[\xBB\xBA\xB4\xE6] \xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xC9\xB9\xA6"  // 静态缓存初始化成功
                    : "[\xBB\xBA\xB4\xE6] \xB3\xF5\xCA\xBC\xBB\xAF\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6\xCA\xA7\xB0\xDC");  // 初始化静态缓存失败
  } else {
    // "[缓存] 服务器未开启静态缓存"
    WriteInfo("[\xBB\xBA\xB4\xE6] \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6");
  }
  WriteInfo(page_cache().IsEnabled()
                ? "[\xBB\xBA\xB4\xE6] \xBC\xD3\xD4\xD8\xB7\xFE\xCE\xF1\xC6\xF7\xBB\xBA\xB4\xE6\xB6\xAF\xCC\xAC\xC9\xE8\xD6\xC3"  // 加载服务器缓存动态设置
                : "[\xBB\xBA\xB4\xE6] \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xB6\xAF\xCC\xAC\xBB\xBA\xB4\xE6");  // 服务器未开启动态缓存
  // The transport starts last, when routes and caches are ready to take requests. Without a
  // transport the site still counts as serving, which closes registration.
  if (transport_ && !transport_->Start(this)) return false;
  serving_ = true;
  return true;
}

void ZNHttpServer::StopTransport() {
  // Stop is called only for a site that serves, so repeated calls, as from StartSite,
  // set_transport and the destructor, do nothing more.
  if (transport_ && serving_) transport_->Stop();
  serving_ = false;
}

// At 0 the site is deleted, so the caller must not use it after a result of 0 or less.
int32_t ZNHttpServer::ReleaseRef() {
  const int32_t left = --refs_;
  if (left > 0) return left;
  if (transport_ && transport_->OnServingThread()) {
    // A view released its own site. The destructor stops the transport and
    // waits for its workers, this one among them, which still runs the view
    // and then its request on this site: another thread ends the site.
    std::thread([this] { delete this; }).detach();
  } else {
    delete this;  // the destructor stops the transport first
  }
  return left;
}

// ---- Registration --------------------------------------------------------------

bool ZNHttpServer::RegistPathFunc(ViewFunc function, const std::string& path, const char* template_path,
                                  const std::vector<std::string>& tags) {
  // Requests read the routes without a lock, so changes wait until the site has stopped. A view
  // registered then gets its route when the next Setup walks the registry.
  if (serving()) return false;
  return registry_.RegistPathFunc(function, path, template_path, tags);
}

bool ZNHttpServer::RegistGlobalFunc(ViewFunc function, const std::vector<std::string>& tags) {
  if (serving()) return false;
  return registry_.RegistGlobalFunc(function, tags);
}

bool ZNHttpServer::UnregistPathFunc(ViewFunc function) {
  if (serving()) return false;
  return registry_.UnregistPathFunc(function);
}

bool ZNHttpServer::UnregistGlobalFunc(ViewFunc function) {
  if (serving()) return false;
  return registry_.UnregistGlobalFunc(function);
}

bool ZNHttpServer::MountModule(ZNHttpServer* child, const char* mount_path, const char* name, int32_t mode) {
  if (serving() || child == nullptr) return false;
  return AddModule(child, mount_path, name, mode);
}

ZNHttpServer* ZNHttpServer::UnmountModule(const char* name) {
  if (serving()) return nullptr;
  return AsSite(RemoveModule(name));
}

void ZNHttpServer::VisitPageCacheViews(const PageCacheViewVisitor& visit) {
  for (HTTPFuncSubcribe* record : registry_.ViewsInOrder()) visit(record->paths, &record->page_cache_time);
}

// ---- Requests --------------------------------------------------------------------

const RouteEntry* ZNHttpServer::MatchRoute(const std::vector<RouteEntry>& routes, const std::string& path,
                                           std::vector<std::string>* captures) {
  // First match wins, so the list order is the priority. The result points into the given list and
  // lasts until that list is compiled again.
  for (const RouteEntry& route : routes) {
    if (route.pattern.Match(path, captures)) return &route;
  }
  return nullptr;
}

void ZNHttpServer::Dispatch(IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
  std::vector<std::string> captures;
  const RouteEntry* route = MatchRoute(compiled_routes_, request->route_path(), &captures);
  if (route != nullptr) {
    request->set_route_captures(std::move(captures));
    route->handler(response, request);
  } else {
    HandleStatic(response, request);
  }
}

void ZNHttpServer::ApplyStatusPage(IZNHTTPResponse& response, IZNHTTPRequest& request) {
  auto it = status_pages_.find(request.route_path());
  if (it != status_pages_.end()) response.SetStatus(it->second);
}

void ZNHttpServer::ForwardToModule(const VHTTPServerMod& mount, IZNHTTPResponse& response,
                                   const std::shared_ptr<IZNHTTPRequest>& request) {
  // Must run before the path is shortened, as it looks up the path with the mount prefix still on
  // it.
  ApplyStatusPage(response, *request);
  // The mount path goes; the rest keeps its leading "/".
  const std::string& path = request->route_path();
  // Example with the mount path "/shop": "/shop/item/3" becomes "/item/3", and "/shop" leaves
  // nothing and becomes "/". The rest is a copy, since the path belongs to the request and is
  // replaced below.
  std::string rest = path.compare(0, mount.path.size(), mount.path) == 0 ? path.substr(mount.path.size()) : path;
  if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
  request->set_route_path(rest);

  std::vector<std::string> captures;
  const RouteEntry* route = MatchRoute(module_routes_, rest, &captures);
  const RouteHandler& handler = route != nullptr ? route->handler : default_handler_;
  if (route != nullptr) request->set_route_captures(std::move(captures));
  // Set before the handler runs, so that it works with the module's settings and not with those of
  // the outer site.
  response.set_site(this);
  request->set_site(this);
  if (!handler) return;
  try {
    handler(response, request);
  } catch (const std::exception& e) {
    // As for the site's own views: the module's error log gets the text,
    // the client the bare error page.
    AnswerServerError(response, "[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] " + std::string(e.what()));  // [视图函数]
  }
}

void ZNHttpServer::AnswerServerError(IZNHTTPResponse& response, const std::string& log_line) {
  WriteError(log_line);
  // Once headers are out the status cannot change, so the response is only closed. Otherwise the
  // partial body is dropped first, so the client sees the plain page and no details of the
  // exception.
  if (!response.HeadersWritten() && !response.closed()) {
    response.ClearBody();
    response.SetStatus(500);
    response.SetContentTypeByExtension("html");
    response.WriteText("<pre>Internal Server Error</pre>");
    response.Send(false);
  }
  response.SetClosed();
}

// ---- Firewall callbacks ----------------------------------------------------------

bool ZNHttpServer::OnFirewallBlock(void* site, const std::string& address) {
  // The pointer was stored from a ZNHttpServer in SetupFirewall and must be cast back to that same
  // type; through another base the address could differ. The callback always returns true, so the
  // site never vetoes a block.
  if (auto* s = static_cast<ZNHttpServer*>(site)) {
    s->WriteInfo(std::string(kFirewallTag) + kFirewallUser + address + kFirewallJailed);
  }
  return true;
}

bool ZNHttpServer::OnFirewallRelease(void* site, const std::string& address) {
  if (auto* s = static_cast<ZNHttpServer*>(site)) {
    s->WriteInfo(std::string(kFirewallTag) + kFirewallUser + address + kFirewallFreed);
  }
  return true;
}

// ---- Site context and services -----------------------------------------------------

std::string ZNHttpServer::ToGbk(const std::string& text) const {
  const std::string& charset = typed().charset;
  if (charset.empty() || charset == "GBK") return text;
  return ConvertCharset(text, charset, "GBK");
}

std::string ZNHttpServer::FromGbk(const std::string& text) const {
  const std::string& charset = typed().charset;
  if (charset.empty() || charset == "GBK") return text;
  return ConvertCharset(text, "GBK", charset);
}

const std::string& ZNHttpServer::SessionName() const {
  // A module's cookie is the top-level site's.
  const VHTTPServerConfig* top = this;
  // A module uses the top-level site's session pool, so its cookie needs the same name or its
  // sessions would not be found. TopSite is not const but changes nothing, hence the cast.
  if (is_module() && parent() != nullptr) top = const_cast<ZNHttpServer*>(this)->TopSite();
  return top->typed().session_name;
}

uint64_t ZNHttpServer::UploadMaxSize() const {
  // Tested before the cast: a negative setting would turn into a huge unsigned number, while here
  // it means no limit.
  return typed().upload_maxsize > 0 ? static_cast<uint64_t>(typed().upload_maxsize) : 0;
}

bool ZNHttpServer::UploadTypeAllowed(const std::string& extension) const {
  return typed().upload_types.count(extension) != 0;
}

std::string ZNHttpServer::GetMimeType(const std::string& path) const {
  return LookupMimeType(const_cast<ZNHttpServer*>(this)->mime_map(), path);
}

// The namespace in front is needed: the bare name would find this method itself and call it
// without end.
std::string ZNHttpServer::NewSessionId() { return http_server::NewSessionId(); }

std::string ZNHttpServer::MakeTempFileName(const char* extension) const {
  // Only makes a name; no file is created. The extension comes without its dot: "jpg" adds ".jpg",
  // null or empty text adds nothing.
  std::string name = PathJoin(typed().temp_dir, RandomHex(16));
  if (extension != nullptr && *extension != '\0') name += std::string(".") + extension;
  return name;
}

}  // namespace http_server
}  // namespace oryx
