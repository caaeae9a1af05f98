// Unpredictable bytes from the kernel (getrandom), for temporary names,
// session ids and captcha texts. Never rand().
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

// 2 * `bytes` lower-case hexadecimal digits of random bytes; "" on failure.
std::string RandomHex(std::size_t bytes);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_RANDOM_BYTES_H_
