/*
 * Names, writes and cleans up the temporary files of uploads. MakeUploadTempName and
 * IsUploadTempName must agree on the shape of a name, 32 hex digits and an optional extension,
 * since cleanup deletes only names that match. An open UploadFile holds an exclusive lock, which
 * is how RemoveLeftoverUploads tells a file in use from a leftover one.
 */
#include "oryxlib/http/message/upload_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/random_bytes.h"

namespace oryx {
namespace http_server {

std::string UploadTypeExtension(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::string();
  // "Photo.JPG" gives "jpg"; a name ending in a dot gives "".
  std::string ext = file_name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return ext;
}

std::string SafeUploadExtension(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::string();
  const std::string ext = file_name.substr(dot + 1);
  if (ext.empty() || ext.size() > 16) return std::string();
  for (char c : ext) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z');
    // One odd character drops the whole extension, so no separator or dot from the client's name
    // reaches the path.
    if (!ok) return std::string();
  }
  return ext;
}

std::string MakeUploadTempName(const HttpSiteContext& site,
                               const std::string& file_name) {
  const std::string random = RandomHex(16);
  if (random.empty()) return std::string();
  std::string name = site.TempDirectory() + "/" + random;
  const std::string ext = SafeUploadExtension(file_name);
  if (!ext.empty()) name += "." + ext;
  return name;
}

bool IsUploadTempName(const std::string& name) {
  if (name.size() < 32) return false;
  for (size_t i = 0; i < 32; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  if (name.size() == 32) return true;
  // For 32 digits and ".jpg", both sides are "jpg"; ".tar.gz" fails, as "gz" is not "tar.gz".
  return name.size() > 33 && name[32] == '.' && SafeUploadExtension(name.substr(32)) == name.substr(33);
}

int RemoveLeftoverUploads(const std::string& dir) {
  int removed = 0;
  for (const std::string& name : PathGetFileList(dir, "")) {
    if (!IsUploadTempName(name)) continue;
    const std::string fs_path = FsName(PathJoin(dir, name));
    struct stat st;
    // lstat does not follow links, so links and directories are passed over.
    if (::lstat(fs_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(fs_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A live upload holds its lock; a killed one left none.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(fs_path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

Status UploadFile::Create(const std::string& fs_path) {
  Close();
  // O_EXCL makes an existing name an error, so no other file is overwritten.
  const int fd = ::open(fs_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ErrnoStatus(errno, "create", fs_path);
  // Never blocks: nobody else can hold a file that did not exist.
  ::flock(fd, LOCK_EX);
  fd_ = fd;
  path_ = fs_path;
  return Status::Ok();
}

Status UploadFile::Write(const char* data, size_t length) {
  if (fd_ < 0) return Status(StatusCode::kInvalidArgument, "write: no open file");
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno, "write", path_);
    }
    // A write may take only part: 600 of 1000 bytes leaves 400 for the next round.
    data += n;
    length -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

void UploadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second Close harmless; the file itself stays on disk.
  fd_ = -1;
}

}  // namespace http_server
}  // namespace oryx
