#include "oryxlib/helper/site_pack.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace {

// "网站.oxpack", the pack's own file at the root.
const char kPackFileName[] = "\xCD\xF8\xD5\xBE.oxpack";

void ReadTexts(const VMap& doc, const char* outer, const char* inner, std::set<std::string>* out) {
  const VXValue* o = doc.Find(outer);
  const VMap* m = o ? o->GetMapPtr() : nullptr;
  const VXValue* i = m ? m->Find(inner) : nullptr;
  const VList* list = i ? i->GetListPtr() : nullptr;
  if (!list) return;
  for (int32_t p = 1; p <= list->Count(); ++p) {
    const VXValue* v = list->At(p);
    if (v && v->tag() == VSTORETYPE_STRING) out->insert(v->ToString());
  }
}

enum class Kind { kOther, kFile, kDirectory };

// What stands at the path, links not followed.
Kind KindOf(const std::string& path) {
  struct stat st;
  if (::lstat(FsName(path).c_str(), &st) != 0) return Kind::kOther;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  return Kind::kOther;
}

// The names in a directory, sorted by byte order; false when it cannot be
// listed.
bool ListNames(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(FsName(dir).c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->push_back(FromFsName(e->d_name));
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

class PackWriter {
 public:
  PackWriter() : out_("OXSITE") {
    Put16(kSitePackVersion);
    Put32(0);  // the count, filled in by Finish
  }
  void Add(const std::string& path, uint8_t flags, const std::string& bytes) {
    Put32(static_cast<uint32_t>(path.size()));
    out_ += path;
    out_ += static_cast<char>(flags);
    Put64(bytes.size());
    out_ += bytes;
    ++count_;
  }
  std::string Finish() {
    for (int i = 0; i < 4; ++i) out_[8 + i] = static_cast<char>((count_ >> (8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  void PutLE(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void Put16(uint16_t v) { PutLE(v, 2); }
  void Put32(uint32_t v) { PutLE(v, 4); }
  void Put64(uint64_t v) { PutLE(v, 8); }

  std::string out_;
  uint32_t count_ = 0;
};

struct Walk {
  const SitePackInput& in;
  std::vector<std::string> skip;  // with a trailing "/"
  PackWriter writer;
  std::string error;

  bool Skipped(const std::string& abs_dir) const {
    const std::string d = WithSlash(abs_dir);
    return std::find(skip.begin(), skip.end(), d) != skip.end();
  }

  // Packs the directory `rel` ("" for the root).
  bool Dir(const std::string& rel) {
    const std::string abs = rel.empty() ? in.root : PathJoin(in.root, rel);
    std::vector<std::string> names;
    if (!ListNames(abs, &names)) {
      error = "cannot list " + abs;
      return false;
    }
    std::vector<std::string> dirs;
    for (const std::string& name : names) {
      const std::string child_rel = rel.empty() ? name : rel + "/" + name;
      const std::string child_abs = PathJoin(in.root, child_rel);
      if (PackExcludes(in.settings, child_rel)) continue;
      if (!IsSafeRelativePath(child_rel)) {
        error = "a site pack cannot hold the name " + WithSlash(in.root) + child_rel;
        return false;
      }
      switch (KindOf(child_abs)) {
        case Kind::kFile: {
          if (rel.empty() && name == kPackFileName) break;
          std::string bytes;
          if (!ReadFile(child_abs, &bytes).ok()) {
            error = "cannot read " + child_abs;
            return false;
          }
          const bool released = in.settings.released_files.count(child_rel) != 0;
          writer.Add(child_rel, released ? kPackReleasedFile : 0, bytes);
          break;
        }
        case Kind::kDirectory:
          if (!Skipped(child_abs)) dirs.push_back(child_rel);
          break;
        case Kind::kOther:
          break;
      }
    }
    for (const std::string& d : dirs) {
      if (!Dir(d)) return false;
    }
    return true;
  }

  // A released directory is one below the root, reached through real
  // directories only.
  bool RealDirectory(const std::string& rel) const {
    std::string at;
    for (const std::string& seg : Split(rel, "/")) {
      at = at.empty() ? seg : at + "/" + seg;
      if (KindOf(PathJoin(in.root, at)) != Kind::kDirectory) return false;
    }
    return true;
  }
};

}  // namespace

bool IsSafeRelativePath(const std::string& rel) {
  if (rel.empty()) return false;
  size_t segment = 0;  // where the current segment starts
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '/') {
      const std::string seg = rel.substr(segment, i - segment);
      if (seg.empty() || seg == "." || seg == "..") return false;
      segment = i + 1;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(rel[i]);
    if (IsGbkLeadByte(c)) {
      const unsigned char t = i + 1 < rel.size() ? static_cast<unsigned char>(rel[i + 1]) : 0;
      if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
      ++i;  // the trail byte belongs to the character
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c >= 0x80) return false;
  }
  return true;
}

bool ReadPackSettings(const std::string& path, PackSettings* out) {
  *out = PackSettings{};
  const std::string text = ReadTextFileAs(path, "GBK");
  VMap doc(false);
  if (text.empty() || !doc.FromJSON(text)) return false;
  ReadTexts(doc, "excludes", "dirs", &out->excluded_dirs);
  ReadTexts(doc, "excludes", "files", &out->excluded_files);
  ReadTexts(doc, "excludes", "exts", &out->excluded_exts);
  ReadTexts(doc, "releases", "files", &out->released_files);
  ReadTexts(doc, "releases", "dirs", &out->released_dirs);
  doc.Clear();
  return true;
}

bool PackExcludes(const PackSettings& s, const std::string& rel) {
  // rel and every directory above it, from the top down.
  size_t end = 0;
  while (true) {
    end = rel.find('/', end);
    const std::string prefix = rel.substr(0, end);
    if (s.excluded_dirs.count(prefix) || s.excluded_files.count(prefix)) return true;
    const std::string ext = PathGetFileExt(prefix, true);
    if (!ext.empty() && s.excluded_exts.count(ext)) return true;
    if (end == std::string::npos) return false;
    ++end;
  }
}

bool BuildSitePack(const SitePackInput& in, std::string* pack, std::string* error) {
  Walk walk{in, {}, PackWriter(), std::string()};
  for (const std::string& d : in.skip_dirs) {
    if (!d.empty()) walk.skip.push_back(WithSlash(PathFormat(d)));
  }
  if (KindOf(in.root) != Kind::kDirectory) {
    if (error) *error = "not a directory: " + in.root;
    return false;
  }
  for (const std::string& d : in.settings.released_dirs) {
    // A released directory of the settings that is no safe path, or no
    // real directory below the root, names nothing to release.
    if (IsSafeRelativePath(d) && !PackExcludes(in.settings, d) && walk.RealDirectory(d) &&
        !walk.Skipped(PathJoin(in.root, d))) {
      walk.writer.Add(d, kPackReleasedDirectory, std::string());
    }
  }
  if (!walk.Dir(std::string())) {
    if (error) *error = walk.error;
    return false;
  }
  *pack = walk.writer.Finish();
  return true;
}

namespace {

class PackCursor {
 public:
  PackCursor(const char* data, size_t size) : data_(data), size_(size) {}
  bool Take(size_t n, uint64_t* v) {
    if (size_ - at_ < n) return false;
    *v = 0;
    for (size_t i = 0; i < n; ++i) *v |= static_cast<uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
    at_ += n;
    return true;
  }
  bool Skip(uint64_t n) {
    if (size_ - at_ < n) return false;
    at_ += n;
    return true;
  }
  size_t at() const { return at_; }
  size_t left() const { return size_ - at_; }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = "site pack: " + reason;
  return false;
}

std::string EntryText(uint64_t i) { return "entry " + std::to_string(i + 1) + ": "; }

}  // namespace

bool ParseSitePack(const char* data, size_t size, std::vector<SitePackSpan>* out, std::string* error) {
  out->clear();
  if (size < 6 || std::memcmp(data, "OXSITE", 6) != 0) return Fail(error, "no OXSITE magic");
  PackCursor in(data, size);
  uint64_t version = 0, count = 0;
  in.Skip(6);
  if (!in.Take(2, &version)) return Fail(error, "cut short in the header");
  if (version != kSitePackVersion) return Fail(error, "version " + std::to_string(version) + " is not 1");
  if (!in.Take(4, &count)) return Fail(error, "cut short in the header");
  // Every entry takes at least 13 bytes: a count beyond that is a lie.
  if (count > in.left() / 13) return Fail(error, "the count " + std::to_string(count) + " runs past the end");
  std::set<std::string> seen;
  for (uint64_t i = 0; i < count; ++i) {
    SitePackSpan e;
    uint64_t length = 0, flags = 0;
    if (!in.Take(4, &length) || in.left() < length) return Fail(error, EntryText(i) + "the path runs past the end");
    e.path.assign(data + in.at(), length);
    in.Skip(length);
    if (!in.Take(1, &flags) || !in.Take(8, &e.size)) return Fail(error, EntryText(i) + "cut short");
    if (in.left() < e.size) return Fail(error, EntryText(i) + "the bytes run past the end");
    e.offset = in.at();
    in.Skip(e.size);
    e.flags = static_cast<uint8_t>(flags);
    if (flags > kPackReleasedDirectory) return Fail(error, EntryText(i) + "unknown flags " + std::to_string(flags));
    if (flags == kPackReleasedDirectory && e.size != 0) return Fail(error, EntryText(i) + "a directory with bytes");
    if (!IsSafeRelativePath(e.path)) return Fail(error, EntryText(i) + "unsafe path");
    if (!seen.insert(e.path).second) return Fail(error, EntryText(i) + "duplicate path " + e.path);
    out->push_back(std::move(e));
  }
  if (in.left() != 0) return Fail(error, std::to_string(in.left()) + " bytes after the last entry");
  return true;
}

bool ReadSitePack(const std::string& pack, std::vector<SitePackEntry>* out) {
  out->clear();
  std::vector<SitePackSpan> spans;
  if (!ParseSitePack(pack.data(), pack.size(), &spans, nullptr)) return false;
  for (const SitePackSpan& s : spans) out->push_back(SitePackEntry{s.path, s.flags, pack.substr(s.offset, s.size)});
  return true;
}

}  // namespace oryx
