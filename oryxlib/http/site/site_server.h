// One web site: its settings (VHTTPServerConfig) plus what serving needs -
// the ordered route list, the view registry, the template manager, the
// session pool, the validator, the status-page map and the special views.
// A site is either a top-level site (driven by a transport) or a module
// mounted under a path of another site; a request for a module's path is
// forwarded into the module level by level.
//
// Life: construct -> Load -> subscribe views, set the init function, mount
// modules -> StartSite (Setup, then the transport starts) -> requests ->
// StopTransport -> destruction. The transport is a seam (SiteTransport):
// it accepts connections, parses each request and hands it to Dispatch.
//
// Thread safety: construction, Load, registration, mounting, Setup, Reload
// and Clone run on the module's thread while the site does not serve; the
// registration and mounting calls are refused (false) while it serves.
// Dispatch and the handlers run on request coroutines and read the tables
// without locks.
#ifndef ORYX_HTTP_SITE_SERVER_H_
#define ORYX_HTTP_SITE_SERVER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/config/site_handle.h"
#include "oryxlib/data/cache/page_cache.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "oryxlib/helper/validator.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/firewall.h"
#include "oryxlib/http/site/session_pool.h"
#include "oryxlib/http/site/site_context.h"
#include "oryxlib/http/site/view_registry.h"
#include "oryxlib/template/template_manager.h"

namespace oryx {
namespace http_server {

class ZNHttpServer;

// A request path as the static-file handler resolves it.
struct ResolvedStaticPath {
  std::string path;  // PathJoin(web, route path)
  bool servable = false;
};

// A compiled route and its handler.
struct RouteEntry {
  RoutePattern pattern;
  RouteHandler handler;
};

// The ordered route table: mounts in mount order, then views in
// subscription order. Assigning an existing pattern replaces its handler
// in place.
class RouteMap {
 public:
  void Assign(const std::string& pattern, RouteHandler handler);
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, RouteHandler>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, RouteHandler>> entries_;
};

// The transport that drives a top-level site: built and owned by the site
// once set, started after Setup, stopped by StopTransport.
class SiteTransport {
 public:
  virtual ~SiteTransport() = default;
  // Starts accepting; each parsed request goes to ZNHttpServer::Dispatch.
  // False when it cannot (the site then does not serve).
  virtual bool Start(ZNHttpServer* site) = 0;
  // Stops accepting and waits until every worker has stopped.
  virtual void Stop() = 0;
  // Workers currently inside the event loop (read without a lock).
  virtual int32_t RunningWorkers() const { return 0; }
  // True when the calling thread is one of the transport's own (a view runs
  // there): such a thread cannot wait for the transport to end.
  virtual bool OnServingThread() const { return false; }
};

// A new random version-4 UUID, 36 lower-case characters with 4 hyphens.
std::string NewSessionId();

// The site is also what its requests and responses see of it
// (HttpSiteContext: charset, uploads, sessions, MIME map, error log), so
// `dynamic_cast` from a request's site reaches the site's settings.
class ZNHttpServer : public VHTTPServerConfig, public HttpSiteContext {
 public:
  // void f(server handle).
  using InitFunc = void (*)(intptr_t server);

  ZNHttpServer();
  ~ZNHttpServer() override;
  ZNHttpServer& operator=(const ZNHttpServer&) = delete;

  // The site behind a request's or response's site context; null for
  // another context.
  static ZNHttpServer* FromContext(HttpSiteContext* context) {
    return dynamic_cast<ZNHttpServer*>(context);
  }

  // The site's handle at the module edge (its settings part, as
  // site_handle.h says) and the site behind such a handle.
  static void* HandleOf(ZNHttpServer* site) { return static_cast<VHTTPServerConfig*>(site); }
  static ZNHttpServer* FromHandle(void* handle) {
    return static_cast<ZNHttpServer*>(SiteOfHandle(handle));
  }

  // --- HttpSiteContext -----------------------------------------------------
  const std::string& Encode() const override { return typed().charset; }
  std::string ToGbk(const std::string& text) const override;
  std::string FromGbk(const std::string& text) const override;
  const std::string& SessionName() const override;
  bool IsSsl() const override { return typed().ssl; }
  bool UploadEnabled() const override { return typed().upload; }
  uint64_t UploadMaxSize() const override;
  bool UploadTypeAllowed(const std::string& extension) const override;
  std::string TempDirectory() const override { return typed().temp_dir; }
  std::string MountPath() const override { return is_module() ? mount_path() : std::string(); }
  std::string GetMimeType(const std::string& path) const override;
  std::string ProtocolVersion() const override { return protocol_version_; }
  int GzipLevel() const override { return gzip_level_; }
  bool WriteError(const std::string& text) override { return VHTTPServerConfig::WriteError(text); }
  // A new id (the free NewSessionId).
  std::string NewSessionId() override;
  // The session pool in use (the top-level site's for a module).
  HttpSessionStore* Sessions() override { return session_pool_in_use_; }

  // VHTTPServerConfig::Load, then (top-level site) the site's own logs are
  // opened and used.
  bool Load(const char* root, const char* file_name, bool flag) override;

  // A copy that owns copies of everything (logs of its own named by its
  // address and "_"), without transport or routes, reference count 1.
  // The caller owns it.
  ZNHttpServer* Clone();

  // The start-up sequence of every start (see the .cc): banner, sessions,
  // firewall, templates, validator, status pages, modules, init function,
  // views and routes.
  void Setup();
  // Loads and sets up a mounted module from the parent's module directory,
  // then compiles its routes.
  void Reload(const std::string& parent_module_dir);
  // Calls the init function with the site's handle; a std::exception it
  // throws is logged. False when it threw (true without a function).
  bool RunInitFunc();

  // --- Starting and stopping: the transport seam ------------------------
  // Replaces the transport (owned).
  void set_transport(std::unique_ptr<SiteTransport> transport);
  SiteTransport* transport() const { return transport_.get(); }
  // Top-level start: stops a running transport, loads the site when it is
  // not loaded, module mode 0, Setup, static-file and page caches, then
  // the transport's Start. True when it serves (or, without a transport,
  // when the site is ready to be driven by Dispatch). A std::exception
  // from Setup (a template that does not parse) is written to the error
  // log as "服务器启动失败。原因：" + its message, and the start fails.
  bool StartSite();
  // Stops and forgets nothing but the running state: the transport stops
  // and its workers are joined.
  void StopTransport();
  bool serving() const { return serving_.load(); }

  // --- Registration (false while the site serves) -----------------------
  bool RegistPathFunc(ViewFunc function, const std::string& path, const char* template_path,
                      const std::vector<std::string>& tags);
  bool RegistGlobalFunc(ViewFunc function, const std::vector<std::string>& tags);
  bool UnregistPathFunc(ViewFunc function);
  bool UnregistGlobalFunc(ViewFunc function);
  void set_init_func(InitFunc f) { init_func_ = f; }
  // Mounts another site (AddModule); refused while serving.
  bool MountModule(ZNHttpServer* child, const char* mount_path, const char* name, int32_t mode);
  // Unmounts by name; null while serving or when none.
  ZNHttpServer* UnmountModule(const char* name);

  // References (the server family). ReleaseRef destroys the site when the
  // count reaches zero, after its transport stopped.
  int32_t AddRef() { return ++refs_; }
  int32_t ReleaseRef();
  int32_t refs() const { return refs_; }

  // --- Workers (the server family's thread queries) --------------------------
  // OS thread id -> worker number (from 1, in the order the workers enter
  // their loop); set by the transport's workers as they start while views
  // read it, under the map's own lock.
  void SetWorkerNumber(uint32_t tid, int32_t number) {
    std::lock_guard<std::mutex> hold(thread_map_lock_);
    thread_map_[tid] = number;
  }
  // The worker number of OS thread `tid`; 0 when the map does not hold it.
  int32_t WorkerNumber(uint32_t tid) const {
    std::lock_guard<std::mutex> hold(thread_map_lock_);
    auto it = thread_map_.find(tid);
    return it == thread_map_.end() ? 0 : it->second;
  }
  std::map<uint32_t, int32_t> WorkerMap() const {
    std::lock_guard<std::mutex> hold(thread_map_lock_);
    return thread_map_;
  }
  // The transport's running worker count; 0 without a transport.
  int32_t RunningWorkers() const { return transport_ ? transport_->RunningWorkers() : 0; }

  // --- Requests ------------------------------------------------------------
  // The transport's entry: the request's route path against the route list
  // (first full match: its groups become the captures), else the static
  // handler. The request's site must be this site's context.
  void Dispatch(IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request);
  // The first route of `routes` whose pattern matches the whole path; null
  // when none.
  static const RouteEntry* MatchRoute(const std::vector<RouteEntry>& routes, const std::string& path,
                                      std::vector<std::string>* captures);
  // The routes compiled from the route map (a top-level site compiles its
  // own at Setup; a module's come from Reload).
  const std::vector<RouteEntry>& compiled_routes() const { return compiled_routes_; }

  // Sets the response status when the route path has a status page.
  void ApplyStatusPage(IZNHTTPResponse& response, IZNHTTPRequest& request);
  // Forwards into this module: status page, mount path stripped, routes,
  // the module becomes the request's and response's site, the handler runs;
  // a std::exception is logged and answered with 500.
  void ForwardToModule(const VHTTPServerMod& mount, IZNHTTPResponse& response,
                       const std::shared_ptr<IZNHTTPRequest>& request);

  // A handler failed: `log_line` goes to the error log; unless its header
  // block is out already, the response becomes the error page (status
  // 500, "<pre>Internal Server Error</pre>"; what failed stays in the log)
  // and is sent. Either way the response is closed, so the connection ends.
  void AnswerServerError(IZNHTTPResponse& response, const std::string& log_line);

  // The firewall's callbacks: log lines; true (the block or release stands).
  static bool OnFirewallBlock(void* site, const std::string& address);
  static bool OnFirewallRelease(void* site, const std::string& address);

  // --- Site packs (site_pack_load.cc) ----------------------------------------
  // Loads the site in `site_dir` (made when missing) from a site pack: the
  // pack file at `pack_path` (mapped), or `bytes` when not null (kept as
  // one copy). The pack is laid over the directory as the site's file
  // source and its missing released entries are written there first. A
  // pack that does not parse or cannot be released leaves the site loaded
  // from the directory alone, with "服务器启动失败。原因：" + the reason in
  // the error log; every start then fails with that line until the next
  // load. False then.
  bool LoadFromPack(const std::string& pack_path, const std::string* bytes, const std::string& site_dir);
  // Forgets a pack: the site's files are the file system's again.
  void DropPack();
  // The bytes of `relative` (taken from the site root) through the site's
  // files; false for a path outside the root or no file there.
  bool ReadSiteFile(const std::string& relative, std::string* out) const;

  // --- Services ------------------------------------------------------------
  // "<temp>/<random hex>[.<ext>]"; the name is new each call.
  std::string MakeTempFileName(const char* extension) const;

  // --- Static files (static_files.cc) ---------------------------------------
  void HandleStatic(IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request);
  void ListDirectory(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& directory);
  // The listing template's data for a directory below `web` (ending in
  // "/"): parent, directory and file entries {名称, 路径} with the names
  // HTML-escaped, the current relative path and the server name. Appends
  // to *data; the caller clears it.
  void FillListingData(const std::string& directory, VMap* data) const;
  // The exported file sender: a relative path is resolved inside `web`
  // (and refused outside it); an absolute one is sent as given.
  bool SendFile(IZNHTTPResponse& response, const std::string& path);
  bool SendStaticFile(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path);
  // Answers from the static-file cache record of `path` (a file name),
  // when there is one: no file-system call. False, nothing written, when
  // the cache has no record for it.
  bool SendFromStaticCache(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path);
  bool SendCachedFile(IZNHTTPResponse& response, IZNHTTPRequest& request, bool compressible,
                      int64_t last_write, const std::string& content_type, const char* content,
                      size_t content_length, bool refuse_ranges, const std::string& etag = std::string());
  // 304 when the request's If-None-Match names `etag` (when both are
  // there), else when its If-Modified-Since is `last_write`.
  bool AnswerNotModified(IZNHTTPResponse& response, IZNHTTPRequest& request, int64_t last_write,
                         const std::string& etag = std::string());
  bool IsGzipSkipType(const std::string& extension) const;
  // The built-in not-found page (GBK).
  static const char kBuiltinNotFoundPage[];
  // The static-file cache record: u32 compressible, i64 mtime, i64 store
  // time, u32 n + type, u32 m + content (little-endian).
  static void WriteStaticCacheRecord(std::string* out, bool compressible, int64_t last_write,
                                     int64_t store_time, const std::string& content_type,
                                     const std::string& content);
  struct StaticCacheRecord {
    bool compressible = false;
    int64_t last_write = 0;
    int64_t store_time = 0;
    const char* content_type = nullptr;
    uint32_t content_type_length = 0;
    const char* content = nullptr;
    uint32_t content_length = 0;
  };
  // False for a record shorter than its lengths say.
  static bool ReadStaticCacheRecord(const std::string& record, StaticCacheRecord* out);
  // The chunk size of file copies (bytes); `gzip-compress-max-size` or
  // 64 KiB when that is 0.
  size_t CopyChunkSize() const;

  // --- Tables and members ----------------------------------------------------
  ZNHttpServer* TopSite();
  ViewRegistryRecord& registry() { return registry_; }
  ZNTmplManager& templates() { return templates_; }
  HTTPSessionPoolV2& session_pool() { return session_pool_; }
  HTTPSessionPoolV2* session_pool_in_use() const { return session_pool_in_use_; }
  VVAValidator& validator() { return validator_; }
  const RouteMap& route_map() const { return route_map_; }
  const std::vector<ZNHttpServerFunc>& view_routes() const { return view_routes_; }
  const std::map<std::string, int32_t>& status_pages() const { return status_pages_; }
  ViewFunc static_view() const { return static_view_; }
  ViewFunc not_found_view() const { return not_found_view_; }
  ViewFunc catch_all_view() const { return catch_all_view_; }
  const RouteHandler& default_handler() const { return default_handler_; }
  const std::string& protocol_version() const { return protocol_version_; }
  int16_t gzip_level() const { return gzip_level_; }
  // The clock of the static-file sender and the session pool; borrowed.
  void set_clock(const Clock* clock);
  const Clock& clock() const { return *clock_; }

  // The page cache writes each view's page-cache time through this.
  void VisitPageCacheViews(const PageCacheViewVisitor& visit) override;

 private:
  ZNHttpServer(const ZNHttpServer& other);  // Clone only

  void SetupFirewall();
  // Removes the upload files a killed run left in the temp directory.
  void RemoveUploadsLeftBehind();
  // Loads the validator file of the `conf` directory when there is one;
  // one that does not parse writes its reason and position to the error
  // log and throws it, so that the start fails.
  void LoadValidator();
  void LoadStatusPages(bool hidden);
  void LoadModules();
  void WalkViews(bool hidden);
  void BuildRoutes();
  void CompileRouteMap(std::vector<RouteEntry>* out) const;
  void Answer404(IZNHTTPResponse& response, IZNHTTPRequest& request, bool gzip);
  bool InsideWeb(const std::string& path) const;
  // PathJoin(`web`, route path), and whether that lies inside `web` and
  // outside the site's own directories and files.
  std::shared_ptr<const ResolvedStaticPath> ResolveStaticPath(const std::string& route_path) const;
  bool InsideReservedDirectory(const std::string& path) const;
  void SendWithHead(IZNHTTPResponse& response, IZNHTTPRequest& request, bool gzip);
  bool SendUncached(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path,
                    const std::string& extension);
  // The record of `path` from this (top-level) site's static-file cache:
  // the calling thread's copy when it has one, else the cache's (then
  // copied for the thread). Null when there is none.
  std::shared_ptr<const std::string> FindStaticRecord(const std::string& path, int64_t now);

  std::vector<RouteEntry> module_routes_;
  RouteHandler default_handler_;
  int32_t refs_ = 0;
  std::string protocol_version_ = "1.1";
  int32_t connection_timeout_ = 0;
  int32_t handler_timeout_ = 0;
  int16_t gzip_level_ = -1;
  std::unique_ptr<SiteTransport> transport_;
  RouteMap route_map_;
  std::vector<RouteEntry> compiled_routes_;
  std::vector<ZNHttpServerFunc> view_routes_;
  ViewRegistryRecord registry_;
  ZNTmplManager templates_;
  HTTPSessionPoolV2 session_pool_;
  HTTPSessionPoolV2* session_pool_in_use_;
  VVAValidator validator_;
  std::map<std::string, int32_t> status_pages_;
  mutable std::mutex thread_map_lock_;
  std::map<uint32_t, int32_t> thread_map_;
  ViewFunc static_view_ = nullptr;
  ViewFunc not_found_view_ = nullptr;
  ViewFunc catch_all_view_ = nullptr;
  InitFunc init_func_ = nullptr;
  std::atomic<bool> serving_{false};
  const Clock* clock_ = &SystemClock();
  // The static-file cache's epoch (a new one at each start).
  std::atomic<uint64_t> static_epoch_{0};
  // Why the last pack load failed; the start fails while it is set.
  std::string pack_error_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_SITE_SERVER_H_
