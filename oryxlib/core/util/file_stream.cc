/*
 * Implements seekable file streams that keep their own position and size and pass the position
 * with each read and write, so the descriptor's own offset plays no part. Open hands a new
 * descriptor to Adopt, which clears the flags of the previous file. A failed read or write sets
 * failed_, which Close reports and CheckGood answers by closing.
 */
#include "oryxlib/core/util/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/fs_detail.h"

namespace oryx {
namespace detail {

// The result of this close is lost; a caller that must know whether its writes succeeded calls
// Close itself.
FileStreamCommon::~FileStreamCommon() {
  if (open_) Close();
}

void FileStreamCommon::SetPosition(int64_t p) {
  // With size 10, -3 becomes 0 and 15 becomes 10, so a seek cannot open a gap past the end.
  position_ = p < 0 ? 0 : (p > size_ ? size_ : p);
  // Even a seek to the end clears the flag; it takes a read that comes up short to set it.
  eof_ = false;
}

void FileStreamCommon::Adopt(int fd, int64_t size, int64_t position) {
  fd_ = fd;
  size_ = size;
  position_ = position;
  open_ = true;
  failed_ = false;
  eof_ = false;
}

bool FileStreamCommon::SeekFromBegin(int64_t position) {
  if (!open_) return false;
  SetPosition(position);
  return true;
}

bool FileStreamCommon::SeekRelative(int64_t offset) {
  if (!open_) return false;
  int64_t target;
  // Signed overflow would be undefined, so the sum saturates and SetPosition then clamps it to the
  // size.
  if (__builtin_add_overflow(position_, offset, &target))
    target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
  SetPosition(target);
  return true;
}

bool FileStreamCommon::SeekToBegin() { return SeekFromBegin(0); }

bool FileStreamCommon::SeekToEnd() { return SeekFromBegin(size_); }

bool FileStreamCommon::Close() {
  if (!open_) return false;
  // close comes first in the condition so that the descriptor is released even after a failed read
  // or write.
  bool ok = ::close(fd_) == 0 && !failed_;
  fd_ = -1;
  open_ = false;
  failed_ = false;
  eof_ = false;
  size_ = 0;
  position_ = 0;
  return ok;
}

bool FileStreamCommon::CheckGood() {
  if (!open_) return false;
  if (failed_) Close();
  return open_;
}

}  // namespace detail

ZNFileInputStream::ZNFileInputStream(const std::string& path) {
  if (!path.empty()) Open(path);
}

bool ZNFileInputStream::Open(const std::string& path) {
  if (open_) Close();
  path_ = path;
  if (path.empty()) return false;
  int fd = ::open(FsName(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  Adopt(fd, static_cast<int64_t>(st.st_size), 0);
  return true;
}

int64_t ZNFileInputStream::Read(void* buffer, std::size_t length) {
  if (!open_ || length == 0) return 0;
  int64_t left = size_ - position_;
  std::size_t want = length;
  // The limit is the size taken at open, so bytes appended to the file later are not read.
  if (left < static_cast<int64_t>(want)) want = static_cast<std::size_t>(left > 0 ? left : 0);
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < want) {
    // pread may deliver less than asked, so the loop goes on until `want` is reached.
    ssize_t n = ::pread(fd_, p + got, want - got, static_cast<off_t>(position_) + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      break;
    }
    if (n == 0) break;  // the file shrank
    got += static_cast<std::size_t>(n);
  }
  position_ += static_cast<int64_t>(got);
  // In a 10-byte file, reading exactly 10 bytes leaves the flag clear; the next read gets 0 and
  // sets it.
  if (got < length) eof_ = true;  // asked past the end
  return static_cast<int64_t>(got);
}

uint8_t ZNFileInputStream::ReadByte() {
  uint8_t byte = 0;
  // A 0 may also be a real byte of the file; IsEof is true when no byte came.
  return Read(&byte, 1) == 1 ? byte : 0;
}

ZNFileOutputStream::ZNFileOutputStream(const std::string& path, bool overwrite)
    : overwrite_(overwrite) {
  path_ = path;
  if (!path.empty()) Open(path, overwrite);
}

bool ZNFileOutputStream::Open(const std::string& path, bool overwrite) {
  if (open_) Close();
  path_ = path;
  overwrite_ = overwrite;
  size_ = 0;
  position_ = 0;
  if (path.empty()) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : 0);
  int fd = ::open(FsName(path).c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // Read after the open, so O_TRUNC has already made it 0; otherwise writing starts at the old
  // end.
  int64_t size = static_cast<int64_t>(st.st_size);
  Adopt(fd, size, size);
  return true;
}

bool ZNFileOutputStream::OpenTemp(const std::string& dir, const std::string& suffix) {
  if (open_) Close();
  size_ = 0;
  position_ = 0;
  std::string fs_name;
  // Works with file-system names throughout, so the name it gives back is converted for GetPath.
  int fd = detail::CreateExclusive(FsName(dir), "", FsName(suffix), O_WRONLY, &fs_name);
  path_ = fd >= 0 ? FromFsName(fs_name) : std::string();
  if (fd < 0) return false;
  Adopt(fd, 0, 0);
  return true;
}

bool ZNFileOutputStream::Write(const void* data, std::size_t length) {
  if (!open_) return false;
  if (length == 0) return false;
  if (!detail::PWriteAll(fd_, static_cast<const char*>(data), length, position_)) {
    // Stays set until the stream is closed or reopened, so Close returns false even if later
    // writes succeed.
    failed_ = true;
    return false;
  }
  position_ += static_cast<int64_t>(length);
  // Writing 3 bytes at position 4 of a 10-byte file leaves the size at 10; writing 8 there makes
  // it 12.
  if (position_ > size_) size_ = position_;
  return true;
}

}  // namespace oryx
