// Scans of byte strings for the bytes that matter in protocol texts, sixteen
// or eight bytes at a time: header values are checked on every answer, so these run
// on the hot path of every request.
//
// Plain functions of their argument; any thread.
#ifndef ORYX_CORE_UTIL_BYTE_SCAN_H_
#define ORYX_CORE_UTIL_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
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

}  // namespace byte_scan_detail

// True when the text holds a CR, an LF or a NUL byte: a header name or
// value that would end its line early.
inline bool HasLineBreakOrNul(std::string_view text) {
  using namespace byte_scan_detail;
  const char* p = text.data();
  size_t n = text.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
  for (; n >= 16; p += 16, n -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; n >= 8; p += 8, n -= 8) {
    const uint64_t w = Word(p);
    if (ZeroByte(w) | ZeroByte(w ^ (kOnes * '\r')) | ZeroByte(w ^ (kOnes * '\n'))) return true;
  }
  for (; n > 0; ++p, --n) {
    if (*p == '\r' || *p == '\n' || *p == '\0') return true;
  }
  return false;
}

// True when some byte has its top bit set (the text is not plain ASCII).
inline bool HasHighBit(std::string_view text) {
  using namespace byte_scan_detail;
  const char* p = text.data();
  size_t n = text.size();
#if defined(__SSE2__)
  for (; n >= 16; p += 16, n -= 16) {
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) != 0) return true;
  }
#endif
  for (; n >= 8; p += 8, n -= 8) {
    if (Word(p) & kHighs) return true;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) & 0x80) return true;
  }
  return false;
}

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_BYTE_SCAN_H_
