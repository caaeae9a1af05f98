// Inside the transport: the transport server classes, written once over
// the socket type and built for a plain TCP socket and for a TLS stream over
// one, and the per-connection state the pipeline and the request coroutine
// share. Only the transport's own files include this header.
//
// Thread safety: the running count and the site's thread map change under
// the transport's lock; everything else is written before the workers start
// or belongs to one connection, whose steps run on its strand.
#ifndef ORYX_HTTP_TRANSPORT_DETAIL_H_
#define ORYX_HTTP_TRANSPORT_DETAIL_H_

#include <atomic>
#include <chrono>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "oryxlib/core/request_stack.h"
#include "oryxlib/http/site/site_server.h"

namespace oryx {
namespace http_server {

using Tcp = boost::asio::ip::tcp;
using TlsStream = boost::asio::ssl::stream<Tcp::socket>;
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// The stack of every connection coroutine.
constexpr size_t kCoroutineStackBytes = kRequestStackBytes;

// Ends a connection step on an I/O error: false. Nothing is logged - an
// aborted operation (a stop or a time-out) is the normal end, and the
// other errors are the peer's (resets, refused handshakes).
bool fail(const boost::system::error_code& ec, const char* what);

// The transport interface: start, stop, join, accept and workers.
class IZNHTTPServer {
 public:
  explicit IZNHTTPServer(ZNHttpServer* site) : site_(site) {}
  virtual ~IZNHTTPServer() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void Join() = 0;
  virtual void DoAccept() = 0;
  virtual bool AddThread(bool extra) = 0;

  void set_bind_address(const std::string& a) { bind_address_ = a; }
  int32_t running() const { return running_.load(); }
  uint16_t bound_port() const { return bound_port_; }
  ZNHttpServer* site() const { return site_; }

 protected:
  int32_t port_ = 0;
  std::string bind_address_;
  int32_t reuse_address_ = 1;
  ZNHttpServer* site_;
  RouteHandler default_handler_;
  std::vector<std::thread> workers_;
  std::atomic<int32_t> running_{0};
  uint16_t bound_port_ = 0;
};

// One accepted connection: its socket, the bytes read beyond the request
// being handled (a pipelined next request), the peer, and the one timer
// that guards whichever step is waiting. Held by shared ownership in its
// coroutine; the timer's completion holds only a weak reference.
template <class Socket>
struct Connection : std::enable_shared_from_this<Connection<Socket>> {
  template <class... SocketArgs>
  Connection(Strand strand, SocketArgs&&... socket_args)
      : strand(strand), socket(std::forward<SocketArgs>(socket_args)...), timer(strand) {}

  Tcp::socket::lowest_layer_type& tcp() { return socket.lowest_layer(); }
  // Shuts the TCP socket down in both directions and closes it; pending
  // reads and writes then fail.
  void Close() {
    boost::system::error_code ignored;
    tcp().shutdown(Tcp::socket::shutdown_both, ignored);
    tcp().close(ignored);
  }
  // Closes the socket `seconds` from now unless Disarm or another Arm comes
  // first; 0 or less arms nothing. The wait already pending is kept when it
  // ends no later than the new deadline: it then waits again for the rest,
  // so a request costs no timer cancel and restart.
  void Arm(int32_t seconds);
  void Disarm() { armed = false; }
  // Disarms and cancels the pending wait too: the connection ends.
  void CancelTimer() {
    armed = false;
    ++generation;
    waiting = false;
    timer.cancel();
  }

  Strand strand;
  Socket socket;
  boost::asio::steady_timer timer;
  uint64_t generation = 0;  // which wait the pending completion belongs to
  bool waiting = false;     // a wait of that generation is pending
  bool armed = false;       // the deadline below holds
  std::chrono::steady_clock::time_point deadline;
  std::string carry;        // bytes read past the current request
  std::vector<char> inbox;  // what one read of the socket brings
  std::string peer_address;
  uint16_t peer_port = 0;
};

// What the transports share, over the socket type.
template <class Socket>
class ZNHTTPServerBase : public IZNHTTPServer {
 public:
  ZNHTTPServerBase(ZNHttpServer* site, int32_t port, int32_t connection_timeout, int32_t handler_timeout);
  ~ZNHTTPServerBase() override;

  bool Start() override;
  void Stop() override;
  void Join() override;
  bool AddThread(bool extra) override;

  int32_t connection_timeout() const { return connection_timeout_; }
  int32_t handler_timeout() const { return handler_timeout_; }
  boost::asio::io_context& io() { return *io_; }
  const std::vector<RouteEntry>& routes() const { return routes_; }
  const RouteHandler& default_handler() const { return default_handler_; }

  // The live connections, so that a stop closes them at once. The
  // connection coroutine adds its connection when it begins and removes it
  // when it ends.
  void Track(const std::shared_ptr<Connection<Socket>>& connection);
  void Untrack(Connection<Socket>* connection);

 protected:
  // Makes the socket of a new connection.
  virtual std::shared_ptr<Connection<Socket>> NewConnection(Strand strand) = 0;
  void AcceptLoop(boost::asio::yield_context yield);
  boost::system::error_code Listen();

  std::vector<RouteEntry> routes_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<Tcp::acceptor> acceptor_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  int32_t connection_timeout_;
  int32_t handler_timeout_;
  std::shared_mutex lock_;

 private:
  void WorkerMain(bool extra);
  // Joins the workers and frees the event loop with every connection.
  void Reclaim();
  bool IsWorkerThread() const;

  std::atomic<bool> stopped_{false};
  std::thread reclaimer_;
  std::mutex connections_lock_;
  std::map<Connection<Socket>*, std::weak_ptr<Connection<Socket>>> connections_;
};

// The transport over one socket type; the TLS build owns the TLS context.
template <class Socket>
class ZNHTTPServer : public ZNHTTPServerBase<Socket> {
 public:
  // Plain build.
  ZNHTTPServer(ZNHttpServer* site, int32_t port, int32_t connection_timeout, int32_t handler_timeout);
  // TLS build: throws std::runtime_error with the reason when the
  // certificate or the key is missing or unreadable, or the verify file
  // cannot be loaded. A verify path that names no file is skipped with a
  // warning line.
  ZNHTTPServer(ZNHttpServer* site, int32_t port, const std::string& cert, const std::string& key,
               int32_t connection_timeout, int32_t handler_timeout, const std::string& verify,
               const std::string& password);

  void DoAccept() override;
  std::string GetPassword() const { return password_; }

 protected:
  std::shared_ptr<Connection<Socket>> NewConnection(Strand strand) override;

 private:
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::string password_;
};

// The connection coroutine (connection.cc): handshake, then request after
// request until the connection does not persist.
template <class Socket>
void ServeConnection(ZNHTTPServerBase<Socket>& server, std::shared_ptr<Connection<Socket>> connection,
                     boost::asio::yield_context yield);

// Handles one parsed request (request_coroutine.cc); true when the
// connection persists for a next request.
template <class Socket>
bool HandleRequest(ZNHTTPServerBase<Socket>& server, const RouteHandler& handler, Connection<Socket>& connection,
                   const std::shared_ptr<IZNHTTPRequest>& request, boost::asio::yield_context yield);

// Answers a request refused before routing (400, 413, 431, 501): a short
// page with "Connection: close".
template <class Socket>
void AnswerRefused(ZNHTTPServerBase<Socket>& server, Connection<Socket>& connection, int status,
                   boost::asio::yield_context yield);

template <class Socket>
void Connection<Socket>::Arm(int32_t seconds) {
  if (seconds <= 0) {
    armed = false;
    return;
  }
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  armed = true;
  if (waiting && timer.expiry() <= deadline) return;  // it fires first and waits on
  timer.expires_at(deadline);  // a later pending wait completes as cancelled
  waiting = true;
  const uint64_t mine = ++generation;
  std::weak_ptr<Connection> weak = this->shared_from_this();
  struct Expired {
    std::weak_ptr<Connection> weak;
    uint64_t mine;
    void operator()(const boost::system::error_code& ec) const {
      auto self = weak.lock();
      if (!self || self->generation != mine) return;
      self->waiting = false;
      if (ec || !self->armed) return;
      if (std::chrono::steady_clock::now() < self->deadline) {
        // Armed again since this wait began: wait for the rest.
        self->timer.expires_at(self->deadline);
        self->waiting = true;
        self->timer.async_wait(Expired{weak, mine});
        return;
      }
      self->armed = false;
      self->Close();
    }
  };
  timer.async_wait(Expired{std::move(weak), mine});
}

// Put before a catch-all inside a coroutine: the exception that unwinds a
// destroyed coroutine's stack passes on.
#define ORYX_RETHROW_FORCED_UNWIND \
  catch (const boost::coroutines::detail::forced_unwind&) { throw; }

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_TRANSPORT_DETAIL_H_
