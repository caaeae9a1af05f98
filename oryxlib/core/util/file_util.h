// Reading and writing whole files, and making temporary files.
//
// Paths are engine (GBK) paths; every call hands them through the
// file-name boundary (file_names.h). Sizes are 64-bit.
//
// Thread safety: no shared state; any thread. Two writers of one path at
// once each replace the file whole; the last rename wins.
#ifndef ORYX_CORE_UTIL_FILE_UTIL_H_
#define ORYX_CORE_UTIL_FILE_UTIL_H_

#include <string>

#include "oryxlib/core/util/status.h"

namespace oryx {

// Reads the whole file into *out (replaced). Reads until the end of the
// file, so a file that grows or shrinks meanwhile gives what it held.
// Errors: kNotFound, kPermissionDenied, kInvalidArgument (empty path, a
// directory), kIoError; *out is then empty.
Status ReadFile(const std::string& path, std::string* out);

// The whole file; "" when it is empty, missing or unreadable.
std::string ReadFileToString(const std::string& path);

// Replaces the file with `data` so that readers see either the old or the
// new content, never a part: the bytes go to a new temporary file beside
// it (O_EXCL, mode 0600, random name), are written and flushed to disk,
// the file gets the old file's permissions (or 0666 less the umask for a
// new file) and is renamed into place. A path that is a symbolic link
// writes the file the link points to; an existing target that is not a
// regular file (directory, device, pipe) is refused. Every write, the flush and the close
// are checked; on any failure the temporary file is removed, the old file
// is untouched and the error is returned.
Status WriteFileAtomic(const std::string& path, const std::string& data);

// Replaces `path` whole, as WriteFileAtomic does, with a file of mode 0600
// (readable by its owner only, whatever the umask and the old file). A
// link at `path` is replaced, never followed.
Status WritePrivateFile(const std::string& path, const std::string& data);

// The file name that a temporary file of WriteFileAtomic or
// WritePrivateFile stands for: "." + name (cut to 200 bytes) + ".tmp-" +
// lower-case hex digits (32 of them as written) gives name; any other name
// gives "". A writer that was killed leaves such files beside its targets.
std::string AtomicWriteTargetOf(const std::string& temp_name);

// WriteFileAtomic(path, data).ok(): true only when every byte reached the
// file.
bool WriteStringFile(const std::string& path, const std::string& data);

// Creates a new empty file "<dir>/<32 random hex digits><suffix>" with
// O_CREAT|O_EXCL and mode 0600 and stores its engine path in *path.
// `suffix` is appended as given (e.g. ".jpg" or ""). Errors as open(2).
Status CreateTempFile(const std::string& dir, const std::string& suffix,
                      std::string* path);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_FILE_UTIL_H_
