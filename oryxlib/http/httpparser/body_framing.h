// How a request says where its body ends: the Content-Length header, read
// strictly, and the framings the server refuses (a Transfer-Encoding, two
// lengths that disagree). Works on the slots of ParseRequestLineAndHeaders.
//
// Thread safety: stateless functions.
#ifndef ORYX_HTTP_HTTPPARSER_BODY_FRAMING_H_
#define ORYX_HTTP_HTTPPARSER_BODY_FRAMING_H_

#include <cstddef>
#include <cstdint>

#include "oryxlib/http/httpparser/request_parser.h"

namespace oryx {
namespace http_server {

// Reads a Content-Length value: one or more decimal digits, optionally
// surrounded by spaces or tabs, that fit in 64 bits. True and *value on
// success; false (and *value 0) for anything else ("", "abc", "-1", "1 2",
// "18446744073709551616").
bool ParseContentLength(const char* text, size_t length, uint64_t* value);

enum class BodyFraming {
  kNone,              // no Content-Length: no body is read
  kLength,            // the body is exactly content_length bytes
  kBadLength,         // a Content-Length that is not a number: 400, close
  kConflictingLength, // several Content-Length values that differ: 400, close
  kTransferEncoding,  // a Transfer-Encoding header: 501, close
};

struct BodyFramingResult {
  BodyFraming framing;
  uint64_t content_length;  // meaningful for kLength
};

// Examines every header slot (names compared without regard to ASCII case).
// Repeated Content-Length headers with the same number count as one.
BodyFramingResult CheckBodyFraming(const HeaderSlot* slots, size_t count);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTPPARSER_BODY_FRAMING_H_
