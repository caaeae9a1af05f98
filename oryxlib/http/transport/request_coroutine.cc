#include "oryxlib/http/transport/request_coroutine.h"

#include <boost/asio/write.hpp>
#include <cstdio>
#include <string_view>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/http/site/firewall.h"
#include "oryxlib/http/transport/transport_server.h"

namespace oryx {
namespace http_server {

namespace {

const char kViewFailed[] = "[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] ";
const char kCatchAllFailed[] = "[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] @\xCB\xF9\xD3\xD0\xC7\xEB\xC7\xF3\xA3\xBA";

const char kKeepAliveLine[] = "\r\nConnection: keep-alive\r\n";
const char kCloseLine[] = "\r\nConnection: close\r\n";

}  // namespace

// ---- ResponseOutput -------------------------------------------------------------

template <class Socket>
typename ResponseOutput<Socket>::int_type ResponseOutput<Socket>::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

template <class Socket>
std::streamsize ResponseOutput<Socket>::xsputn(const char* s, std::streamsize n) {
  if (failed_) return 0;
  pending_.append(s, static_cast<size_t>(n));
  total_ += static_cast<uint64_t>(n);
  if (header_bytes_ == 0) {
    const size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) header_bytes_ = end + 4;
  }
  if (pending_.size() >= kHighWater && !Flush()) return 0;
  return n;
}

template <class Socket>
void ResponseOutput<Socket>::FixHeaderBlock() {
  if (header_sent_ || header_bytes_ == 0 || header_bytes_ > pending_.size()) return;
  header_sent_ = true;
  if (!hook_) return;
  hook_(&pending_, static_cast<size_t>(header_bytes_));
}

template <class Socket>
bool ResponseOutput<Socket>::Flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  FixHeaderBlock();
  boost::system::error_code ec;
  size_t done = 0;
  if constexpr (std::is_same_v<Socket, Tcp::socket>) {
    // The plain socket is non-blocking (see ServeConnection): what the
    // kernel takes at once goes without a trip through the event loop, and
    // only the rest waits for the socket.
    done = socket_.write_some(boost::asio::buffer(pending_), ec);
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) ec.clear();
  }
  if (!ec && done < pending_.size()) {
    boost::asio::async_write(socket_, boost::asio::buffer(pending_.data() + done, pending_.size() - done),
                             yield_[ec]);
  }
  pending_.clear();
  if (ec) failed_ = true;
  return !failed_;
}

// ---- Access line -------------------------------------------------------------------

std::string AccessLinePart(const std::string& method, const std::string& target, const std::string& version,
                           int status, uint64_t length, const std::string& referer, const std::string& agent) {
  char part[1024];
  std::snprintf(part, sizeof part, "\"%s %s %s\" %d %llu \"%s\" \"%s\" ", method.c_str(), target.c_str(),
                version.c_str(), status, static_cast<unsigned long long>(length), referer.c_str(), agent.c_str());
  return part;
}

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

template <class Socket>
void AnswerRefused(ZNHTTPServerBase<Socket>& server, Connection<Socket>& c, int status,
                   boost::asio::yield_context yield) {
  ResponseOutput<Socket> output(c.socket, yield);
  {
    IZNHTTPResponse response(&output, server.site());
    response.SetStatus(status);
    response.AddHeader("Server", server.site()->typed().server_name_site_charset);
    response.SetHeader("Connection", "close");
    response.SetClosed();
    response.WriteHeaders();
  }
  // Nothing is read after a refusal, so the answer is all there is.
  c.Arm(server.connection_timeout());
  output.Flush();
  c.Disarm();
}

// ---- The request ---------------------------------------------------------------------

template <class Socket>
bool HandleRequest(ZNHTTPServerBase<Socket>& server, const RouteHandler& handler, Connection<Socket>& c,
                   const std::shared_ptr<IZNHTTPRequest>& request, boost::asio::yield_context yield) {
  ZNHttpServer* site = server.site();
  ZNHttpServer* top = site->TopSite();
  const VHTTPServerSettings& t = site->typed();
  c.Arm(server.handler_timeout());

  ResponseOutput<Socket> output(c.socket, yield);
  IZNHTTPResponse response(&output, site);
  response.set_request(request.get());

  // Server name, session cookie, POST body.
  response.AddHeader("Server", t.server_name_site_charset);
  if (!request->session_from_cookie()) response.SetSessionCookie(request->GetSessionId());
  if (request->method() == "POST") request->ApplyPostBody();

  // The client address from a header, honoured only when the peer is a
  // proxy of ours; either way the firewall counts exactly one address.
  if (top->typed().real_ip_header_set) {
    std::string address = c.peer_address;
    std::string named;
    uint16_t port = 0;
    const std::string value = request->GetHeader(top->typed().real_ip_header);
    if (!value.empty() && IsInnerAddress(c.peer_address) && ParseRealIpValue(value, &named, &port)) {
      address = named;
      request->set_client_address(named);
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
  if (ViewFunc catch_all = site->catch_all_view()) {
    try {
      if (catch_all(reinterpret_cast<intptr_t>(request.get()), reinterpret_cast<intptr_t>(&response))) {
        request->SaveSession();
        if (!response.HeadersWritten() && request->session_renewed()) {
          response.SetSessionCookie(request->session_id());
        }
        response.Send(gzip);
        answered = true;
      }
    }
    ORYX_RETHROW_FORCED_UNWIND
    catch (const std::exception& e) {
      site->WriteError(kCatchAllFailed + std::string(e.what()));
      return false;
    } catch (...) {
      site->WriteError(kCatchAllFailed + std::string("unknown exception"));
      return false;
    }
  }
  if (!answered && handler) {
    try {
      handler(response, request);
    }
    ORYX_RETHROW_FORCED_UNWIND
    catch (const std::exception& e) {
      site->WriteError(kViewFailed + std::string(e.what()));
      return false;
    } catch (...) {
      site->WriteError(kViewFailed + std::string("unknown exception"));
      return false;
    }
  }
  // An answer nobody finished (a handler that wrote nothing) still gets its
  // header block, so the client is never left waiting.
  if (!response.HeadersWritten()) response.Send(false);

  if (t.log_access_enable) {
    site->WriteAccess(request->client_address(), request->session_id(),
                      AccessLinePart(request->method(), TargetAsSent(request->header_block()), request->version(),
                                     response.status(), output.body_bytes(), request->GetHeader("Referer"),
                                     request->GetHeader("User-Agent")));
  }
  response.flush();
  const bool written = output.Flush();
  c.Disarm();
  return written && request->keep_alive() && !response.closed();
}

template class ResponseOutput<Tcp::socket>;
template class ResponseOutput<TlsStream>;
template void AnswerRefused<Tcp::socket>(ZNHTTPServerBase<Tcp::socket>&, Connection<Tcp::socket>&, int,
                                         boost::asio::yield_context);
template void AnswerRefused<TlsStream>(ZNHTTPServerBase<TlsStream>&, Connection<TlsStream>&, int,
                                       boost::asio::yield_context);
template bool HandleRequest<Tcp::socket>(ZNHTTPServerBase<Tcp::socket>&, const RouteHandler&,
                                         Connection<Tcp::socket>&, const std::shared_ptr<IZNHTTPRequest>&,
                                         boost::asio::yield_context);
template bool HandleRequest<TlsStream>(ZNHTTPServerBase<TlsStream>&, const RouteHandler&, Connection<TlsStream>&,
                                       const std::shared_ptr<IZNHTTPRequest>&, boost::asio::yield_context);

}  // namespace http_server
}  // namespace oryx
