// Captcha images: a text drawn glyph by glyph with gradients, outlines,
// blur and waves over a black canvas, a layer of blurred circles and lines,
// salt-and-pepper noise, inverted and encoded as JPEG.
//
// Every random number of a picture comes from a generator of its own call,
// seeded from the kernel's generator (getrandom); calls share nothing but
// the drawing library's own state (its font cache, its line pattern),
// which is taken one glyph or line at a time.
//
// Thread safety: any thread.
#ifndef ORYX_HELPER_CAPTCHA_CAPTCHA_IMAGE_H_
#define ORYX_HELPER_CAPTCHA_CAPTCHA_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/helper/captcha/captcha_text.h"

namespace oryx {

// Largest canvas (width x height) that is drawn. Larger ones give no
// result: the kernel grants such allocations and ends the process when
// they are touched.
constexpr int64_t kMaxCaptchaPixels = 16777216;

// The JPEG bytes of `text` drawn on a width x height canvas, glyph i at
// x = offset_step * i + n (n the text's length) with the built-in font of
// `font_height` pixels (below 1: no glyphs; above the height: the height),
// each glyph blurred by up to `blur` (0: none), encoded at `quality` (0 to
// 100; lower gives 1, higher 100). Empty for an empty text or one longer
// than kMaxCaptchaTextLength bytes, a side below 1, more than
// kMaxCaptchaPixels pixels, a lack of memory or a JPEG error.
std::string RenderCaptchaImage(const std::string& text, int width, int height, int offset_step, int font_height,
                               float blur, int quality);

namespace detail {

// RenderCaptchaImage with the picture's generator seeded from `seed`: the
// same arguments and seed always give the same bytes.
std::string RenderCaptchaImageSeeded(const std::string& text, int width, int height, int offset_step,
                                     int font_height, float blur, int quality, uint64_t seed);

// The canvas after the glyphs are drawn (before the noise), plane by
// plane (3 channels); false where RenderCaptchaImage gives no result.
bool RenderCaptchaGlyphs(const std::string& text, int width, int height, int offset_step, int font_height,
                         float blur, uint64_t seed, std::vector<uint8_t>* planes);

}  // namespace detail
}  // namespace oryx

#endif  // ORYX_HELPER_CAPTCHA_CAPTCHA_IMAGE_H_
