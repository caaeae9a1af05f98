// Internal: small POSIX helpers shared by the file, path and stream code.
// They work on file-system (UTF-8) names. Not for use outside
// oryxlib/core/util.
#ifndef ORYX_CORE_UTIL_FS_DETAIL_H_
#define ORYX_CORE_UTIL_FS_DETAIL_H_

#include <cstddef>
#include <string>

namespace oryx {
namespace detail {

// An owned file descriptor; closed (result ignored) on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false (errno set) when close(2) reports an error.
  bool Close();

 private:
  int fd_ = -1;
};

// Writes all bytes (retrying on EINTR and short writes); false with errno.
bool WriteAll(int fd, const char* data, std::size_t length);

// Like WriteAll at an offset (pwrite).
bool PWriteAll(int fd, const char* data, std::size_t length, long long offset);

// Creates "<dir>/<prefix><32 hex digits><suffix>" with
// O_CREAT|O_EXCL|O_CLOEXEC and mode 0600, open for `flags` (O_WRONLY or
// O_RDWR). Returns the descriptor (or -1 with errno) and the name.
int CreateExclusive(const std::string& dir, const std::string& prefix,
                    const std::string& suffix, int flags, std::string* name);

// The directory part of a file-system path ("." when it has none; "/" for
// a file in the root).
std::string DirOf(const std::string& path);

// The process's umask, read without changing it.
unsigned CurrentUmask();

}  // namespace detail
}  // namespace oryx

#endif  // ORYX_CORE_UTIL_FS_DETAIL_H_
