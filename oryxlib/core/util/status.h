// The outcome of a fallible file-system or conversion call: a named code
// and a message with context (path and strerror text). Functions whose
// callers expect a bool or an empty result convert at their own edge.
//
// Thread safety: a Status is a value; distinct objects may be used from
// any thread.
#ifndef ORYX_CORE_UTIL_STATUS_H_
#define ORYX_CORE_UTIL_STATUS_H_

#include <string>
#include <utility>

namespace oryx {

enum class StatusCode {
  kOk = 0,
  kNotFound,          // ENOENT, ENOTDIR
  kPermissionDenied,  // EACCES, EPERM, EROFS
  kAlreadyExists,     // EEXIST
  kInvalidArgument,   // empty path, bad name, EINVAL
  kNoSpace,           // ENOSPC, EDQUOT, EFBIG
  kIoError,           // everything else
};

class Status {
 public:
  Status() = default;  // ok
  Status(StatusCode code, std::string message)
      : code_(code), message_(std::move(message)) {}

  static Status Ok() { return Status(); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // "" for ok; otherwise e.g. "open /a/b: No such file or directory".
  const std::string& message() const { return message_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// The one place where errno values become codes. The message is
// "<what> <path>: <strerror(err)>".
Status ErrnoStatus(int err, const std::string& what, const std::string& path);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_STATUS_H_
