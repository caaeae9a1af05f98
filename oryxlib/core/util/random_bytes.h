// Unpredictable bytes for temporary names, session ids and captcha texts.
// Never rand().
//
// FillRandom asks the kernel (getrandom) on each call: for rare uses such
// as keys made once. FillRandomFast draws from OpenSSL's generator (seeded
// from getrandom, reseeded by itself, safe across fork), with no system
// call per draw: for the request path.
//
// Thread safety: any thread.
#ifndef ORYX_CORE_UTIL_RANDOM_BYTES_H_
#define ORYX_CORE_UTIL_RANDOM_BYTES_H_

#include <cstddef>
#include <string>

namespace oryx {

// Fills `length` bytes at `out`; blocks only until the kernel's pool is
// first initialised. False when getrandom fails (then `out` is unspecified).
bool FillRandom(void* out, std::size_t length);

// Fills `length` bytes at `out` from OpenSSL's generator; falls back to
// FillRandom when OpenSSL cannot. False when neither can.
bool FillRandomFast(void* out, std::size_t length);

// 2 * `bytes` lower-case hexadecimal digits of random bytes (from
// FillRandomFast); "" on failure.
std::string RandomHex(std::size_t bytes);

// A new random version-4 UUID: 36 lower-case characters with 4 hyphens
// (from FillRandomFast); "" on failure.
std::string RandomUuid();

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_RANDOM_BYTES_H_
