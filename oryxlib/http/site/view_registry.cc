/*
 * Keeps a site's view and global functions, turns view paths into patterns, matches paths against
 * patterns and carries a routed request to its answer. The two maps own the subscription records,
 * while the order vectors and global lists only refer to them, so every change has to update both
 * sides. Invoke turns captures into parameters and hands over to Dispatch, which runs the globals,
 * then the page cache or the view. The paths through Dispatch end in Finish, which saves the
 * session and sends.
 */
#include "oryxlib/http/site/view_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/site_server.h"

namespace oryx {
namespace http_server {

const char kCatchAllViewPath[] = "@\xCB\xF9\xD3\xD0\xC7\xEB\xC7\xF3";
const char kStaticViewPath[] = "@\xBE\xB2\xCC\xAC\xCE\xC4\xBC\xFE";
const char kNotFoundViewPath[] = "@\xD2\xB3\xC3\xE6" "404";

namespace {

// A shared tag list; its values are freed with it.
std::shared_ptr<VList> NewTagList() {
  return std::shared_ptr<VList>(new VList(true), [](VList* list) {
    list->Clear();
    delete list;
  });
}

template <typename T>
bool Contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

template <typename T>
void EraseFirst(std::vector<T>* v, const T& x) {
  auto it = std::find(v->begin(), v->end(), x);
  if (it != v->end()) v->erase(it);
}

}  // namespace

// ---- Subscriptions ------------------------------------------------------

void HTTPFuncSubcribe::BuildTagList() {
  if (tags.empty()) {
    tag_list.reset();
    return;
  }
  auto list = NewTagList();
  for (const std::string& tag : tags) list->Append(VXValue::FromText(tag.c_str()));
  tag_list = std::move(list);
}

// The two global lists are left empty on purpose: they hold pointers into the source's map, which
// would dangle once the source is gone. Until Rebind fills them from the copied records,
// RunGlobals finds no function to run and lets every request through.
ViewRegistryRecord::ViewRegistryRecord(const ViewRegistryRecord& other)
    : globals_(other.globals_),
      views_(other.views_),
      global_order_(other.global_order_),
      view_order_(other.view_order_) {}

// The first call for a function creates its record and fixes its template path and place in the
// order; later calls only add to it. Subscribing f under "/a" with tag x, then under "/b" with x
// and y, leaves one record with both paths and the tags x, y.
bool ViewRegistryRecord::RegistPathFunc(ViewFunc function, const std::string& path,
                                        const char* template_path,
                                        const std::vector<std::string>& tags) {
  if (function == nullptr) return false;
  auto it = views_.find(function);
  if (it == views_.end()) {
    HTTPFuncSubcribe record;
    record.function = function;
    record.template_path = template_path ? template_path : "";
    record.tag_list = NewTagList();
    it = views_.emplace(function, std::move(record)).first;
    view_order_.push_back(function);
  }
  HTTPFuncSubcribe& record = it->second;
  if (!Contains(record.paths, path)) record.paths.push_back(path);
  for (const std::string& tag : tags) {
    if (Contains(record.tags, tag)) continue;
    record.tags.push_back(tag);
    // Appending needs a list even when the view has no tags yet, so tag_list of a view record must
    // never be null. The tag goes into both containers to keep them in step.
    record.tag_list->Append(VXValue::FromText(tag.c_str()));
  }
  return true;
}

bool ViewRegistryRecord::RegistGlobalFunc(ViewFunc function, const std::vector<std::string>& tags) {
  if (function == nullptr) return false;
  // The old entry has to go first: emplace would keep the existing record and its old tags, and
  // the lists would get a second pointer to it. A function registered again therefore moves to the
  // end of the order.
  if (globals_.count(function) != 0) UnregistGlobalFunc(function);
  HTTPFuncSubcribe record;
  record.function = function;
  record.tags = tags;
  // Pointers to unordered_map elements survive a rehash, so the lists can hold this address until
  // the record itself is erased.
  HTTPFuncSubcribe* stored = &globals_.emplace(function, std::move(record)).first->second;
  global_order_.push_back(function);
  if (tags.empty()) {
    untagged_globals_.push_back(stored);
  } else {
    for (const std::string& tag : tags) tagged_globals_[tag].push_back(stored);
  }
  return true;
}

bool ViewRegistryRecord::UnregistGlobalFunc(ViewFunc function) {
  auto it = globals_.find(function);
  if (it == globals_.end()) return false;
  HTTPFuncSubcribe* record = &it->second;
  if (record->tags.empty()) {
    EraseFirst(&untagged_globals_, record);
  } else {
    // A tag given twice at registration was listed twice. As record->tags also holds it twice,
    // this loop takes out both pointers.
    for (const std::string& tag : record->tags) {
      auto list = tagged_globals_.find(tag);
      if (list != tagged_globals_.end()) EraseFirst(&list->second, record);
    }
  }
  // Comes after the list cleanup, since it destroys the record that the loop reads and the lists
  // point to.
  globals_.erase(it);
  EraseFirst(&global_order_, function);
  return true;
}

bool ViewRegistryRecord::UnregistPathFunc(ViewFunc function) {
  // Destroys the record, so pointers from ViewsInOrder or FindView, and the one in a
  // ZNHttpServerFunc made for this view, must no longer be used.
  if (views_.erase(function) == 0) return false;
  EraseFirst(&view_order_, function);
  return true;
}

void ViewRegistryRecord::Rebind() {
  untagged_globals_.clear();
  tagged_globals_.clear();
  // Registration order, so that the copy runs its globals as the source.
  for (ViewFunc f : global_order_) {
    HTTPFuncSubcribe& record = globals_.at(f);
    record.BuildTagList();
    if (record.tags.empty()) {
      untagged_globals_.push_back(&record);
    } else {
      for (const std::string& tag : record.tags) tagged_globals_[tag].push_back(&record);
    }
  }
  for (auto& entry : views_) {
    entry.second.BuildTagList();
    // BuildTagList leaves null when there are no tags, but RegistPathFunc appends to a view's list
    // without a check, so an empty one is put in its place.
    if (!entry.second.tag_list) entry.second.tag_list = NewTagList();
  }
}

std::vector<HTTPFuncSubcribe*> ViewRegistryRecord::ViewsInOrder() {
  std::vector<HTTPFuncSubcribe*> out;
  out.reserve(view_order_.size());
  for (ViewFunc f : view_order_) out.push_back(&views_.at(f));
  return out;
}

const HTTPFuncSubcribe* ViewRegistryRecord::FindView(ViewFunc function) const {
  auto it = views_.find(function);
  return it == views_.end() ? nullptr : &it->second;
}

// ---- Dispatch -------------------------------------------------------------

bool ViewRegistryRecord::RunGlobals(const HTTPFuncSubcribe& subscription, intptr_t request,
                                    intptr_t response) const {
  for (const HTTPFuncSubcribe* g : untagged_globals_) {
    if (!g->function(request, response)) return false;
  }
  // Tagged globals follow the order of the view's tags, and registration order within one tag. The
  // first false ends the whole run, so later globals and the view are skipped.
  for (const std::string& tag : subscription.tags) {
    auto list = tagged_globals_.find(tag);
    if (list == tagged_globals_.end()) continue;
    for (const HTTPFuncSubcribe* g : list->second) {
      if (!g->function(request, response)) return false;
    }
  }
  return true;
}

void ViewRegistryRecord::Dispatch(const HTTPFuncSubcribe* subscription, ZNHttpServer* site,
                                  IZNHTTPRequest& request, IZNHTTPResponse& response) {
  request.set_subscription(subscription);
  response.set_subscription(subscription);
  response.set_request(&request);
  // Module code gets both handles from here on.
  request.Expose();
  response.Expose();
  if (request.method() == "HEAD") response.set_head_only(true);
  const bool gzip = site->typed().gzip && request.accepts_gzip();
  const intptr_t req = reinterpret_cast<intptr_t>(&request);
  const intptr_t res = reinterpret_cast<intptr_t>(&response);

  // The global functions come first: they hold the access checks, so a
  // cached page is never answered past them.
  if (!site->registry().RunGlobals(*subscription, req, res)) {
    Finish(site, request, response, gzip);
    return;
  }

  // In edit mode a page may be the template editor, given to some visitors
  // only: no page is shared then.
  const bool cacheable = subscription->page_cache_time > 0 && request.method() == "GET" && !site->IsEditMode();
  VPageCache& page_cache = site->TopSite()->page_cache();
  const std::string key = request.decoded_target();
  if (cacheable) {
    std::string record;
    // A record that is found but cannot be turned back into a response counts as a miss, and the
    // view runs.
    if (page_cache.Get(key.c_str(), &record) && response.FromCacheRecord(record)) {
      Finish(site, request, response, gzip);
      return;
    }
  }

  const bool ok = subscription->function(req, res);
  // Only a plain 200 answer is shared with other visitors: one that set a
  // cookie or wrote its own header block is not.
  if (ok && cacheable && response.status() == 200 && !response.HeadersWritten() &&
      response.HeaderCount("Set-Cookie") == 0) {
    // The record is taken before Finish, which may add this visitor's renewed session cookie;
    // stored later, it would hand that cookie to others.
    page_cache.SetText(key.c_str(), response.ToCacheRecord(), subscription->page_cache_time);
  }
  Finish(site, request, response, gzip);
}

void ViewRegistryRecord::Finish(ZNHttpServer* site, IZNHTTPRequest& request,
                                IZNHTTPResponse& response, bool gzip) {
  request.SaveSession();
  // Headers can be added only while the response has not written its own block.
  if (!response.HeadersWritten()) {
    if (request.session_renewed()) response.SetSessionCookie(request.session_id());
    // Whether the answer is compressed depends on the request.
    if (site->typed().gzip) response.SetHeader("Vary", "Accept-Encoding");
  }
  response.Send(gzip);
  if (!response.closed() && !request.keep_alive()) response.SetClosed();
}

// ---- Route patterns ------------------------------------------------------

std::string CompileRoutePattern(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (path.empty() || path[0] != '/' || path.find('(') != std::string::npos) return path;
  std::string out;
  size_t pending = 0;  // start of the literal text not yet emitted
  bool in_name = false;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (!in_name) {
      if (c == '*') {
        out.append(path, pending, i - pending);
        out += "(.*?)";
        names->push_back("*");
        pending = i + 1;
      } else if (c == '.') {
        out.append(path, pending, i - pending);
        out += "\\.";
        pending = i + 1;
      } else if (c == ':') {
        out.append(path, pending, i - pending);
        in_name = true;
        pending = i + 1;
      }
    } else if (c == '/' || c == ';') {
      names->push_back(path.substr(pending, i - pending));
      // The slash that ends a name is part of the path and stays in the pattern; a semicolon only
      // marks the end and is dropped, so "/p/:a;b" becomes "/p/(.*?)b".
      out += c == '/' ? "(.*?)/" : "(.*?)";
      in_name = false;
      pending = i + 1;
    }
  }
  // Emits what is left after the last special character: a name running to the end of the path, or
  // plain text.
  if (pending < path.size()) {
    if (in_name) {
      names->push_back(path.substr(pending));
      out += "(.*?)";
    } else {
      out.append(path, pending, std::string::npos);
    }
  }
  return out;
}

std::string EscapeRegexText(const std::string& text) {
  static const char kSpecial[] = "\\^$.|?*+()[]{}";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // strchr also finds the terminating zero of kSpecial, so a zero byte in the text needs its own
    // test to stay unescaped.
    if (std::strchr(kSpecial, c) != nullptr && c != '\0') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// The text a pattern matches when it needs no regular expression: every
// character stands for itself or is punctuation escaped with a backslash.
// False for a pattern with any operator, class, anchor or escape sequence.
bool LiteralText(const std::string& pattern, std::string* text) {
  static const char kOperators[] = "^$.|?*+()[]{}";
  text->clear();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 == pattern.size()) return false;
      const unsigned char next = static_cast<unsigned char>(pattern[++i]);
      // "\." and the like; "\d", "\b", "\1", "\Q", ... are no literals.
      if (next >= 0x80 || std::isalnum(next) || next == '_' || next == ' ') return false;
      text->push_back(static_cast<char>(next));
      continue;
    }
    if (c == '\0' || std::strchr(kOperators, c) != nullptr) return false;
    text->push_back(c);
  }
  return true;
}

// The text every full match of `pattern` begins with: its leading plain
// characters, the last left out when a quantifier follows it. Empty for a
// pattern with an alternation outside every group (a branch need not
// begin so).
std::string LeadingText(const std::string& pattern) {
  // First pass: looks for an alternation at the top level, skipping escaped characters and class
  // members. "/a|/b" returns empty because a match may begin with "/b", while the bar in "/(a|b)"
  // lies at depth 1 and leaves "/" as the leading text.
  int depth = 0;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      in_class = c != ']';
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;  // "[]...]": the first ] is a member
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      return std::string();
    }
  }
  static const char kOperators[] = "^$.|?*+()[]{}";
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    size_t next = i + 1;
    char literal = c;
    if (c == '\\') {
      if (i + 1 == pattern.size()) break;
      const unsigned char e = static_cast<unsigned char>(pattern[i + 1]);
      if (e >= 0x80 || std::isalnum(e) || e == '_' || e == ' ') break;
      literal = static_cast<char>(e);
      next = i + 2;
    } else if (c == '\0' || std::strchr(kOperators, c) != nullptr) {
      break;
    }
    // A quantifier makes this character optional or repeated.
    if (next < pattern.size() && std::strchr("?*+{", pattern[next]) != nullptr) break;
    text.push_back(literal);
    i = next - 1;
  }
  return text;
}

}  // namespace

bool RoutePattern::Compile(const std::string& pattern, std::string* error) {
  text_ = pattern;
  valid_ = false;
  // In the literal case regex_ is left as it was; Match returns before it would use it.
  literal_ = LiteralText(pattern, &literal_text_);
  if (literal_) {
    valid_ = true;
    return true;
  }
  // A regular expression: a path that does not begin with its leading
  // text cannot match, and is refused before the expression runs.
  literal_text_ = LeadingText(pattern);
  try {
    regex_.assign(pattern, boost::regex::perl);
    valid_ = true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return valid_;
}

bool RoutePattern::Match(const std::string& path, std::vector<std::string>* captures) const {
  if (!valid_) return false;
  // Equality is enough here, and a literal has no groups, so the captures come back empty.
  if (literal_) {
    if (path != literal_text_) return false;
    if (captures) captures->clear();
    return true;
  }
  // With the leading text "/news/", a request for "/img/x" is refused here by a short comparison.
  // An empty leading text lets every path through to the expression.
  if (path.compare(0, literal_text_.size(), literal_text_) != 0) return false;
  boost::smatch m;
  try {
    if (!boost::regex_match(path, m, regex_)) return false;
  } catch (const std::exception&) {
    return false;  // a pattern too complex for this path matches nothing
  }
  if (captures) {
    captures->clear();
    // A group that took no part in the match still adds an empty string, so later captures keep
    // their index and their name.
    for (size_t i = 1; i < m.size(); ++i) captures->push_back(m[i].matched ? m[i].str() : std::string());
  }
  return true;
}

// ---- View routes ------------------------------------------------------------

ZNHttpServerFunc::ZNHttpServerFunc(ZNHttpServer* site, const std::string& path,
                                   HTTPFuncSubcribe* subscription)
    : site_(site), subscription_(subscription) {
  pattern_ = CompileRoutePattern(path, &names_);
}

void ZNHttpServerFunc::Invoke(IZNHTTPResponse& response,
                              const std::shared_ptr<IZNHTTPRequest>& request) const {
  site_->ApplyStatusPage(response, *request);
  if (!names_.empty()) {
    const std::vector<std::string>& groups = request->route_captures();
    // Names and groups pair by position: for "/news/:id" a captured "7" becomes the parameter "id"
    // with the value "7". The double bound covers lists of different length. A path given as an
    // expression has no names, so its captures are not added as parameters here.
    for (size_t i = 0; i < groups.size() && i < names_.size(); ++i) {
      request->AddParam(names_[i], groups[i], false);
    }
  }
  ViewRegistryRecord::Dispatch(subscription_, site_, *request, response);
}

}  // namespace http_server
}  // namespace oryx
