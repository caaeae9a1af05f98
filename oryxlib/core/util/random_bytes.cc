#include "oryxlib/core/util/random_bytes.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace oryx {

namespace {

const char kDigits[] = "0123456789abcdef";

void PutHex(unsigned char c, std::string* out) {
  out->push_back(kDigits[c >> 4]);
  out->push_back(kDigits[c & 15]);
}

}  // namespace

bool FillRandom(void* out, std::size_t length) {
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// Each thread draws from OpenSSL in blocks and hands the bytes out in
// order, so that the generator's locks are taken once a block, not once a
// request. A fork makes every block drawn before it stale: parent and child
// must never hand out the same bytes.
constexpr std::size_t kBlockBytes = 1024;
std::atomic<uint64_t> g_forks{0};

struct RandomBlock {
  unsigned char bytes[kBlockBytes];
  std::size_t used = kBlockBytes;
  uint64_t forks = 0;
  ~RandomBlock() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

void CountFork() { g_forks.fetch_add(1); }

bool Draw(void* out, std::size_t length) {
  return length <= static_cast<std::size_t>(INT_MAX) &&
         RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(length)) == 1;
}

}  // namespace

bool FillRandomFast(void* out, std::size_t length) {
  static const bool watching_forks = pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  if (!watching_forks || length > kBlockBytes / 4) return Draw(out, length) || FillRandom(out, length);
  thread_local RandomBlock block;
  const uint64_t forks = g_forks.load(std::memory_order_relaxed);
  if (block.forks != forks || kBlockBytes - block.used < length) {
    if (!Draw(block.bytes, kBlockBytes)) return FillRandom(out, length);
    block.used = 0;
    block.forks = forks;
  }
  std::memcpy(out, block.bytes + block.used, length);
  // Bytes handed out are not kept.
  OPENSSL_cleanse(block.bytes + block.used, length);
  block.used += length;
  return true;
}

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!FillRandomFast(raw.data(), raw.size())) return std::string();
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char c : raw) PutHex(c, &hex);
  return hex;
}

std::string RandomUuid() {
  unsigned char b[16];
  if (!FillRandomFast(b, sizeof b)) return std::string();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[36];
  char* at = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
    *at++ = kDigits[b[i] >> 4];
    *at++ = kDigits[b[i] & 15];
  }
  return std::string(text, sizeof text);
}

}  // namespace oryx
