// The static-file handler of a site: files of the `web` directory with
// default pages, directory listings, conditional answers, byte ranges,
// gzip and the static-file cache; the not-found chain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_stream.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/http_date.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/cache/local_cache.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/http/site/static_record_memo.h"

namespace oryx {
namespace http_server {

// <html><!DOCTYPE html><html><head>\t<title>页面不存在</title></head><body>
// <h3>您访问的页面不存在</h3></body></html>
const char ZNHttpServer::kBuiltinNotFoundPage[] =
    "<html><!DOCTYPE html><html><head>\t<title>\xD2\xB3\xC3\xE6\xB2\xBB\xB4\xE6\xD4\xDA</title></head>"
    "<body><h3>\xC4\xFA\xB7\xC3\xCE\xCA\xB5\xC4\xD2\xB3\xC3\xE6\xB2\xBB\xB4\xE6\xD4\xDA</h3></body></html>";

namespace {

// Handed to the site's WriteError when a body copy breaks off after the header block has gone out;
// it is not written into the response.
const char kCopyFailed[] =
    "\xC1\xAC\xBD\xD3\xB1\xBB\xD6\xD0\xB6\xCF\xB9\xD8\xB1\xD5\xD5\xFD\xD4\xDA\xB6\xC1\xC8\xA1\xB5\xC4\xCE\xC4\xBC\xFE";
// The plain-text body of a 502 answer, for a file that has a status but cannot be opened or read.
const char kUnreadable[] = "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE\xC4\xDA\xC8\xDD";  // 无法读取文件内容
// From here to kServerName, except for the two bracketed entry names, these are the keys under
// which FillListingData stores its values. The listing template has to use the same bytes, so a
// changed key must be changed there too.
const char kName[] = "\xC3\xFB\xB3\xC6";                                             // 名称
const char kPathKey[] = "\xC2\xB7\xBE\xB6";                                          // 路径
const char kRootEntry[] = "[\xB8\xF9\xC4\xBF\xC2\xBC]";                              // [根目录]
const char kParentEntry[] = "[\xC9\xCF\xBC\xB6\xC4\xBF\xC2\xBC]";                    // [上级目录]
const char kParents[] = "\xC9\xCF\xBC\xB6\xC4\xBF\xC2\xBC";                          // 上级目录
const char kDirectories[] = "\xC4\xBF\xC2\xBC\xC1\xD0\xB1\xED";                      // 目录列表
const char kFiles[] = "\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED";                            // 文件列表
const char kCurrentPath[] = "\xB5\xB1\xC7\xB0\xC4\xBF\xC2\xBC\xC2\xB7\xBE\xB6";      // 当前目录路径
const char kServerName[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB\xB3\xC6";               // 服务器名称
// One of the two file names that DirsOf puts under the site root and that InsideReservedDirectory
// refuses to serve.
const char kConfigFileCn[] = "\xC5\xE4\xD6\xC3.conf";                                 // 配置.conf

// Appends the value lowest byte first, whatever the byte order of the machine: 28 becomes 1C 00 00
// 00. GetU32 is the exact reverse, so the two must change together.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutI64(std::string* out, int64_t v) {
  // Shifting the unsigned form keeps the bit pattern of a negative time, which GetI64 casts back.
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
// Builds the value from the highest byte down. It checks no bounds: the caller must know that four
// bytes are there. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended
// into the higher bits.
uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
int64_t GetI64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int64_t>(v);
}

// Leading decimal digits of `text` (0 when none), saturating.
uint64_t DecimalPrefix(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    // When the multiplication or the addition wraps, dividing by ten no longer gives the old value
    // back. For example, 1844674407370955161 followed by the digit 6 wraps to 0, and 0 / 10
    // differs from v. The saturated result then lies beyond any real file size, and ReadRange
    // clamps or refuses it.
    if (next / 10 != v) return UINT64_MAX;
    v = next;
  }
  return v;
}

// SendUncached sends the whole file for kNone, a 206 with the part for kSatisfiable and a bodiless
// 416 for kUnsatisfiable.
enum class RangeKind { kNone, kSatisfiable, kUnsatisfiable };

// Both ends are inclusive, so the length is end - start + 1. The fields mean something only after
// ReadRange returned kSatisfiable; it may have written to them before refusing.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
};

// Reads the Range header of a request for a file of `size` bytes. One
// range only: a list of several is answered with the whole file.
RangeKind ReadRange(const std::string& header, uint64_t size, ByteRange* range) {
  static const char kPrefix[] = "bytes=";
  // An absent header arrives here as an empty string, differs from the prefix and so asks for the
  // whole file. The comparison is case-sensitive.
  if (header.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) return RangeKind::kNone;
  const std::string spec = header.substr(sizeof(kPrefix) - 1);
  if (spec.empty()) return RangeKind::kNone;
  if (spec.find(',') != std::string::npos) return RangeKind::kNone;
  const std::string part = TrimBlanks(spec);
  const size_t dash = part.find('-');
  // A lone "-" and a part without any dash, such as "bytes=5", both end in a 416.
  if (part.size() <= 1 || dash == std::string::npos) return RangeKind::kUnsatisfiable;
  // Must come before the arithmetic below: with size 0, size - 1 would wrap to the largest
  // uint64_t.
  if (size == 0) return RangeKind::kUnsatisfiable;
  // A leading dash asks for the last n bytes. For a file of 1000 bytes, "bytes=-200" gives 800 to
  // 999 and "bytes=-5000" gives 0 to 999.
  if (dash == 0) {
    const uint64_t n = DecimalPrefix(part.substr(1));
    if (n == 0) return RangeKind::kUnsatisfiable;
    range->start = n >= size ? 0 : size - n;  // a longer suffix is the whole file
    range->end = size - 1;
    return RangeKind::kSatisfiable;
  }
  range->start = DecimalPrefix(part.substr(0, dash));
  // An open end runs to the last byte: "bytes=500-" of 1000 bytes gives 500 to 999.
  range->end = dash + 1 == part.size() ? size - 1 : DecimalPrefix(part.substr(dash + 1));
  // Tested before the clamp, so that start <= end < size holds for what is returned. With 1000
  // bytes, "bytes=1000-" is refused, while "bytes=900-5000" passes and is then cut to 900 to 999.
  if (range->start >= size || range->start > range->end) return RangeKind::kUnsatisfiable;
  if (range->end >= size) range->end = size - 1;  // clamped
  return RangeKind::kSatisfiable;
}

// Whether an If-None-Match value ("*" or a list of tags, weak ones
// compared weakly) names `etag`.
bool EntityTagListed(const std::string& header, const std::string& etag) {
  // Only the tags of the request lose their "W/" mark; `etag` is compared as it stands, quotes
  // included. An empty header matches no real tag.
  for (const std::string& item : Split(header, ",")) {
    std::string tag = TrimBlanks(item);
    if (tag == "*") return true;
    if (tag.compare(0, 2, "W/") == 0) tag = tag.substr(2);
    if (tag == etag) return true;
  }
  return false;
}

}  // namespace

// ---- Cache records -------------------------------------------------------------

void ZNHttpServer::WriteStaticCacheRecord(std::string* out, bool compressible, int64_t last_write,
                                          int64_t store_time, const std::string& content_type,
                                          const std::string& content) {
  // Fixed layout: flag at 0, last_write at 4, store_time at 12, type length at 20, the type at 24,
  // then the content length and the content. The fixed fields take 4 + 8 + 8 + 4 + 4 = 28 bytes.
  // With a type of 9 bytes, the content length sits at 33 and the content starts at 37.
  // ReadStaticCacheRecord relies on these offsets.
  out->clear();
  out->reserve(28 + content_type.size() + content.size());
  PutU32(out, compressible ? 1 : 0);
  PutI64(out, last_write);
  PutI64(out, store_time);
  PutU32(out, static_cast<uint32_t>(content_type.size()));
  out->append(content_type);
  PutU32(out, static_cast<uint32_t>(content.size()));
  out->append(content);
}

// Copies nothing: content_type and content point into `record`, which must stay alive and
// unchanged as long as `out` is used. On false, `out` may be partly filled and must not be read.
bool ZNHttpServer::ReadStaticCacheRecord(const std::string& record, StaticCacheRecord* out) {
  // 28 bytes is the size of a record with empty type and content; below that even the fixed fields
  // could not be read.
  if (record.size() < 28) return false;
  const char* p = record.data();
  out->compressible = GetU32(p) != 0;
  out->last_write = GetI64(p + 4);
  out->store_time = GetI64(p + 12);
  out->content_type_length = GetU32(p + 20);
  // The length comes from the record itself, so it is checked before it is used as an offset.
  // Subtracting from the size, already known to be at least 28, cannot wrap, while adding the
  // lengths up could.
  if (record.size() - 28 < out->content_type_length) return false;
  out->content_type = p + 24;
  out->content_length = GetU32(p + 24 + out->content_type_length);
  // The content must fill the rest exactly; a truncated record or one with extra bytes counts as
  // no record.
  if (record.size() - 28 - out->content_type_length != out->content_length) return false;
  out->content = p + 28 + out->content_type_length;
  return true;
}

// The gzip size limit doubles as the copy buffer size. The fallback matters: with a chunk of 0,
// the copy loop for pack entries in SendUncached would never advance.
size_t ZNHttpServer::CopyChunkSize() const {
  const int32_t n = typed().gzip_max_bytes;
  return n > 0 ? static_cast<size_t>(n) : 65536;
}

// `extension` must have the form that PathGetFileExt(path, true) returns, as that is what the
// senders pass in.
bool ZNHttpServer::IsGzipSkipType(const std::string& extension) const {
  return typed().gzip_skip.count(extension) != 0;
}

// ---- Containment --------------------------------------------------------------

namespace {

// `path` formatted as the containment test compares it: a base keeps an
// empty form empty, a contained path always ends in '/'.
std::string ContainmentBase(const std::string& path) {
  std::string b = PathFormat(path);
  // The closing slash makes the prefix test stop at a whole directory name: "/srv/web/" is no
  // prefix of "/srv/webapp/", while "/srv/web" would be.
  if (!b.empty() && b.back() != '/') b.push_back('/');
  return b;
}
std::string ContainmentPath(const std::string& path) {
  std::string p = PathFormat(path);
  // With the slash added, a directory also counts as inside itself: "/srv/web" is compared as
  // "/srv/web/". A file gets the slash too, which does no harm as the result is only compared.
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}
bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare() cuts the range to the length of `text`, so a text shorter than the prefix is simply
  // unequal. An empty prefix matches everything, so callers must rule out an empty base first.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// What the containment tests derive from a site's directories alone,
// worked out once per thread and site and again whenever one of those
// settings reads differently.
struct ContainmentDirs {
  // Tells a fresh entry from one worked out for settings that are all empty; comparing `raw` alone
  // could not.
  bool filled = false;
  // ResolveStaticPath stores this number with each resolved path, so raising it makes all paths
  // resolved for the old directories stale at once.
  uint64_t version = 0;        // raised each time the fields below are worked out
  std::string raw[7];          // web, the five configured directories, the site root
  std::string web;             // formatted `web`
  std::string web_base;        // ... as a containment base
  std::vector<std::string> reserved;      // bases of directories inside `web`
  std::vector<std::string> config_files;  // the configuration files inside `web`
};

// The returned reference stays valid because map nodes do not move, but its contents are rewritten
// by the next call on this thread that finds other settings. The memo is per thread and needs no
// lock.
const ContainmentDirs& DirsOf(const void* site, const VHTTPServerSettings& t, const std::string& root) {
  // The order counts: index 0 is `web`, 1 to 5 are the directories the loop below reads as raw[i +
  // 1], and 6 is the site root. It must also match ContainmentDirs::raw.
  const std::string* raw[7] = {&t.web_root, &t.conf_dir, &t.tpl_dir, &t.temp_dir, &t.log_dir, &t.module_dir, &root};
  thread_local std::map<const void*, ContainmentDirs> memo;
  ContainmentDirs& d = memo[site];
  bool same = d.filled;
  // Compares the raw strings, so an unchanged site pays for seven comparisons and no path
  // formatting.
  for (int i = 0; same && i < 7; ++i) same = d.raw[i] == *raw[i];
  if (same) return d;
  d.filled = true;
  ++d.version;
  for (int i = 0; i < 7; ++i) d.raw[i] = *raw[i];
  d.web = PathFormat(t.web_root);
  d.web_base = ContainmentBase(d.web);
  d.reserved.clear();
  d.config_files.clear();
  for (int i = 0; i < 5; ++i) {
    const std::string dir = PathFormat(*raw[i + 1]);
    // A configured directory equal to `web` is left out, because reserving it would refuse every
    // file of the site. One outside `web` needs no entry, since InsideWeb already refuses it.
    if (dir.empty() || dir == d.web || !PathContains(d.web, dir)) continue;
    d.reserved.push_back(ContainmentBase(dir));
  }
  const std::string site_root = PathFormat(root);
  // With the site root outside `web`, its configuration files cannot be reached by a route, and
  // the list stays empty.
  if (!site_root.empty() && PathContains(d.web, site_root)) {
    for (const char* name : {kConfigFileCn, "config.conf"}) d.config_files.push_back(PathJoin(site_root, name));
  }
  return d;
}

}  // namespace

// Joins the route to `web` and decides whether the result may be served. The answer holds no word
// on whether the file exists, so files may come and go without making the memo stale.
std::shared_ptr<const ResolvedStaticPath> ZNHttpServer::ResolveStaticPath(const std::string& route_path) const {
  // Resolving a path formats it several times: each thread remembers the
  // paths it resolved for the site's directories as they are now.
  const ContainmentDirs& d = DirsOf(this, typed(), root());
  struct Memo {
    const void* site = nullptr;
    uint64_t dirs_version = 0;
    std::shared_ptr<const ResolvedStaticPath> resolved;
  };
  thread_local std::unordered_map<std::string, Memo> memo;
  auto it = memo.find(route_path);
  // The key is the route alone, so two sites on one thread share an entry for the same route. The
  // site test keeps one from getting the other's path; the later one overwrites it.
  if (it != memo.end() && it->second.site == this && it->second.dirs_version == d.version) {
    return it->second.resolved;
  }
  auto r = std::make_shared<ResolvedStaticPath>();
  r->path = PathJoin(typed().web_root, route_path);
  // Both tests are needed: a path inside `web` can still lie in a configured directory, such as
  // the one for logs, that is placed there.
  r->servable = !r->path.empty() && InsideWeb(r->path) && !InsideReservedDirectory(r->path);
  // Routes come from requests, so the memo must be bounded. It is emptied as a whole; results
  // already handed out live on through their shared pointers.
  if (memo.size() >= 4096) memo.clear();
  Memo& m = memo[route_path];
  m.site = this;
  m.dirs_version = d.version;
  m.resolved = r;
  return r;
}

bool ZNHttpServer::InsideWeb(const std::string& path) const {
  const ContainmentDirs& d = DirsOf(this, typed(), root());
  // Without the test for an empty `web`, its empty base would be a prefix of every path and
  // everything would count as inside.
  return !d.web.empty() && StartsWith(ContainmentPath(PathFormat(path)), d.web_base);
}

// Directories are matched by prefix and cover everything below them, configuration files by their
// full path only. It does not test whether the path is inside `web`; callers pair it with
// InsideWeb.
bool ZNHttpServer::InsideReservedDirectory(const std::string& path) const {
  const ContainmentDirs& d = DirsOf(this, typed(), root());
  const std::string p = PathFormat(path);
  if (!d.reserved.empty()) {
    const std::string contained = ContainmentPath(p);
    for (const std::string& base : d.reserved) {
      if (StartsWith(contained, base)) return true;
    }
  }
  // The configuration files of a site whose root is inside `web`.
  for (const std::string& file : d.config_files) {
    if (p == file) return true;
  }
  return false;
}

// ---- The handler --------------------------------------------------------------

void ZNHttpServer::SendWithHead(IZNHTTPResponse& response, IZNHTTPRequest& request, bool gzip) {
  (void)request;
  // Set whenever the site compresses, even if this answer goes out plain, because a cache must not
  // hand one client's form to another. Once the headers are written it would be too late.
  if (typed().gzip && !response.HeadersWritten()) response.SetHeader("Vary", "Accept-Encoding");
  response.Send(gzip);
}

// Tries in turn the site's static view, the static-file cache, the file system with default
// documents and listing, and at last Answer404. `found` is true once a sender has answered, and
// that alone keeps the 404 away.
void ZNHttpServer::HandleStatic(IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
  IZNHTTPRequest& req = *request;
  ZNHttpServer* site = FromContext(req.site());
  if (site == nullptr) site = this;
  response.set_request(&req);
  // Set before any sender runs, since they read head_only() to decide whether to stop after the
  // headers.
  if (req.method() == "HEAD") response.set_head_only(true);
  const bool gzip = req.accepts_gzip() && site->typed().gzip;
  const intptr_t req_handle = reinterpret_cast<intptr_t>(&req);
  const intptr_t res_handle = reinterpret_cast<intptr_t>(&response);

  ApplyStatusPage(response, req);
  bool answered = false;
  // The view goes first and may take over any request. It returns true when it has produced the
  // answer, which is then sent here; false lets the file lookup go on.
  if (site->static_view_ != nullptr) {
    req.Expose();
    response.Expose();
    if (site->static_view_(req_handle, res_handle)) {
      site->SendWithHead(response, req, gzip);
      answered = true;
    }
  }
  if (!answered) {
    // Every dot segment is resolved (PathJoin formats) before the
    // containment test, so no request climbs out of `web`.
    const std::shared_ptr<const ResolvedStaticPath> resolved = site->ResolveStaticPath(req.route_path());
    const bool inside = resolved->servable;
    bool found = false;
    // A record of the static-file cache stands for the file: a regular
    // file, with its content; no file-system call is needed.
    if (inside) found = site->SendFromStaticCache(response, req, resolved->path);
    // One status call tells whether the path exists and is a directory.
    FileFacts facts;
    // The order of the terms saves the status call after a cache hit and for paths that may not be
    // served; these go straight to the 404.
    const bool exists = !found && inside && site->files().Stat(resolved->path, &facts);
    if (exists) {
      std::string path = resolved->path;
      bool is_file = true;
      if (facts.directory) {
        const std::string base = PathFormat(path + "/");
        is_file = false;
        for (const std::string& name : site->typed().default_documents) {
          const std::string candidate = PathFormat(base + name);
          // The first name that fits wins, in the order of the settings. The containment tests run
          // again because the path has changed: a configured name with "../" in it would lead out
          // of the directory already tested.
          if (site->files().IsFile(candidate) && site->InsideWeb(candidate) && !site->InsideReservedDirectory(candidate)) {
            path = candidate;
            is_file = true;
            break;
          }
        }
        // Reached only when no default document was found. ListDirectory closes the connection
        // itself when needed, so returning early skips nothing. With listings off, `found` stays
        // false and the directory is answered with a 404.
        if (!is_file && site->typed().access_file_list) {
          site->ListDirectory(response, req, base);
          return;
        }
      }
      if (is_file) found = site->SendStaticFile(response, req, path);
    }
    if (!found) site->Answer404(response, req, gzip);
  }
  if (!req.keep_alive()) response.SetClosed();
}

void ZNHttpServer::Answer404(IZNHTTPResponse& response, IZNHTTPRequest& request, bool gzip) {
  // A sender can fail after its headers went out, and its false result then leads here. A second
  // answer would corrupt the stream.
  if (response.HeadersWritten()) return;
  // Must come before any page is sent: with 404 set, the senders skip the 304 check, ignore a
  // Range header and leave out Last-Modified.
  response.SetStatus(404);
  if (not_found_view_ != nullptr) {
    request.Expose();
    response.Expose();
    if (not_found_view_(reinterpret_cast<intptr_t>(&request), reinterpret_cast<intptr_t>(&response))) {
      SendWithHead(response, request, gzip);
      return;
    }
  }
  const std::string& page = typed().page_404_path;
  // The configured page goes through the normal file sender and its cache. When it is missing or
  // cannot be sent, the built-in page below takes over.
  if (!page.empty() && files().IsFile(page) && SendStaticFile(response, request, page)) return;
  response.SetTextContentType("text/html");
  response.WriteText(kBuiltinNotFoundPage);
  SendWithHead(response, request, gzip);
}

// ---- Listing ----------------------------------------------------------------------

void ZNHttpServer::FillListingData(const std::string& directory, VMap* data) const {
  std::string relative = PathMakeRelative(typed().web_root, directory, true);
  if (relative.empty()) relative = "/";
  // The closing slash lets entry names be appended directly: "docs/" and "a.txt" give
  // "docs/a.txt".
  if (relative.back() != '/') relative += "/";

  VList parents;
  VList directories;
  VList files;
  auto entry = [](const std::string& name, const std::string& path) {
    VMap map;
    // Names come from the file system: escaped before a page shows them.
    map.Upsert(kName).SetStdString(HtmlEscape(name));
    map.Upsert(kPathKey).SetStdString(HtmlEscape(path));
    VXValue v;
    v.SetMap(&map);
    map.Clear();
    return v;
  };
  for (const std::string& name : this->files().List(directory, true, "")) {
    directories.Append(entry(name, relative + name));
  }
  for (const std::string& name : this->files().List(directory, false, "")) files.Append(entry(name, relative + name));
  // The root of `web` has nothing above it, so it gets neither the root entry nor the parent
  // entry.
  if (relative != "/") {
    parents.Append(entry(kRootEntry, "/"));
    std::string up = PathGetParentPath(relative);
    parents.Append(entry(kParentEntry, up.empty() ? "/" : up));
  }
  // An empty list leaves its key out of the data altogether, so a template can test for the key.
  if (parents.Count() > 0) data->Upsert(kParents).SetList(&parents);
  if (directories.Count() > 0) data->Upsert(kDirectories).SetList(&directories);
  if (files.Count() > 0) data->Upsert(kFiles).SetList(&files);
  data->Upsert(kCurrentPath).SetStdString(relative);
  data->Upsert(kServerName).SetStdString(typed().server_name);
  // The data map holds copies; the lists' own values go now.
  parents.Clear();
  directories.Clear();
  files.Clear();
}

void ZNHttpServer::ListDirectory(IZNHTTPResponse& response, IZNHTTPRequest& request,
                                 const std::string& directory) {
  VMap data;
  FillListingData(directory, &data);

  response.SetContentTypeByExtension("html");
  // A template that fails to render must not leave the request without an answer: the error is
  // written in its place, and the code below still cleans up and sends.
  try {
    response.Write(templates_.RenderToString(&request, typed().tpl_file_list, &data, typed().charset));
  } catch (const std::exception& e) {
    response.WriteError(e.what());
  }
  data.Clear();
  SendWithHead(response, request, request.accepts_gzip() && typed().gzip);
  if (!response.closed() && !request.keep_alive()) response.SetClosed();
}

// ---- Senders -----------------------------------------------------------------------

bool ZNHttpServer::SendFile(IZNHTTPResponse& response, const std::string& path) {
  // The request is the one HandleStatic attached with set_request; without it the conditional and
  // range headers could not be read.
  if (response.closed() || response.request() == nullptr) return false;
  std::string p = PathFormat(path);
  // An absolute path is passed on as given, without the test against `web`, so the caller answers
  // for where it points.
  if (!PathIsAbsPath(p)) {
    // A relative path stays inside `web`.
    p = PathJoin(typed().web_root, p);
    if (!InsideWeb(p)) return false;
  }
  return SendStaticFile(response, *response.request(), p);
}

// Looks first among the kept copies, then in the cache itself, and keeps what it found there for
// the next call. Null means no usable record: cache off, entry absent or record malformed.
std::shared_ptr<const std::string> ZNHttpServer::FindStaticRecord(const std::string& path, int64_t now) {
  VCache::VCache* cache = static_cache();
  if (!typed().static_cache_on || cache == nullptr) return nullptr;
  // Read once, before the cache is asked, so that a record is never filed under an epoch newer
  // than the moment it was fetched.
  const uint64_t epoch = static_epoch_.load(std::memory_order_acquire);
  if (auto copy = FindStaticRecordCopy(epoch, path, now)) return copy;
  std::string record;
  StaticCacheRecord r;
  if (!cache->Get(path.c_str(), &record) || !ReadStaticCacheRecord(record, &r)) return nullptr;
  // The setting is widened through uint32_t, so a negative value means a very long life: -1 adds
  // 4294967295 seconds.
  const int64_t expiry = r.store_time + static_cast<int64_t>(static_cast<uint32_t>(typed().static_cache_time));
  // The move leaves the pointers in `r` unusable. Only store_time was needed from it, and that is
  // why the expiry is worked out first.
  auto shared = std::make_shared<const std::string>(std::move(record));
  // A record past its expiry is still returned this once, but no copy of it is kept.
  if (expiry > now) KeepStaticRecordCopy(epoch, path, shared, expiry);
  return shared;
}

bool ZNHttpServer::SendFromStaticCache(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path) {
  ZNHttpServer* top = TopSite();
  // This shared pointer has to live until the send is over, as `r` points into the string it
  // holds.
  const std::shared_ptr<const std::string> record = top->FindStaticRecord(path, clock_->NowSeconds());
  StaticCacheRecord r;
  if (!record || !ReadStaticCacheRecord(*record, &r)) return false;
  // The top site owns the cache and also sends the answer, so its gzip and age settings apply, not
  // those of a site below it.
  return top->SendCachedFile(response, request, r.compressible, r.last_write,
                             std::string(r.content_type, r.content_type_length), r.content, r.content_length, false);
}

// Returns false when there is nothing to send, which HandleStatic turns into a 404. With the cache
// on, a file within the size limit is read whole, stored and answered from memory; everything else
// goes to SendUncached.
bool ZNHttpServer::SendStaticFile(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path) {
  const int64_t now = clock_->NowSeconds();
  ZNHttpServer* top = TopSite();
  const VHTTPServerSettings& tt = top->typed();
  VCache::VCache* cache = top->static_cache();
  const std::string extension = PathGetFileExt(path, true);
  if (tt.static_cache_on && cache != nullptr) {
    // HandleStatic has asked the cache for the requested path only. A default document, the 404
    // page or a path from SendFile gets its first lookup here.
    if (SendFromStaticCache(response, request, path)) return true;
    FileFacts facts;
    if (!files().Stat(path, &facts)) return false;
    const int64_t mtime = facts.mtime;
    if (!facts.directory && facts.size <= static_cast<uint64_t>(tt.static_cache_file_max)) {
      response.SetContentTypeByExtension(extension);
      // Read back from the response so that the record stores the very type that was set, and
      // later hits need not derive it from the extension.
      const std::string content_type = response.GetContentType();
      if (facts.data != nullptr) {
        // A pack entry is in memory already: answered from there, as the
        // cache would, with its tag.
        return top->SendCachedFile(response, request, !top->IsGzipSkipType(extension), mtime, content_type,
                                   facts.data, facts.size, false, facts.etag);
      }
      std::string content;
      if (!files().Read(path, &content)) return false;
      const bool compressible = !top->IsGzipSkipType(extension);
      auto record = std::make_shared<std::string>();
      WriteStaticCacheRecord(record.get(), compressible, mtime, now, content_type, content);
      // Stores the record under the path that FindStaticRecord looks up. The copy kept next gets
      // the same lifetime, counted from the same `now` as the store time in the record.
      cache->SetText(path.c_str(), *record, tt.static_cache_time);
      KeepStaticRecordCopy(top->static_epoch_.load(std::memory_order_acquire), path, record,
                           now + static_cast<int64_t>(static_cast<uint32_t>(tt.static_cache_time)));
      return top->SendCachedFile(response, request, compressible, mtime, content_type, content.data(),
                                 content.size(), false);
    }
  }
  return SendUncached(response, request, path, extension);
}

namespace {

// The headers of a whole-file (no range) or range answer of a `size`-byte
// file.
void SetFileAnswerHeaders(const VHTTPServerSettings& t, IZNHTTPResponse& response, uint64_t size,
                          const ByteRange* range) {
  uint64_t count = size;
  if (range != nullptr) {
    // Both ends are inclusive: 200 to 299 of 1000 bytes gives "bytes 200-299/1000" and a length of
    // 100.
    count = range->end - range->start + 1;
    response.SetHeader("Content-Range", "bytes " + std::to_string(range->start) + "-" +
                                            std::to_string(range->end) + "/" + std::to_string(size));
    response.SetStatus(206);
  } else if (t.static_file_age >= 1) {
    // Only a whole-file answer carries the cache header; a 206 goes out without it.
    response.SetHeader("Cache-Control", t.static_cache_control);
  }
  response.SetHeader("Content-Length", std::to_string(count));
}

// The answer with the file's bytes sent from the file by the connection
// (a plain one; not for HEAD). False, nothing written, when the output
// cannot send files.
bool SendFileDirect(ZNHttpServer& site, IZNHTTPResponse& response, const std::string& path, uint64_t size,
                    const ByteRange* range) {
  // False leaves the response untouched, so SendUncached can go on with its own copy loop, which
  // also serves HEAD.
  if (response.head_only() || !response.CanSendFileRange()) return false;
  const int fd = ::open(FsName(path).c_str(), O_RDONLY | O_CLOEXEC);
  // The file had a status a moment ago but cannot be opened now. True is returned all the same,
  // because the 502 is the answer and the caller must not send another.
  if (fd < 0) {
    response.SetStatus(502);
    response.SetTextContentType("text/plain");
    response.WriteText(kUnreadable);
    response.Send(false);
    return true;
  }
  // Only after the file is open, as a failed open must still be free to set another status.
  SetFileAnswerHeaders(site.typed(), response, size, range);
  response.WriteHeaders();
  const uint64_t first = range != nullptr ? range->start : 0;
  const uint64_t count = range != nullptr ? range->end - range->start + 1 : size;
  const FileRangeSink::Result r = response.SendFileRange(fd, first, count);
  ::close(fd);
  // The client was promised Content-Length bytes and got fewer; only closing the connection tells
  // it so. A failed send is closed as well but not reported.
  if (r == FileRangeSink::Result::kFileShort) {
    // The header block is out: a second answer cannot follow, so the
    // connection ends here.
    site.WriteError(kCopyFailed);
    response.SetClosed();
  } else if (r == FileRangeSink::Result::kFailed) {
    response.SetClosed();
  }
  return true;
}

}  // namespace

bool ZNHttpServer::SendUncached(IZNHTTPResponse& response, IZNHTTPRequest& request, const std::string& path,
                                const std::string& extension) {
  // One status call for the kind, the time and the size.
  FileFacts facts;
  // A directory counts as not found here; HandleStatic has replaced it with a default document or
  // a listing beforehand.
  if (path.empty() || !files().Stat(path, &facts) || facts.directory) return false;
  const int64_t mtime = facts.mtime;
  const uint64_t size = facts.size;
  const VHTTPServerSettings& t = typed();
  response.SetContentTypeByExtension(extension);
  const std::string content_type = response.GetContentType();
  // Comes before the range handling, so a client whose copy is current gets a 304 even when it
  // asked for a part.
  if (AnswerNotModified(response, request, mtime, facts.etag)) return true;
  if (response.status() == 200) {
    response.SetDateHeader("Last-Modified", mtime);
    if (!facts.etag.empty()) response.SetHeader("ETag", facts.etag);
  }

  const std::string range_header = request.GetHeader("Range");
  ByteRange range;
  // Ranges apply to a 200 answer only (never to a not-found page).
  const RangeKind kind = response.status() == 200 ? ReadRange(range_header, size, &range) : RangeKind::kNone;

  // Small files that can be compressed are read whole and sent whole. A Range header is not
  // honoured for them; the answer then says "Accept-Ranges: none". A file of exactly
  // gzip_max_bytes takes the uncompressed way below.
  if (size < static_cast<uint64_t>(t.gzip_max_bytes) && t.gzip && request.accepts_gzip() &&
      !IsGzipSkipType(extension)) {
    std::string content = facts.data != nullptr ? std::string(facts.data, size) : ReadFileToString(path);
    // Empty content for a file with a size means that reading failed; a file of 0 bytes is a
    // normal answer.
    if (content.empty() && size != 0) {
      content = kUnreadable;
      response.SetStatus(502);
    }
    return SendCachedFile(response, request, true, mtime, content_type, content.data(), content.size(),
                          !range_header.empty(), facts.etag);
  }

  response.SetHeader("Accept-Ranges", "bytes");
  if (kind == RangeKind::kUnsatisfiable) {
    response.SetStatus(416);
    response.SetHeader("Content-Length", "0");
    // The form with "*" tells the client the real size, so it can ask again with a range that
    // fits.
    response.SetHeader("Content-Range", "bytes */" + std::to_string(size));
    response.Send(false);
    return true;
  }

  uint64_t first = 0;
  uint64_t count = size;
  size_t chunk = CopyChunkSize();
  if (kind == RangeKind::kSatisfiable) {
    first = range.start;
    count = range.end - range.start + 1;
  } else {
    // Whole files are copied in larger steps: a chunk of 65536 becomes 327680 bytes.
    chunk *= 5;
  }
  const ByteRange* sent_range = kind == RangeKind::kSatisfiable ? &range : nullptr;
  if (facts.data != nullptr) {
    // A pack entry: its bytes are in memory.
    SetFileAnswerHeaders(t, response, size, sent_range);
    response.WriteHeaders();
    // A HEAD answer ends here, with the Content-Length that a GET would have had.
    if (response.head_only()) return true;
    for (uint64_t at = first, end = first + count; at < end;) {
      // The last step takes only what remains, so the copy never runs past the end of the range.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, end - at));
      response.WriteToOutput(facts.data + at, n);
      response.flush();
      at += n;
    }
    return true;
  }
  // A plain connection sends the bytes from the file itself.
  if (SendFileDirect(*this, response, path, size, sent_range)) return true;

  ZNFileInputStream file;
  // Opened before the headers are written, while a failure can still be answered with a 502.
  if (!file.Open(path)) {
    response.SetStatus(502);
    response.SetTextContentType("text/plain");
    response.WriteText(kUnreadable);
    return response.Send(false);
  }
  SetFileAnswerHeaders(t, response, size, kind == RangeKind::kSatisfiable ? &range : nullptr);
  response.WriteHeaders();
  if (response.head_only()) return true;
  try {
    if (first > 0 && !file.SeekFromBegin(static_cast<int64_t>(first))) throw std::runtime_error("seek");
    std::vector<char> buffer(chunk);
    uint64_t left = count;
    while (left > 0) {
      // Never asks for more than the range still needs; otherwise bytes behind it would follow and
      // exceed the announced length.
      const size_t want = left < chunk ? static_cast<size_t>(left) : chunk;
      const int64_t got = file.Read(buffer.data(), want);
      // The end of the file before `left` reaches 0 means it has shrunk since the status call. A
      // short read is no error: the loop counts what it got and goes on.
      if (got <= 0) throw std::runtime_error("read");
      // Chunk by chunk into the connection's output; nothing holds the
      // whole file.
      response.WriteToOutput(buffer.data(), static_cast<size_t>(got));
      response.flush();
      left -= static_cast<uint64_t>(got);
    }
  } catch (const std::exception&) {
    // The header block is out: a second answer cannot follow, so the
    // connection ends here.
    WriteError(kCopyFailed);
    // The result is still true below: the headers are out, and false would be taken as "not
    // found".
    response.SetClosed();
  }
  return true;
}


// Sends content that is in memory, from a cache record, a pack entry or a file just read. It
// decides on the 304, the caching headers and gzip itself, and needs the headers to be unwritten.
bool ZNHttpServer::SendCachedFile(IZNHTTPResponse& response, IZNHTTPRequest& request, bool compressible,
                                  int64_t last_write, const std::string& content_type, const char* content,
                                  size_t content_length, bool refuse_ranges, const std::string& etag) {
  if (AnswerNotModified(response, request, last_write, etag)) return true;
  const VHTTPServerSettings& t = typed();
  if (refuse_ranges) response.SetHeader("Accept-Ranges", "none");
  if (response.status() != 404) {
    response.SetDateHeader("Last-Modified", last_write);
    if (!etag.empty()) response.SetHeader("ETag", etag);
    if (t.static_file_age > 0) response.SetHeader("Cache-Control", t.static_cache_control);
  }
  response.SetHeader("Content-Type", content_type);
  // The limit bounds the work, as the whole content is compressed anew for each request that
  // accepts gzip.
  const bool may_compress = compressible && content_length <= static_cast<size_t>(t.gzip_max_bytes) && t.gzip;
  // Compression depends on the request: caches must keep both forms apart.
  if (may_compress) response.SetHeader("Vary", "Accept-Encoding");
  if (may_compress && request.accepts_gzip()) {
    std::string compressed;
    GzipCompress(std::string(content, content_length), &compressed, gzip_level_);
    response.SetHeader("Content-Encoding", "gzip");
    // The length must be that of the compressed bytes, which is why they are produced before the
    // headers.
    response.SetHeader("Content-Length", std::to_string(compressed.size()));
    response.WriteHeaders();
    return response.WriteToOutput(compressed.data(), compressed.size());
  }
  response.SetHeader("Content-Length", std::to_string(content_length));
  response.WriteHeaders();
  return response.WriteToOutput(content, content_length);
}

bool ZNHttpServer::AnswerNotModified(IZNHTTPResponse& response, IZNHTTPRequest& request, int64_t last_write,
                                     const std::string& etag) {
  // Only a plain 200 may turn into a 304; a not-found page or an error has to be sent in full.
  if (response.status() != 200) return false;
  const std::string tags = request.GetHeader("If-None-Match");
  // Without a tag on either side the date decides, so files whose facts carry no tag still get
  // conditional answers.
  if (!etag.empty() && !tags.empty()) {
    // The tag decides when the request names any (If-Modified-Since is
    // then not looked at).
    if (!EntityTagListed(tags, etag)) return false;
    response.SetStatus(304);
    response.SetHeader("ETag", etag);
    response.SetHeader("Content-Length", "0");
    return response.WriteHeaders();
  }
  const std::string header = request.GetHeader("If-Modified-Since");
  if (header.empty()) return false;
  // A date that does not parse is ignored, as HTTP asks.
  const std::optional<int64_t> since = ParseHttpDate(header, clock_->NowSeconds());
  // The date must be equal, not just as new: a file replaced by an older one has a smaller time
  // and is sent again in full.
  if (!since || *since != last_write) return false;
  response.SetStatus(304);
  response.SetHeader("Content-Length", "0");
  return response.WriteHeaders();
}

}  // namespace http_server
}  // namespace oryx
