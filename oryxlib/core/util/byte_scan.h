// Byte strings on the hot path of every request: scans for the bytes that
// matter in protocol texts, sixteen or eight bytes at a time, and the copy
// of a header line into the storage the last message left.
//
// Plain functions of their argument; any thread.
#ifndef ORYX_CORE_UTIL_BYTE_SCAN_H_
#define ORYX_CORE_UTIL_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oryx {

namespace byte_scan_detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when some byte of w is zero (exact as a truth value).
inline uint64_t ZeroByte(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// True when hit(block) holds for some block of `size` bytes covering the
// text: whole blocks, the last one overlapping the one before, so no byte
// goes through a loop of single bytes. For texts of at least `size` bytes.
template <size_t size, class Hit>
bool AnyBlock(const char* p, size_t n, Hit hit) {
  const char* last = p + n - size;
  for (; p < last; p += size) {
    if (hit(p)) return true;
  }
  return hit(last);
}

}  // namespace byte_scan_detail

// Both scans take sixteen bytes at a time, then eight; only texts shorter
// than eight bytes go byte by byte.

// True when the text holds a CR, an LF or a NUL byte: a header name or
// value that would end its line early.
inline bool HasLineBreakOrNul(std::string_view text) {
  using namespace byte_scan_detail;
  const char* p = text.data();
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
    return AnyBlock<16>(p, n, [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
      return _mm_movemask_epi8(eq) != 0;
    });
  }
#endif
  if (n >= 8) {
    return AnyBlock<8>(p, n, [](const char* at) {
      const uint64_t w = Word(at);
      return (ZeroByte(w) | ZeroByte(w ^ (kOnes * '\r')) | ZeroByte(w ^ (kOnes * '\n'))) != 0;
    });
  }
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n' || p[i] == '\0') return true;
  }
  return false;
}

// True when some byte has its top bit set (the text is not plain ASCII).
inline bool HasHighBit(std::string_view text) {
  using namespace byte_scan_detail;
  const char* p = text.data();
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    return AnyBlock<16>(p, n, [](const char* at) {
      return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) != 0;
    });
  }
#endif
  if (n >= 8) return AnyBlock<8>(p, n, [](const char* at) { return (Word(at) & kHighs) != 0; });
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) & 0x80) return true;
  }
  return false;
}

// The number of bytes at the start of the text that are printable ASCII
// (0x20 to 0x7E): the run a header value scan can take without a look at
// each byte.
inline size_t PrintableAsciiPrefix(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes from 0x80 on count as below 0x20 too.
    const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, del)));
    if (stop != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(stop)));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) >= 0x20 && static_cast<unsigned char>(p[i]) < 0x7F) ++i;
  return i;
}

// to = bytes. A kept line of the same length (the same header on the next
// message of a connection) takes the bytes in place, without the general
// assignment's work.
inline void AssignBytes(std::string* to, std::string_view bytes) {
  if (to->size() == bytes.size()) {
    if (!bytes.empty()) std::memmove(&(*to)[0], bytes.data(), bytes.size());
    return;
  }
  to->assign(bytes.data(), bytes.size());
}

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_BYTE_SCAN_H_
