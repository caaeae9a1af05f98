// BodyBuffer: the decoded body of one answer as it arrives, bounded.
//
// The bytes are kept in pieces of 1 MiB, so that a body near the limit
// never needs a copy of itself while it grows; Take joins them once the
// transfer is over. Past the limit the buffer drops what it holds and
// refuses every further byte until Clear.
//
// Thread safety: one buffer is used by one thread at a time.
#ifndef ORYX_HELPER_HTTPCLIENT_BODY_BUFFER_H_
#define ORYX_HELPER_HTTPCLIENT_BODY_BUFFER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace oryx {

class BodyBuffer {
 public:
  // `limit` in bytes; 0: no limit.
  explicit BodyBuffer(std::size_t limit = 0) : limit_(limit) {}

  // Empties the buffer (the limit stays) and takes bytes again.
  void Clear();
  void set_limit(std::size_t limit) { limit_ = limit; }

  // Appends the bytes; false (and the buffer empty) when they would take
  // it past the limit, or when it went past the limit before.
  bool Append(const char* data, std::size_t size);
  bool over_limit() const { return over_limit_; }
  std::size_t size() const { return size_; }

  // The bytes in arrival order; the buffer is empty afterwards.
  std::string Take();

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
  std::size_t limit_;
  bool over_limit_ = false;
};

}  // namespace oryx

#endif  // ORYX_HELPER_HTTPCLIENT_BODY_BUFFER_H_
