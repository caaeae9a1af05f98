#include "oryxlib/core/util/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>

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

bool FillRandomFast(void* out, std::size_t length) {
  if (length <= static_cast<std::size_t>(INT_MAX) &&
      RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(length)) == 1) {
    return true;
  }
  return FillRandom(out, length);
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
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    PutHex(b[i], &out);
  }
  return out;
}

}  // namespace oryx
