// The transport that serves a started site over plain TCP or over TLS:
// it listens on the site's address and port, accepts connections, runs
// the site's worker threads on one event loop and hands every parsed
// request to the site's routes (see connection.h and request_coroutine.h
// for what happens to one connection and one request).
//
// HttpSiteTransport is the site's transport seam (SiteTransport): each
// Start builds a fresh transport server from the site's settings, so a
// restart picks up changed settings; Stop stops it at once.
//
// Thread safety: Start and Stop run on the caller's thread (a module thread,
// or a worker when a view stops its own site); Stop never waits for the
// worker it runs on. RunningWorkers may be read from any thread.
#ifndef ORYX_HTTP_TRANSPORT_SERVER_H_
#define ORYX_HTTP_TRANSPORT_SERVER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "oryxlib/http/site/site_server.h"

namespace oryx {
namespace http_server {

class IZNHTTPServer;

// The two time-outs of a transport, in seconds, from the `timeout` setting:
// a `timeout` above 0 gives both; 0 (or less) gives 60 seconds for idle
// connections and header reads and 6000 for handling a request.
struct TransportTimeouts {
  int32_t connection = 0;
  int32_t handler = 0;
};
TransportTimeouts TimeoutsFor(int32_t timeout_setting);

// Whether a connection persists after the answer to a request, by HTTP:
// "1.1" (and later) persists unless the Connection header holds the token
// "close"; "1.0" persists only with the token "keep-alive". Tokens are
// compared without regard to case; the header may list several.
bool RequestPersists(const std::string& version, const std::string& connection_header);
// Whether the Connection header lists `token` (case-insensitive).
bool ConnectionHasToken(const std::string& connection_header, const std::string& token);

// The client address of a real-IP header value, a comma-separated list to
// which each proxy appends the address it was reached from: walking from
// the right, the first entry that is no inner address (IsInnerAddress) is
// the client, the leftmost when all are. Entries are trimmed, written as
// "a.b.c.d", "a.b.c.d:port", "v6" or "[v6]:port"; empty ones are skipped.
// False when an entry up to the client's is no address.
bool ParseRealIpValue(const std::string& value, std::string* address, uint16_t* port);

// The text form of a peer address: a v4-mapped IPv6 address
// ("::ffff:1.2.3.4") becomes "1.2.3.4"; others their usual text.
std::string PeerAddressText(const std::string& address_text);

class HttpSiteTransport : public SiteTransport {
 public:
  HttpSiteTransport();
  ~HttpSiteTransport() override;

  // Builds the transport server from the site's settings (TLS when `ssl` is
  // on), binds, listens and starts the workers. False when it cannot: a
  // port that cannot be bound writes "[服务器] 启动失败！无法绑定到端口："
  // + port to the error log (which the general log repeats); any other failure (missing
  // certificate or key, unreadable key, bad `ip` text, ...) writes
  // "服务器启动失败。原因：" + reason to the error log. last_error() holds
  // the caller's text ("Error binding port N" or the reason).
  bool Start(ZNHttpServer* site) override;
  // Closes the listener, stops the event loop and (unless called from one
  // of the workers, which leave on their own) joins the workers and closes
  // every connection before it returns.
  void Stop() override;
  bool OnServingThread() const override;
  int32_t RunningWorkers() const override;

  const std::string& last_error() const { return last_error_; }
  // The port the listener is bound to (the chosen one for port 0); 0 when
  // not listening.
  uint16_t bound_port() const;

 private:
  std::unique_ptr<IZNHTTPServer> server_;
  std::string last_error_;
};

// A new transport for a site (what the server family's start installs when
// a site has none).
std::unique_ptr<SiteTransport> MakeHttpTransport();

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_TRANSPORT_SERVER_H_
