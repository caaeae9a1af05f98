// A temporary upload file: created exclusively (O_CREAT|O_EXCL, mode 0600)
// under a name nobody can guess, written as the bytes arrive, closed and
// removed by its owner. While it is open it holds an exclusive flock(2),
// so a site starting beside a live upload leaves it alone.
//
// Thread safety: one thread at a time. Owns its descriptor; not copyable.
#ifndef ORYX_HTTP_UPLOAD_FILE_H_
#define ORYX_HTTP_UPLOAD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "oryxlib/core/util/status.h"
#include "oryxlib/http/site/site_context.h"

namespace oryx {
namespace http_server {

// The extension of a client's file name that may stand in a temporary
// name: the text after the last "." when it is 1 to 16 ASCII letters or
// digits, else "".
std::string SafeUploadExtension(const std::string& file_name);

// The extension the upload-type test uses: the text after the last "."
// lower-cased ("" when there is no ".").
std::string UploadTypeExtension(const std::string& file_name);

// A new temporary name (GBK path) in the site's temp directory: 32 hex
// digits from OpenSSL's generator, then "." and the safe extension when there is
// one. "" when no random bytes could be had.
std::string MakeUploadTempName(const HttpSiteContext& site,
                               const std::string& file_name);

// True for a file name (without directory) of the form MakeUploadTempName
// gives: 32 lower-case hex digits, optionally "." and 1 to 16 ASCII letters
// or digits.
bool IsUploadTempName(const std::string& name);

// Removes from the directory `dir` (GBK path) the regular files whose
// names have the upload form and that no open UploadFile holds: what a
// killed process left behind. Nothing else is touched (other names,
// directories, links). Returns the number removed.
int RemoveLeftoverUploads(const std::string& dir);

class UploadFile {
 public:
  UploadFile() = default;
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  ~UploadFile() { Close(); }

  // Creates the file at the file-system path `fs_path` (FsName of the GBK
  // path) and locks it; an error status when it exists or cannot be made.
  // An open file is closed first.
  Status Create(const std::string& fs_path);
  bool is_open() const { return fd_ >= 0; }
  // Writes every byte (retrying short writes); an error status on failure.
  Status Write(const char* data, size_t length);
  // Closes the descriptor (the file stays).
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_UPLOAD_FILE_H_
