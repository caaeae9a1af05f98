/*
 * Sorts errno values into a few status codes and builds the message around the system's own text,
 * so callers can branch on the code.
 */
#include "oryxlib/core/util/status.h"

#include <cerrno>
#include <cstring>

namespace oryx {

Status ErrnoStatus(int err, const std::string& what, const std::string& path) {
  StatusCode code;
  switch (err) {
    case ENOENT:
    // A parent in the path is not a directory, so nothing can exist there.
    case ENOTDIR:
      code = StatusCode::kNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = StatusCode::kPermissionDenied;
      break;
    case EEXIST:
      code = StatusCode::kAlreadyExists;
      break;
    case EINVAL:
    case ENAMETOOLONG:
      code = StatusCode::kInvalidArgument;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = StatusCode::kNoSpace;
      break;
    // Zero lands here too; the result is never ok.
    default:
      code = StatusCode::kIoError;
      break;
  }
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(err, buf, sizeof buf);
  return Status(code, what + " " + path + ": " + text);
}

}  // namespace oryx
