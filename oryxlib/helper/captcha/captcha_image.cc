// The only translation unit that includes CImg (without display support).
#define cimg_display 0
#define cimg_verbosity 0
#include <CImg.h>

#include "oryxlib/helper/captcha/captcha_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <new>
#include <random>

#include "oryxlib/core/util/random_bytes.h"
#include "oryxlib/helper/captcha/jpeg_encoder.h"

namespace oryx {
namespace {

using Image = cimg_library::CImg<uint8_t>;

constexpr unsigned kNeumann = 1;      // blur borders
constexpr bool kRecursiveBlur = false;  // CImg's quasi-Gaussian (Deriche) filter, not its Gaussian default
constexpr unsigned kFullPattern = ~0u;

// CImg keeps state of the whole process without a lock of its own in a
// build without display: the fonts it has scaled, in one cache it hands
// out references into, and the phase of the line pattern, which every
// draw_line writes. Glyphs and lines are drawn one at a time.
std::mutex g_cimg_mutex;

// The picture's numbers: rand()-like values 0 to 32767 from a generator of
// the call.
class PictureRandom {
 public:
  explicit PictureRandom(uint64_t seed) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
    engine_.seed(seq);
  }
  int Next() { return static_cast<int>(engine_() >> 17); }  // 15 bits
  double R() { return Next() / 32767.0; }                    // 0 to 1
  double C() { return 1 - 2 * R(); }                         // -1 to 1
  bool Percent(int p) { return std::uniform_int_distribution<int>(0, 99)(engine_) < p; }
  bool Coin() { return engine_() & 1u; }

 private:
  std::mt19937 engine_;
};

bool SeedFromKernel(uint64_t* seed) { return FillRandom(seed, sizeof *seed); }

bool CanvasFits(int width, int height) {
  return width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= kMaxCaptchaPixels;
}

Image MakeGlyph(char byte, int font_height, PictureRandom& rnd) {
  const int x = static_cast<int>(2 + 8 * rnd.R());
  const int y = static_cast<int>(12 * rnd.R());
  Image glyph;
  if (font_height >= 1) {
    static const uint8_t kRed[3] = {255, 0, 0};
    const char one[2] = {byte, '\0'};
    std::lock_guard<std::mutex> lock(g_cimg_mutex);
    // An empty image is sized to the character and given one channel.
    glyph.draw_text(x, y, "%s", kRed, 0, 1.0f, static_cast<unsigned>(font_height), one);
  }
  if (!glyph.is_empty()) glyph.resize(-100, -100, 1, 3, 1);  // nearest neighbour: three equal channels
  return glyph;
}

void ApplyGradient(Image& glyph, int direction) {
  const int w = glyph.width();
  const int h = glyph.height();
  const float k = static_cast<float>(w + h);
  cimg_forXYC(glyph, x, y, c) {
    int g = 0;
    switch (direction) {
      case 0: g = x + y; break;
      case 1: g = h + x - y; break;
      case 2: g = w + y - x; break;
      default: g = w - x + h - y; break;
    }
    const int v = static_cast<int>(1.5f * glyph(x, y, 0, c) * static_cast<float>(g) / k);
    glyph(x, y, 0, c) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void Outline(Image& glyph) {
  Image dilated = glyph.get_dilate(3);
  cimg_foroff(dilated, off) dilated[off] = static_cast<uint8_t>(dilated[off] - glyph[off]);
  glyph.swap(dilated);
}

// Shifts every row of every channel by (int)(4 cos(y f + o)).
void Wave(Image& canvas, PictureRandom& rnd) {
  const double offset = 3 * rnd.C();
  const double frequency = rnd.C() / 7;
  cimg_forYC(canvas, y, c) {
    const int shift = static_cast<int>(4 * std::cos(y * frequency + offset));
    if (shift) canvas.get_shared_row(y, 0, c).shift(shift, 0, 0, 0, 0);
  }
}

void DrawGlyphs(Image& canvas, const std::string& text, int offset_step, int font_height, float blur,
                PictureRandom& rnd) {
  const int64_t n = static_cast<int64_t>(text.size());
  for (int64_t i = 0; i < n; ++i) {
    Image glyph = MakeGlyph(text[static_cast<size_t>(i)], font_height, rnd);
    const int direction = rnd.Next() % 4;
    if (!glyph.is_empty()) ApplyGradient(glyph, direction);
    if (rnd.Next() % 2 == 1 && !glyph.is_empty()) Outline(glyph);
    if (blur > 0) {
      const float sigma = static_cast<float>(rnd.R() * blur);
      if (!glyph.is_empty()) glyph.blur(sigma, kNeumann, kRecursiveBlur).normalize(0, 255);
    }
    Wave(canvas, rnd);
    const int64_t x = static_cast<int64_t>(offset_step) * i + n;
    if (!glyph.is_empty() && x < canvas.width() && x > -static_cast<int64_t>(glyph.width())) {
      canvas.draw_image(static_cast<int>(x), 0, glyph, 1.0f);
    }
  }
}

Image MakeNoiseLayer(int width, int height, PictureRandom& rnd) {
  Image noise(width, height, 1, 3, 0);
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) noise.blur(0.5f, kNeumann, kRecursiveBlur).normalize(0, 148);
    for (int shape = 0; shape < 10; ++shape) {
      uint8_t color[3];
      for (uint8_t& c : color) c = static_cast<uint8_t>(128 + 127 * rnd.R());
      if (rnd.R() < 0.5) {
        const int x = static_cast<int>(rnd.R() * width);
        const int y = static_cast<int>(rnd.R() * height);
        const int radius = static_cast<int>(rnd.R() * 30);
        noise.draw_circle(x, y, radius, color, 0.6f, kFullPattern);
      } else {
        const int x0 = static_cast<int>(rnd.R() * width);
        const int y0 = static_cast<int>(rnd.R() * height);
        const int x1 = static_cast<int>(rnd.R() * width);
        const int y1 = static_cast<int>(rnd.R() * height);
        std::lock_guard<std::mutex> lock(g_cimg_mutex);
        noise.draw_line(x0, y0, x1, y1, color, 0.6f, kFullPattern);
      }
    }
  }
  return noise;
}

// Each sample becomes, with probability 10 per cent, the canvas's largest or
// smallest value (255 or 0 when all are equal), either with equal chance.
// CImg's own noise() draws from one process-wide generator with a fixed
// seed.
void SaltAndPepper(Image& canvas, PictureRandom& rnd) {
  uint8_t low = 0;
  uint8_t high = canvas.max_min(low);
  if (low == high) {
    low = 0;
    high = 255;
  }
  cimg_foroff(canvas, off) {
    if (rnd.Percent(10)) canvas[off] = rnd.Coin() ? high : low;
  }
}

bool Glyphs(const std::string& text, int width, int height, int offset_step, int font_height, float blur,
            PictureRandom& rnd, Image* canvas) {
  if (text.empty() || text.size() > static_cast<size_t>(kMaxCaptchaTextLength) || !CanvasFits(width, height)) {
    return false;
  }
  canvas->assign(width, height, 1, 3, 0);
  // A taller font would only be cut off, at a cost that grows with its size.
  DrawGlyphs(*canvas, text, offset_step, std::min(font_height, height), blur, rnd);
  return true;
}

std::string Render(const std::string& text, int width, int height, int offset_step, int font_height, float blur,
                   int quality, uint64_t seed) {
  try {
    PictureRandom rnd(seed);
    Image canvas;
    if (!Glyphs(text, width, height, offset_step, font_height, blur, rnd, &canvas)) return std::string();
    const Image noise = MakeNoiseLayer(width, height, rnd);
    cimg_foroff(canvas, off) canvas[off] |= noise[off];
    SaltAndPepper(canvas, rnd);
    cimg_foroff(canvas, off) canvas[off] = static_cast<uint8_t>(255 - canvas[off]);
    PlanarImage image;
    image.width = canvas.width();
    image.height = canvas.height();
    image.channels = canvas.spectrum();
    image.data = canvas.data();
    return EncodeJPEGToMemory(image, quality);
  } catch (const cimg_library::CImgException&) {
    return std::string();
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

}  // namespace

std::string RenderCaptchaImage(const std::string& text, int width, int height, int offset_step, int font_height,
                               float blur, int quality) {
  uint64_t seed = 0;
  if (!SeedFromKernel(&seed)) return std::string();
  return Render(text, width, height, offset_step, font_height, blur, quality, seed);
}

namespace detail {

std::string RenderCaptchaImageSeeded(const std::string& text, int width, int height, int offset_step,
                                     int font_height, float blur, int quality, uint64_t seed) {
  return Render(text, width, height, offset_step, font_height, blur, quality, seed);
}

bool RenderCaptchaGlyphs(const std::string& text, int width, int height, int offset_step, int font_height,
                         float blur, uint64_t seed, std::vector<uint8_t>* planes) {
  try {
    PictureRandom rnd(seed);
    Image canvas;
    if (!Glyphs(text, width, height, offset_step, font_height, blur, rnd, &canvas)) return false;
    planes->assign(canvas.data(), canvas.data() + canvas.size());
    return true;
  } catch (const cimg_library::CImgException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace detail
}  // namespace oryx
