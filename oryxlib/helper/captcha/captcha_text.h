// Captcha texts: random bytes of a character set, drawn from the kernel's
// generator (getrandom) without modulo bias.
//
// Thread safety: any thread.
#ifndef ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_
#define ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_

#include <cstdint>
#include <string>

namespace oryx {

// `length` bytes (below 1: 6), each an independent, uniformly drawn byte of
// `charset` taken byte by byte (empty: "0123456789"); a byte may repeat.
// False (and *out empty) when the kernel's generator fails or memory is
// lacking.
bool MakeCaptchaText(int32_t length, const std::string& charset, std::string* out);

}  // namespace oryx

#endif  // ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_
