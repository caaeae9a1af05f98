/*
 * Walks a template tree depth first and recreates it below an existing directory, stopping at the
 * first failure. Directories are merged, while a file or link must be new, which the creating
 * system call itself enforces. Each object goes into the caller's journal right after it is
 * created, so a failed copy can be taken back in reverse order; the copy never calls Undo itself.
 */
#include "oryxdesk/template_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace desk {
namespace {

// Directory nesting beyond this is taken for a loop and fails the copy.
constexpr int kMaxDepth = 64;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string Child(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names inside a directory, sorted; false when it cannot be read.
bool ListNames(const std::string& dir, std::vector<std::string>* names) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return false;
  while (struct dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  // Sorting fixes the order of creation, and with it the journal and the entry that fails first,
  // whatever order readdir yields.
  std::sort(names->begin(), names->end());
  return true;
}

bool WriteAll(int fd, const char* data, size_t length) {
  // write may take fewer bytes than asked: of 65536 it may take 40960, and the loop then offers
  // the remaining 24576.
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Creates `to` (which must not exist) with the bytes and permission bits of
// the regular file `from`.
bool CopyNewFile(const std::string& from, const std::string& to, CopyJournal* journal) {
  FdCloser in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st;
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  journal->AddFile(to);
  FdCloser out{fd};
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(out.fd, buf, static_cast<size_t>(n))) return false;
  }
  // fchmod is not subject to the umask, and writing to a file can clear its set-user-ID bit, so
  // the mode is applied after the last byte.
  if (::fchmod(out.fd, st.st_mode & 07777) != 0) return false;
  // Closed by hand, since close may report a delayed write error; the -1 stops FdCloser from
  // closing the same number again.
  out.fd = -1;
  return ::close(fd) == 0;
}

bool CopyLink(const std::string& from, const std::string& to, CopyJournal* journal) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  if (::symlink(target, to.c_str()) != 0) return false;
  journal->AddFile(to);
  return true;
}

bool CopyLevel(const std::string& from, const std::string& to, int depth, CopyJournal* journal) {
  if (depth > kMaxDepth) return false;
  std::vector<std::string> names;
  if (!ListNames(from, &names)) return false;
  for (const std::string& name : names) {
    const std::string source = Child(from, name);
    const std::string target = Child(to, name);
    struct stat st;
    // lstat, not stat: a link to a directory is then copied as a link and not descended into.
    if (::lstat(source.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      struct stat existing;
      if (::lstat(target.c_str(), &existing) == 0) {
        if (!S_ISDIR(existing.st_mode)) return false;
      } else {
        if (::mkdir(target.c_str(), 0777) != 0) return false;
        // Recorded only when made here, so Undo leaves directories that were there before;
        // recorded ahead of the descent, so the contents come later in the journal and are removed
        // first.
        journal->AddDir(target);
      }
      if (!CopyLevel(source, target, depth + 1, journal)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!CopyNewFile(source, target, journal)) return false;
    } else if (S_ISLNK(st.st_mode)) {
      if (!CopyLink(source, target, journal)) return false;
    }
  }
  return true;
}

std::string RealPath(const std::string& fs_path) {
  char buf[PATH_MAX];
  return ::realpath(fs_path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

void CopyJournal::Undo() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->is_dir) {
      ::rmdir(it->path.c_str());
    } else {
      ::unlink(it->path.c_str());
    }
  }
  entries_.clear();
}

bool CopyTreeWithoutReplacing(const std::string& source, const std::string& target, CopyJournal* journal) {
  if (!PathIsDir(source)) return true;
  const std::string from = FsName(PathFormat(source));
  const std::string to = FsName(PathFormat(target));
  // Both paths are resolved so that a link or ".." cannot hide a target within the source, such as
  // /t/site in /t. A path that cannot be resolved, a missing target included, fails the copy.
  const std::string real_from = RealPath(from);
  const std::string real_to = RealPath(to);
  if (real_from.empty() || real_to.empty()) return false;
  if (PathContains(real_from, real_to)) return false;  // the copy would hold itself
  return CopyLevel(from, to, 0, journal);
}

}  // namespace desk
}  // namespace oryx
