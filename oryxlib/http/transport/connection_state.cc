// A connection's life in its loop: events and time-outs, the coroutine
// that serves it, waits, reads, writes and file sends, and the streams.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "oryxlib/http/transport/transport_detail.h"

namespace oryx {
namespace http_server {

namespace {

// The system calls, each returning -errno on failure. Not inlined: a
// coroutine may resume on another thread, and errno is per thread.
__attribute__((noinline)) ssize_t SysRecv(int fd, char* data, size_t size) {
  // A signal that interrupts the call only repeats it. One signed result carries both outcomes: a
  // byte count, with 0 for the peer's orderly end, or a negated errno such as -EAGAIN.
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

__attribute__((noinline)) ssize_t SysSend(int fd, const char* data, size_t size, bool more) {
  for (;;) {
    // With MSG_NOSIGNAL a peer that has gone shows up as -EPIPE instead of a SIGPIPE, which would
    // end the process by default. MSG_MORE lets the kernel hold back a partial segment because
    // further bytes follow.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

__attribute__((noinline)) ssize_t SysSendFile(int out_fd, int in_fd, off_t* offset, size_t count) {
  for (;;) {
    const ssize_t n = ::sendfile(out_fd, in_fd, offset, count);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

bool WouldBlock(ssize_t r) { return r == -EAGAIN || r == -EWOULDBLOCK; }

}  // namespace

// ---- Streams -------------------------------------------------------------------

IoResult PlainStream::Read(int fd, char* data, size_t size) {
  const ssize_t n = SysRecv(fd, data, size);
  if (n > 0) return {IoResult::kDone, static_cast<size_t>(n)};
  if (WouldBlock(n)) return {IoResult::kWantRead, 0};
  // An orderly end (0) and a real error are one outcome for the callers. A read of size 0 would
  // also land here, so callers pass a buffer with room.
  return {IoResult::kEnd, 0};
}

IoResult PlainStream::Write(int fd, const char* data, size_t size, bool more) {
  const ssize_t n = SysSend(fd, data, size, more);
  if (n >= 0) return {IoResult::kDone, static_cast<size_t>(n)};
  if (WouldBlock(n)) return {IoResult::kWantWrite, 0};
  return {IoResult::kEnd, 0};
}

// Frees the session of the slot's last life first. Whenever this returns false, ssl_ is null
// again, so a later Reset or HasBuffered finds nothing stale.
bool TlsStream::Open(SSL_CTX* context, int fd) {
  Reset();
  if (context == nullptr) return false;
  ssl_ = SSL_new(context);
  if (ssl_ == nullptr) return false;
  if (SSL_set_fd(ssl_, fd) != 1) {
    Reset();
    return false;
  }
  SSL_set_accept_state(ssl_);
  return true;
}

void TlsStream::Reset() {
  // SSL_free leaves the socket open, since SSL_set_fd does not take it over; Release closes the
  // descriptor itself.
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
}

// SSL_get_error also looks at the thread's error queue, so each operation clears that queue before
// its call; a leftover entry could turn a plain "want read" into a failure. Either direction may
// be wanted by any operation, which is why reads can wait for writing and writes for reading.
IoResult TlsStream::Outcome(int r) {
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ: return {IoResult::kWantRead, 0};
    case SSL_ERROR_WANT_WRITE: return {IoResult::kWantWrite, 0};
    default:
      ERR_clear_error();
      return {IoResult::kEnd, 0};
  }
}

IoResult TlsStream::Handshake() {
  ERR_clear_error();
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) return {IoResult::kDone, 0};
  return Outcome(r);
}

IoResult TlsStream::Read(int, char* data, size_t size) {
  ERR_clear_error();
  size_t got = 0;
  const int r = SSL_read_ex(ssl_, data, size, &got);
  if (r == 1) return {IoResult::kDone, got};
  return Outcome(r);
}

// OpenSSL has no use for the `more` hint here. After a want result it expects the same bytes
// again, and WriteAll keeps to that by moving its pointer only on kDone.
IoResult TlsStream::Write(int, const char* data, size_t size, bool) {
  ERR_clear_error();
  size_t put = 0;
  const int r = SSL_write_ex(ssl_, data, size, &put);
  if (r == 1) return {IoResult::kDone, put};
  return Outcome(r);
}

// Bytes OpenSSL has already taken from the socket cause no further epoll edge, so a reader must
// ask here before it waits.
bool TlsStream::HasBuffered() const { return ssl_ != nullptr && SSL_has_pending(ssl_) == 1; }

// ---- Loop side -------------------------------------------------------------------

template <class Stream>
bool Connection<Stream>::Begin(int fd, std::string address, uint16_t port, SSL_CTX* tls, int32_t idle_seconds) {
  // The flag is free unless a late event of the slot's last life is being
  // dropped right now.
  while (busy_.exchange(true)) {
  }
  // The slot is filled while busy_ is held: an event arriving now only leaves its bits in pending_
  // and is served after the release.
  fd_ = fd;
  peer_address = std::move(address);
  peer_port = port;
  carry.clear();
  readable_ = false;
  // Writing is assumed possible until a write reports otherwise, while reading waits for the first
  // edge.
  writable_ = true;
  closed_ = false;
  finished_ = false;
  handshaken_ = false;
  wait_ = Wait::kNone;
  armed_ = false;
  // Cleared before the socket is added to the loop, because edges may arrive from that moment on
  // and must not be wiped.
  pending_.store(0);
  active_ = stream_.Open(tls, fd);
  if (active_) {
    // Until the first bytes: the connection time-out.
    Arm(idle_seconds);
    active_ = loop_->Add(fd, this);
  }
  if (!active_) {
    // On failure the descriptor is forgotten but not closed here. The new generation makes
    // anything still tagged with the old one stale.
    loop_->Cancel(this);
    stream_.Reset();
    fd_ = -1;
    generation.fetch_add(1);
  }
  busy_.store(false);
  // Events that came while the slot was being filled.
  if (active_ && pending_.load() != 0) Kick();
  return active_;
}

template <class Stream>
void Connection<Stream>::OnEvents(uint32_t events) {
  // The timer bit is masked out so that an epoll event can't pass for a time-out.
  pending_.fetch_or(events & ~kTimerBit);
  Kick();
}

template <class Stream>
void Connection<Stream>::OnTimer() {
  pending_.fetch_or(kTimerBit);
  Kick();
}

// Serialises all steps of one connection without blocking: the thread that gets busy_ does the
// work, the others leave their bits behind and go.
template <class Stream>
void Connection<Stream>::Kick() {
  for (;;) {
    // Whoever holds the flag serves the connection and sees our bits.
    if (busy_.exchange(true)) return;
    loop_->BeginStep();
    Process();
    loop_->EndStep();
    busy_.store(false);
    // Looked at only after the flag is free. Bits set during Process came from a thread whose own
    // Kick gave up, so nobody else would serve them.
    if (pending_.load() == 0) return;
  }
}

template <class Stream>
void Connection<Stream>::Process() {
  const uint32_t bits = pending_.exchange(0);
  if (!active_) return;
  // Hang-ups and errors count as readable, so that the next read runs and reports the end.
  if (bits & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readable_ = true;
  if (bits & (EPOLLOUT | EPOLLHUP | EPOLLERR)) writable_ = true;
  if ((bits & kTimerBit) && armed_) {
    // Arm can move the deadline while an earlier wake-up stays in the heap. Armed at second 0 for
    // 30 s and again at second 20 for 30 s, the wake-up at 30 finds deadline 50 and is scheduled
    // for that.
    if (MonotonicNanos() >= deadline_) {
      armed_ = false;
      Close();
    } else {
      loop_->Schedule(this, deadline_);  // armed again since: wait for the rest
    }
  }
  if (co_ == nullptr) {
    // An idle connection that timed out has no coroutine to unwind, so it is released right here.
    if (closed_) {
      Release();
      return;
    }
    if (!readable_) return;  // nothing to read yet (a writable edge)
    co_ = Coroutine::Create(&Connection::Body, this);
    if (co_ == nullptr) {
      Close();
      Release();
      return;
    }
    wait_ = Wait::kNone;
  } else if (!(closed_ || (wait_ == Wait::kRead && readable_) || (wait_ == Wait::kWrite && writable_))) {
    // An event for the other direction does not wake the coroutine, but its flag stays set:
    // EPOLLIN during a wait for writing spares the next read its wait.
    return;
  }
  Step();
}

template <class Stream>
void Connection<Stream>::Step() {
  if (co_->Resume()) return;  // suspended: it waits for the socket
  Coroutine::Destroy(co_);
  co_ = nullptr;
  // With neither flag set the connection merely went idle: the coroutine is gone, while the socket
  // stays open in the loop for the next edge.
  if (finished_ || closed_) Release();
}

template <class Stream>
void Connection<Stream>::Body(void* self) {
  auto* c = static_cast<Connection*>(self);
  // Ended is the default; only the idle path of ServeConnection sets it back to false, so every
  // other return leads to Release.
  c->finished_ = true;
  try {
    ServeConnection<Stream>(*c->server_, *c);
  } catch (...) {
    // A failing step ends this connection only.
    c->finished_ = true;
  }
}

template <class Stream>
void Connection<Stream>::Release() {
  // Leaves the timer heap first, so that the loop holds no entry for a slot about to be reused.
  loop_->Cancel(this);
  if (fd_ >= 0) {
    if (!closed_ && !Drained()) {
      // Unread bytes would make the close a reset: let the answer go first.
      ::shutdown(fd_, SHUT_WR);
    }
    ::close(fd_);
  }
  fd_ = -1;
  stream_.Reset();
  active_ = false;
  carry.clear();
  // Raised before the slot is handed back, so that events and timers still queued for this life no
  // longer match. When Release runs under Kick, busy_ is still held, and a Begin for the next life
  // spins until Kick lets go.
  generation.fetch_add(1);
  server_->FreeSlot(*loop_, this);
}

// Steps the coroutine without taking busy_, so no thread may still be serving this connection when
// it is called.
template <class Stream>
void Connection<Stream>::CloseForStop() {
  if (!active_) return;
  Close();
  if (co_ == nullptr) {
    Release();
    return;
  }
  // Every wait of a closed connection ends at once: the coroutine runs to
  // its end.
  while (active_ && co_ != nullptr) Step();
  if (active_) Release();
}

// ---- Coroutine side --------------------------------------------------------------

template <class Stream>
void Connection<Stream>::Close() {
  // Only shuts the socket down; the descriptor stays open until Release, so its number can't be
  // given to another file while the coroutine still uses it. Repeated calls do nothing.
  if (closed_) return;
  closed_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

template <class Stream>
void Connection<Stream>::Arm(int32_t seconds) {
  // Zero or less means no time-out; a wake-up still in the heap then finds armed_ false and is
  // ignored.
  if (seconds <= 0) {
    armed_ = false;
    return;
  }
  deadline_ = MonotonicNanos() + static_cast<int64_t>(seconds) * 1000000000;
  armed_ = true;
  loop_->Schedule(this, deadline_);  // an earlier pending wake-up stays
}

template <class Stream>
bool Connection<Stream>::WaitFor(Wait what) {
  if (closed_) return false;
  // Only the connection's own coroutine can be suspended; anywhere else the wait fails instead of
  // switching stacks.
  if (co_ == nullptr || Coroutine::Current() != co_) return false;
  wait_ = what;
  co_->Suspend();
  wait_ = Wait::kNone;
  // A time-out closes the connection while the coroutine sleeps, and Process then resumes it;
  // false here lets the read or write give up.
  return !closed_;
}

template <class Stream>
size_t Connection<Stream>::ReadSome(char* data, size_t size) {
  for (;;) {
    if (closed_) return 0;
    if (!readable_ && !stream_.HasBuffered() && !WaitFor(Wait::kRead)) return 0;
    const IoResult r = stream_.Read(fd_, data, size);
    switch (r.kind) {
      case IoResult::kDone:
        // A short read emptied the socket: the next edge says more came.
        if (!Stream::kTls && r.bytes < size) readable_ = false;
        return r.bytes;
      // The flag drops only once the stream says it is empty. The socket is edge-triggered, so
      // waiting before that could miss bytes already there.
      case IoResult::kWantRead:
        readable_ = false;
        break;
      case IoResult::kWantWrite:
        writable_ = false;
        if (!WaitFor(Wait::kWrite)) return 0;
        break;
      case IoResult::kEnd:
        return 0;
    }
  }
}

// Looks for a next request without ever suspending. False tells ServeConnection that the coroutine
// may end; bytes found go into carry, from which the next ReadRequest starts.
template <class Stream>
bool Connection<Stream>::ReadNow() {
  if (closed_) return true;  // the next read reports the end
  if (!readable_ && !stream_.HasBuffered()) return false;
  char buf[16 * 1024];
  const IoResult r = stream_.Read(fd_, buf, sizeof buf);
  switch (r.kind) {
    case IoResult::kDone:
      if (!Stream::kTls && r.bytes < sizeof buf) readable_ = false;
      carry.append(buf, r.bytes);
      return true;
    case IoResult::kWantRead:
      readable_ = false;
      return false;
    case IoResult::kWantWrite:
    case IoResult::kEnd:
      return true;  // the next read waits for it, or reports the end
  }
  return true;
}

// Returns true only when every byte was taken; partial writes move the pointer on and loop. After
// a false, part of the data may already have gone out.
template <class Stream>
bool Connection<Stream>::WriteAll(const char* data, size_t size, bool more) {
  while (size > 0) {
    if (closed_) return false;
    if (!writable_ && !WaitFor(Wait::kWrite)) return false;
    const IoResult r = stream_.Write(fd_, data, size, more);
    switch (r.kind) {
      case IoResult::kDone:
        data += r.bytes;
        size -= r.bytes;
        break;
      case IoResult::kWantWrite:
        writable_ = false;
        break;
      case IoResult::kWantRead:
        readable_ = false;
        if (!WaitFor(Wait::kRead)) return false;
        break;
      case IoResult::kEnd:
        // Closes at once, so that later writes of the same answer fail without another attempt.
        Close();
        return false;
    }
  }
  return true;
}

template <class Stream>
FileSendResult Connection<Stream>::SendFile(int file_fd, uint64_t offset, uint64_t count) {
  // TLS bytes must be encrypted before they reach the socket, so the kernel can't copy the file
  // straight into it.
  if (Stream::kTls) return FileSendResult::kUnsupported;
  off_t at = static_cast<off_t>(offset);
  while (count > 0) {
    if (closed_) return FileSendResult::kConnectionFailed;
    if (!writable_ && !WaitFor(Wait::kWrite)) return FileSendResult::kConnectionFailed;
    // At most 1 GiB per call: 2.5 GiB is asked for as 1, 1 and 0.5 GiB if each call sends all it
    // was asked. The kernel moves `at` on by what was sent, so a short send goes on at the right
    // place.
    const size_t want = count > (size_t{1} << 30) ? (size_t{1} << 30) : static_cast<size_t>(count);
    const ssize_t n = SysSendFile(fd_, file_fd, &at, want);
    if (n > 0) {
      count -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return FileSendResult::kFileShort;  // the file ended early
    if (WouldBlock(n)) {
      writable_ = false;
      continue;
    }
    // Errors of the socket close the connection; other errors are taken as the file's and leave it
    // open for the caller to decide.
    if (n == -EPIPE || n == -ECONNRESET || n == -ENOTCONN) {
      Close();
      return FileSendResult::kConnectionFailed;
    }
    return FileSendResult::kFileShort;  // the file could not be read
  }
  return FileSendResult::kSent;
}

template <class Stream>
bool Connection<Stream>::Handshake() {
  // Each new coroutine of a kept-alive connection calls this again; handshaken_ outlives the
  // coroutine, so only the first one does the work.
  if (handshaken_ || !Stream::kTls) return true;
  for (;;) {
    if (closed_) return false;
    const IoResult r = stream_.Handshake();
    switch (r.kind) {
      case IoResult::kDone:
        handshaken_ = true;
        return true;
      case IoResult::kWantRead:
        readable_ = false;
        if (!WaitFor(Wait::kRead)) return false;
        break;
      case IoResult::kWantWrite:
        writable_ = false;
        if (!WaitFor(Wait::kWrite)) return false;
        break;
      case IoResult::kEnd:
        return false;
    }
  }
}

// The member templates are defined in this source file, so both stream types are instantiated here
// for the other files to link against.
template class Connection<PlainStream>;
template class Connection<TlsStream>;

}  // namespace http_server
}  // namespace oryx
