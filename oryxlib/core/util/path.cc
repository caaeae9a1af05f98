// The text operations of path.h.
#include "oryxlib/core/util/path.h"

#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace {

void AppendJoined(const std::vector<std::string>& parts, std::string* out) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out->push_back('/');
    *out += parts[i];
  }
}

}  // namespace

// Only a backslash that is a character of its own is turned, so the length stays the same. GBK
// trail bytes start at 0x40, above '.' and '/', so later byte searches for those two do not hit
// half a character.
std::string PathSlashes(const std::string& path) {
  std::string out = path;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsGbkLeadByte(c) && i + 1 < out.size()) {
      ++i;  // the trail byte may be 0x5C; it is part of the character
    } else if (c == '\\') {
      out[i] = '/';
    }
  }
  return out;
}

namespace {

// One pass of the normal form over a trimmed text that holds more than
// blanks.
std::string FormatOnce(const std::string& trimmed) {
  const std::string s = PathSlashes(trimmed);

  // A URL keeps "scheme://authority" as its root.
  std::string root;
  std::string rest = s;
  bool absolute = s[0] == '/';
  std::size_t scheme_end = s.find("://");
  if (!absolute && scheme_end != std::string::npos) {
    std::size_t authority_end = s.find('/', scheme_end + 3);
    if (authority_end == std::string::npos) return s;
    root = s.substr(0, authority_end);
    rest = s.substr(authority_end);
    absolute = true;
  }

  bool trailing_slash = rest.size() > 1 && rest.back() == '/';
  std::vector<std::string> kept;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) slash = rest.size();
    std::string segment = rest.substr(pos, slash - pos);
    pos = slash + 1;
    // Doubled slashes give empty segments. "a//./b/../c/" keeps a and c and, with its trailing
    // slash, ends as "a/c/".
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." with nothing left to cancel is kept in a relative path: "a/../../b" gives "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }  // an absolute path never climbs above its root
      continue;
    }
    kept.push_back(std::move(segment));
  }

  std::string out = root;
  if (absolute) out.push_back('/');
  AppendJoined(kept, &out);
  if (kept.empty()) {
    // A relative path that cancels out is ".", without a trailing slash; an absolute one already
    // holds its root slash.
    if (!absolute) out = ".";
  } else if (trailing_slash) {
    out.push_back('/');
  }
  return out;
}

}  // namespace

std::string PathFormat(const std::string& path) {
  std::string s = TrimBlanks(path);
  // Empty text stays empty rather than becoming ".", and FormatOnce can rely on a first byte.
  if (s.empty() || s.find_first_not_of(" \t") == std::string::npos) return s;
  // Resolving dot segments can bring blanks to an end ("/ /." gives "/ ",
  // "./ .." gives " .."); those are trimmed and the text resolved again,
  // until nothing changes. Every round that goes on is shorter, so this
  // ends, and the result is its own normal form.
  for (;;) {
    std::string out = FormatOnce(s);
    std::string trimmed = TrimBlanks(out);
    if (trimmed == out) return out;
    s = std::move(trimmed);
  }
}

// Slashes are stripped on both sides of the seam, so a rooted b still goes below a. Dot segments
// are resolved only afterwards: "/x/y" and "../z" give "/x/z". With an empty a the result starts
// at "/".
std::string PathJoin(const std::string& a, const std::string& b) {
  std::string left = PathSlashes(TrimBlanks(a));
  std::string right = PathSlashes(TrimBlanks(b));
  while (!left.empty() && left.back() == '/') left.pop_back();
  std::size_t first = right.find_first_not_of('/');
  right = first == std::string::npos ? std::string() : right.substr(first);
  return PathFormat(left + "/" + right);
}

// The last dot of the final segment starts the extension: without it "/d/b.tar.gz" gives "b.tar"
// and ".conf" gives "". The root has no name and gives "" too.
std::string PathGetFileName(const std::string& path, bool with_extension) {
  std::string f = PathFormat(path);
  while (!f.empty() && f.back() == '/') f.pop_back();
  std::size_t slash = f.rfind('/');
  std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
  if (!with_extension) {
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

std::string PathGetFileExt(const std::string& path, bool lower_case) {
  std::string s = PathSlashes(path);
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::size_t slash = s.rfind('/');
  std::size_t dot = s.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string();
  std::string ext = s.substr(dot + 1);
  if (lower_case) {
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
  }
  return ext;
}

// The result ends in a slash: "/a/b/c/" gives "/a/b/" and "/a" gives "/". The root and a single
// relative segment have no parent and give "".
std::string PathGetParentPath(const std::string& path) {
  std::string f = PathFormat(path);
  std::size_t last = f.find_last_not_of('/');
  if (last == std::string::npos) return std::string();
  std::size_t slash = f.rfind('/', last);
  if (slash == std::string::npos) return std::string();
  std::size_t scheme = f.find("://");
  if (scheme != std::string::npos && slash < scheme + 3) return std::string();
  if (slash == 0) return "/";  // a segment directly below the root
  std::size_t keep = f.find_last_not_of('/', slash);
  if (keep == std::string::npos) return "/";
  return f.substr(0, keep + 1) + "/";
}

std::string PathGetParentName(const std::string& path) {
  std::string parent = PathGetParentPath(path);
  if (parent.empty()) return std::string();
  return PathGetFileName(parent, true);
}

bool PathIsAbsPath(const std::string& path) {
  return (!path.empty() && path[0] == '/') || path.find("://") != std::string::npos;
}

// Compares text only; symbolic links are not resolved. The slash added to both ends keeps "/ab"
// out of "/a" and lets a directory contain itself.
bool PathContains(const std::string& base, const std::string& path) {
  std::string b = PathFormat(base);
  std::string p = PathFormat(path);
  if (!b.empty() && b.back() != '/') b.push_back('/');
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p.compare(0, b.size(), b) == 0;
}

std::string PathMakeRelative(const std::string& base, const std::string& path,
                             bool keep_slash) {
  std::string b = PathFormat(base);
  if (b.empty()) return std::string();
  if (b.back() != '/') b.push_back('/');
  std::string p = PathFormat(path);
  // For base "/a", the path "/a/b/c" gives "b/c". "/a" itself is shorter than "/a/" and gives "",
  // as does a path outside the base.
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return std::string();
  return (keep_slash ? "/" : "") + p.substr(b.size());
}

}  // namespace oryx
