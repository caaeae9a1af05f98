/*
 * Names and writes the temporary files that hold uploads. MakeUploadTempName joins the site's temp
 * directory, 32 random hex digits and a filtered extension into a path. UploadFile then owns one
 * descriptor at a time: Create must succeed before Write, and a failure of either leaves its
 * reason in error_.
 */
#include "oryxlib/http/upload_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oryx {
namespace http_server {

namespace {

std::string ErrnoText(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

}  // namespace

std::string UploadTypeExtension(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::string();
  // The text after the last dot counts, so "a.tar.GZ" gives "gz" and "a." gives an empty string.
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
  // More than 16 characters, or one that is no ASCII letter or digit, drops the whole extension.
  // The result goes into a path, so a slash or a second dot must not get through.
  if (ext.empty() || ext.size() > 16) return std::string();
  for (char c : ext) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z');
    if (!ok) return std::string();
  }
  return ext;
}

std::string MakeUploadTempName(const HttpSiteContext& site,
                               const std::string& file_name) {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so the loop runs until all
  // 16 are filled. Another error yields an empty name, which callers must check for.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string();
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = site.TempDirectory() + "/";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  const std::string ext = SafeUploadExtension(file_name);
  if (!ext.empty()) name += "." + ext;
  return name;
}

bool UploadFile::Create(const std::string& fs_path) {
  Close();
  // O_EXCL makes the call fail when the path already exists, so a name clash cannot overwrite
  // another file. Mode 0600 limits access to the owner.
  const int fd = ::open(fs_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = ErrnoText("create", fs_path, errno);
    return false;
  }
  fd_ = fd;
  path_ = fs_path;
  return true;
}

bool UploadFile::Write(const char* data, size_t length) {
  if (fd_ < 0) {
    error_ = "write: no open file";
    return false;
  }
  // write may take just part of the buffer, so data and length advance by what was taken. After an
  // error the bytes already written stay in the file.
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = ErrnoText("write", path_, errno);
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void UploadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a repeated Close do nothing and a later Write fail cleanly.
  fd_ = -1;
}

}  // namespace http_server
}  // namespace oryx
