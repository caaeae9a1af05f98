/*
 * Wraps POSIX calls for the code above it: a descriptor with one owner, writes that go on until
 * the last byte, and new files under random names. Failed writes, closes and creations come back
 * as false or -1 with the reason in errno, so a caller must save errno before its next system
 * call. The umask reader falls back to a default instead of failing.
 */
#include "oryxlib/core/util/fs_detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oryxlib/core/util/random_bytes.h"

namespace oryx {
namespace detail {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number as if it
  // were still open.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool Fd::Close() {
  if (fd_ < 0) return true;
  int fd = release();
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  return ::close(fd) == 0;
}

namespace {

// Hands the bytes to `write` (a write call returning what it wrote, or -1)
// until all are written; a signal retries, any other failure ends it.
template <typename Write>
bool WriteEvery(const char* data, std::size_t length, Write write) {
  while (length > 0) {
    ssize_t n = write(data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t length) {
  return WriteEvery(data, length, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

bool PWriteAll(int fd, const char* data, std::size_t length, long long offset) {
  // The offset moves on by what was written, so a short write of 4 bytes at 100 continues at 104.
  // It is this function's own copy; the caller's value does not change.
  return WriteEvery(data, length, [fd, &offset](const char* p, std::size_t n) {
    ssize_t written = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (written > 0) offset += written;
    return written;
  });
}

int CreateExclusive(const std::string& dir, const std::string& prefix,
                    const std::string& suffix, int flags, std::string* name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string random = RandomHex(16);
    if (random.empty()) {
      errno = EIO;
      return -1;
    }
    std::string candidate = dir;
    if (candidate.empty()) candidate = ".";
    if (candidate.back() != '/') candidate.push_back('/');
    candidate += prefix + random + suffix;
    int fd = ::open(candidate.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    // Only a name clash is worth another random name; any other error ends the search at once.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

unsigned CurrentUmask() {
  // umask(2) can read the mask only by setting it, which other threads creating files could
  // notice, hence /proc. 022 stands when the line is not found.
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    }
    std::fclose(f);
  }
  return mask & 0777;
}

}  // namespace detail
}  // namespace oryx
