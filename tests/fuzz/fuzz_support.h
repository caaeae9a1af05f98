// Small helpers shared by the fuzz targets (and the differential tests):
// a failed invariant aborts with its text (so libFuzzer and the corpus
// replay both stop on it), a reader that takes control bytes off the front
// of an input, and a deterministic generator.
#ifndef ORYX_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define ORYX_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace oryx {
namespace fuzz {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// Takes control bytes off the front of an input; the rest is the text.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  // The next byte, 0 once the input is used up.
  uint8_t Byte() { return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0; }
  // The next `n` bytes (fewer at the end).
  std::string Bytes(size_t n) {
    const size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::string out(data_ + pos_, take);
    pos_ += take;
    return out;
  }
  // Everything not taken yet.
  std::string Rest() { return Bytes(size_ - pos_); }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A small deterministic generator (splitmix64), seeded from the input so
// that a failing input replays the same way.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 1 .. n
  size_t Upto(size_t n) { return n == 0 ? 0 : 1 + static_cast<size_t>(Next() % n); }
  // 0 .. n-1 (n above 0)
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

inline uint64_t Hash(const std::string& text) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace fuzz
}  // namespace oryx

#endif  // ORYX_TESTS_FUZZ_FUZZ_SUPPORT_H_
