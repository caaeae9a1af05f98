// Views and global functions that modules subscribe to a site, the route
// patterns made from view paths, and what a request reaching a view goes
// through: status page, captures as parameters, global functions (untagged
// first, then by the view's tags), the page cache, the view, the session
// save and the send.
//
// View and global functions are module code: plain C functions taking the
// request and response handles (the objects' addresses) and returning true
// to go on, false to stop.
//
// Thread safety: registration runs on the module's thread while the site
// does not serve (the site refuses it otherwise); Dispatch and Invoke run
// on request coroutines and only read the registry.
#ifndef ORYX_HTTP_VIEW_REGISTRY_H_
#define ORYX_HTTP_VIEW_REGISTRY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/regex.hpp>

namespace oryx {

class VList;

namespace http_server {

class IZNHTTPRequest;
class IZNHTTPResponse;
class ZNHttpServer;

// bool f(request handle, response handle).
using ViewFunc = bool (*)(intptr_t request, intptr_t response);

// A route handler: answers one request routed to it.
using RouteHandler = std::function<void(IZNHTTPResponse& response,
                                        const std::shared_ptr<IZNHTTPRequest>& request)>;

// The special view paths (GBK).
extern const char kCatchAllViewPath[];  // @所有请求
extern const char kStaticViewPath[];    // @静态文件
extern const char kNotFoundViewPath[];  // @页面404

// One subscribed function.
struct HTTPFuncSubcribe {
  HTTPFuncSubcribe() = default;
  // Copies every field; the copy refers to the same tag list (rebuilt by
  // the registry's Rebind).
  HTTPFuncSubcribe(const HTTPFuncSubcribe&) = default;
  HTTPFuncSubcribe& operator=(const HTTPFuncSubcribe&) = default;
  ~HTTPFuncSubcribe() = default;

  // Replaces the tag list by a new shared list of the tags (none without
  // tags). The previous list is left to its owner.
  void BuildTagList();

  std::vector<std::string> paths;  // view paths, subscription order, unique
  ViewFunc function = nullptr;
  std::vector<std::string> tags;
  std::string template_path;       // from the first subscription
  int32_t page_cache_time = 0;     // -1 page cache off, else seconds
  // The tags as a shared list for the request family; owned by the
  // registry that built it (shared_ptr keeps copies valid).
  std::shared_ptr<VList> tag_list;
};

// The subscriptions of one site.
class ViewRegistryRecord {
 public:
  ViewRegistryRecord() = default;
  // Copies the records; the copy must Rebind before it is used.
  ViewRegistryRecord(const ViewRegistryRecord& other);
  ViewRegistryRecord& operator=(const ViewRegistryRecord&) = delete;

  // Subscribes `function` under `path` (appended unless present) with the
  // tags not yet present; the template path of the first subscription
  // stays. True; false for a null function.
  bool RegistPathFunc(ViewFunc function, const std::string& path, const char* template_path,
                      const std::vector<std::string>& tags);
  // Registers a global function with these tags (replacing an earlier
  // registration of it). False for a null function.
  bool RegistGlobalFunc(ViewFunc function, const std::vector<std::string>& tags);
  // False when the function is not registered as such.
  bool UnregistGlobalFunc(ViewFunc function);
  bool UnregistPathFunc(ViewFunc function);
  // Rebuilds the global lists and the tag lists after a copy.
  void Rebind();

  // The view records in subscription order (first subscription of each
  // function). Pointers stay valid until the record is unregistered.
  std::vector<HTTPFuncSubcribe*> ViewsInOrder();
  const HTTPFuncSubcribe* FindView(ViewFunc function) const;
  size_t GlobalCount() const { return globals_.size(); }
  size_t ViewCount() const { return views_.size(); }

  // Runs one request that reached the view of `subscription` on `site`
  // and sends the answer (see the .cc for the order of steps).
  static void Dispatch(const HTTPFuncSubcribe* subscription, ZNHttpServer* site,
                       IZNHTTPRequest& request, IZNHTTPResponse& response);
  // Saves a changed session (with a new cookie when the id was replaced),
  // sends the response and closes it unless the request asked for
  // keep-alive.
  static void Finish(ZNHttpServer* site, IZNHTTPRequest& request, IZNHTTPResponse& response,
                     bool gzip);

 private:
  // Runs the global functions for the subscription; false when one of
  // them stopped the request.
  bool RunGlobals(const HTTPFuncSubcribe& subscription, intptr_t request, intptr_t response) const;

  std::unordered_map<ViewFunc, HTTPFuncSubcribe> globals_;
  std::unordered_map<ViewFunc, HTTPFuncSubcribe> views_;
  std::vector<HTTPFuncSubcribe*> untagged_globals_;
  std::unordered_map<std::string, std::vector<HTTPFuncSubcribe*>> tagged_globals_;
  std::vector<ViewFunc> global_order_;  // registration order
  std::vector<ViewFunc> view_order_;    // first-subscription order
};

// Translates a view path into its route pattern and the names of its
// groups: ":name" up to "/" or ";" and "*" become lazy groups, "." is
// escaped. A path that is empty, does not begin with "/" or contains "("
// is an expression as given, without names.
std::string CompileRoutePattern(const std::string& path, std::vector<std::string>* names);

// Every regular-expression character of `text` escaped with a backslash.
std::string EscapeRegexText(const std::string& text);

// A compiled route: Perl syntax, matched against the whole path. A pattern
// that is plain text (punctuation may be escaped) is matched by comparison,
// with the same results; any other goes through Boost.Regex.
class RoutePattern {
 public:
  // False (and the pattern matches nothing) when the expression does not
  // compile; *error then holds the reason.
  bool Compile(const std::string& pattern, std::string* error);
  // Full match of `path`; the groups (from 1) into *captures.
  bool Match(const std::string& path, std::vector<std::string>* captures) const;
  const std::string& text() const { return text_; }
  bool valid() const { return valid_; }
  bool literal() const { return literal_; }

 private:
  std::string text_;
  boost::regex regex_;
  bool valid_ = false;
  bool literal_ = false;
  // A literal pattern's text; for an expression, the text every match
  // begins with.
  std::string literal_text_;
};

// One view route of a site.
class ZNHttpServerFunc {
 public:
  // Compiles the path (CompileRoutePattern).
  ZNHttpServerFunc(ZNHttpServer* site, const std::string& path, HTTPFuncSubcribe* subscription);

  // The route handler: status page, captures added as parameters under
  // their names, then the registry's Dispatch.
  void Invoke(IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) const;

  const std::string& pattern() const { return pattern_; }
  const std::vector<std::string>& names() const { return names_; }
  ZNHttpServer* site() const { return site_; }
  HTTPFuncSubcribe* subscription() const { return subscription_; }

 private:
  std::string pattern_;
  std::vector<std::string> names_;
  ZNHttpServer* site_;
  HTTPFuncSubcribe* subscription_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_VIEW_REGISTRY_H_
