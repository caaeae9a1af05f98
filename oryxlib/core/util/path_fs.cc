// The file-system operations of path.h.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/fs_detail.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace {

// Links are told apart by their target: kDirLink leads to a directory, kOtherLink to anything else
// or nowhere. The listings count kDirLink as a directory, while the recursive walks enter kDir
// only, so a link loop cannot trap them.
enum class Kind { kDir, kDirLink, kFile, kOtherLink, kOther };

// Both spellings are kept because calls to the file system need the name on disk, while sorting,
// extension matching and results use the GBK one.
struct Entry {
  std::string fs_name;   // as on disk
  std::string gbk_name;  // as the engine sees it
  Kind kind;
};

// The entries of a file-system directory, sorted by GBK name; false when
// the directory cannot be opened.
bool ListDir(const std::string& fs_dir, std::vector<Entry>* out) {
  out->clear();
  // An empty path lists the current directory. Child() fits this: it joins "" and "x" to the
  // relative "x", not to "/x".
  DIR* d = ::opendir(fs_dir.empty() ? "." : fs_dir.c_str());
  if (d == nullptr) return false;
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry that disappears between readdir and this call is left out; the listing as a whole
    // still succeeds.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Kind kind;
    if (S_ISDIR(st.st_mode)) {
      kind = Kind::kDir;
    } else if (S_ISREG(st.st_mode)) {
      kind = Kind::kFile;
    } else if (S_ISLNK(st.st_mode)) {
      struct stat target;
      // Flag 0 follows the link. For a dangling or looping link the call fails, which makes it
      // kOtherLink.
      bool is_dir = ::fstatat(dfd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      kind = is_dir ? Kind::kDirLink : Kind::kOtherLink;
    } else {
      kind = Kind::kOther;
    }
    out->push_back(Entry{name, FromFsName(name), kind});
  }
  ::closedir(d);
  // readdir promises no order, so the sort is what makes results repeatable.
  std::sort(out->begin(), out->end(),
            [](const Entry& a, const Entry& b) { return a.gbk_name < b.gbk_name; });
  return true;
}

bool IsDirKind(Kind k) { return k == Kind::kDir || k == Kind::kDirLink; }

bool MatchesExtension(const std::string& name, const std::string& extension) {
  if (extension.empty()) return true;
  if (extension.find_first_of("*?") != std::string::npos) {
    std::string pattern = "*." + extension;
    // FNM_NOESCAPE makes "\" an ordinary byte. With FNM_PERIOD the leading "*" does not match a
    // name's first ".", so "ht*" finds "a.htm" but not ".a.htm".
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE | FNM_PERIOD) == 0;
  }
  std::string suffix = "." + extension;
  // The size test comes first because the subtraction would wrap for a name shorter than the
  // suffix.
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Child(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Walks the sorted listing twice so that a directory's own files come before those of its
// subdirectories. `fs_dir` and `prefix` grow in step, one in disk names for opening, the other in
// GBK for the results. A directory that cannot be listed adds nothing and does not stop the walk.
void CollectFiles(const std::string& fs_dir, const std::string& prefix,
                  const std::string& extension, std::vector<std::string>* out) {
  std::vector<Entry> entries;
  if (!ListDir(fs_dir, &entries)) return;
  for (const Entry& e : entries) {
    if (!IsDirKind(e.kind) && MatchesExtension(e.gbk_name, extension))
      out->push_back(prefix + e.gbk_name);
  }
  for (const Entry& e : entries) {
    if (e.kind == Kind::kDir)  // links to directories are not followed
      CollectFiles(Child(fs_dir, e.fs_name), prefix + e.gbk_name + "/", extension, out);
  }
}

// Uses lstat so that a dangling link counts as present; CopyLevel relies on this to tell new
// targets from replaced ones.
bool LExists(const std::string& fs_path) {
  struct stat st;
  return ::lstat(fs_path.c_str(), &st) == 0;
}

// Copies one regular file whole through a temporary file beside the
// target, so an existing target (or a link in its place) is replaced, not
// written through.
bool CopyRegularFile(const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes the open fail if the file has become a link since it was listed, and the type
  // is then checked on the open descriptor, not on the name.
  detail::Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return false;
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string tmp;
  detail::Fd out(detail::CreateExclusive(detail::DirOf(to), ".copy-", ".tmp", O_WRONLY, &tmp));
  if (!out.valid()) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!detail::WriteAll(out.get(), buf, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Set after the data because writing can clear the set-id bits. fchmod ignores the umask, so the
  // source's mode arrives unchanged.
  ok = ok && ::fchmod(out.get(), st.st_mode & 07777) == 0;
  // Close() stands left of && so that it runs after an earlier failure too; an error from it fails
  // the copy.
  ok = out.Close() && ok;
  // rename puts the finished file in place in one step, but only within one file system, hence the
  // temporary file in the target's own directory.
  ok = ok && ::rename(tmp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Copies the link's text as it stands, so a relative link resolves from its new place.
bool CopyLink(const std::string& from, const std::string& to) {
  char target[PATH_MAX];
  // readlink adds no terminator; one byte is held back for it.
  ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    // symlink fails on an existing name, so an old file or link is removed first. A directory is
    // never replaced.
    if (S_ISDIR(st.st_mode) || ::unlink(to.c_str()) != 0) return false;
  }
  return ::symlink(target, to.c_str()) == 0;
}

// Expects `to` to exist already. Subdirectories are finished, depth first, before this level's
// files and links are copied; the first failure ends the level and is passed up to the caller.
bool CopyLevel(const std::string& from, const std::string& to) {
  std::vector<Entry> entries;
  if (!ListDir(from, &entries)) return false;
  std::vector<std::string> made_dirs;
  std::vector<std::string> made_files;
  bool ok = true;
  for (const Entry& e : entries) {
    if (e.kind != Kind::kDir) continue;
    std::string target = Child(to, e.fs_name);
    struct stat st;
    // lstat, not stat: a link standing where a directory is needed fails the copy, so nothing is
    // written through it into another tree.
    if (::lstat(target.c_str(), &st) != 0) {
      if (::mkdir(target.c_str(), 0777) != 0) {
        ok = false;
        break;
      }
      made_dirs.push_back(target);
    } else if (!S_ISDIR(st.st_mode)) {
      ok = false;
      break;
    }
    if (!CopyLevel(Child(from, e.fs_name), target)) {
      ok = false;
      break;
    }
  }
  for (std::size_t i = 0; ok && i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // kDirLink passes this test and is handled by CopyLink below, like the other links.
    if (e.kind == Kind::kDir || e.kind == Kind::kOther) continue;
    std::string source = Child(from, e.fs_name);
    std::string target = Child(to, e.fs_name);
    bool existed = LExists(target);
    bool copied = e.kind == Kind::kFile ? CopyRegularFile(source, target)
                                        : CopyLink(source, target);
    if (!copied) {
      ok = false;
      break;
    }
    // Only names that were absent before are noted, so the clean-up does not delete a file that
    // replaced an older one.
    if (!existed) made_files.push_back(target);
  }
  if (!ok) {
    for (const std::string& f : made_files) ::unlink(f.c_str());
    for (auto it = made_dirs.rbegin(); it != made_dirs.rend(); ++it) ::rmdir(it->c_str());
  }
  return ok;
}

std::string RealPath(const std::string& fs_path) {
  char buf[PATH_MAX];
  return ::realpath(fs_path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

// The path goes to realpath without PathFormat, since resolving ".." as text can differ: if "/l"
// links to "/a/b", "/l/.." is "/a" here but "/" as text.
std::string PathRealPath(const std::string& path) {
  if (path.empty()) return std::string();
  const std::string real = RealPath(FsName(path));
  return real.empty() ? real : FromFsName(real);
}

bool PathEntryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(FsName(path).c_str(), &st) == 0;
}

bool PathFileExists(const std::string& path) {
  return !path.empty() && ::access(FsName(path).c_str(), F_OK) == 0;
}

bool PathIsDir(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(FsName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathIsDirectory(const std::string& path) { return PathIsDir(path); }

// Anything but a directory counts, so devices, pipes and sockets answer true as well.
bool PathIsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(FsName(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t PathGetFileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(FsName(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

std::string GetModulePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // The text is not terminated, so its length comes from `n`.
  if (n <= 0) return std::string();
  return PathFormat(FromFsName(std::string(buf, static_cast<std::size_t>(n))));
}

std::string GetAppDir() { return PathGetParentPath(GetModulePath()); }

std::vector<std::string> PathGetDirList(const std::string& dir) {
  std::vector<std::string> names;
  std::vector<Entry> entries;
  if (!ListDir(FsName(PathFormat(dir)), &entries)) return names;
  for (const Entry& e : entries) {
    if (IsDirKind(e.kind)) names.push_back(e.gbk_name);
  }
  return names;
}

std::vector<std::string> PathGetFileList(const std::string& dir,
                                         const std::string& extension) {
  std::vector<std::string> names;
  std::vector<Entry> entries;
  if (!ListDir(FsName(PathFormat(dir)), &entries)) return names;
  for (const Entry& e : entries) {
    if (!IsDirKind(e.kind) && MatchesExtension(e.gbk_name, extension))
      names.push_back(e.gbk_name);
  }
  return names;
}

std::vector<std::string> PathGetAllFiles(const std::string& dir,
                                         const std::string& extension) {
  std::vector<std::string> files;
  CollectFiles(FsName(PathFormat(dir)), std::string(), extension, &files);
  return files;
}

bool PathMakeAnyDir(const std::string& path) {
  std::string fs = FsName(PathFormat(path));
  if (fs.empty()) return false;
  // Starting at 1 skips a leading "/". For "/a/b/c" the loop makes "/a" and "/a/b", and the call
  // after it makes the last one. Single results are ignored because the stat at the end decides.
  for (std::size_t slash = fs.find('/', 1); slash != std::string::npos;
       slash = fs.find('/', slash + 1)) {
    ::mkdir(fs.substr(0, slash).c_str(), 0777);  // EEXIST is fine; checked below
  }
  ::mkdir(fs.c_str(), 0777);
  struct stat st;
  return ::stat(fs.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathRemoveDir(const std::string& path) {
  return !path.empty() && ::rmdir(FsName(path).c_str()) == 0;
}

bool PathCopyDir(const std::string& source, const std::string& target) {
  std::string from = FsName(PathFormat(source));
  std::string to = FsName(PathFormat(target));
  // The target is created before the comparison below because realpath resolves only paths that
  // exist.
  if (!PathIsDir(source) || !PathMakeAnyDir(target)) return false;
  std::string real_from = RealPath(from);
  std::string real_to = RealPath(to);
  if (real_from.empty() || real_to.empty()) return false;
  // Compares resolved paths, so links cannot hide the nesting. The byte after the prefix must be
  // "/": from "/site", "/site/x" is refused but "/site2" is not. A source of "/" already ends in
  // the separator, so every other target lies inside it.
  if (real_to == real_from ||
      (real_to.size() > real_from.size() &&
       real_to.compare(0, real_from.size(), real_from) == 0 &&
       (real_from.back() == '/' || real_to[real_from.size()] == '/')))
    return false;  // the copy would contain itself
  return CopyLevel(from, to);
}

}  // namespace oryx
