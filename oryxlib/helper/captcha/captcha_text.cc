/*
 * Draws a text from a character set by rejection sampling over blocks of random 32-bit words. The
 * public function plugs in the kernel's generator, while the drawing loop takes its words through
 * a function pointer and context. A failure clears the output, so no partial text gets out.
 */
#include "oryxlib/helper/captcha/captcha_text.h"

#include <new>

#include "oryxlib/core/util/random_bytes.h"

namespace oryx {
namespace {

bool KernelWords(uint32_t* words, size_t n, void*) { return FillRandom(words, n * sizeof *words); }

}  // namespace

bool MakeCaptchaText(int32_t length, const std::string& charset, std::string* out) {
  return detail::DrawCaptchaText(length, charset, KernelWords, nullptr, out);
}

namespace detail {

bool DrawCaptchaText(int32_t length, const std::string& charset, WordSource source, void* context,
                     std::string* out) {
  out->clear();
  if (length < 1) length = 6;
  if (length > kMaxCaptchaTextLength) return false;
  static const std::string kDigits = "0123456789";
  const std::string& set = charset.empty() ? kDigits : charset;
  // Keeps the cast below from wrapping; the digits fallback keeps n above 0 for the modulo.
  if (set.size() > UINT32_MAX) return false;
  const uint32_t n = static_cast<uint32_t>(set.size());
  // Words below 2^32 mod n are drawn again, so every index is equally likely.
  const uint32_t threshold = static_cast<uint32_t>(-n) % n;
  try {
    out->reserve(static_cast<size_t>(length));
    uint32_t words[64];
    // Starting at the end of the block makes the first pass fetch words.
    size_t next = sizeof words / sizeof words[0];
    while (out->size() < static_cast<size_t>(length)) {
      if (next == sizeof words / sizeof words[0]) {
        if (!source(words, sizeof words / sizeof words[0], context)) {
          out->clear();
          return false;
        }
        next = 0;
      }
      const uint32_t word = words[next++];
      // With 10 characters the threshold is 6: words 0 to 5 are dropped, leaving 4294967290, a
      // multiple of 10.
      if (word >= threshold) out->push_back(set[word % n]);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace detail
}  // namespace oryx
