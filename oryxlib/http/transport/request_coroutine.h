// Handling one request inside its connection's coroutine: the response is
// built over the connection's output (a buffer that writes to the socket
// through the coroutine as it fills and when the handler flushes), then -
//
//   "Server" header (the site's `name` in the site charset) -> session
//   cookie for a request without one -> POST form or JSON body into the
//   parameters -> real client address and port from `real-ip-header`
//   (honoured only when the peer itself is a loopback or private address;
//   the firewall checks exactly that one address) -> "Connection" header
//   -> the catch-all view "@所有请求" (true answers the request; its
//   session changes are saved) -> the route handler -> access line ->
//   flush -> persist or end.
//
// The connection persists when the request asked for it by HTTP and the
// response was not closed; the response then says "Connection: keep-alive"
// only when the request named that token, and "Connection: close" whenever
// the server ends the connection. A view that throws writes
// "[视图函数] " + message (the catch-all view "[视图函数] @所有请求：" +
// message) to the error log and is answered 500 with the site's error
// page (the message stays in the log), and the connection ends.
//
// The request and response objects, with their buffers, are reused: each
// thread keeps a few (TakeExchange / GiveExchange). They enter the
// registry of live objects only when a handle to them is given to module
// code, and leave it when their request ends.
//
// Thread safety: runs on the connection's coroutine; the pool is per
// thread.
#ifndef ORYX_HTTP_REQUEST_COROUTINE_H_
#define ORYX_HTTP_REQUEST_COROUTINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>

#include "oryxlib/http/transport/transport_detail.h"

namespace oryx {
namespace http_server {

// The output of one response: bytes collect in memory and go to the
// connection when 64 KiB have collected, when the response's stream is
// flushed and at Flush. After a failed write every later write fails (the
// stream sees end-of-file) and nothing more is sent. A plain connection
// sends file ranges itself (FileRangeSink).
class ResponseOutput : public std::streambuf, public FileRangeSink {
 public:
  ResponseOutput() = default;
  // Starts the output of a new response on `io` (borrowed; null: every
  // write fails). The buffer keeps its capacity.
  void Bind(ConnectionIo* io);

  // Called just before the header block first goes out with the buffered
  // bytes, whose first `header_bytes` are the block (up to and including
  // the blank line); may rewrite that block in place and answers its
  // length afterwards. Nothing is copied for a hook that changes nothing.
  using HeaderHook = std::function<size_t(std::string* pending, size_t header_bytes)>;
  void set_header_hook(HeaderHook hook) { hook_ = std::move(hook); }
  // Writes what is buffered; false when a write failed (now or before).
  bool Flush() { return FlushMore(false); }
  bool failed() const { return failed_; }
  // Bytes handed in after the header block.
  uint64_t body_bytes() const { return total_ > header_bytes_ ? total_ - header_bytes_ : 0; }
  size_t capacity() const { return pending_.capacity(); }

  bool CanSendFileRange() const override { return io_ != nullptr && io_->CanSendFile() && !failed_; }
  Result SendFileRange(int fd, uint64_t offset, uint64_t count) override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return Flush() ? 0 : -1; }

 private:
  static constexpr size_t kHighWater = 64 * 1024;
  void FixHeaderBlock();
  bool FlushMore(bool more);

  ConnectionIo* io_ = nullptr;
  std::string pending_;
  HeaderHook hook_;
  bool header_sent_ = false;
  bool failed_ = false;
  uint64_t total_ = 0;
  uint64_t header_bytes_ = 0;
};

// One request's objects, reused from request to request.
struct Exchange {
  Exchange();
  std::shared_ptr<IZNHTTPRequest> request;
  ResponseOutput output;
  IZNHTTPResponse response;
};

// A cleared exchange from the calling thread's pool (or a new one), its
// request set up for `site` and the peer, its output bound to `io`.
std::unique_ptr<Exchange> TakeExchange(HttpSiteContext* site, const std::string& peer_address, uint16_t peer_port,
                                       ConnectionIo* io);
// Ends the exchange's request (its objects leave the registry, its upload
// files are deleted) and keeps it in the calling thread's pool.
void GiveExchange(std::unique_ptr<Exchange> exchange);
// Exchanges kept by the calling thread's pool.
size_t PooledExchanges();

// Handles one parsed request; true when the connection persists for a
// next request.
template <class Stream>
bool HandleRequest(ZNHTTPServerBase<Stream>& server, const RouteHandler& handler, Connection<Stream>& connection,
                   Exchange& exchange);

// Answers a request refused before routing (400, 413, 431, 501): a short
// page with "Connection: close".
template <class Stream>
void AnswerRefused(ZNHTTPServerBase<Stream>& server, Connection<Stream>& connection, Exchange& exchange, int status);

// The access line's request part: "\"METHOD TARGET VERSION\" STATUS LENGTH
// \"REFERER\" \"USER-AGENT\" ", cut to 1023 bytes.
std::string AccessLinePart(const std::string& method, const std::string& target, const std::string& version,
                           int status, uint64_t length, const std::string& referer, const std::string& agent);

// The request target as sent: the second word of the request line.
std::string TargetAsSent(const std::string& header_block);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_REQUEST_COROUTINE_H_
