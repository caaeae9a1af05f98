/*
 * Reads whole files into strings, and replaces whole files by filling a temporary one beside the
 * target and renaming it over. Both atomic writers end in one replace routine and differ in what
 * they settle first: one resolves a link and carries over the old permissions, the other does
 * neither and fixes the mode at 0600. The name pattern of the temporary files is shared with the
 * function that maps a leftover back to its target, so the two must change together.
 */
#include "oryxlib/core/util/file_util.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/fs_detail.h"

namespace oryx {

Status ReadFile(const std::string& path, std::string* out) {
  out->clear();
  if (path.empty()) return Status(StatusCode::kInvalidArgument, "read: empty path");
  std::string fs = FsName(path);
  detail::Fd fd(::open(fs.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus(errno, "open", path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ErrnoStatus(errno, "stat", path);
  // Opening a directory read-only succeeds, so it has to be turned away here, before the read
  // loop.
  if (S_ISDIR(st.st_mode)) return ErrnoStatus(EISDIR, "read", path);
  std::string data;
  std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // The reported size is only a first guess; files such as those under /proc report 0 and start
  // with 4096 bytes.
  data.resize(want > 0 ? want : 4096);
  std::size_t used = 0;
  for (;;) {
    // A full buffer must grow before the next read, since a read of zero bytes returns 0 and would
    // pass for the end. A 100-byte file fills 100, grows to 200, reads 0 and is cut back to 100.
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(fd.get(), &data[used], data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno, "read", path);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  *out = std::move(data);
  return Status::Ok();
}

std::string ReadFileToString(const std::string& path) {
  std::string data;
  if (!ReadFile(path, &data).ok()) return std::string();
  return data;
}

namespace {

const char kTempTag[] = ".tmp-";

// Writes `data` to a new temporary file beside the file-system path `fs`,
// gives it `mode`, flushes it and renames it onto `fs`. `path` names the
// file in errors.
Status ReplaceWhole(const std::string& fs, const std::string& path, const std::string& data, unsigned mode) {
  std::string dir = detail::DirOf(fs);
  std::string base = fs.substr(fs.rfind('/') + 1);
  // The temporary name is then at most 1 + 200 + 5 + 32 = 238 bytes, within the usual 255-byte
  // limit on a file name.
  if (base.size() > 200) base.resize(200);
  std::string tmp;
  detail::Fd fd(detail::CreateExclusive(dir, "." + base + kTempTag, "", O_WRONLY, &tmp));
  if (!fd.valid()) return ErrnoStatus(errno, "create temporary file for", path);
  auto fail = [&](const char* what) {
    // The status is built first because closing and unlinking may overwrite errno.
    Status s = ErrnoStatus(errno, what, path);
    fd.Close();
    ::unlink(tmp.c_str());
    return s;
  };
  if (!detail::WriteAll(fd.get(), data.data(), data.size())) return fail("write");
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod");
  // Flushed before the rename, so that a crash does not leave the name pointing at contents that
  // had not reached the disk.
  if (::fsync(fd.get()) != 0) return fail("flush");
  if (!fd.Close()) {
    Status s = ErrnoStatus(errno, "close", path);
    ::unlink(tmp.c_str());
    return s;
  }
  if (::rename(tmp.c_str(), fs.c_str()) != 0) {
    Status s = ErrnoStatus(errno, "rename into", path);
    ::unlink(tmp.c_str());
    return s;
  }
  return Status::Ok();
}

}  // namespace

Status WriteFileAtomic(const std::string& path, const std::string& data) {
  if (path.empty()) return Status(StatusCode::kInvalidArgument, "write: empty path");
  std::string fs = FsName(path);
  struct stat st;
  if (::lstat(fs.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(fs.c_str(), resolved) != nullptr) fs = resolved;
  }
  unsigned mode = 0;
  if (::stat(fs.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ErrnoStatus(EISDIR, "write", path);
    // A device or pipe is never replaced by a regular file.
    if (!S_ISREG(st.st_mode))
      return Status(StatusCode::kInvalidArgument, "write " + path + ": not a regular file");
    mode = st.st_mode & 07777;
  } else {
    // fchmod ignores the umask, so it is applied by hand: 0666 with umask 022 gives 0644.
    mode = 0666 & ~detail::CurrentUmask();
  }
  return ReplaceWhole(fs, path, data, mode);
}

Status WritePrivateFile(const std::string& path, const std::string& data) {
  if (path.empty()) return Status(StatusCode::kInvalidArgument, "write: empty path");
  return ReplaceWhole(FsName(path), path, data, 0600);
}

std::string AtomicWriteTargetOf(const std::string& temp_name) {
  const size_t tag = temp_name.rfind(kTempTag);
  if (temp_name.size() < 2 || temp_name[0] != '.' || tag == std::string::npos || tag < 2) return std::string();
  // For ".a.txt.tmp-0f" the tag is at 6 and the digits start at 11, so the result is the 5 bytes
  // "a.txt".
  const size_t hex = tag + sizeof kTempTag - 1;
  if (hex == temp_name.size() || temp_name.find_first_not_of("0123456789abcdef", hex) != std::string::npos) {
    return std::string();
  }
  return temp_name.substr(1, tag - 1);
}

bool WriteStringFile(const std::string& path, const std::string& data) {
  return WriteFileAtomic(path, data).ok();
}

Status CreateTempFile(const std::string& dir, const std::string& suffix,
                      std::string* path) {
  std::string fs_name;
  detail::Fd fd(detail::CreateExclusive(FsName(dir), "", FsName(suffix), O_WRONLY,
                                        &fs_name));
  if (!fd.valid()) return ErrnoStatus(errno, "create temporary file in", dir);
  if (!fd.Close()) {
    Status s = ErrnoStatus(errno, "close", FromFsName(fs_name));
    ::unlink(fs_name.c_str());
    return s;
  }
  *path = FromFsName(fs_name);
  return Status::Ok();
}

}  // namespace oryx
