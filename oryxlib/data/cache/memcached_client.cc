/*
 * Runs cache operations against a memcached cluster through libmemcached. Init parses the server
 * list into a seed client, builds a connection pool from that seed and then sets the pool's
 * behaviours. A keyed operation checks its key first, borrows a client through a scope object,
 * sends the request and reduces the library's return code to a bool or a number. Without a
 * successful Init, or after Release, there is no pool, so borrowing yields null and the operation
 * fails. The pool and seed pointers are shared by the operations without a lock.
 */
#include "oryxlib/data/cache/memcached_client.h"

#include <libmemcached/memcached.h>
#include <libmemcachedutil-1.0/pool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "oryxlib/core/list_map.h"

namespace oryx::VCache {
namespace {

// Error texts (GBK).
// "配置项为空"
constexpr char kEmptyList[] = "\xC5\xE4\xD6\xC3\xCF\xEE\xCE\xAA\xBF\xD5";
// "无法获取有效的服务器配置列表"
constexpr char kNoEntries[] =
    "\xCE\xDE\xB7\xA8\xBB\xF1\xC8\xA1\xD3\xD0\xD0\xA7\xB5\xC4\xB7\xFE\xCE\xF1\xC6\xF7\xC5\xE4\xD6\xC3\xC1\xD0\xB1\xED";
// "无法创建Memcached的连接池种子对象"
constexpr char kNoSeed[] =
    "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8Memcached\xB5\xC4\xC1\xAC\xBD\xD3\xB3\xD8\xD6\xD6\xD7\xD3\xB6\xD4\xCF\xF3";
// "无效的IP设置"
constexpr char kBadHost[] = "\xCE\xDE\xD0\xA7\xB5\xC4IP\xC9\xE8\xD6\xC3";
// "添加服务器集群种子对象失败。原因："
constexpr char kAddFailed[] =
    "\xCC\xED\xBC\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xAF\xC8\xBA\xD6\xD6\xD7\xD3\xB6\xD4\xCF\xF3\xCA\xA7\xB0\xDC\xA1\xA3"
    "\xD4\xAD\xD2\xF2\xA3\xBA";
// "未发现有效的服务器列表"
constexpr char kNoServers[] = "\xCE\xB4\xB7\xA2\xCF\xD6\xD3\xD0\xD0\xA7\xB5\xC4\xB7\xFE\xCE\xF1\xC6\xF7\xC1\xD0\xB1\xED";
// "设置服务器集群阻塞模式失败。原因："
constexpr char kBlockingFailed[] =
    "\xC9\xE8\xD6\xC3\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xAF\xC8\xBA\xD7\xE8\xC8\xFB\xC4\xA3\xCA\xBD\xCA\xA7\xB0\xDC\xA1\xA3"
    "\xD4\xAD\xD2\xF2\xA3\xBA";
// "设置服务器集群超时时间失败。原因："
constexpr char kTimeoutFailed[] =
    "\xC9\xE8\xD6\xC3\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xAF\xC8\xBA\xB3\xAC\xCA\xB1\xCA\xB1\xBC\xE4\xCA\xA7\xB0\xDC\xA1\xA3"
    "\xD4\xAD\xD2\xF2\xA3\xBA";
// "设置服务器集群连接失败重试超时时间失败。原因："
constexpr char kRetryFailed[] =
    "\xC9\xE8\xD6\xC3\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xAF\xC8\xBA\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xD6\xD8\xCA\xD4\xB3\xAC"
    "\xCA\xB1\xCA\xB1\xBC\xE4\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";

constexpr uint16_t kDefaultPort = 11211;
constexpr size_t kMaxKeyLength = 250;
constexpr int32_t kDefaultPoolInitial = 3;
constexpr int32_t kDefaultPoolMax = 15;

// Keeps empty parts, so there is one part more than separators: "a;;b" gives "a", "" and "b". This
// is how the parser notices an empty entry, as in "a;".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The leading decimal digits of a part (after an optional sign) as a
// number that saturates at the 64-bit maximum; 0 without digits.
int64_t LeadingNumber(const std::string& part) {
  // Reading stops at the first other character: "12ab" gives 12 and "-5" gives -5. The parser
  // turns results below 1 into defaults, so text without digits needs no error path.
  size_t i = 0;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  int64_t v = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    // The bound leaves room for one more digit, so the multiplication cannot overflow. Once v is
    // the maximum it stays above the bound, and further digits leave it there.
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) {
      v = std::numeric_limits<int64_t>::max();
    } else {
      v = v * 10 + (part[i] - '0');
    }
  }
  return negative ? -v : v;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool KeyOk(const char* key) { return key != nullptr && IsCarriableKey(key, std::strlen(key)); }

// Borrows a pooled client for the length of one operation.
class Borrowed {
 public:
  // The client is null when there is no pool or none came free in time, so callers test get()
  // before using it.
  explicit Borrowed(VMemCached* owner) : owner_(owner), client_(owner->PopConnection()) {}
  ~Borrowed() {
    if (client_) owner_->PushConnection(client_);
  }
  // A copy would push the same client back twice, and two threads could then share it.
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  memcached_st* get() const { return client_; }

 private:
  VMemCached* owner_;
  memcached_st* client_;
};

}  // namespace

// Fills *servers in list order and empties it on failure, so no half-read list is left.
// "a:11212:3;b" gives host a with port 11212 and weight 3, then host b with the member defaults.
bool ParseMemcachedServers(const std::string& list, std::vector<MemcachedServer>* servers, std::string* error) {
  servers->clear();
  if (list.empty()) {
    SetError(error, kEmptyList);
    return false;
  }
  std::vector<std::string> entries = Split(list, ';');
  if (entries.empty()) {
    SetError(error, kNoEntries);
    return false;
  }
  for (const std::string& entry : entries) {
    std::vector<std::string> parts = Split(entry, ':');
    if (parts.empty()) continue;
    MemcachedServer server;
    server.host = Trim(parts[0]);
    if (server.host.empty()) {
      servers->clear();
      SetError(error, kBadHost);
      return false;
    }
    if (parts.size() > 1) {
      int64_t port = LeadingNumber(Trim(parts[1]));
      // A port that is too large fails instead of being narrowed: 70000 cut to 16 bits would
      // silently become 4464.
      if (port > std::numeric_limits<uint16_t>::max()) {
        servers->clear();
        SetError(error, std::string(kAddFailed) + "port " + Trim(parts[1]) + " out of range");
        return false;
      }
      server.port = port < 1 ? kDefaultPort : static_cast<uint16_t>(port);
    }
    if (parts.size() > 2) {
      int64_t weight = LeadingNumber(Trim(parts[2]));
      if (weight < 1) weight = 1;
      // Clamped before the narrowing cast, which would turn 4294967296 into 0.
      if (weight > std::numeric_limits<uint32_t>::max()) weight = std::numeric_limits<uint32_t>::max();
      server.weight = static_cast<uint32_t>(weight);
    }
    servers->push_back(server);
  }
  if (servers->empty()) {
    SetError(error, kNoServers);
    return false;
  }
  return true;
}

bool IsCarriableKey(const char* key, size_t length) {
  if (key == nullptr || length == 0 || length > kMaxKeyLength) return false;
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte such as 0xC5 would be negative and fail the control-byte test;
    // the cast lets non-ASCII keys through.
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

VMemCached::~VMemCached() { Release(); }

bool VMemCached::Release() {
  if (pool_) {
    // The pool goes first because it was built on the seed and still refers to it; freeing the
    // seed earlier would leave the pool with a dangling pointer.
    memcached_pool_destroy(pool_);
    pool_ = nullptr;
  }
  if (!seed_) return false;
  memcached_free(seed_);
  seed_ = nullptr;
  return true;
}

bool VMemCached::CreateSeed() {
  Release();
  seed_ = memcached_create(nullptr);
  return seed_ != nullptr;
}

bool VMemCached::Init(const std::string& servers, std::string* error, int32_t send_timeout,
                      int32_t receive_timeout, int32_t retry_timeout, bool blocking, int32_t pool_initial,
                      int32_t pool_max) {
  // The old connection is torn down before the new list is parsed, so a failed Init leaves the
  // object unconnected, not on its previous servers. servers_ keeps the attempted list, while
  // parsed_ is filled only on success.
  Release();
  servers_ = servers;
  parsed_.clear();
  std::vector<MemcachedServer> parsed;
  if (!ParseMemcachedServers(servers, &parsed, error)) return false;
  if (!CreateSeed()) {
    SetError(error, kNoSeed);
    return false;
  }
  // Servers are added before the pool exists, because the pool's clients are cloned from the seed.
  for (const MemcachedServer& s : parsed) {
    memcached_return_t rc = memcached_server_add_with_weight(seed_, s.host.c_str(), s.port, s.weight);
    if (!memcached_success(rc)) {
      SetError(error, std::string(kAddFailed) + memcached_strerror(seed_, rc));
      Release();
      return false;
    }
  }
  // Defaults come first, then the ordering rule: initial 20 with maximum 0 first gives a maximum
  // of 15, which is then raised to 20.
  if (pool_initial < 1) pool_initial = kDefaultPoolInitial;
  if (pool_max < 1) pool_max = kDefaultPoolMax;
  if (pool_max < pool_initial) pool_max = pool_initial;
  pool_initial_ = pool_initial;
  pool_max_ = pool_max;
  pool_ = memcached_pool_create(seed_, static_cast<uint32_t>(pool_initial), static_cast<uint32_t>(pool_max));
  if (!pool_) {
    Release();
    return false;
  }
  SetBehaviours(send_timeout, receive_timeout, retry_timeout, blocking);
  parsed_ = std::move(parsed);
  return true;
}

void VMemCached::SetBehaviours(int32_t send_timeout, int32_t receive_timeout, int32_t retry_timeout,
                               bool blocking) {
  // Needs both pool_ and seed_. Setting through the pool reaches the clients it has already made,
  // which a change to the seed alone would not. The first flag is the inverse of `blocking`, hence
  // 0 for true.
  auto set = [this](memcached_behavior_t flag, uint64_t value, const char* failure) {
    memcached_return_t rc = memcached_pool_behavior_set(pool_, flag, value);
    if (!memcached_success(rc)) std::printf("%s%s\n", failure, memcached_strerror(seed_, rc));
  };
  set(MEMCACHED_BEHAVIOR_NO_BLOCK, blocking ? 0 : 1, kBlockingFailed);
  if (send_timeout > 0) set(MEMCACHED_BEHAVIOR_SND_TIMEOUT, static_cast<uint64_t>(send_timeout), kTimeoutFailed);
  if (receive_timeout > 0) {
    set(MEMCACHED_BEHAVIOR_RCV_TIMEOUT, static_cast<uint64_t>(receive_timeout), kTimeoutFailed);
  }
  if (retry_timeout != 0) {
    set(MEMCACHED_BEHAVIOR_RETRY_TIMEOUT, static_cast<uint64_t>(static_cast<int64_t>(retry_timeout)),
        kRetryFailed);
  }
}

memcached_st* VMemCached::PopConnection() {
  if (!pool_) return nullptr;
  int32_t wait = fetch_wait_ms_ < 0 ? 0 : fetch_wait_ms_;
  struct timespec relative;
  // tv_nsec has to stay below one billion, so the wait is split: 2500 ms becomes 2 s and 500000000
  // ns.
  relative.tv_sec = wait / 1000;
  relative.tv_nsec = static_cast<long>(wait % 1000) * 1000000L;
  memcached_return_t rc = MEMCACHED_SUCCESS;
  return memcached_pool_fetch(pool_, &relative, &rc);
}

void VMemCached::PushConnection(memcached_st* client) {
  if (pool_ && client) memcached_pool_release(pool_, client);
}

bool VMemCached::Get(const char* key, std::string* out) {
  if (!KeyOk(key)) return false;
  Borrowed client(this);
  if (!client.get()) return false;
  size_t length = 0;
  uint32_t flags = 0;
  memcached_return_t rc = MEMCACHED_SUCCESS;
  char* value = memcached_get(client.get(), key, std::strlen(key), &length, &flags, &rc);
  bool ok = memcached_success(rc);
  // An empty value can come back as null with a success code and is stored as an empty string. The
  // explicit length keeps zero bytes inside a value.
  if (ok && out) out->assign(value ? value : "", value ? length : 0);
  // The library hands over a malloc'ed buffer that the caller must free; freeing null does
  // nothing.
  std::free(value);
  return ok;
}

bool VMemCached::GetMulti(const std::vector<std::string>& keys, VMap* out) {
  if (keys.empty() || out == nullptr) return false;
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  pointers.reserve(keys.size());
  lengths.reserve(keys.size());
  // Checking the keys before borrowing a client means one bad key stops the call before anything
  // is sent. The two arrays run in parallel and point into `keys`, which must not change
  // meanwhile.
  for (const std::string& key : keys) {
    if (!IsCarriableKey(key.data(), key.size())) return false;
    pointers.push_back(key.data());
    lengths.push_back(key.size());
  }
  Borrowed client(this);
  if (!client.get()) return false;
  memcached_return_t rc = memcached_mget(client.get(), pointers.data(), lengths.data(), pointers.size());
  if (!memcached_success(rc)) return false;
  // A caller-owned result: the library frees a result it allocated itself
  // when the fetch ends, but only resets one it was given.
  memcached_result_st storage;
  memcached_result_st* result = memcached_result_create(client.get(), &storage);
  if (!result) return false;
  // Keys that were not found are simply absent from the replies, and the order may differ from the
  // request, so an entry is stored under the key that came back and not by position.
  while (memcached_fetch_result(client.get(), result, &rc) != nullptr) {
    size_t key_length = memcached_result_key_length(result);
    if (key_length > kMaxKeyLength) key_length = kMaxKeyLength;
    std::string key(memcached_result_key_value(result), key_length);
    out->Upsert(key).SetBytes(memcached_result_value(result), static_cast<int64_t>(memcached_result_length(result)));
  }
  // Frees the buffers held inside `storage`, not the stack object itself, while the client is
  // still borrowed.
  memcached_result_free(result);
  return true;
}

bool VMemCached::Set(const char* key, const void* data, int32_t length, int32_t expire) {
  if (!KeyOk(key) || length <= 0 || data == nullptr) return false;
  Borrowed client(this);
  if (!client.get()) return false;
  // Casting through uint32_t keeps a negative expire from becoming a negative time: with a 64-bit
  // time_t, -1 is sent as 4294967295. The final 0 is the flags value.
  memcached_return_t rc =
      memcached_set(client.get(), key, std::strlen(key), static_cast<const char*>(data), static_cast<size_t>(length),
                    static_cast<time_t>(static_cast<uint32_t>(expire)), 0);
  return memcached_success(rc);
}

bool VMemCached::Exists(const char* key) {
  if (!KeyOk(key)) return false;
  Borrowed client(this);
  if (!client.get()) return false;
  return memcached_success(memcached_exist(client.get(), key, std::strlen(key)));
}

bool VMemCached::Delete(const char* key) {
  if (!KeyOk(key)) return false;
  Borrowed client(this);
  if (!client.get()) return false;
  return memcached_success(memcached_delete(client.get(), key, std::strlen(key), 0));
}

bool VMemCached::Clear() { return false; }

int64_t VMemCached::Incr(const char* key, int32_t delta, int32_t expire) {
  if (delta == 0 || !KeyOk(key)) return 0;
  Borrowed client(this);
  if (!client.get()) return 0;
  size_t key_length = std::strlen(key);
  uint64_t value = 0;
  memcached_return_t rc = memcached_increment(client.get(), key, key_length, static_cast<uint32_t>(delta), &value);
  if (memcached_success(rc)) return static_cast<int64_t>(value);
  // memcached counts on values stored as decimal digits, so the start value is written as text.
  // With delta 5 on a missing key, "5" is stored and 5 answered; the next such call gives 10 and
  // sends no expire, so the first expiration stays in force.
  std::string text = std::to_string(delta);
  rc = memcached_set(client.get(), key, key_length, text.data(), text.size(),
                     static_cast<time_t>(static_cast<uint32_t>(expire)), 0);
  return memcached_success(rc) ? delta : 0;
}

// Unlike Incr, this creates no counter when the key is missing. The server stops at zero, so 3
// lowered by 5 answers 0, the same as a failure.
int64_t VMemCached::Decr(const char* key, int32_t delta, int32_t /*expire*/) {
  if (delta == 0 || !KeyOk(key)) return 0;
  Borrowed client(this);
  if (!client.get()) return 0;
  uint64_t value = 0;
  memcached_return_t rc =
      memcached_decrement(client.get(), key, std::strlen(key), static_cast<uint32_t>(delta), &value);
  return memcached_success(rc) ? static_cast<int64_t>(value) : 0;
}

bool VMemCached::SetExpire(const char* key, int32_t seconds) {
  if (!KeyOk(key)) return false;
  Borrowed client(this);
  if (!client.get()) return false;
  // Touch changes the expiration without sending the value again.
  return memcached_success(
      memcached_touch(client.get(), key, std::strlen(key), static_cast<time_t>(static_cast<uint32_t>(seconds))));
}

}  // namespace oryx::VCache
