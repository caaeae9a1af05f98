// Captcha texts: random bytes of a character set, drawn from the kernel's
// generator (getrandom) without modulo bias.
//
// Thread safety: any thread.
#ifndef ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_
#define ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace oryx {

// The longest captcha text, drawn or made: a picture's cost grows with
// every glyph.
constexpr int32_t kMaxCaptchaTextLength = 64;

// `length` bytes (below 1: 6), each an independent, uniformly drawn byte of
// `charset` taken byte by byte (empty: "0123456789"); a byte may repeat.
// False (and *out empty) when `length` is above kMaxCaptchaTextLength, the
// kernel's generator fails or memory is lacking.
bool MakeCaptchaText(int32_t length, const std::string& charset, std::string* out);

namespace detail {

// MakeCaptchaText over another source of random 32-bit words: `source`
// fills `n` words (false: failure). A word below 2^32 mod (set size) is
// dropped and the next one taken, so every byte of the set is equally
// likely.
using WordSource = bool (*)(uint32_t* words, size_t n, void* context);
bool DrawCaptchaText(int32_t length, const std::string& charset, WordSource source, void* context,
                     std::string* out);

}  // namespace detail

}  // namespace oryx

#endif  // ORYX_HELPER_CAPTCHA_CAPTCHA_TEXT_H_
