// The body of a request as an input stream over the request's read buffer.
//
// Thread safety: one thread at a time (the request's).
#ifndef ORYX_HTTP_HTTP_CONTENT_H_
#define ORYX_HTTP_HTTP_CONTENT_H_

#include <istream>
#include <streambuf>
#include <string>

namespace oryx {
namespace http_server {

class IZNHTTPContent : public std::istream {
 public:
  // `buffer` is borrowed and must outlive the stream.
  explicit IZNHTTPContent(std::streambuf* buffer) : std::istream(buffer) {}

  // Every byte still unread, consumed: a second call gives "".
  std::string ReadAll();
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTP_CONTENT_H_
