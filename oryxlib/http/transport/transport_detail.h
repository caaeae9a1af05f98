// Inside the transport: the transport server classes, written once over
// the stream type and built for plain TCP and for TLS over TCP, and the
// per-connection state the pipeline and the request coroutine share. Only
// the transport's own files (and its tests) include this header.
//
// A connection lives in a slot of its worker's loop. While it waits for
// the next request it holds no coroutine and no buffer: its descriptor is
// in the loop's epoll set and its idle time-out in the loop's heap. When
// bytes arrive, a coroutine (stack from the worker's pool) serves requests
// until the connection falls idle again or ends.
//
// Thread safety: the running count and the site's thread map change under
// the transport's lock. A connection's steps are serialised by its own
// flag (Kick): an event or time-out that arrives while another runner
// serves the connection is left for that runner. Everything else is
// written before the workers start.
#ifndef ORYX_HTTP_TRANSPORT_DETAIL_H_
#define ORYX_HTTP_TRANSPORT_DETAIL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "oryxlib/http/site/site_server.h"
#include "oryxlib/http/transport/coroutine.h"
#include "oryxlib/http/transport/event_loop.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace oryx {
namespace http_server {

// One attempt at reading or writing.
struct IoResult {
  enum Kind {
    kDone,       // `bytes` moved
    kWantRead,   // try again once the socket is readable
    kWantWrite,  // ... writable
    kEnd,        // the peer closed, or an error: the connection is over
  } kind;
  size_t bytes;
};

// A plain TCP connection: reads and writes are the socket's.
class PlainStream {
 public:
  static constexpr bool kTls = false;
  bool Open(SSL_CTX*, int) { return true; }
  IoResult Handshake() { return {IoResult::kDone, 0}; }
  IoResult Read(int fd, char* data, size_t size);
  IoResult Write(int fd, const char* data, size_t size, bool more);
  // Bytes read from the socket but not handed out yet.
  bool HasBuffered() const { return false; }
  void Reset() {}
};

// TLS over a TCP connection (OpenSSL on the socket; no close notification
// is sent when the connection ends).
class TlsStream {
 public:
  static constexpr bool kTls = true;
  // A new session for the accepted socket; false when OpenSSL makes none.
  bool Open(SSL_CTX* context, int fd);
  IoResult Handshake();
  IoResult Read(int fd, char* data, size_t size);
  IoResult Write(int fd, const char* data, size_t size, bool more);
  bool HasBuffered() const;
  void Reset();

 private:
  IoResult Outcome(int r);
  SSL* ssl_ = nullptr;
};

// How a file range went out.
enum class FileSendResult { kSent, kUnsupported, kFileShort, kConnectionFailed };

// What a response's output needs of its connection (from the coroutine).
class ConnectionIo {
 public:
  virtual ~ConnectionIo() = default;
  // Writes every byte, waiting while the socket is full; false when the
  // connection failed or closed. `more`: further bytes follow at once.
  virtual bool WriteAll(const char* data, size_t size, bool more) = 0;
  // Plain connections send file bytes without copying them through us.
  virtual bool CanSendFile() const = 0;
  virtual FileSendResult SendFile(int file_fd, uint64_t offset, uint64_t count) = 0;
};

template <class Stream>
class ZNHTTPServerBase;

// One accepted connection.
template <class Stream>
class Connection final : public LoopItem, public ConnectionIo {
 public:
  Connection(ZNHTTPServerBase<Stream>* server, EventLoop* loop) : server_(server), loop_(loop) {}

  // --- Loop side (any runner of the loop) ---------------------------------
  void OnEvents(uint32_t events) override;
  void OnTimer() override;
  // Fills a free slot with an accepted socket, registers it with the loop
  // and arms the connection time-out for its first bytes. False when the
  // TLS session or the registration cannot be made; the caller then closes
  // `fd` and frees the slot.
  bool Begin(int fd, std::string peer_address, uint16_t peer_port, SSL_CTX* tls, int32_t idle_seconds);
  // For a stopped transport with no runner left: closes the connection and
  // lets its coroutine run to its end.
  void CloseForStop();
  bool active() const { return active_; }

  // --- Coroutine side ---------------------------------------------------------
  // Reads what the socket has (at most `size` bytes), waiting for it; 0
  // when the connection ended, failed or was closed.
  size_t ReadSome(char* data, size_t size);
  bool WriteAll(const char* data, size_t size, bool more) override;
  bool CanSendFile() const override { return !Stream::kTls; }
  FileSendResult SendFile(int file_fd, uint64_t offset, uint64_t count) override;
  // The TLS handshake (nothing for plain TCP); false when it failed.
  bool Handshake();
  // Closes the socket `seconds` from now unless Disarm or another Arm comes
  // first; 0 or less arms nothing.
  void Arm(int32_t seconds);
  void Disarm() { armed_ = false; }
  // Shuts the socket down in both directions: every wait ends, later I/O
  // fails.
  void Close();
  // True when no byte of a next request is known to be waiting: nothing
  // carried, the socket drained, nothing buffered by TLS.
  bool Drained() const { return carry.empty() && !readable_ && !stream_.HasBuffered(); }
  // Appends to `carry` what the socket has now, without waiting; false
  // when it has nothing (the connection may then fall idle).
  bool ReadNow();
  bool closed() const { return closed_; }
  // The coroutine's body ends the connection (true) or leaves it idle.
  void set_finished(bool f) { finished_ = f; }

  ZNHTTPServerBase<Stream>& server() { return *server_; }
  EventLoop& loop() { return *loop_; }

  std::string carry;  // bytes read past the current request (pipelining)
  std::string peer_address;
  uint16_t peer_port = 0;

 private:
  static constexpr uint32_t kTimerBit = 1u << 31;
  enum class Wait { kNone, kRead, kWrite };

  void Kick();
  void Process();
  void Step();
  void Release();
  bool WaitFor(Wait what);
  static void Body(void* self);

  ZNHTTPServerBase<Stream>* server_;
  EventLoop* loop_;
  int fd_ = -1;
  Stream stream_;
  bool active_ = false;
  bool readable_ = false;
  bool writable_ = true;
  bool closed_ = false;
  bool finished_ = false;
  bool handshaken_ = false;
  Wait wait_ = Wait::kNone;
  Coroutine* co_ = nullptr;
  bool armed_ = false;
  int64_t deadline_ = 0;
  std::atomic<bool> busy_{false};
  std::atomic<uint32_t> pending_{0};
};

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
  // True on one of this transport's workers or helper threads.
  bool ServesThisThread() const;

  void set_bind_address(const std::string& a) { bind_address_ = a; }
  int32_t running() const { return running_.load(); }
  uint16_t bound_port() const { return bound_port_; }
  ZNHttpServer* site() const { return site_; }
  // The system's reason when the port could not be bound or listened on.
  const std::string& bind_error() const { return bind_error_; }

 protected:
  int32_t port_ = 0;
  std::string bind_address_;
  int32_t reuse_address_ = 1;
  ZNHttpServer* site_;
  RouteHandler default_handler_;
  std::vector<std::thread> workers_;
  std::atomic<int32_t> running_{0};
  uint16_t bound_port_ = 0;
  std::string bind_error_;
};

// What the transports share, over the stream type.
template <class Stream>
class ZNHTTPServerBase : public IZNHTTPServer {
 public:
  ZNHTTPServerBase(ZNHttpServer* site, int32_t port, int32_t connection_timeout, int32_t handler_timeout);
  ~ZNHTTPServerBase() override;

  bool Start() override;
  void Stop() override;
  void Join() override;
  bool AddThread(bool extra) override;
  void DoAccept() override;

  int32_t connection_timeout() const { return connection_timeout_; }
  int32_t handler_timeout() const { return handler_timeout_; }
  // Body reads: a body that sends nothing for this long ends its request.
  int32_t body_timeout() const { return connection_timeout_; }
  const std::vector<RouteEntry>& routes() const { return routes_; }
  const RouteHandler& default_handler() const { return default_handler_; }

  // Stops, and waits for a reclaimer started by a worker's stop (unless
  // called on a thread of the transport). Derived destructors call it
  // first, while their members still stand.
  void StopAndWait();

  // A connection's slot goes back to its loop.
  void FreeSlot(EventLoop& loop, Connection<Stream>* connection);
  // Live connections (for tests).
  size_t ActiveConnections();

 protected:
  virtual SSL_CTX* tls_context() { return nullptr; }

 private:
  // One loop's connection slots.
  struct Slots {
    std::mutex mu;
    std::vector<std::unique_ptr<Connection<Stream>>> all;
    std::vector<Connection<Stream>*> free;
  };

  void WorkerMain(int index, bool extra);
  void JoinWorkers();
  // Runs `body` again after each exception that escapes it (logged).
  void RunGuarded(const std::function<void()>& body);
  void OnAcceptReady(EventLoop& loop);
  Connection<Stream>* TakeSlot(EventLoop& loop);
  // Joins the workers and frees the loops with every connection.
  void Reclaim();
  bool IsWorkerThread();
  // Binds `count` listeners sharing the site's address and port; false
  // with the system's reason when the port is taken or cannot be listened
  // on (any other failure throws).
  bool OpenListeners(int count, std::string* reason);

  std::vector<RouteEntry> routes_;
  std::unique_ptr<LoopGroup> loops_;
  std::vector<std::unique_ptr<Slots>> slots_;
  std::vector<int> listen_fds_;
  int32_t connection_timeout_;
  int32_t handler_timeout_;
  std::shared_mutex lock_;
  std::atomic<bool> stopped_{false};
  std::mutex reclaimer_lock_;  // the reclaimer thread object
  std::thread reclaimer_;
};

// The transport over one stream type; the TLS build owns the TLS context.
template <class Stream>
class ZNHTTPServer : public ZNHTTPServerBase<Stream> {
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
  ~ZNHTTPServer() override;

  std::string GetPassword() const { return password_; }

 protected:
  SSL_CTX* tls_context() override { return tls_ ? tls_->native_handle() : nullptr; }

 private:
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::string password_;
};

// The cipher suites TLS 1.2 offers: ECDHE key exchange with AES-GCM or
// ChaCha20-Poly1305 only (TLS 1.3 keeps OpenSSL's suites).
extern const char kTls12Ciphers[];

// The connection's coroutine (connection.cc): the TLS handshake once, then
// request after request while bytes are there; returns when the connection
// falls idle (set_finished(false)) or ends.
template <class Stream>
void ServeConnection(ZNHTTPServerBase<Stream>& server, Connection<Stream>& connection);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_TRANSPORT_DETAIL_H_
