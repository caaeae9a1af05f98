// The site firewall: counts the requests of each client address in
// 10-second buckets, blocks an address that goes over the limit within one
// period for a block time, and reports every block and release through two
// callbacks of its owner, either of which can veto.
//
// Thread safety: FirewallMonitor::Check, Blacklist and Clear may be called
// from any thread at any time. Init may be called again while requests run.
// Callbacks run while the monitor's locks are held: a callback must not call
// into the same monitor. A VFWBlock is only touched through its monitor.
#ifndef ORYX_HTTP_FIREWALL_H_
#define ORYX_HTTP_FIREWALL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace oryx {
namespace http_server {

class FirewallMonitor;
class VFWBlock;

// Seconds since 1970-01-01 00:00 UTC.
using FirewallClock = std::function<int64_t()>;

// A block or release callback: (owner, the address's record, address key).
// True lets the block or release stand; false vetoes it.
using FirewallCallback = std::function<bool(void* owner, VFWBlock* record, const std::string& address)>;

// The key under which a client address is counted: a v4-mapped IPv6
// address ("::ffff:1.2.3.4") becomes "1.2.3.4"; a port is removed where
// there is one ("a.b.c.d:port", "[v6]:port"); an IPv6 address is kept
// whole, in its canonical text when it parses. Other texts stay as given.
std::string FirewallAddressKey(const std::string& address);

// True for addresses of private, loopback and link-local networks:
// 10/8, 172.16/12, 192.168/16, 127/8, 169.254/16, ::1, fc00::/7, fe80::/10.
// The address is keyed with FirewallAddressKey first, so "::ffff:10.0.0.1"
// and "10.0.0.1:80" are private too. Texts that are no address are public.
bool IsInnerAddress(const std::string& address);

// The information lines that a site writes when the firewall blocks or
// releases an address: "[网站防火墙] 用户(IP:<address>)由于违犯天规被关进思过崖[面壁反省]"
// and "[网站防火墙] 用户(IP:<address>)已经知错悔改离开思过崖" (GBK).
std::string FirewallBlockLine(const std::string& address);
std::string FirewallReleaseLine(const std::string& address);

// The per-address record. Created by its monitor; counts requests and
// holds the block state.
class VFWBlock {
 public:
  explicit VFWBlock(FirewallMonitor* monitor) : monitor_(monitor) {}
  // Copies the counters and the block state; the copy has a lock of its
  // own and belongs to `monitor`.
  VFWBlock(const VFWBlock& other, FirewallMonitor* monitor);
  VFWBlock(const VFWBlock&) = delete;
  VFWBlock& operator=(const VFWBlock&) = delete;

  // Counts one request at `now` and decides. False when the address is
  // blocked (or becomes blocked by this request and the block callback
  // does not veto). Caller holds the record's lock.
  bool Count(const std::string& address, int64_t now, int32_t period, int32_t limit, int32_t block_time);

  // Whether the address is still blocked at `now`; ends an expired block,
  // running the release callback (a false return restarts the block from
  // `now` and the address stays blocked).
  bool IsBlocked(const std::string& address, int64_t now, int32_t block_time);

  // Drops the buckets that began before now - period and moves the window
  // start to the oldest bucket left.
  void Purge(int32_t period, int64_t now);

  // Blocks the address from `now` on; no callback runs.
  void Block(int64_t now);

  // The sweep's test: false while blocked (an expired block is ended
  // first, see IsBlocked); else true when the last request lies at least
  // one period back.
  bool IsIdle(const std::string& address, int64_t now, int32_t period, int32_t block_time);

  std::mutex& lock() { return lock_; }
  bool blocked() const { return blocked_; }
  int32_t total() const { return total_; }
  int64_t window_start() const { return window_start_; }
  int64_t last_seen() const { return last_seen_; }
  const std::map<int64_t, int32_t>& buckets() const { return buckets_; }

 private:
  FirewallMonitor* monitor_;
  std::map<int64_t, int32_t> buckets_;  // key: time / 10
  int32_t total_ = 0;
  int64_t window_start_ = 0;  // while blocked: when the block began
  int64_t last_seen_ = 0;
  bool blocked_ = false;
  std::mutex lock_;
};

// One site's (or one WebSocket channel's) request counter.
class FirewallMonitor {
 public:
  // Off (period 0) until Init. `clock` gives the current time; an empty
  // clock reads the system time.
  explicit FirewallMonitor(FirewallClock clock = FirewallClock());
  // Copies the settings, owner, callbacks, clock and address table; the
  // copy has locks of its own for the table and for every record.
  FirewallMonitor(const FirewallMonitor& other);
  FirewallMonitor& operator=(const FirewallMonitor&) = delete;
  ~FirewallMonitor();

  // Stores the settings, restarts the sweep time and empties the table.
  // A period of 0 (or less) turns the monitor off.
  void Init(void* owner, bool skip_inner, int32_t period, int32_t limit, int32_t block_time,
            FirewallCallback on_block, FirewallCallback on_release);

  // True when a request from `address` may be served. The address is
  // keyed with FirewallAddressKey. Always true while off, and for private
  // addresses while skip-private is on.
  bool Check(const std::string& address);

  // Blocks `address` from now on, creating its record when needed; no
  // callback runs.
  void Blacklist(const std::string& address);

  // Forgets every address.
  void Clear();

  // Replaces the clock (tests).
  void SetClock(FirewallClock clock);

  // Counts every key as given instead of keying it with FirewallAddressKey
  // (for keys that must stay apart, such as "ip:port" per connection);
  // private addresses are still recognised through FirewallAddressKey.
  // Set before the monitor is used; Init keeps it.
  void CountKeysAsGiven(bool as_given) { keys_as_given_ = as_given; }

  // Inspection (tests, status pages): whether `address` has a record and
  // the number of records.
  bool HasRecord(const std::string& address) const;
  size_t RecordCount() const;

  int32_t period() const { return period_; }
  int32_t limit() const { return limit_; }
  int32_t block_time() const { return block_time_; }
  bool skip_inner() const { return skip_inner_; }

 private:
  friend class VFWBlock;
  int64_t Now() const;
  std::string KeyOf(const std::string& address) const {
    return keys_as_given_ ? address : FirewallAddressKey(address);
  }
  void SweepLocked(int64_t now);

  int32_t period_ = 0;
  int32_t limit_ = 0;
  int32_t block_time_ = 0;
  int64_t last_sweep_ = 0;
  std::map<std::string, std::unique_ptr<VFWBlock>> table_;
  mutable std::shared_mutex table_lock_;
  bool skip_inner_ = true;
  bool keys_as_given_ = false;
  void* owner_ = nullptr;
  FirewallCallback on_block_;
  FirewallCallback on_release_;
  FirewallClock clock_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_FIREWALL_H_
