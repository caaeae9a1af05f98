#include "oryxlib/core/util/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace oryx {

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

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!FillRandom(raw.data(), raw.size())) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char c : raw) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

}  // namespace oryx
