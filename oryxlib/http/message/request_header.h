// Turning the header block at the front of a request's read buffer into the
// request object's fields: method, version, target, headers, query
// parameters, the gzip and keep-alive flags, the cookies and session id,
// and the body's framing.
//
// Thread safety: on the request's strand.
#ifndef ORYX_HTTP_REQUEST_HEADER_H_
#define ORYX_HTTP_REQUEST_HEADER_H_

#include "oryxlib/http/message/http_request.h"

namespace oryx {
namespace http_server {

enum class RequestHeaderResult {
  kAccepted,        // every field is stored; the body follows in the buffer
  kIncomplete,      // the buffer does not hold a whole header block yet
  kMalformed,       // broken request or header line, or a Content-Length
                    // that is no number: the connection ends, no answer
  kHeaderTooLarge,  // over kMaxHeaderBlock bytes: answer 431, close
  kBadRequest,      // conflicting Content-Length values, or a target or
                    // query that decodes to a NUL: answer 400, close
  kNotImplemented,  // a Transfer-Encoding: answer 501, close
};

// The status code to answer a refused header with; 0 for kAccepted,
// kIncomplete and kMalformed (no answer).
int StatusForHeaderResult(RequestHeaderResult result);

// Parses the header block at the front of request.read_buffer(). On
// kAccepted the block is consumed from the buffer and stored in the request;
// the bytes behind it stay as the start of the body. On kIncomplete the
// buffer is unchanged. On every refusal only the header block (when one was
// found) has been stored.
RequestHeaderResult ParseRequestHeader(IZNHTTPRequest& request);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_REQUEST_HEADER_H_
