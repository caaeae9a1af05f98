/*
 * Turns one parsed request into a response on its connection, using pooled objects. TakeExchange
 * binds an exchange's request, output and response to a connection; HandleRequest or AnswerRefused
 * then fills the response, whose bytes collect in ResponseOutput and leave at the high-water mark
 * or on a flush; GiveExchange unbinds the objects and may pool them. The "Connection" header stays
 * open to correction until the block is first flushed, because a view may close the response late.
 * A failed write sticks in ResponseOutput until the next Bind and makes HandleRequest report that
 * the connection ends.
 */
#include "oryxlib/http/transport/request_coroutine.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "oryxlib/http/site/firewall.h"
#include "oryxlib/http/transport/transport_server.h"

namespace oryx {
namespace http_server {

namespace {

const char kViewFailed[] = "[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] ";
const char kCatchAllFailed[] = "[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] @\xCB\xF9\xD3\xD0\xC7\xEB\xC7\xF3\xA3\xBA";

// Both lines carry the line break before them, so a search matches only a whole header line and
// never the tail of another header's value.
const char kKeepAliveLine[] = "\r\nConnection: keep-alive\r\n";
const char kCloseLine[] = "\r\nConnection: close\r\n";

// Objects whose buffers grew past this are not kept for another request.
constexpr size_t kKeepBufferBytes = 256 * 1024;
// Exchanges a thread keeps.
constexpr size_t kPoolCap = 64;

struct ExchangePool {
  std::vector<std::unique_ptr<Exchange>> free;
};

// The pool belongs to the calling thread and needs no lock. Fetch it anew on each call: an
// exchange given back on another thread simply joins that thread's pool.
ExchangePool& Pool() {
  thread_local ExchangePool pool;
  return pool;
}

}  // namespace

// ---- ResponseOutput -------------------------------------------------------------

void ResponseOutput::Bind(ConnectionIo* io) {
  io_ = io;
  pending_.clear();
  hook_ = nullptr;
  header_sent_ = false;
  // Without a connection the output starts out failed, so a write to an unbound exchange is
  // refused before io_ could be dereferenced.
  failed_ = io == nullptr;
  total_ = 0;
  header_bytes_ = 0;
}

// No put area is ever set up, so single characters arrive here and go through xsputn; the byte
// count and the search for the blank line therefore see them too. An end-of-file argument writes
// nothing and counts as success.
ResponseOutput::int_type ResponseOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize ResponseOutput::xsputn(const char* s, std::streamsize n) {
  if (failed_) return 0;
  pending_.append(s, static_cast<size_t>(n));
  total_ += static_cast<uint64_t>(n);
  // Zero means the end of the header block has not been found yet; once it is found, body bytes
  // are no longer scanned.
  if (header_bytes_ == 0) {
    // Earlier writes held no blank line: one that ends the block now
    // reaches into what was just added.
    const size_t added = static_cast<size_t>(n);
    // Steps back three bytes, because the four-byte terminator may be split over two writes. If
    // "\r\n\r" was already buffered and "\n" arrives, added is 1 and the scan starts at size - 4,
    // exactly on the first "\r".
    const size_t from = pending_.size() - added >= 3 ? pending_.size() - added - 3 : 0;
    const char* p = pending_.data() + from;
    const char* const stop = pending_.data() + pending_.size();
    while (stop - p >= 4) {
      // The last three bytes are left out of the search so that the four-byte compare below stays
      // inside the buffer.
      p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p) - 3));
      if (p == nullptr) break;
      if (std::memcmp(p, "\r\n\r\n", 4) == 0) {
        header_bytes_ = static_cast<size_t>(p - pending_.data()) + 4;
        break;
      }
      ++p;
    }
  }
  // The limit is tested after appending, so one large write is buffered whole and sent in one go;
  // the buffer can thus grow well past kHighWater.
  if (pending_.size() >= kHighWater && !Flush()) return 0;
  return n;
}

// Runs the hook at most once per response, while the block still sits at the front of the buffer.
// The length the hook returns is not stored: total_ and header_bytes_ both count bytes as handed
// in, so their difference, the body length, is unaffected by a rewrite.
void ResponseOutput::FixHeaderBlock() {
  if (header_sent_ || header_bytes_ == 0 || header_bytes_ > pending_.size()) return;
  header_sent_ = true;
  if (!hook_) return;
  hook_(&pending_, static_cast<size_t>(header_bytes_));
}

bool ResponseOutput::FlushMore(bool more) {
  // Tested before the empty check, so a flush with nothing buffered still reports an earlier
  // failure; HandleRequest's last Flush relies on this.
  if (failed_) return false;
  if (pending_.empty()) return true;
  FixHeaderBlock();
  if (!io_->WriteAll(pending_.data(), pending_.size(), more)) failed_ = true;
  pending_.clear();
  if (pending_.capacity() > kKeepBufferBytes) pending_.shrink_to_fit();
  return !failed_;
}

// Sends part of a file after whatever is buffered. On kUnsupported the output stays usable, so the
// caller can still write the same bytes through the buffer. The other failures mark the output
// failed, since the response can no longer be completed. Only a fully sent range is added to
// total_, which keeps the logged body length in step.
FileRangeSink::Result ResponseOutput::SendFileRange(int fd, uint64_t offset, uint64_t count) {
  if (failed_) return Result::kFailed;
  if (io_ == nullptr || !io_->CanSendFile()) return Result::kUnsupported;
  // The header block goes first, in the same segment as the file's start.
  if (!FlushMore(true)) return Result::kFailed;
  switch (io_->SendFile(fd, offset, count)) {
    case FileSendResult::kSent:
      total_ += count;
      return Result::kSent;
    case FileSendResult::kUnsupported:
      return Result::kUnsupported;
    case FileSendResult::kFileShort:
      failed_ = true;
      return Result::kFileShort;
    case FileSendResult::kConnectionFailed:
      break;
  }
  failed_ = true;
  return Result::kFailed;
}

// ---- Exchanges ---------------------------------------------------------------------

Exchange::Exchange()
    : request(std::make_shared<IZNHTTPRequest>(nullptr, std::string(), 0, IZNHTTPRequest::kDeferRegistration)),
      response(&output, nullptr, IZNHTTPResponse::kDeferRegistration) {}

// The output is bound before the response is reset onto it. The response keeps a pointer to its
// sibling output, which stays valid because an exchange lives on the heap and only its unique_ptr
// moves in and out of the pool.
std::unique_ptr<Exchange> TakeExchange(HttpSiteContext* site, const std::string& peer_address, uint16_t peer_port,
                                       ConnectionIo* io) {
  ExchangePool& pool = Pool();
  std::unique_ptr<Exchange> ex;
  if (!pool.free.empty()) {
    ex = std::move(pool.free.back());
    pool.free.pop_back();
  } else {
    ex = std::make_unique<Exchange>();
  }
  ex->request->Reset(site, peer_address, peer_port);
  ex->output.Bind(io);
  ex->response.Reset(&ex->output, site);
  return ex;
}

// Unbinding also drops the header hook, which refers to this exchange's response and must not
// survive into the next request. A null exchange is ignored.
void GiveExchange(std::unique_ptr<Exchange> ex) {
  if (!ex) return;
  // Whoever else still holds the request keeps it: a new one comes next.
  if (ex->request.use_count() != 1) {
    ex->request = std::make_shared<IZNHTTPRequest>(nullptr, std::string(), 0, IZNHTTPRequest::kDeferRegistration);
  }
  ex->request->Reset(nullptr, std::string(), 0);
  ex->output.Bind(nullptr);
  ex->response.Reset(&ex->output, nullptr);
  ExchangePool& pool = Pool();
  // A full pool or an oversized read buffer lets the exchange be destroyed here, so one huge
  // request does not pin its memory to the thread.
  if (pool.free.size() >= kPoolCap || ex->request->read_buffer().capacity() > kKeepBufferBytes) return;
  pool.free.push_back(std::move(ex));
}

size_t PooledExchanges() { return Pool().free.size(); }

// ---- Access line -------------------------------------------------------------------

std::string AccessLinePart(const std::string& method, const std::string& target, const std::string& version,
                           int status, uint64_t length, const std::string& referer, const std::string& agent) {
  char part[1024];
  // An overlong line loses its end first: the user agent goes before the referer, and the status
  // and length survive unless the target itself is very long.
  std::snprintf(part, sizeof part, "\"%s %s %s\" %d %llu \"%s\" \"%s\" ", method.c_str(), target.c_str(),
                version.c_str(), status, static_cast<unsigned long long>(length), referer.c_str(), agent.c_str());
  return part;
}

// For "GET /a?b=1 HTTP/1.1" the first space is at 3, the target starts at 4 and ends at 10, giving
// "/a?b=1". Runs of spaces before the target are skipped, a line without a version yields the rest
// of the line, and a line without a second word yields an empty string.
std::string TargetAsSent(const std::string& header_block) {
  const size_t line_end = header_block.find_first_of("\r\n");
  const std::string line = header_block.substr(0, line_end);
  const size_t first = line.find(' ');
  if (first == std::string::npos) return std::string();
  const size_t start = line.find_first_not_of(' ', first);
  if (start == std::string::npos) return std::string();
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---- Refusals --------------------------------------------------------------------------

template <class Stream>
void AnswerRefused(ZNHTTPServerBase<Stream>& server, Connection<Stream>& c, Exchange& ex, int status) {
  IZNHTTPResponse& response = ex.response;
  response.SetStatus(status);
  response.AddHeader("Server", server.site()->typed().server_name_site_charset);
  // Set directly, since no header hook is installed on this path to correct it later.
  response.SetHeader("Connection", "close");
  response.SetClosed();
  response.WriteHeaders();
  // Nothing is read after a refusal, so the answer is all there is.
  c.Arm(server.connection_timeout());
  ex.output.Flush();
  c.Disarm();
}

// ---- The request ---------------------------------------------------------------------

template <class Stream>
bool HandleRequest(ZNHTTPServerBase<Stream>& server, const RouteHandler& handler, Connection<Stream>& c,
                   Exchange& ex) {
  // Header and firewall settings come from the top site, while the server name, gzip and logging
  // come from the site itself.
  ZNHttpServer* site = server.site();
  ZNHttpServer* top = site->TopSite();
  const VHTTPServerSettings& t = site->typed();
  c.Arm(server.handler_timeout());

  const std::shared_ptr<IZNHTTPRequest>& request = ex.request;
  IZNHTTPResponse& response = ex.response;
  ResponseOutput& output = ex.output;
  response.set_request(request.get());

  // Server name, session cookie, POST body.
  response.AddHeader("Server", t.server_name_site_charset);
  if (!request->session_from_cookie()) response.SetSessionCookie(request->GetSessionId());
  if (request->method() == "POST") request->ApplyPostBody();

  // The client address (and port) from a header, honoured only when the
  // peer is a proxy of ours; either way the firewall counts exactly one
  // address.
  if (top->typed().real_ip_header_set) {
    std::string address = c.peer_address;
    std::string named;
    uint16_t port = 0;
    const std::string value = request->GetHeaderValues(top->typed().real_ip_header);
    // The address stays the peer's unless the header has a value, the peer is an inner address and
    // the value parses. A parsed port of 0 means none was named, and the client port is left as it
    // was.
    if (!value.empty() && IsInnerAddress(c.peer_address) && ParseRealIpValue(value, &named, &port)) {
      address = named;
      request->set_client_address(named);
      if (port != 0) request->set_client_port(port);
    }
    if (!top->firewall().Check(address)) {
      c.Close();
      return false;
    }
  }

  // The Connection header, corrected when the answer ends up closed.
  const bool asked_keep_alive = ConnectionHasToken(request->GetHeader("Connection"), "keep-alive");
  if (!request->keep_alive()) {
    response.SetHeader("Connection", "close");
  } else if (asked_keep_alive) {
    response.SetHeader("Connection", "keep-alive");
  }
  // Runs at the first flush that holds the complete block, when it is known whether a view closed
  // the response. Swapping keep-alive for close shortens a 200-byte block to 195; with neither
  // line present, 19 bytes go in before the final "\r\n", giving 219.
  output.set_header_hook([&response](std::string* pending, size_t header_bytes) -> size_t {
    if (!response.closed()) return header_bytes;
    const std::string_view block(pending->data(), header_bytes);
    const size_t at = block.find(kKeepAliveLine);
    if (at != std::string_view::npos) {
      pending->replace(at, sizeof kKeepAliveLine - 1, kCloseLine);
      return header_bytes - (sizeof kKeepAliveLine - sizeof kCloseLine);
    }
    if (block.find(kCloseLine) == std::string_view::npos && header_bytes >= 2) {
      static const char kAdded[] = "Connection: close\r\n";
      pending->insert(header_bytes - 2, kAdded);
      return header_bytes + sizeof kAdded - 1;
    }
    return header_bytes;
  });

  const bool gzip = request->accepts_gzip() && t.gzip;
  bool answered = false;
  // A catch-all view that returns false lets the route handler run. One that throws counts as
  // having answered, so the handler does not add a second response after the error page.
  if (ViewFunc catch_all = site->catch_all_view()) {
    try {
      request->Expose();
      response.Expose();
      if (catch_all(reinterpret_cast<intptr_t>(request.get()), reinterpret_cast<intptr_t>(&response))) {
        request->SaveSession();
        // A renewed session has a new id, so the cookie must be set again, which is possible only
        // until the headers are written.
        if (!response.HeadersWritten() && request->session_renewed()) {
          response.SetSessionCookie(request->session_id());
        }
        response.Send(gzip);
        answered = true;
      }
    } catch (const std::exception& e) {
      site->AnswerServerError(response, kCatchAllFailed + std::string(e.what()));
      answered = true;
    } catch (...) {
      site->AnswerServerError(response, kCatchAllFailed + std::string("unknown exception"));
      answered = true;
    }
  }
  if (!answered && handler) {
    try {
      handler(response, request);
    } catch (const std::exception& e) {
      site->AnswerServerError(response, kViewFailed + std::string(e.what()));
    } catch (...) {
      site->AnswerServerError(response, kViewFailed + std::string("unknown exception"));
    }
  }
  // An answer nobody finished (a handler that wrote nothing) still gets its
  // header block, so the client is never left waiting.
  if (!response.HeadersWritten()) response.Send(false);

  // Logged before the final flush: the length is what was handed to the output, not what the
  // client is known to have received.
  if (t.log_access_enable) {
    site->WriteAccess(request->client_address(), request->session_id(),
                      AccessLinePart(request->method(), TargetAsSent(request->header_block()), request->version(),
                                     response.status(), output.body_bytes(), request->GetHeader("Referer"),
                                     request->GetHeader("User-Agent")));
  }
  response.flush();
  const bool written = output.Flush();
  c.Disarm();
  // Any failed write ends the connection even if the request asked to keep it, because the client
  // could not tell where the next response begins.
  return written && request->keep_alive() && !response.closed();
}

// The template bodies live in this source file, so a further stream type needs its own pair of
// instantiations here or its callers will not link.
template void AnswerRefused<PlainStream>(ZNHTTPServerBase<PlainStream>&, Connection<PlainStream>&, Exchange&, int);
template void AnswerRefused<TlsStream>(ZNHTTPServerBase<TlsStream>&, Connection<TlsStream>&, Exchange&, int);
template bool HandleRequest<PlainStream>(ZNHTTPServerBase<PlainStream>&, const RouteHandler&,
                                         Connection<PlainStream>&, Exchange&);
template bool HandleRequest<TlsStream>(ZNHTTPServerBase<TlsStream>&, const RouteHandler&, Connection<TlsStream>&,
                                       Exchange&);

}  // namespace http_server
}  // namespace oryx
