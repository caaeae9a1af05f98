#include "oryxlib/http/transport/transport_server.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <openssl/ssl.h>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/http/transport/transport_detail.h"

namespace oryx {
namespace http_server {

namespace {

// Log lines (GBK).
const char kInitResources[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xD5\xFD\xD4\xDA\xB3\xF5\xCA\xBC\xBB\xAF\xC7\xEB\xC7\xF3\xD7\xCA\xD4\xB4";
const char kBinding[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xD5\xFD\xD4\xDA\xB0\xF3\xB6\xA8\xB5\xD8\xD6\xB7\xB6\xCB\xBF\xDA";
const char kListening[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xBF\xAA\xCA\xBC\xBC\xE0\xCC\xFD\xB6\xCB\xBF\xDA\xC4\xDA\xC8\xDD";
const char kAccepting[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xBF\xAA\xCA\xBC\xBD\xD3\xCA\xD5\xD3\xC3\xBB\xA7\xC1\xAC\xBD\xD3";
const char kStartingThreads[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xD5\xFD\xD4\xDA\xC6\xF4\xB6\xAF\xC4\xAC\xC8\xCF\xCF\xDF\xB3\xCC";
const char kStarted[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xB3\xC9\xB9\xA6";
const char kThreadCount[] = "    [\xCF\xDF\xB3\xCC\xCA\xFD] ";
const char kClosed[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xB7\xFE\xCE\xF1\xC6\xF7\xD2\xD1\xBE\xAD\xB9\xD8\xB1\xD5";
const char kBindFailed[] =
    "[\xB7\xFE\xCE\xF1\xC6\xF7] \xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA3\xA1\xCE\xDE\xB7\xA8\xB0\xF3\xB6\xA8\xB5\xBD\xB6\xCB\xBF\xDA\xA3\xBA";
const char kStartFailed[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";
const char kNoCertificate[] = "SSL\xD6\xA4\xCA\xE9\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";
const char kNoKey[] = "SSL\xC3\xDC\xB3\xD7\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";
const char kNoVerifyFile[] =
    "[\xB7\xFE\xCE\xF1\xC6\xF7] SSL\xD1\xE9\xD6\xA4\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xAC\xD2\xD1\xCC\xF8\xB9\xFD\xA3\xBA";
const char kWorkerFault[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] ";

const char kCipherList[] = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE:ECDH:AES:HIGH:!NULL:!aNULL:!MD5:!ADH:!RC4:!DH:!DHE";

uint32_t OsThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsAddress(const std::string& text) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(text, ec);
  return !ec;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

bool fail(const boost::system::error_code& ec, const char* /*what*/) {
  // Connection-level faults are the peer's business: nothing is logged for
  // any of them, and an aborted operation (stop, time-out) is the normal end.
  (void)ec;
  return false;
}

TransportTimeouts TimeoutsFor(int32_t timeout_setting) {
  if (timeout_setting > 0) return {timeout_setting, timeout_setting};
  return {60, 6000};
}

bool ConnectionHasToken(const std::string& header, const std::string& token) {
  const std::string wanted = LowerAscii(token);
  size_t start = 0;
  while (start <= header.size()) {
    size_t comma = header.find(',', start);
    if (comma == std::string::npos) comma = header.size();
    if (LowerAscii(Trim(header.substr(start, comma - start))) == wanted) return true;
    start = comma + 1;
  }
  return false;
}

bool RequestPersists(const std::string& version, const std::string& connection_header) {
  if (ConnectionHasToken(connection_header, "close")) return false;
  char* end = nullptr;
  const double v = std::strtod(version.c_str(), &end);
  if (end == version.c_str()) return false;
  if (v > 1.05) return true;
  return ConnectionHasToken(connection_header, "keep-alive");
}

bool ParseRealIpValue(const std::string& value, std::string* address, uint16_t* port) {
  std::string entry = Trim(value.substr(0, value.find(',')));
  std::string host = entry;
  std::string port_text;
  if (!entry.empty() && entry[0] == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') return false;
      port_text = entry.substr(close + 2);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    const size_t colon = entry.find(':');
    host = entry.substr(0, colon);
    port_text = entry.substr(colon + 1);
  }
  if (!IsAddress(host)) return false;
  uint32_t p = 0;
  if (!port_text.empty()) {
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) return false;
    p = static_cast<uint32_t>(std::stoul(port_text));
    if (p > 65535) return false;
  }
  *address = PeerAddressText(host);
  *port = static_cast<uint16_t>(p);
  return true;
}

std::string PeerAddressText(const std::string& text) {
  boost::system::error_code ec;
  const boost::asio::ip::address a = boost::asio::ip::make_address(text, ec);
  if (ec) return text;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// ---- ZNHTTPServerBase --------------------------------------------------------

template <class Socket>
ZNHTTPServerBase<Socket>::ZNHTTPServerBase(ZNHttpServer* site, int32_t port, int32_t connection_timeout,
                                           int32_t handler_timeout)
    : IZNHTTPServer(site),
      io_(std::make_unique<boost::asio::io_context>()),
      connection_timeout_(connection_timeout),
      handler_timeout_(handler_timeout) {
  port_ = port;
}

template <class Socket>
ZNHTTPServerBase<Socket>::~ZNHTTPServerBase() {
  Stop();
  if (reclaimer_.joinable()) {
    if (reclaimer_.get_id() == std::this_thread::get_id() || IsWorkerThread()) {
      reclaimer_.detach();  // a view released its own site; the reclaimer finishes alone
    } else {
      reclaimer_.join();
    }
  }
}

template <class Socket>
bool ZNHTTPServerBase<Socket>::IsWorkerThread() const {
  const auto me = std::this_thread::get_id();
  return std::any_of(workers_.begin(), workers_.end(), [me](const std::thread& t) { return t.get_id() == me; });
}

template <class Socket>
boost::system::error_code ZNHTTPServerBase<Socket>::Listen() {
  boost::system::error_code ec;
  acceptor_->listen(SOMAXCONN, ec);
  return ec;
}

template <class Socket>
bool ZNHTTPServerBase<Socket>::Start() {
  ZNHttpServer* site = site_;
  const VHTTPServerSettings& t = site->typed();
  site->WriteInfo(kInitResources);
  routes_ = site->compiled_routes();
  default_handler_ = site->default_handler();
  if (!default_handler_) {
    default_handler_ = [site](IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
      site->HandleStatic(response, request);
    };
  }
  if (io_->stopped()) io_->restart();

  site->WriteInfo(kBinding);
  Tcp::endpoint endpoint;
  const uint16_t port = static_cast<uint16_t>(port_);
  if (!bind_address_.empty() && bind_address_ != "*") {
    endpoint = Tcp::endpoint(boost::asio::ip::make_address(bind_address_), port);  // throws on bad text
  } else if (t.ipv6) {
    endpoint = Tcp::endpoint(Tcp::v6(), port);
  } else {
    endpoint = Tcp::endpoint(Tcp::v4(), port);
  }
  acceptor_ = std::make_unique<Tcp::acceptor>(*io_);
  acceptor_->open(endpoint.protocol());
  acceptor_->set_option(Tcp::acceptor::reuse_address(reuse_address_ != 0));
  if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
    boost::system::error_code ignored;  // a dual-stack listener takes IPv4 too
    acceptor_->set_option(boost::asio::ip::v6_only(false), ignored);
  }
  boost::system::error_code ec;
  acceptor_->bind(endpoint, ec);
  if (ec) return false;

  site->WriteInfo(kListening);
  if (Listen()) return false;
  bound_port_ = acceptor_->local_endpoint(ec).port();

  site->WriteInfo(kAccepting);
  work_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      io_->get_executor());
  DoAccept();

  workers_.clear();
  running_ = 0;
  site->WriteInfo(kStartingThreads);
  AddThread(false);
  AddThread(false);
  for (int32_t i = 2; i < t.thread_count; ++i) AddThread(true);
  site->WriteInfo(kStarted);
  site->WriteInfo(kThreadCount + std::to_string(running_.load()));
  return true;
}

template <class Socket>
bool ZNHTTPServerBase<Socket>::AddThread(bool extra) {
  workers_.emplace_back([this, extra] { WorkerMain(extra); });
  return true;
}

template <class Socket>
void ZNHTTPServerBase<Socket>::WorkerMain(bool extra) {
  {
    std::unique_lock<std::shared_mutex> hold(lock_);
    const int32_t number = ++running_;
    site_->thread_map()[OsThreadId()] = number;
  }
  if (extra) std::srand(static_cast<unsigned>(std::time(nullptr)));
  // A handler that lets an exception escape costs that handler only: the
  // worker logs it and goes back into the loop.
  for (;;) {
    try {
      io_->run();
      break;
    } catch (const std::exception& e) {
      site_->WriteError(kWorkerFault + std::string(e.what()));
    } catch (...) {
      site_->WriteError(kWorkerFault + std::string("unknown exception"));
    }
  }
  std::unique_lock<std::shared_mutex> hold(lock_);
  --running_;
}

template <class Socket>
void ZNHTTPServerBase<Socket>::Stop() {
  if (stopped_.exchange(true)) return;
  io_->stop();
  if (acceptor_) site_->WriteInfo(kClosed);
  if (IsWorkerThread()) {
    // A view stops its own site: this worker cannot wait for itself.
    reclaimer_ = std::thread([this] { Reclaim(); });
  } else {
    Reclaim();
  }
}

template <class Socket>
void ZNHTTPServerBase<Socket>::Join() {
  for (std::thread& t : workers_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

template <class Socket>
void ZNHTTPServerBase<Socket>::Reclaim() {
  Join();
  // No worker runs now. The listener and every connection close, so the
  // port is free and the clients see the end at once; then the loop runs
  // until every step still waiting has seen its operation fail and its
  // coroutine has ended, and goes with everything it held.
  work_.reset();
  if (acceptor_) {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }
  std::vector<std::shared_ptr<Connection<Socket>>> live;
  {
    std::lock_guard<std::mutex> hold(connections_lock_);
    for (auto& entry : connections_) {
      if (auto c = entry.second.lock()) live.push_back(std::move(c));
    }
  }
  for (auto& c : live) {
    c->Close();
    c->CancelTimer();
  }
  live.clear();
  io_->restart();
  for (;;) {
    try {
      io_->run();
      break;
    } catch (...) {
      // A step that fails while draining ends like any other.
    }
  }
  acceptor_.reset();
  io_.reset();
}

template <class Socket>
void ZNHTTPServerBase<Socket>::Track(const std::shared_ptr<Connection<Socket>>& connection) {
  std::lock_guard<std::mutex> hold(connections_lock_);
  connections_[connection.get()] = connection;
}

template <class Socket>
void ZNHTTPServerBase<Socket>::Untrack(Connection<Socket>* connection) {
  std::lock_guard<std::mutex> hold(connections_lock_);
  connections_.erase(connection);
}

template <class Socket>
void ZNHTTPServerBase<Socket>::AcceptLoop(boost::asio::yield_context yield) {
  boost::asio::steady_timer backoff(*io_);
  for (;;) {
    auto connection = NewConnection(boost::asio::make_strand(*io_));
    boost::system::error_code ec;
    acceptor_->async_accept(connection->tcp(), yield[ec]);
    if (ec == boost::asio::error::operation_aborted || !acceptor_->is_open()) return;
    if (ec) {
      // Out of descriptors or buffers: pause briefly instead of spinning.
      if (ec == boost::asio::error::no_descriptors || ec.value() == ENFILE ||
          ec == boost::asio::error::no_buffer_space || ec == boost::asio::error::no_memory) {
        backoff.expires_after(std::chrono::milliseconds(50));
        backoff.async_wait(yield[ec]);
      }
      continue;
    }
    connection->tcp().set_option(Tcp::no_delay(true), ec);
    if (ec) continue;
    Track(connection);
    auto* self = this;
    boost::asio::spawn(
        connection->strand,
        [self, connection](boost::asio::yield_context y) { ServeConnection<Socket>(*self, connection, y); },
        boost::coroutines::attributes(kCoroutineStackBytes));
  }
}

// ---- ZNHTTPServer ----------------------------------------------------------------

template <class Socket>
ZNHTTPServer<Socket>::ZNHTTPServer(ZNHttpServer* site, int32_t port, int32_t connection_timeout,
                                   int32_t handler_timeout)
    : ZNHTTPServerBase<Socket>(site, port, connection_timeout, handler_timeout) {}

template <class Socket>
ZNHTTPServer<Socket>::ZNHTTPServer(ZNHttpServer* site, int32_t port, const std::string& cert, const std::string& key,
                                   int32_t connection_timeout, int32_t handler_timeout, const std::string& verify,
                                   const std::string& password)
    : ZNHTTPServerBase<Socket>(site, port, connection_timeout, handler_timeout), password_(password) {
  namespace ssl = boost::asio::ssl;
  tls_ = std::make_unique<ssl::context>(ssl::context::sslv23_server);
  if (!PathFileExists(cert)) throw std::runtime_error(kNoCertificate + cert);
  if (!PathFileExists(key)) throw std::runtime_error(kNoKey + key);
  tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(tls_->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(tls_->native_handle(), kCipherList);
  // Always installed: an encrypted key never waits on a terminal; with an
  // empty password it fails at once.
  tls_->set_password_callback(
      [this](std::size_t, ssl::context::password_purpose) { return GetPassword(); });
  tls_->use_certificate_chain_file(FsName(cert));  // throws with the library's message
  tls_->use_private_key_file(FsName(key), ssl::context::pem);
  if (!verify.empty()) {
    if (PathFileExists(verify)) {
      tls_->load_verify_file(FsName(verify));
    } else {
      site->WriteInfo(kNoVerifyFile + verify);
    }
  }
}

template <class Socket>
std::shared_ptr<Connection<Socket>> ZNHTTPServer<Socket>::NewConnection(Strand strand) {
  if constexpr (std::is_same_v<Socket, TlsStream>) {
    return std::make_shared<Connection<Socket>>(strand, this->io(), *tls_);
  } else {
    return std::make_shared<Connection<Socket>>(strand, this->io());
  }
}

template <class Socket>
void ZNHTTPServer<Socket>::DoAccept() {
  auto* self = this;
  boost::asio::spawn(
      boost::asio::make_strand(this->io()),
      [self](boost::asio::yield_context yield) {
        try {
          self->AcceptLoop(yield);
        }
        ORYX_RETHROW_FORCED_UNWIND
        catch (...) {
        }
      },
      boost::coroutines::attributes(kCoroutineStackBytes));
}

template class ZNHTTPServerBase<Tcp::socket>;
template class ZNHTTPServerBase<TlsStream>;
template class ZNHTTPServer<Tcp::socket>;
template class ZNHTTPServer<TlsStream>;

// ---- The site's seam -----------------------------------------------------------

HttpSiteTransport::HttpSiteTransport() = default;
HttpSiteTransport::~HttpSiteTransport() = default;

bool HttpSiteTransport::Start(ZNHttpServer* site) {
  server_.reset();
  last_error_.clear();
  const VHTTPServerSettings& t = site->typed();
  const TransportTimeouts timeouts = TimeoutsFor(t.timeout);
  try {
    if (t.ssl) {
      server_ = std::make_unique<ZNHTTPServer<TlsStream>>(site, t.port, t.ssl_cert, t.ssl_key, timeouts.connection,
                                                          timeouts.handler, t.ssl_verify, t.ssl_password);
    } else {
      server_ = std::make_unique<ZNHTTPServer<Tcp::socket>>(site, t.port, timeouts.connection, timeouts.handler);
    }
    if (!t.ip.empty() && t.ip != "*") server_->set_bind_address(t.ip);
    if (!server_->Start()) {
      last_error_ = "Error binding port " + std::to_string(t.port);
      // The error line goes to the general log as well.
      site->WriteError(kBindFailed + std::to_string(t.port));
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    server_.reset();
    last_error_ = e.what();
    site->WriteError(kStartFailed + last_error_);
    return false;
  }
}

void HttpSiteTransport::Stop() {
  if (server_) server_->Stop();
}

int32_t HttpSiteTransport::RunningWorkers() const { return server_ ? server_->running() : 0; }

uint16_t HttpSiteTransport::bound_port() const { return server_ ? server_->bound_port() : 0; }

std::unique_ptr<SiteTransport> MakeHttpTransport() { return std::make_unique<HttpSiteTransport>(); }

}  // namespace http_server
}  // namespace oryx
