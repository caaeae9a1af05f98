#include "oryxlib/http/transport/connection.h"

#include <algorithm>
#include <cstring>

#include "oryxlib/http/message/request_body.h"
#include "oryxlib/http/message/request_header.h"
#include "oryxlib/http/transport/request_coroutine.h"
#include "oryxlib/http/transport/transport_server.h"

namespace oryx {
namespace http_server {

namespace {

constexpr size_t kReadChunk = 16 * 1024;

void Append(boost::asio::streambuf& buffer, const char* data, size_t size) {
  if (size == 0) return;
  std::memcpy(buffer.prepare(size).data(), data, size);
  buffer.commit(size);
}

// Keeps in the request's buffer the body's bytes only (`body_bytes` of
// them) and hands everything after them back to the connection.
void SplitPipelined(IZNHTTPRequest& request, uint64_t body_bytes, std::string* carry) {
  boost::asio::streambuf& buffer = request.read_buffer();
  if (buffer.size() <= body_bytes) return;
  const char* data = static_cast<const char*>(buffer.data().data());
  const size_t keep = static_cast<size_t>(body_bytes);
  carry->assign(data + keep, buffer.size() - keep);
  // The carried bytes leave the end of the buffer; the body stays in place.
  std::string body(data, keep);
  buffer.consume(buffer.size());
  Append(buffer, body.data(), body.size());
}

// Appends what the socket has (at most `limit` bytes) to `buffer`; 0 when
// the connection ended. The socket reads straight into the buffer's free
// space, which a reused request keeps from one request to the next.
template <class Stream>
size_t ReadSome(Connection<Stream>& c, boost::asio::streambuf& buffer, size_t limit) {
  const size_t want = std::min(limit, kReadChunk);
  auto space = buffer.prepare(want);
  const size_t n = c.ReadSome(static_cast<char*>(space.data()), space.size());
  buffer.commit(n);
  return n;
}

// Reads `missing` more body bytes into `buffer` (with `keep` false they
// are dropped, and what the buffer held before them too); each read must
// bring something within the body time-out. False when the connection
// ended.
template <class Stream>
bool ReadBody(ZNHTTPServerBase<Stream>& server, Connection<Stream>& c, boost::asio::streambuf& buffer,
              uint64_t missing, bool keep = true) {
  while (missing > 0) {
    if (!keep) buffer.consume(buffer.size());
    c.Arm(server.body_timeout());
    const size_t n = ReadSome(c, buffer, static_cast<size_t>(std::min<uint64_t>(missing, kReadChunk)));
    c.Disarm();
    if (n == 0) return false;
    missing -= n;
  }
  if (!keep) buffer.consume(buffer.size());
  return true;
}

// One request on the connection: read, route, handle. True when the
// connection persists.
template <class Stream>
bool ReadRequest(ZNHTTPServerBase<Stream>& server, Connection<Stream>& c) {
  ZNHttpServer* site = server.site();
  ZNHttpServer* top = site->TopSite();
  // Firewall gate; with a real-IP header the coroutine checks the address
  // it names instead, so exactly one address is counted per request.
  if (top->typed().firewall_on && !top->typed().real_ip_header_set && !top->firewall().Check(c.peer_address)) {
    c.Close();
    return false;
  }

  struct Returned {
    std::unique_ptr<Exchange> ex;
    ~Returned() { GiveExchange(std::move(ex)); }  // also when the stack unwinds
  } held{TakeExchange(site, c.peer_address, c.peer_port, &c)};
  Exchange& ex = *held.ex;
  IZNHTTPRequest& request = *ex.request;
  boost::asio::streambuf& buffer = request.read_buffer();
  if (!c.carry.empty()) {
    Append(buffer, c.carry.data(), c.carry.size());
    c.carry.clear();
  }

  // Header, up to the blank line, under the connection time-out.
  RequestHeaderResult parsed = ParseRequestHeader(request);
  if (parsed == RequestHeaderResult::kIncomplete) c.Arm(server.connection_timeout());
  while (parsed == RequestHeaderResult::kIncomplete) {
    if (ReadSome(c, buffer, kReadChunk) == 0) return false;
    parsed = ParseRequestHeader(request);
  }
  c.Disarm();
  if (parsed != RequestHeaderResult::kAccepted) {
    const int status = StatusForHeaderResult(parsed);
    if (status != 0) AnswerRefused(server, c, ex, status);
    return false;
  }
  // Keep-alive by HTTP, whatever the parser's substring test said.
  request.set_keep_alive(RequestPersists(request.version(), request.GetHeader("Connection")));

  const uint64_t body_bytes = request.has_content_length() ? request.content_length() : 0;
  SplitPipelined(request, body_bytes, &c.carry);

  // Body: every read within the body time-out; a body that stops arriving
  // ends the request (its upload files with it) and the connection.
  UploadReader uploads(&request);
  const BodyPlan plan = ClassifyBody(request, &uploads);
  switch (plan.action) {
    case BodyPlan::kRoute:
      break;
    case BodyPlan::kTooLarge:
      AnswerRefused(server, c, ex, 413);
      return false;
    case BodyPlan::kRead:
      if (!ReadBody(server, c, buffer, plan.missing)) return false;
      break;
    case BodyPlan::kMultipart: {
      while (!uploads.ReadMultipartBody()) {
        const int64_t to_come = uploads.bytes_to_come();
        if (to_come <= 0) break;  // nothing more is announced: route what arrived
        c.Arm(server.body_timeout());
        const size_t n = ReadSome(c, buffer, static_cast<size_t>(std::min<int64_t>(to_come, kReadChunk)));
        c.Disarm();
        if (n == 0) return false;
      }
      if (uploads.too_large()) {
        AnswerRefused(server, c, ex, 413);
        return false;
      }
      // What follows the close delimiter (its CR LF, an epilogue) is still
      // this body, even when it comes in a later packet: read past it, or
      // it would be taken for the start of the next request.
      const int64_t behind = uploads.bytes_to_come();
      if (behind > 0 && !ReadBody(server, c, buffer, static_cast<uint64_t>(behind), false)) return false;
      break;
    }
  }

  const RouteHandler& handler = FindRoute(server.routes(), server.default_handler(), request);
  return HandleRequest(server, handler, c, ex);
}

}  // namespace

const RouteHandler& FindRoute(const std::vector<RouteEntry>& routes, const RouteHandler& fallback,
                              IZNHTTPRequest& request) {
  request.set_route_path(request.path());
  std::vector<std::string> captures;
  const RouteEntry* route = ZNHttpServer::MatchRoute(routes, request.route_path(), &captures);
  if (route == nullptr) return fallback;
  request.set_route_captures(std::move(captures));
  return route->handler;
}

template <class Stream>
void ServeConnection(ZNHTTPServerBase<Stream>& server, Connection<Stream>& c) {
  if (!c.Handshake()) return;
  while (ReadRequest(server, c)) {
    if (c.closed()) return;
    if (c.carry.empty() && !c.ReadNow()) {
      // Nothing of a next request is here: the connection waits without a
      // coroutine or a buffer, under the connection time-out.
      c.Arm(server.connection_timeout());
      c.set_finished(false);
      return;
    }
  }
}

template void ServeConnection<PlainStream>(ZNHTTPServerBase<PlainStream>&, Connection<PlainStream>&);
template void ServeConnection<TlsStream>(ZNHTTPServerBase<TlsStream>&, Connection<TlsStream>&);

}  // namespace http_server
}  // namespace oryx
