// Random-access file streams: ZNFileStreamBase is the interface,
// ZNFileInputStream reads an existing file, ZNFileOutputStream writes one
// (request-body uploads stream into temporary files through it).
//
// Sizes and positions are 64-bit and the stream keeps them itself: after
// every seek 0 <= position <= size, and reads and writes happen at the
// position. Paths are engine (GBK) paths handed through the file-name
// boundary. Failures are results only (false, 0); a failed read or write
// marks the stream, and CheckGood then closes it.
//
// Thread safety: a stream object is used by one thread at a time.
#ifndef ORYX_CORE_UTIL_FILE_STREAM_H_
#define ORYX_CORE_UTIL_FILE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace oryx {

class ZNFileStreamBase {
 public:
  virtual ~ZNFileStreamBase() = default;

  virtual int64_t GetPosition() = 0;
  // Not open: false. Otherwise the position becomes the value clamped to
  // [0, size], and true.
  virtual bool SeekFromBegin(int64_t position) = 0;
  virtual bool SeekRelative(int64_t offset) = 0;
  virtual bool SeekToBegin() = 0;
  virtual bool SeekToEnd() = 0;
  // True when not open, or when a read reached the end of the file.
  virtual bool IsEof() = 0;
  virtual int64_t GetSize() = 0;
  // Reads up to `length` bytes (no more than size - position) into
  // `buffer`; returns the number of bytes really read and advances the
  // position by it. 0 when not open, at the end, or on an output stream.
  virtual int64_t Read(void* buffer, std::size_t length) = 0;
  // The byte at the position (advancing it), or 0 when not open, at the
  // end, or on an output stream.
  virtual uint8_t ReadByte() = 0;
  // Writes all `length` bytes at the position; true when they were
  // written and `length` is not 0. The position grows by `length` and the
  // size follows it. A failed write changes no counter. Always false on an
  // input stream.
  virtual bool Write(const void* data, std::size_t length) = 0;
  // Not open: false. Closes the file and clears open, size and position;
  // true when the close itself (and, for output, every earlier write)
  // succeeded.
  virtual bool Close() = 0;
  // Not open: false. A stream whose last read or write failed is closed;
  // returns whether it is still open.
  virtual bool CheckGood() = 0;
};

namespace detail {

// What both streams share: the descriptor, the path and the counters.
class FileStreamCommon : public ZNFileStreamBase {
 public:
  FileStreamCommon() = default;
  ~FileStreamCommon() override;
  FileStreamCommon(const FileStreamCommon&) = delete;
  FileStreamCommon& operator=(const FileStreamCommon&) = delete;

  int64_t GetPosition() override { return position_; }
  bool SeekFromBegin(int64_t position) override;
  bool SeekRelative(int64_t offset) override;
  bool SeekToBegin() override;
  bool SeekToEnd() override;
  bool IsEof() override { return !open_ || eof_; }
  int64_t GetSize() override { return size_; }
  bool Close() override;
  bool CheckGood() override;

  bool IsOpen() const { return open_; }
  // The path of the last open attempt.
  const std::string& GetPath() const { return path_; }

 protected:
  void SetPosition(int64_t p);
  // Takes over an open descriptor.
  void Adopt(int fd, int64_t size, int64_t position);

  bool open_ = false;
  bool failed_ = false;
  bool eof_ = false;
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

}  // namespace detail

class ZNFileInputStream final : public detail::FileStreamCommon {
 public:
  // Opens `path` when it is not empty.
  explicit ZNFileInputStream(const std::string& path = std::string());
  ~ZNFileInputStream() override = default;

  // Closes an open file first and remembers the path. Opens the file for
  // reading and takes its size; false for an empty path, a missing or
  // unreadable file or a directory. The position is 0.
  bool Open(const std::string& path);

  int64_t Read(void* buffer, std::size_t length) override;
  uint8_t ReadByte() override;
  bool Write(const void*, std::size_t) override { return false; }
};

class ZNFileOutputStream final : public detail::FileStreamCommon {
 public:
  // Opens `path` when it is not empty.
  explicit ZNFileOutputStream(const std::string& path = std::string(), bool overwrite = true);
  ~ZNFileOutputStream() override = default;

  // Closes an open file first and remembers the path. A missing file is
  // created (mode 0666 less the umask); an existing one is truncated when
  // `overwrite` is set, else kept, with the position and size at its end so
  // that writes append. False (size 0) for an empty path or when the file
  // cannot be opened.
  bool Open(const std::string& path, bool overwrite);

  // Creates and opens a new temporary file "<dir>/<32 random hex
  // digits><suffix>" (O_CREAT|O_EXCL, mode 0600); its path is GetPath().
  bool OpenTemp(const std::string& dir, const std::string& suffix);

  int64_t Read(void*, std::size_t) override { return 0; }
  uint8_t ReadByte() override { return 0; }
  bool Write(const void* data, std::size_t length) override;

 private:
  bool overwrite_ = true;
};

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_FILE_STREAM_H_
