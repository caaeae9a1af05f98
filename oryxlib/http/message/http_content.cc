/*
 * Drains the request body stream into one string, chunk by chunk.
 */
#include "oryxlib/http/message/http_content.h"

#include <iterator>

namespace oryx {
namespace http_server {

std::string IZNHTTPContent::ReadAll() {
  clear();
  std::string out;
  char chunk[4096];
  // The last, short read fails but still leaves its bytes in gcount().
  while (read(chunk, sizeof chunk) || gcount() > 0) {
    out.append(chunk, static_cast<size_t>(gcount()));
  }
  clear();
  return out;
}

}  // namespace http_server
}  // namespace oryx
