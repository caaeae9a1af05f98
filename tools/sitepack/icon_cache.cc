/*
 * Turns a file name into a one-character marker in two steps: the extension gives a MIME type from
 * a table filled once by the constructor, and the type is then sorted into a kind by prefix and
 * substring tests. The order of those tests decides types that fit several kinds. Only the marker
 * of a real path touches the disk, to tell directories and executables apart.
 */
#include "tools/sitepack/icon_cache.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "oryxlib/config/mime_map.h"
#include "oryxlib/core/util/file_names.h"

namespace oryx::sitepack {
namespace {

// rfind from position 0 can match nowhere else, so the rest of the text is not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Entries match as prefixes, so "application/x-bzip" also takes "application/x-bzip2".
bool IsArchiveType(const std::string& t) {
  static const char* const kArchives[] = {
      "application/zip", "application/gzip", "application/x-gzip", "application/x-tar", "application/x-gtar",
      "application/x-bzip", "application/x-xz", "application/x-7z-compressed", "application/x-rar", "application/vnd.rar",
      "application/java-archive", "application/x-compress", "application/zstd", "application/x-lzma",
      "application/x-lzh", "application/x-cpio", "application/x-archive", "application/x-iso9660-image",
      "application/vnd.debian.binary-package", "application/x-redhat-package-manager", "application/x-apple-diskimage",
      "application/x-lha", "application/x-arj", "application/x-cab", "application/vnd.ms-cab-compressed"};
  for (const char* a : kArchives) {
    if (StartsWith(t, a)) return true;
  }
  return false;
}

// Parts match anywhere in the type, so "text/javascript" and "text/x-python" are programs although
// they begin with "text/".
bool IsScriptType(const std::string& t) {
  static const char* const kParts[] = {"javascript", "ecmascript", "script", "x-sh",      "x-csh",     "python",
                                       "perl",       "php",        "ruby",   "x-tcl",     "executable", "msdos-program",
                                       "msdownload", "sharedlib",  "x-msi",  "wasm",      "x-lua",     "x-java",
                                       "x-csrc",     "x-c++src",   "x-chdr", "x-c++hdr",  "x-asp"};
  for (const char* p : kParts) {
    if (Contains(t, p)) return true;
  }
  return false;
}

bool IsMarkupType(const std::string& t) {
  return StartsWith(t, "text/") || Contains(t, "xml") || Contains(t, "json") || Contains(t, "yaml") ||
         t == "application/rtf" || t == "application/x-latex" || t == "application/x-tex";
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

ShellIconCache::ShellIconCache(const std::string& database) {
  std::ifstream in(database);
  if (in) {
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type)) continue;
      while (words >> ext) types_.emplace(Lower(ext), Lower(type));  // the first line that names an extension holds
    }
    return;
  }
  // Reached only when the database did not open; one that opens but names no types leaves the
  // table empty.
  std::size_t count = 0;
  const http_server::MimeRow* rows = http_server::BuiltinMimeTable(&count);
  for (std::size_t i = 0; i < count; ++i) types_[Lower(rows[i].extension)] = Lower(rows[i].type);  // later rows win
}

std::string ShellIconCache::TypeOf(const std::string& name) const {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is used.
  const std::string ext = http_server::MimeExtensionOf(name.substr(name.rfind('/') + 1));
  if (ext.empty()) return std::string();
  auto it = types_.find(ext);
  return it == types_.end() ? std::string() : it->second;
}

char32_t ShellIconCache::IconForType(const std::string& type) {
  if (type.empty()) return kOther;
  if (StartsWith(type, "image/")) return kImage;
  if (IsArchiveType(type)) return kArchive;
  // Must come before the markup test, which would claim "text/x-csrc" through its "text/" prefix.
  if (IsScriptType(type)) return kProgram;
  if (IsMarkupType(type)) return kText;
  return kOther;
}

char32_t ShellIconCache::IconForFile(const std::string& path) const {
  struct stat st;
  // stat follows symbolic links, so a link to a directory shows as a folder and a dangling one as
  // kOther.
  if (::stat(FsName(path).c_str(), &st) != 0) return kOther;
  if (S_ISDIR(st.st_mode)) return FolderIcon();
  const std::string type = TypeOf(path);
  const char32_t marker = IconForType(type);
  // The owner's execute bit counts only without a type: an executable "a.txt" known as
  // "text/plain" stays text.
  if (type.empty() && (st.st_mode & S_IXUSR)) return kProgram;
  return marker;
}

}  // namespace oryx::sitepack
