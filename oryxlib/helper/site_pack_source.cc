/*
 * Serves a site's files from disk with a parsed pack beneath them, and writes pack entries out to
 * disk. OpenFile and FromBytes set up the bytes and then call Index, which parses the pack and
 * fills the lookup tables; after that only the hash cache changes. A lookup makes its path
 * relative to the root and finds a span, whose offset points into the pack's bytes. Release and
 * UnpackSite run CheckWritable over their entries before they write the first one.
 */
#include "oryxlib/helper/site_pack_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fnmatch.h>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace {

uint64_t Fnv1a(const char* p, uint64_t n) {
  uint64_t h = 1469598103934665603ull;
  for (uint64_t i = 0; i < n; ++i) {
    // Without the cast, a byte of 0x80 or above would be sign-extended where char is signed and
    // flip the upper bits of the hash.
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The root is the empty text: "a/b.txt" gives "a" and "a" gives "", which ends the upward walk in
// Index.
std::string ParentOf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string NameOf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// As PathGetFileList matches: the name ends with "." + extension.
bool MatchesExtension(const std::string& name, const std::string& extension) {
  if (extension.empty()) return true;
  // With flags 0 the match is case-sensitive, and a wildcard inside the extension acts as one.
  const std::string pattern = "*." + extension;
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Whether writing `rel` below `target` passes only through real
// directories and finds no link at `rel` itself. A missing step is fine:
// it is made then.
bool CheckWritable(const std::string& target, const std::string& rel, std::string* error) {
  std::string at = target;
  size_t start = 0;
  while (true) {
    const size_t slash = rel.find('/', start);
    // For "a/b/c" the passes look at "a", "a/b" and "a/b/c" below the target; on the last, slash
    // is npos and substr takes the whole of rel.
    at = PathJoin(target, rel.substr(0, slash));
    struct stat st;
    // lstat reports a link itself; stat would follow it and hide it from the next test.
    if (::lstat(FsName(at).c_str(), &st) != 0) return true;  // nothing further exists
    if (S_ISLNK(st.st_mode)) {
      *error = "site pack: " + rel + " passes through the link " + at;
      return false;
    }
    if (slash == std::string::npos) return true;
    if (!S_ISDIR(st.st_mode)) {
      *error = "site pack: " + rel + " passes through the file " + at;
      return false;
    }
    start = slash + 1;
  }
}

bool MakeDirectory(const std::string& path, std::string* error) {
  if (PathMakeAnyDir(path)) return true;
  *error = "site pack: cannot make the directory " + path;
  return false;
}

bool WriteEntry(const std::string& path, const char* data, uint64_t size, std::string* error) {
  const std::string parent = PathGetParentPath(path);
  if (!parent.empty() && !MakeDirectory(parent, error)) return false;
  const Status s = WriteFileAtomic(path, std::string(data, size));
  if (s.ok()) return true;
  *error = "site pack: cannot write " + path;
  return false;
}

}  // namespace

std::shared_ptr<SitePackSource> SitePackSource::OpenFile(const std::string& pack_path, const std::string& site_dir,
                                                         std::string* error) {
  const int fd = ::open(FsName(pack_path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // fstat asks about the opened file, so the size used below belongs to what gets mapped. A
  // directory can be opened read-only too, hence the type test.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    *error = "site pack: cannot open " + pack_path;
    return nullptr;
  }
  std::shared_ptr<SitePackSource> s(new SitePackSource());
  s->size_ = static_cast<size_t>(st.st_size);
  s->mtime_ = static_cast<int64_t>(st.st_mtime);
  // mmap refuses a length of 0, so an empty file goes unmapped to Index, where the parse fails for
  // want of the magic.
  if (s->size_ > 0) {
    void* m = ::mmap(nullptr, s->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      ::close(fd);
      *error = "site pack: cannot map " + pack_path;
      return nullptr;
    }
    // Set before Index runs, so that the destructor unmaps the file when the parse fails.
    s->mapping_ = m;
    s->data_ = static_cast<const char*>(m);
  } else {
    s->data_ = "";
  }
  ::close(fd);
  if (!s->Index(site_dir, error)) return nullptr;
  return s;
}

std::shared_ptr<SitePackSource> SitePackSource::FromBytes(std::string bytes, const std::string& site_dir,
                                                          int64_t mtime, std::string* error) {
  std::shared_ptr<SitePackSource> s(new SitePackSource());
  s->bytes_ = std::move(bytes);
  // Taken after the move: a short text lies inside the string object itself, so the argument's own
  // buffer would not do.
  s->data_ = s->bytes_.data();
  s->size_ = s->bytes_.size();
  s->mtime_ = mtime;
  if (!s->Index(site_dir, error)) return nullptr;
  return s;
}

SitePackSource::~SitePackSource() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

bool SitePackSource::Index(const std::string& site_dir, std::string* error) {
  root_ = PathFormat(site_dir);
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  if (!ParseSitePack(data_, size_, &spans_, error)) return false;
  // One slot for each span, directories included, so that one index serves both. Atomics can be
  // neither copied nor moved, which rules out a growing vector.
  hashes_.reset(new std::atomic<uint64_t>[spans_.size()]);
  for (size_t i = 0; i < spans_.size(); ++i) {
    hashes_[i].store(0);
    const SitePackSpan& e = spans_[i];
    if (e.flags != kPackReleasedDirectory) {
      files_[e.path] = i;
      // For "a/b/c.txt" this adds "c.txt" under "a/b"; the loop below then adds "b" under "a" and
      // "a" under "".
      dir_files_[ParentOf(e.path)].insert(NameOf(e.path));
    } else {
      dir_dirs_[ParentOf(e.path)].insert(NameOf(e.path));
      // Makes the key even when nothing is below it, so that Stat finds an empty released
      // directory.
      dir_dirs_[e.path];
    }
    // Every directory above the entry.
    for (std::string d = ParentOf(e.path); !d.empty(); d = ParentOf(d)) dir_dirs_[ParentOf(d)].insert(NameOf(d));
  }
  return true;
}

bool SitePackSource::Relative(const std::string& path, std::string* rel) const {
  std::string p = PathFormat(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == root_) {
    rel->clear();
    return true;
  }
  // The closing "/" keeps "/site2/x" from counting as below "/site"; a root of "/" already ends
  // with it.
  const std::string base = root_ == "/" ? root_ : root_ + "/";
  if (p.compare(0, base.size(), base) != 0) return false;
  *rel = p.substr(base.size());
  return !rel->empty();
}

std::string SitePackSource::EntityTag(size_t index) const {
  const SitePackSpan& e = spans_[index];
  // Two threads may both find 0 and hash the entry, but they store the same value, and no other
  // data hangs on the order.
  uint64_t h = hashes_[index].load(std::memory_order_relaxed);
  if (h == 0) {
    h = Fnv1a(data_ + e.offset, e.size);
    hashes_[index].store(h, std::memory_order_relaxed);
  }
  return "\"" + Hex(e.size) + "-" + Hex(h) + "\"";
}

bool SitePackSource::Stat(const std::string& path, FileFacts* out) const {
  if (DiskFiles().Stat(path, out)) return true;
  std::string rel;
  if (!Relative(path, &rel)) return false;
  *out = FileFacts();
  out->mtime = mtime_;
  auto f = files_.find(rel);
  if (f != files_.end()) {
    const SitePackSpan& e = spans_[f->second];
    out->size = e.size;
    // A view that is valid only while this source lives. It is not null even for an entry of 0
    // bytes, and Read relies on that to tell pack entries from disk files.
    out->data = data_ + e.offset;
    out->etag = EntityTag(f->second);
    return true;
  }
  // A directory holding only files is a key of dir_files_ alone, one holding only directories a
  // key of dir_dirs_ alone, so both are asked.
  if (rel.empty() || dir_dirs_.count(rel) || dir_files_.count(rel)) {
    out->directory = true;
    return true;
  }
  return false;
}

bool SitePackSource::Read(const std::string& path, std::string* out) const {
  out->clear();
  FileFacts facts;
  if (!Stat(path, &facts) || facts.directory) return false;
  if (facts.data == nullptr) return DiskFiles().Read(path, out);
  out->assign(facts.data, facts.size);
  return true;
}

std::vector<std::string> SitePackSource::List(const std::string& dir, bool directories,
                                              const std::string& extension) const {
  std::vector<std::string> names = DiskFiles().List(dir, directories, extension);
  std::string rel;
  if (!Relative(dir, &rel)) return names;
  const auto& table = directories ? dir_dirs_ : dir_files_;
  auto it = table.find(rel);
  if (it == table.end()) return names;
  // The set drops names found in both places and sorts the rest; the early returns above keep the
  // order of the disk listing.
  std::set<std::string> all(names.begin(), names.end());
  for (const std::string& name : it->second) {
    if (directories || MatchesExtension(name, extension)) all.insert(name);
  }
  return std::vector<std::string>(all.begin(), all.end());
}

std::vector<std::string> SitePackSource::ListAll(const std::string& dir, const std::string& extension) const {
  // The directory's own files first, then directory by directory.
  std::vector<std::string> out = List(dir, false, extension);
  for (const std::string& sub : List(dir, true, "")) {
    const std::string child = PathJoin(dir, sub);
    struct stat st;
    // A failing lstat means the directory is in the pack only, and the walk goes on. Skipping a
    // link also leaves out the pack's entries below that name.
    if (::lstat(FsName(child).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;  // links are not followed
    for (const std::string& name : ListAll(child, extension)) out.push_back(sub + "/" + name);
  }
  return out;
}

bool SitePackSource::Release(std::string* error) const {
  // A full pass of checks comes first, so a blocked entry late in the pack stops the release
  // before anything is written.
  for (const SitePackSpan& e : spans_) {
    if (e.flags != 0 && !CheckWritable(root_, e.path, error)) return false;
  }
  for (const SitePackSpan& e : spans_) {
    const std::string path = PathJoin(root_, e.path);
    if (e.flags == 0 || PathEntryExists(path)) continue;  // what exists stays as it is
    if (e.flags == kPackReleasedDirectory) {
      if (!MakeDirectory(path, error)) return false;
    } else if (!WriteEntry(path, data_ + e.offset, e.size, error)) {
      return false;
    }
  }
  return true;
}

bool UnpackSite(const char* data, size_t size, const std::string& target, std::string* error) {
  std::vector<SitePackSpan> spans;
  if (!ParseSitePack(data, size, &spans, error)) return false;
  const std::string root = PathFormat(target);
  for (const SitePackSpan& e : spans) {
    // Runs before the target itself is made; with a missing target the first step of each check
    // already passes.
    if (!CheckWritable(root, e.path, error)) return false;
  }
  if (!MakeDirectory(root, error)) return false;
  for (const SitePackSpan& e : spans) {
    const std::string path = PathJoin(root, e.path);
    if (e.flags == kPackReleasedDirectory) {
      if (!MakeDirectory(path, error)) return false;
    } else if (!WriteEntry(path, data + e.offset, e.size, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace oryx
