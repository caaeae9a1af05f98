/*
 * Runs a site's HTTP or HTTPS listener: it opens the sockets, starts the worker threads, accepts
 * connections and takes everything down again. HttpSiteTransport::Start picks the plain or TLS
 * server from the site's settings, and that server opens one listener per worker, ties each to an
 * event loop and then starts the threads. An accepted socket is put in a Connection slot of the
 * loop that took it, and the slot returns to that loop's free list when the connection ends.
 * Stopping goes in a fixed order: loops, workers, listeners, connections, then slots and loops.
 * The header parsers near the top work on text alone and touch no server state.
 */
#include "oryxlib/http/transport/transport_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <openssl/ssl.h>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/http/site/firewall.h"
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
// Followed by the number of worker threads created, not the number already inside their loops.
const char kThreadCount[] = "    [\xCF\xDF\xB3\xCC\xCA\xFD] ";
const char kClosed[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xB7\xFE\xCE\xF1\xC6\xF7\xD2\xD1\xBE\xAD\xB9\xD8\xB1\xD5";
const char kBindFailed[] =
    "[\xB7\xFE\xCE\xF1\xC6\xF7] \xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA3\xA1\xCE\xDE\xB7\xA8\xB0\xF3\xB6\xA8\xB5\xBD\xB6\xCB\xBF\xDA\xA3\xBA";
const char kStartFailed[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";
const char kNoCertificate[] = "SSL\xD6\xA4\xCA\xE9\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";
const char kNoKey[] = "SSL\xC3\xDC\xB3\xD7\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";
const char kNoVerifyFile[] =
    "[\xB7\xFE\xCE\xF1\xC6\xF7] SSL\xD1\xE9\xD6\xA4\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xAC\xD2\xD1\xCC\xF8\xB9\xFD\xA3\xBA";
// Prefix for two kinds of error line: the text of an exception that escaped a worker's step, and
// the system's reason for a failed bind.
const char kWorkerFault[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] ";


using Tcp = boost::asio::ip::tcp;

// The transport whose worker or helper the calling thread is (null for
// other threads).
thread_local const IZNHTTPServer* t_serving = nullptr;

// The kernel's thread id, which is not the same value as std::thread::id; SetWorkerNumber is keyed
// by it.
uint32_t OsThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  // Text made only of blanks must leave here, because substr with npos as its start throws.
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The text form and port of an accepted peer (v4-mapped addresses as
// dotted IPv4).
void PeerOf(const sockaddr_storage& peer, std::string* address, uint16_t* port) {
  // Starts empty, so a peer of any other family yields an empty address and leaves the caller's
  // port as it was.
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    *port = ntohs(a->sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      ::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    }
    *port = ntohs(a->sin6_port);
  }
  *address = text;
}

// Accepts literal IPv4 or IPv6 text only; a host name fails, since nothing is looked up. The
// error_code overload keeps bad input from throwing.
bool IsAddress(const std::string& text) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(text, ec);
  return !ec;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

const char kTls12Ciphers[] = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

// A positive setting serves as both time-outs; 0 or a negative one selects the pair 60 and 6000.
TransportTimeouts TimeoutsFor(int32_t timeout_setting) {
  if (timeout_setting > 0) return {timeout_setting, timeout_setting};
  return {60, 6000};
}

// Compares whole items of a comma-separated list, ignoring ASCII case. For "Keep-Alive, Upgrade"
// and the token "upgrade", the first item ends at 10 and its length 10 differs from 7; the second
// starts at 11, is trimmed to start at 12, and matches.
bool ConnectionHasToken(const std::string& header, const std::string& token) {
  // Folds A to Z by hand, so the result does not depend on the process locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t start = 0;
  while (start <= header.size()) {
    size_t comma = header.find(',', start);
    if (comma == std::string::npos) comma = header.size();
    // The item between start and the comma, blanks trimmed.
    size_t first = start, last = comma;
    while (first < last && (header[first] == ' ' || header[first] == '\t')) ++first;
    while (last > first && (header[last - 1] == ' ' || header[last - 1] == '\t')) --last;
    // Comparing lengths first rules out partial matches, so "closed" does not count as "close",
    // and it keeps the index below inside both strings.
    if (last - first == token.size()) {
      bool same = true;
      for (size_t i = 0; same && i < token.size(); ++i) same = lower(header[first + i]) == lower(token[i]);
      if (same) return true;
    }
    // When no comma was left, this makes start one more than the header's size, which ends the
    // loop.
    start = comma + 1;
  }
  return false;
}

// An explicit "close" wins over the version and over a "keep-alive" in the same header. Otherwise
// versions above 1.0 persist by default, and 1.0 or lower persists only when "keep-alive" is
// named.
bool RequestPersists(const std::string& version, const std::string& connection_header) {
  if (ConnectionHasToken(connection_header, "close")) return false;
  // The two versions every client sends, without the number parser.
  if (version == "1.1") return true;
  if (version == "1.0") return ConnectionHasToken(connection_header, "keep-alive");
  char* end = nullptr;
  const double v = std::strtod(version.c_str(), &end);
  // No digits could be read, so the version is unknown and the connection is not kept.
  if (end == version.c_str()) return false;
  // The limit lies halfway between 1.0 and 1.1, which avoids testing doubles for equality: "1.10"
  // and "2.0" pass, while "1.00" goes on to need "keep-alive".
  if (v > 1.05) return true;
  return ConnectionHasToken(connection_header, "keep-alive");
}

namespace {

// One entry of a real-IP value: "a.b.c.d", "a.b.c.d:port", "v6" or
// "[v6]:port", blanks around it ignored.
bool ParseRealIpEntry(const std::string& text, std::string* address, uint16_t* port) {
  const std::string entry = Trim(text);
  std::string host = entry;
  std::string port_text;
  if (!entry.empty() && entry[0] == '[') {
    // For "[::1]:80" the bracket closes at 4, so the host is the three characters from 1, "::1",
    // and the port text starts at 6, "80".
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      // Only a port may follow the bracket. A colon with nothing after it is accepted and counts
      // as no port.
      if (entry[close + 1] != ':') return false;
      port_text = entry.substr(close + 2);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    // Exactly one colon means IPv4 with a port, because IPv6 text has at least two. A bare IPv6
    // address therefore skips this branch and stays whole as the host.
    const size_t colon = entry.find(':');
    host = entry.substr(0, colon);
    port_text = entry.substr(colon + 1);
  }
  if (!IsAddress(host)) return false;
  uint32_t p = 0;
  // An entry without a port reports port 0.
  if (!port_text.empty()) {
    // Five digits at most keep stoul from throwing on signs, letters or overflow. "70000" still
    // passes here and is turned down by the range check below.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) return false;
    p = static_cast<uint32_t>(std::stoul(port_text));
    if (p > 65535) return false;
  }
  *address = PeerAddressText(host);
  *port = static_cast<uint16_t>(p);
  return true;
}

}  // namespace

bool ParseRealIpValue(const std::string& value, std::string* address, uint16_t* port) {
  // Each proxy appends the address it was reached from: only the entries on
  // the right, written by the site's own proxies, can be trusted.
  std::vector<std::string> entries;
  for (size_t start = 0; start <= value.size();) {
    // find gives npos after the last comma; min turns that into the end of the text, so the last
    // entry is cut like the others.
    const size_t comma = std::min(value.find(',', start), value.size());
    const std::string entry = Trim(value.substr(start, comma - start));
    if (!entry.empty()) entries.push_back(entry);
    start = comma + 1;
  }
  if (entries.empty()) return false;
  // The index is unsigned, so it is tested before it is lowered; the body sees size - 1 down to 0.
  for (size_t i = entries.size(); i-- > 0;) {
    std::string named;
    uint16_t named_port = 0;
    // A malformed entry ends the search instead of being skipped, since what stands to its left
    // cannot be tied to the chain any more. Entries left of the answer are not parsed at all.
    if (!ParseRealIpEntry(entries[i], &named, &named_port)) return false;
    if (i == 0 || !IsInnerAddress(named)) {
      *address = named;
      *port = named_port;
      return true;
    }
  }
  return false;
}

// Brings an address to one spelling, so that the same peer compares equal however it was written;
// v4-mapped forms become dotted IPv4, as in PeerOf. Text that is no address comes back unchanged.
std::string PeerAddressText(const std::string& text) {
  boost::system::error_code ec;
  const boost::asio::ip::address a = boost::asio::ip::make_address(text, ec);
  if (ec) return text;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// Known by the thread itself: the workers and helpers mark themselves.
bool IZNHTTPServer::ServesThisThread() const { return t_serving == this; }

// ---- ZNHTTPServerBase --------------------------------------------------------

template <class Stream>
ZNHTTPServerBase<Stream>::ZNHTTPServerBase(ZNHttpServer* site, int32_t port, int32_t connection_timeout,
                                           int32_t handler_timeout)
    : IZNHTTPServer(site), connection_timeout_(connection_timeout), handler_timeout_(handler_timeout) {
  port_ = port;
}

// After a derived destructor has already called StopAndWait, this second call finds the stop flag
// set and no thread to join.
template <class Stream>
ZNHTTPServerBase<Stream>::~ZNHTTPServerBase() {
  StopAndWait();
}

// Stop may hand the teardown to the reclaimer thread, in which case it returns before the teardown
// is done; the join here closes that gap.
template <class Stream>
void ZNHTTPServerBase<Stream>::StopAndWait() {
  Stop();
  std::lock_guard<std::mutex> hold(reclaimer_lock_);
  if (reclaimer_.joinable()) {
    // Joining from a worker would deadlock, because the reclaimer is itself waiting in JoinWorkers
    // for that worker to leave its loop.
    if (reclaimer_.get_id() == std::this_thread::get_id() || IsWorkerThread()) {
      reclaimer_.detach();  // a view released its own site; the reclaimer finishes alone
    } else {
      reclaimer_.join();
    }
  }
}

template <class Stream>
bool ZNHTTPServerBase<Stream>::IsWorkerThread() {
  return ServesThisThread();
}

// A configured address comes first, then the IPv6 wildcard, then the IPv4 one. Text that is no
// address makes make_address throw, which HttpSiteTransport::Start reports as a failed start.
template <class Stream>
bool ZNHTTPServerBase<Stream>::OpenListeners(int count, std::string* reason) {
  const VHTTPServerSettings& t = site_->typed();
  Tcp::endpoint endpoint;
  if (!bind_address_.empty() && bind_address_ != "*") {
    endpoint = Tcp::endpoint(boost::asio::ip::make_address(bind_address_), static_cast<uint16_t>(port_));
  } else if (t.ipv6) {
    endpoint = Tcp::endpoint(Tcp::v6(), static_cast<uint16_t>(port_));
  } else {
    endpoint = Tcp::endpoint(Tcp::v4(), static_cast<uint16_t>(port_));
  }
  const int family = endpoint.address().is_v6() ? AF_INET6 : AF_INET;
  // One socket with the transport's options; `share` lets the workers'
  // listeners share the port.
  auto open = [&](bool share) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    const int reuse = reuse_address_ != 0 ? 1 : 0;
    const int on = 1;
    // Both options must be set before bind, and port sharing works only if each socket on the port
    // has asked for it.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        (share && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)) {
      // Saved first because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), "setsockopt");
    }
    if (family == AF_INET6 && endpoint.address().is_unspecified()) {
      const int off = 0;  // a dual-stack listener takes IPv4 too
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return fd;
  };
  // Port 0 needs no probe, as the system then picks a free port itself.
  if (endpoint.port() != 0) {
    // The port must be free of any other listener first, one that shares
    // ports too (another server of ours): the probe shares nothing.
    const int probe = open(false);
    // The probe is bound but never listens, so no client can reach it, and closing it gives the
    // port back for the real listeners.
    const int r = ::bind(probe, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    const int e = errno;
    ::close(probe);
    if (r != 0) {
      *reason = std::strerror(e);
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    const int fd = open(true);
    // Recorded before bind, so that a failure on the next steps still leaves the descriptor where
    // Reclaim will close it.
    listen_fds_.push_back(fd);
    if (::bind(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
    if (i == 0) {
      site_->WriteInfo(kListening);
      // Port 0: the others take the port the first was given.
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      // With a setting of 0 the first bind may get, say, 40123; endpoint then carries 40123 and
      // the second listener binds to it too. With a fixed port the value is simply written back.
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        bound_port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        endpoint.port(bound_port_);
      }
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The order matters: listeners, loops and slots must exist and be tied together before the first
// worker runs, because workers read them without a lock. False means the port could not be bound
// or listened on, with the reason in bind_error_; other failures throw.
template <class Stream>
bool ZNHTTPServerBase<Stream>::Start() {
  ZNHttpServer* site = site_;
  const VHTTPServerSettings& t = site->typed();
  site->WriteInfo(kInitResources);
  routes_ = site->compiled_routes();
  default_handler_ = site->default_handler();
  // Without a handler from the site, requests that need the default go to its static files. The
  // lambda keeps a bare pointer, so the site must outlive this transport.
  if (!default_handler_) {
    default_handler_ = [site](IZNHTTPResponse& response, const std::shared_ptr<IZNHTTPRequest>& request) {
      site->HandleStatic(response, request);
    };
  }

  // One loop per worker, each with a listener; a stuck loop may borrow as
  // many helpers as there are workers.
  const int workers = std::max<int32_t>(2, t.thread_count);
  site->WriteInfo(kBinding);
  if (!OpenListeners(workers, &bind_error_)) return false;
  loops_ = std::make_unique<LoopGroup>(workers, workers);
  slots_.clear();
  for (int i = 0; i < workers; ++i) slots_.push_back(std::make_unique<Slots>());
  site->WriteInfo(kAccepting);
  // Clients that connect before the workers run wait in the listeners' backlog.
  DoAccept();

  workers_.clear();
  running_ = 0;
  site->WriteInfo(kStartingThreads);
  // Two workers are always started and the loop adds the rest: a thread_count of 5 adds i = 2, 3
  // and 4, which makes 5 and matches the number of loops.
  AddThread(false);
  AddThread(false);
  for (int32_t i = 2; i < t.thread_count; ++i) AddThread(true);
  // Work run through this wrapper is marked as the transport's own, so ServesThisThread holds
  // there and a Stop made from it does not wait for itself. The earlier mark is put back
  // afterwards.
  loops_->StartMonitor([this](std::function<void()> body) {
    const IZNHTTPServer* outer = t_serving;
    t_serving = this;
    RunGuarded(body);
    t_serving = outer;
  });
  site->WriteInfo(kStarted);
  // The workers started; each counts itself running once inside its loop.
  site->WriteInfo(kThreadCount + std::to_string(workers_.size()));
  return true;
}

// Gives loop i the listener i. Needs OpenListeners to have succeeded and the loops to exist.
template <class Stream>
void ZNHTTPServerBase<Stream>::DoAccept() {
  for (int i = 0; i < loops_->size(); ++i) {
    loops_->loop(i).WatchListener(listen_fds_[static_cast<size_t>(i)],
                                  [this](EventLoop& loop) { OnAcceptReady(loop); });
  }
}

// The new thread's index is the current number of workers, which is also the index of its loop.
// Returns false when there are no loops or each already has its worker.
template <class Stream>
bool ZNHTTPServerBase<Stream>::AddThread(bool extra) {
  const int index = static_cast<int>(workers_.size());
  if (!loops_ || index >= loops_->size()) return false;
  workers_.emplace_back([this, index, extra] { WorkerMain(index, extra); });
  return true;
}

template <class Stream>
void ZNHTTPServerBase<Stream>::RunGuarded(const std::function<void()>& body) {
  // A step that lets an exception escape costs that step only: the worker
  // logs it and goes back into its loop.
  for (;;) {
    try {
      body();
      // A normal return of the body is the only way out; for a worker that means its loop has been
      // stopped.
      return;
    } catch (const std::exception& e) {
      site_->WriteError(kWorkerFault + std::string(e.what()));
    } catch (...) {
      site_->WriteError(kWorkerFault + std::string("unknown exception"));
    }
  }
}

template <class Stream>
void ZNHTTPServerBase<Stream>::WorkerMain(int index, bool extra) {
  {
    // The lock keeps the count and the entry in the site's thread map in step. Numbers start at 1
    // and follow the order in which threads get here, which may differ from their loop index.
    std::unique_lock<std::shared_mutex> hold(lock_);
    const int32_t number = ++running_;
    site_->SetWorkerNumber(OsThreadId(), number);
  }
  if (extra) std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Set before the loop runs, so that handlers on this thread are recognised by Stop and
  // ServesThisThread.
  t_serving = this;
  EventLoop& loop = loops_->loop(index);
  RunGuarded([&loop] { loop.Run(); });
  t_serving = nullptr;
  std::unique_lock<std::shared_mutex> hold(lock_);
  --running_;
}

// Reuses the slot freed last, or makes a new one when none is free. The lock is needed because a
// loop can have more than one runner.
template <class Stream>
Connection<Stream>* ZNHTTPServerBase<Stream>::TakeSlot(EventLoop& loop) {
  Slots& s = *slots_[static_cast<size_t>(loop.index())];
  std::lock_guard<std::mutex> hold(s.mu);
  if (!s.free.empty()) {
    Connection<Stream>* c = s.free.back();
    s.free.pop_back();
    return c;
  }
  // Held by pointer, so a Connection keeps its address when the vector grows; the loop and the
  // free list refer to it by that address.
  s.all.push_back(std::make_unique<Connection<Stream>>(this, &loop));
  return s.all.back().get();
}

// The object is kept for reuse, not destroyed. Each slot taken must come back exactly once: a
// second return would let two sockets share one Connection.
template <class Stream>
void ZNHTTPServerBase<Stream>::FreeSlot(EventLoop& loop, Connection<Stream>* c) {
  Slots& s = *slots_[static_cast<size_t>(loop.index())];
  std::lock_guard<std::mutex> hold(s.mu);
  s.free.push_back(c);
}

// Slots made minus slots free: with 10 made and 7 free, 3 are in use.
template <class Stream>
size_t ZNHTTPServerBase<Stream>::ActiveConnections() {
  size_t n = 0;
  for (auto& s : slots_) {
    std::lock_guard<std::mutex> hold(s->mu);
    n += s->all.size() - s->free.size();
  }
  return n;
}

// Makes at most 16 attempts per call, failed ones included, so a burst of new clients cannot keep
// the runner from the loop's other connections.
template <class Stream>
void ZNHTTPServerBase<Stream>::OnAcceptReady(EventLoop& loop) {
  for (int i = 0; i < 16; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(loop.listener(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      // The backlog is empty, which is the usual way out.
      if (e == EAGAIN || e == EWOULDBLOCK) return;
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
        // Out of descriptors or buffers: pause briefly instead of spinning.
        loop.PauseListener(50 * 1000000);
        return;
      }
      continue;  // the peer gave up before we took it
    }
    // Turns off Nagle's algorithm, so a small last piece of a response is not held back until the
    // client acknowledges earlier data.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      ::close(fd);
      continue;
    }
    std::string address;
    uint16_t port = 0;
    PeerOf(peer, &address, &port);
    Connection<Stream>* c = TakeSlot(loop);
    // On success the connection owns the descriptor. On failure it is still ours, so it is closed
    // here and the slot goes back. For plain TCP the context passed is null.
    if (!c->Begin(fd, std::move(address), port, tls_context(), connection_timeout_)) {
      ::close(fd);
      FreeSlot(loop, c);
    }
  }
}

// May be called from any thread, including a worker. Off the transport's threads it does the whole
// teardown before returning; on one of them it only starts it.
template <class Stream>
void ZNHTTPServerBase<Stream>::Stop() {
  // The first caller does the work and later ones return at once. The flag is never cleared, so a
  // stopped transport is not started again; HttpSiteTransport::Start builds a new one.
  if (stopped_.exchange(true)) return;
  // Null when Start failed before the loops were made; listeners opened by then are still closed
  // by Reclaim.
  if (loops_) loops_->Stop();
  if (!listen_fds_.empty()) site_->WriteInfo(kClosed);
  if (IsWorkerThread()) {
    // A view stops its own site: this worker cannot wait for itself.
    std::lock_guard<std::mutex> hold(reclaimer_lock_);
    // Created under the lock, so StopAndWait cannot look at the thread object while it is being
    // assigned.
    reclaimer_ = std::thread([this] { Reclaim(); });
  } else {
    Reclaim();
  }
}

template <class Stream>
void ZNHTTPServerBase<Stream>::Join() {
  JoinWorkers();
}

template <class Stream>
void ZNHTTPServerBase<Stream>::JoinWorkers() {
  for (std::thread& t : workers_) {
    // A thread cannot join itself, so a worker that calls this passes over its own entry. Workers
    // already joined are passed over too, which makes repeated calls harmless.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

// Workers go before the loops' own threads, and descriptors are closed only once both are gone, so
// no runner can use a descriptor number the system has given to something else.
template <class Stream>
void ZNHTTPServerBase<Stream>::Reclaim() {
  JoinWorkers();
  if (loops_) loops_->StopAndJoin();
  // No runner is left. The listener and every connection close, so the
  // port is free and the clients see the end at once; each coroutine still
  // waiting sees its wait fail and runs to its end.
  for (int fd : listen_fds_) ::close(fd);
  listen_fds_.clear();
  for (auto& s : slots_) {
    std::vector<Connection<Stream>*> live;
    {
      // The live connections are listed under the lock and closed outside it, because a connection
      // that ends returns its slot through FreeSlot, which takes this same mutex.
      std::lock_guard<std::mutex> hold(s->mu);
      for (auto& c : s->all) {
        if (c->active()) live.push_back(c.get());
      }
    }
    for (Connection<Stream>* c : live) {
      try {
        c->CloseForStop();
      } catch (...) {
        // A step that fails while draining ends like any other.
      }
    }
  }
  // Connections point to their loop, so they are destroyed before the loops.
  slots_.clear();
  loops_.reset();
}

// ---- ZNHTTPServer ----------------------------------------------------------------

template <class Stream>
ZNHTTPServer<Stream>::ZNHTTPServer(ZNHttpServer* site, int32_t port, int32_t connection_timeout,
                                   int32_t handler_timeout)
    : ZNHTTPServerBase<Stream>(site, port, connection_timeout, handler_timeout) {}

// The call is needed in this class: members such as tls_ are destroyed before the base destructor
// runs, and workers may be asking tls_context() for them until the stop is complete.
template <class Stream>
ZNHTTPServer<Stream>::~ZNHTTPServer() {
  // The connections' TLS sessions use the context: they go first.
  this->StopAndWait();
}

template <class Stream>
ZNHTTPServer<Stream>::ZNHTTPServer(ZNHttpServer* site, int32_t port, const std::string& cert, const std::string& key,
                                   int32_t connection_timeout, int32_t handler_timeout, const std::string& verify,
                                   const std::string& password)
    : ZNHTTPServerBase<Stream>(site, port, connection_timeout, handler_timeout), password_(password) {
  namespace ssl = boost::asio::ssl;
  // Despite its name this method negotiates any protocol version; the options and the minimum
  // version below narrow it to TLS 1.2 and later.
  tls_ = std::make_unique<ssl::context>(ssl::context::sslv23_server);
  // The files come from the site's files: a site served from its pack may
  // hold them there.
  const FileSource& files = site->files();
  FileFacts cert_facts, key_facts, verify_facts;
  // Checked before anything is loaded, so a missing file is reported by its path instead of by a
  // library error.
  if (!files.Stat(cert, &cert_facts)) throw std::runtime_error(kNoCertificate + cert);
  if (!files.Stat(key, &key_facts)) throw std::runtime_error(kNoKey + key);
  tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  SSL_CTX* ctx = tls_->native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, kTls12Ciphers);
  // Records are read ahead (one read for several), buffers go back while a
  // connection waits, and a write may finish part of its bytes.
  SSL_CTX_set_read_ahead(ctx, 1);
  // A write that has to wait may be retried from a different address; without the moving-buffer
  // mode OpenSSL refuses such a retry.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                            SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Always installed: an encrypted key never waits on a terminal; with an
  // empty password it fails at once.
  tls_->set_password_callback(
      [this](std::size_t, ssl::context::password_purpose) { return GetPassword(); });
  // Each throws with the library's message.
  if (cert_facts.data != nullptr) {
    tls_->use_certificate_chain(boost::asio::buffer(cert_facts.data, cert_facts.size));
  } else {
    tls_->use_certificate_chain_file(FsName(cert));
  }
  if (key_facts.data != nullptr) {
    tls_->use_private_key(boost::asio::buffer(key_facts.data, key_facts.size), ssl::context::pem);
  } else {
    tls_->use_private_key_file(FsName(key), ssl::context::pem);
  }
  if (!verify.empty()) {
    // Tries the bytes in memory first, then a file on disk. Unlike the certificate and the key, a
    // verify file found in neither place does not stop the server.
    if (files.Stat(verify, &verify_facts) && verify_facts.data != nullptr) {
      tls_->add_certificate_authority(boost::asio::buffer(verify_facts.data, verify_facts.size));
    } else if (PathFileExists(verify)) {
      tls_->load_verify_file(FsName(verify));
    } else {
      site->WriteInfo(kNoVerifyFile + verify);
    }
  }
}

// The member templates are defined in this source file, so both stream types are instantiated here
// for other files to link against. A new stream type needs its own lines.
template class ZNHTTPServerBase<PlainStream>;
template class ZNHTTPServerBase<TlsStream>;
template class ZNHTTPServer<PlainStream>;
template class ZNHTTPServer<TlsStream>;

// ---- The site's seam -----------------------------------------------------------

HttpSiteTransport::HttpSiteTransport() = default;
// Defaulted where the transport classes are complete. Destroying server_ runs the server's
// destructor, which stops it if it still runs.
HttpSiteTransport::~HttpSiteTransport() = default;

// Reports failure by returning false with last_error_ set; standard exceptions from the
// constructors or from the server's Start are caught here.
bool HttpSiteTransport::Start(ZNHttpServer* site) {
  // The old server goes first, so that its listeners do not make the new one's port probe fail.
  server_.reset();
  last_error_.clear();
  const VHTTPServerSettings& t = site->typed();
  const TransportTimeouts timeouts = TimeoutsFor(t.timeout);
  try {
    if (t.ssl) {
      server_ = std::make_unique<ZNHTTPServer<TlsStream>>(site, t.port, t.ssl_cert, t.ssl_key, timeouts.connection,
                                                          timeouts.handler, t.ssl_verify, t.ssl_password);
    } else {
      server_ = std::make_unique<ZNHTTPServer<PlainStream>>(site, t.port, timeouts.connection, timeouts.handler);
    }
    // Must come before the server's Start, which reads the address when it opens the listeners.
    if (!t.ip.empty() && t.ip != "*") server_->set_bind_address(t.ip);
    if (!server_->Start()) {
      last_error_ = "Error binding port " + std::to_string(t.port);
      // The error lines go to the general log as well: the port, then the
      // system's reason.
      site->WriteError(kBindFailed + std::to_string(t.port));
      if (!server_->bind_error().empty()) site->WriteError(kWorkerFault + server_->bind_error());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // Destroying a half-started server stops the workers it had already launched and closes its
    // listeners. If the constructor itself threw, there is nothing to destroy.
    server_.reset();
    last_error_ = e.what();
    site->WriteError(kStartFailed + last_error_);
    return false;
  }
}

// The server object is kept after the stop, so the queries below still have something to ask; it
// is destroyed by the next Start or with this object.
void HttpSiteTransport::Stop() {
  if (server_) server_->Stop();
}

bool HttpSiteTransport::OnServingThread() const { return server_ && server_->ServesThisThread(); }

int32_t HttpSiteTransport::RunningWorkers() const { return server_ ? server_->running() : 0; }

// The port really in use, which differs from the setting when that is 0. Returns 0 when there is
// no server or no listener was bound.
uint16_t HttpSiteTransport::bound_port() const { return server_ ? server_->bound_port() : 0; }

std::unique_ptr<SiteTransport> MakeHttpTransport() { return std::make_unique<HttpSiteTransport>(); }

}  // namespace http_server
}  // namespace oryx
