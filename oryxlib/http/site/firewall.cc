/*
 * Counts requests per client address in ten-second buckets and blocks an address that exceeds the
 * limit within the period. Check reduces the address to a key, finds or creates its record and
 * lets VFWBlock::Count decide; true means the request may pass. The table lock is taken before a
 * record's lock, and records are reached only under the table lock. Blocks end lazily, at the next
 * request or sweep after their time, and sweeps run from within Check.
 */
#include "oryxlib/http/site/firewall.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>

namespace oryx {
namespace http_server {

namespace {

// Width of a counting bucket; old requests are dropped in steps of this size, not one by one.
constexpr int64_t kBucketSeconds = 10;

bool ParseV4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

bool ParseV6(const std::string& text, in6_addr* out) { return inet_pton(AF_INET6, text.c_str(), out) == 1; }

// Matches ::ffff:a.b.c.d, where the IPv4 address fills the last four of the 16 bytes.
bool IsV4Mapped(const in6_addr& a) {
  static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.s6_addr, kPrefix, sizeof(kPrefix)) == 0;
}

std::string V4Text(const unsigned char* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// An IPv6 text in its canonical form, or as dotted IPv4 when v4-mapped.
std::string V6Key(const std::string& text) {
  in6_addr a;
  if (!ParseV6(text, &a)) return text;
  if (IsV4Mapped(a)) return V4Text(a.s6_addr + 12);
  char buf[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, &a, buf, sizeof(buf)) == nullptr) return text;
  return buf;
}

bool AllDigits(const std::string& s) {
  // Empty is not a number, so "host:" is not taken for a host with a port.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool InnerV4(const unsigned char* b) {
  // The mask keeps the high four bits of the second byte, so 172.16 to 172.31 match: 31 & 0xF0 is
  // 16, 32 & 0xF0 is 32.
  return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
         (b[0] == 169 && b[1] == 254);
}

}  // namespace

std::string FirewallAddressKey(const std::string& address) {
  if (address.empty()) return address;
  if (address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos) return address;
    std::string rest = address.substr(close + 1);
    if (!rest.empty() && !(rest[0] == ':' && AllDigits(rest.substr(1)))) return address;
    return V6Key(address.substr(1, close - 1));
  }
  size_t first = address.find(':');
  if (first == std::string::npos) return address;
  // Two or more colons without brackets are read as a whole IPv6 address, as a port could not be
  // told apart there.
  if (address.find(':', first + 1) == std::string::npos) {
    // One colon: "host:port".
    if (AllDigits(address.substr(first + 1))) return address.substr(0, first);
    return address;
  }
  return V6Key(address);
}

bool IsInnerAddress(const std::string& address) {
  std::string key = FirewallAddressKey(address);
  in_addr v4;
  // inet_pton stores network byte order, so byte 0 is the first number on any machine. A v4-mapped
  // address is already dotted in the key and is judged here as well.
  if (ParseV4(key, &v4)) return InnerV4(reinterpret_cast<const unsigned char*>(&v4.s_addr));
  in6_addr v6;
  if (!ParseV6(key, &v6)) return false;
  const unsigned char* b = v6.s6_addr;
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(b, kLoopback, 16) == 0) return true;
  if ((b[0] & 0xFE) == 0xFC) return true;                  // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10
  return false;
}

std::string FirewallBlockLine(const std::string& address) {
  // "[网站防火墙] 用户(IP:" address ")由于违犯天规被关进思过崖[面壁反省]"
  return "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] \xD3\xC3\xBB\xA7(IP:" + address +
         ")\xD3\xC9\xD3\xDA\xCE\xA5\xB7\xB8\xCC\xEC\xB9\xE6\xB1\xBB\xB9\xD8\xBD\xF8\xCB\xBC\xB9\xFD\xD1\xC2"
         "[\xC3\xE6\xB1\xDA\xB7\xB4\xCA\xA1]";
}

std::string FirewallReleaseLine(const std::string& address) {
  // "[网站防火墙] 用户(IP:" address ")已经知错悔改离开思过崖"
  return "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] \xD3\xC3\xBB\xA7(IP:" + address +
         ")\xD2\xD1\xBE\xAD\xD6\xAA\xB4\xED\xBB\xDA\xB8\xC4\xC0\xEB\xBF\xAA\xCB\xBC\xB9\xFD\xD1\xC2";
}

// ---- VFWBlock ----

VFWBlock::VFWBlock(const VFWBlock& other, FirewallMonitor* monitor)
    : monitor_(monitor),
      buckets_(other.buckets_),
      total_(other.total_),
      window_start_(other.window_start_),
      last_seen_(other.last_seen_),
      blocked_(other.blocked_) {}

// Returns true to let the request pass. With period 60 and limit 100, the 101st counted request
// blocks the address if the window began at most 60 seconds ago; otherwise old buckets are purged
// and the request passes. The caller holds the record's lock.
bool VFWBlock::Count(const std::string& address, int64_t now, int32_t period, int32_t limit,
                     int32_t block_time) {
  last_seen_ = now;
  // A request during a block is not counted and does not prolong the block. If the block has just
  // run out, this call lifts it and the request is counted as usual.
  if (IsBlocked(address, now, block_time)) return false;
  if (window_start_ == 0) window_start_ = now;
  ++buckets_[now / kBucketSeconds];
  // total_ is kept equal to the sum of the buckets; Purge and Block change both together.
  ++total_;
  if (total_ <= limit) return true;
  if (now - window_start_ > period) {
    Purge(period, now);
    return true;
  }
  Block(now);
  if (monitor_ != nullptr && monitor_->on_block_) {
    // The callback can veto the block by returning false; the counts are cleared by then, so
    // counting starts over. It runs with the table and record locks held, so it must not call back
    // into this monitor.
    if (!monitor_->on_block_(monitor_->owner_, this, address)) {
      blocked_ = false;
      return true;
    }
  }
  return false;
}

// While blocked, window_start_ is the time the block began. With block_time 300, a block from
// second 1000 holds at 1299 and ends with the first call at 1300 or later.
bool VFWBlock::IsBlocked(const std::string& address, int64_t now, int32_t block_time) {
  if (!blocked_) return false;
  if (now - window_start_ < block_time) return true;
  window_start_ = now;
  blocked_ = false;
  if (monitor_ != nullptr && monitor_->on_release_) {
    if (!monitor_->on_release_(monitor_->owner_, this, address)) {
      // A vetoed release lasts another full block_time, because window_start_ was moved to `now`
      // above.
      blocked_ = true;
      return true;
    }
  }
  return false;
}

void VFWBlock::Purge(int32_t period, int64_t now) {
  while (!buckets_.empty()) {
    auto oldest = buckets_.begin();
    // A bucket is judged by its start. At 1000 with period 60 the cutoff is 940: bucket 93 (from
    // 930) goes and bucket 94 (from 940) stays. The loop stops at the first bucket kept, which
    // relies on their ascending order.
    if (oldest->first * kBucketSeconds >= now - period) break;
    total_ -= oldest->second;
    buckets_.erase(oldest);
  }
  if (!buckets_.empty()) window_start_ = buckets_.begin()->first * kBucketSeconds;
}

// Clearing the counts lets the address start from zero after its release. No callback is made
// here, so Blacklist blocks without one.
void VFWBlock::Block(int64_t now) {
  window_start_ = now;
  buckets_.clear();
  total_ = 0;
  blocked_ = true;
}

// Can change the record: an expired block is lifted here, with its release callback. A record
// still blocked is not idle, so a sweep cannot end a block early.
bool VFWBlock::IsIdle(const std::string& address, int64_t now, int32_t period, int32_t block_time) {
  if (IsBlocked(address, now, block_time)) return false;
  return last_seen_ <= now - period;
}

// ---- FirewallMonitor ----

FirewallMonitor::FirewallMonitor(FirewallClock clock) : clock_(std::move(clock)) { last_sweep_ = Now(); }

FirewallMonitor::FirewallMonitor(const FirewallMonitor& other) {
  std::shared_lock<std::shared_mutex> hold(other.table_lock_);
  period_ = other.period_;
  limit_ = other.limit_;
  block_time_ = other.block_time_;
  last_sweep_ = other.last_sweep_;
  skip_inner_ = other.skip_inner_;
  keys_as_given_ = other.keys_as_given_;
  owner_ = other.owner_;
  on_block_ = other.on_block_;
  on_release_ = other.on_release_;
  clock_ = other.clock_;
  for (const auto& entry : other.table_) {
    std::lock_guard<std::mutex> record_hold(entry.second->lock());
    // The copied record gets this monitor as its own, so its callbacks are looked up here and not
    // in `other`.
    table_.emplace(entry.first, std::make_unique<VFWBlock>(*entry.second, this));
  }
}

FirewallMonitor::~FirewallMonitor() = default;

int64_t FirewallMonitor::Now() const {
  if (clock_) return clock_();
  return static_cast<int64_t>(std::time(nullptr));
}

void FirewallMonitor::SetClock(FirewallClock clock) {
  std::unique_lock<std::shared_mutex> hold(table_lock_);
  clock_ = std::move(clock);
}

void FirewallMonitor::Init(void* owner, bool skip_inner, int32_t period, int32_t limit, int32_t block_time,
                           FirewallCallback on_block, FirewallCallback on_release) {
  std::unique_lock<std::shared_mutex> hold(table_lock_);
  owner_ = owner;
  skip_inner_ = skip_inner;
  // Zero switches the firewall off: Check then lets requests pass without counting them.
  period_ = period > 0 ? period : 0;
  limit_ = limit;
  block_time_ = block_time;
  on_block_ = std::move(on_block);
  on_release_ = std::move(on_release);
  last_sweep_ = Now();
  table_.clear();
}

// Needs the exclusive table hold. That hold also stands in for the record locks, since no other
// thread can reach a record meanwhile.
void FirewallMonitor::SweepLocked(int64_t now) {
  last_sweep_ = now;
  for (auto it = table_.begin(); it != table_.end();) {
    if (it->second->IsIdle(it->first, now, period_, block_time_)) {
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
}

// Known addresses are counted under the shared hold, so different clients do not wait for each
// other; the exclusive hold is needed just to sweep or to add a record.
bool FirewallMonitor::Check(const std::string& address) {
  const std::string key = KeyOf(address);
  {
    std::shared_lock<std::shared_mutex> hold(table_lock_);
    if (period_ == 0) return true;
    if (skip_inner_ && IsInnerAddress(key)) return true;
    int64_t now = Now();
    // With period 60 a sweep is due once more than 180 seconds have passed. The cast keeps the
    // product from overflowing 32 bits.
    if (last_sweep_ < now - 3 * static_cast<int64_t>(period_)) {
      // A shared hold cannot be upgraded, and waiting for the exclusive one while keeping it would
      // deadlock.
      hold.unlock();
      std::unique_lock<std::shared_mutex> sweep(table_lock_);
      // Another thread may have swept between the two holds.
      if (period_ != 0 && last_sweep_ < now - 3 * static_cast<int64_t>(period_)) SweepLocked(now);
      sweep.unlock();
      hold.lock();
      // Init may have run while no lock was held, so the period is read again; the table lookup
      // waits until after this point for the same reason.
      if (period_ == 0) return true;
    }
    auto it = table_.find(key);
    if (it != table_.end()) {
      VFWBlock* record = it->second.get();
      std::lock_guard<std::mutex> record_hold(record->lock());
      // The shared hold stays until Count returns, which keeps a sweep from erasing the record in
      // use.
      return record->Count(key, now, period_, limit_, block_time_);
    }
  }
  // A new address: create its record under the exclusive hold.
  std::unique_lock<std::shared_mutex> hold(table_lock_);
  if (period_ == 0) return true;
  int64_t now = Now();
  auto& slot = table_[key];
  // Another thread may have added the same address between the two holds; its record and counts
  // are then kept.
  if (!slot) slot = std::make_unique<VFWBlock>(this);
  std::lock_guard<std::mutex> record_hold(slot->lock());
  return slot->Count(key, now, period_, limit_, block_time_);
}

// Blocks the address from now for block_time, whatever its count. Check ignores the block while
// the period is zero or when it skips the address as an inner one.
void FirewallMonitor::Blacklist(const std::string& address) {
  const std::string key = KeyOf(address);
  {
    std::shared_lock<std::shared_mutex> hold(table_lock_);
    auto it = table_.find(key);
    if (it != table_.end()) {
      std::lock_guard<std::mutex> record_hold(it->second->lock());
      it->second->Block(Now());
      return;
    }
  }
  std::unique_lock<std::shared_mutex> hold(table_lock_);
  auto& slot = table_[key];
  if (!slot) slot = std::make_unique<VFWBlock>(this);
  std::lock_guard<std::mutex> record_hold(slot->lock());
  slot->Block(Now());
}

void FirewallMonitor::Clear() {
  std::unique_lock<std::shared_mutex> hold(table_lock_);
  // Drops running blocks too, without calling the release callback.
  table_.clear();
}

// True for an address merely counted, not just for a blocked one.
bool FirewallMonitor::HasRecord(const std::string& address) const {
  std::shared_lock<std::shared_mutex> hold(table_lock_);
  return table_.count(KeyOf(address)) != 0;
}

// Includes idle records that no sweep has removed yet.
size_t FirewallMonitor::RecordCount() const {
  std::shared_lock<std::shared_mutex> hold(table_lock_);
  return table_.size();
}

}  // namespace http_server
}  // namespace oryx
