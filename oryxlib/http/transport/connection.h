// The connection pipeline: what a transport does with one accepted
// connection, as one coroutine while bytes are there -
//
//   TLS handshake (TLS build) -> for each request: firewall gate on the
//   peer (unless the site takes the client address from a header) ->
//   header read up to the blank line -> body read (the missing bytes of a
//   plain body; a multipart body streamed into upload files) -> route
//   lookup (first full match of the path, else the site's default handler)
//   -> the request coroutine (request_coroutine.h) -> the next request when
//   the connection persists.
//
// Between requests a kept-alive connection holds no coroutine and no
// buffer: when nothing of a next request has arrived, the coroutine ends
// and the connection waits in its loop; the next bytes start a new one.
//
// Every wait is guarded by a time-out that closes the socket: the
// connection time-out for the handshake, for header reads and for idle
// keep-alive connections, and for each read of a body (a body that sends
// nothing for that long ends its request); the handler time-out for
// handling. Bytes that arrive after one request's body stay for the next
// request (pipelining).
//
// Refusals: an unparsable request line or header, or a Content-Length that
// is no number, ends the connection without an answer; a header block over
// the parser's limit gets 431, conflicting lengths 400, a Transfer-Encoding
// 501 and a body over the site's limit 413, each with "Connection: close".
//
// Thread safety: one coroutine per connection at a time; its time-outs and
// events are serialised with it (transport_detail.h).
#ifndef ORYX_HTTP_CONNECTION_H_
#define ORYX_HTTP_CONNECTION_H_

#include <memory>
#include <string>
#include <vector>

#include "oryxlib/http/transport/transport_detail.h"

namespace oryx {
namespace http_server {

// Route lookup: the request's route path becomes its path; the first route
// whose pattern matches the whole path gives the handler (its groups become
// the request's captures), else the default handler.
const RouteHandler& FindRoute(const std::vector<RouteEntry>& routes, const RouteHandler& fallback,
                              IZNHTTPRequest& request);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_CONNECTION_H_
