// Captcha images: the JPEG result, its size and channels, the arguments
// that give no result, the glyph placement, the picture's own generator
// and many renderings at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/helper/captcha/captcha_image.h"
#include "oryxlib/helper/captcha/jpeg_encoder.h"
#include "tests/unit/captcha/jpeg_decode.h"

namespace oryx::test {
namespace {

std::string Captcha(const std::string& text, int width = 256, int height = 60, int offset = 40, int font = 36,
                    float blur = 0, int quality = 75) {
  return RenderCaptchaImage(text, width, height, offset, font, blur, quality);
}

void ExpectJpeg(const std::string& jpeg, int width, int height) {
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");
  const DecodedJpeg d = DecodeJpeg(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, width);
  EXPECT_EQ(d.height, height);
  EXPECT_EQ(d.components, 3);
}

TEST(CaptchaImage, JpegOfTheAskedSize) {
  ExpectJpeg(Captcha("123456"), 256, 60);
  ExpectJpeg(Captcha("100%"), 256, 60);
  ExpectJpeg(Captcha("%s%n%x"), 256, 60);
  ExpectJpeg(Captcha("blur", 120, 40, 25, 20, 0.5f), 120, 40);
  ExpectJpeg(Captcha("\xb0\xa1\n\t \x01"), 256, 60);  // bytes the font draws as nothing
  ExpectJpeg(Captcha("tiny", 1, 1), 1, 1);
  ExpectJpeg(Captcha("big font", 300, 200, 10, 150), 300, 200);
  ExpectJpeg(Captcha("no font", 80, 30, 40, 0), 80, 30);
}

TEST(CaptchaImage, QualityIsClampedToOneAndHundred) {
  const uint64_t seed = 42;
  auto at = [&](int q) { return detail::RenderCaptchaImageSeeded("123456", 256, 60, 40, 36, 0, q, seed); };
  EXPECT_EQ(at(0), at(1));
  EXPECT_EQ(at(-7), at(1));
  EXPECT_EQ(at(250), at(100));
  EXPECT_NE(at(1), at(100));
  EXPECT_LT(at(1).size(), at(100).size());
  ExpectJpeg(at(0), 256, 60);
  ExpectJpeg(at(250), 256, 60);
}

TEST(CaptchaImage, ArgumentsThatGiveNoResult) {
  struct Case {
    const char* name;
    std::string text;
    int width, height;
  } cases[] = {
      {"empty text", "", 256, 60},
      {"width 0", "123", 0, 60},
      {"height 0", "123", 256, 0},
      {"negative width", "123", -5, 60},
      {"more than 16,777,216 pixels", "123", 4097, 4096},
      {"far more pixels", "123", 100000, 100000},
      {"wider than JPEG allows", "123", 65501, 1},
      {"a text of 65 bytes", std::string(65, '7'), 256, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(Captcha(c.text, c.width, c.height), "") << c.name;
  ExpectJpeg(Captcha(std::string(64, '7')), 256, 60);
  // The largest canvas is still drawn.
  std::vector<uint8_t> planes;
  EXPECT_TRUE(detail::RenderCaptchaGlyphs("1", 4096, 4096, 40, 36, 0, 1, &planes));
  EXPECT_EQ(planes.size(), 4096u * 4096u * 3u);
  EXPECT_FALSE(detail::RenderCaptchaGlyphs("1", 4097, 4096, 40, 36, 0, 1, &planes));
}

TEST(CaptchaImage, EncoderErrorsReturn) {
  std::vector<uint8_t> wide(70000, 128);
  PlanarImage image;
  image.width = 70000;
  image.height = 1;
  image.channels = 1;
  image.data = wide.data();
  EXPECT_EQ(EncodeJPEGToMemory(image, 75), "");
  image.width = 0;
  EXPECT_EQ(EncodeJPEGToMemory(image, 75), "");
  // Channel counts: 1 grey, 2 and 3 RGB, 4 and more CMYK.
  std::vector<uint8_t> pixels(16 * 8 * 5, 200);
  for (int channels = 1; channels <= 5; ++channels) {
    image.width = 16;
    image.height = 8;
    image.channels = channels;
    image.data = pixels.data();
    const DecodedJpeg d = DecodeJpeg(EncodeJPEGToMemory(image, 90));
    ASSERT_TRUE(d.ok) << channels;
    EXPECT_EQ(d.components, channels == 1 ? 1 : channels <= 3 ? 3 : 4) << channels;
  }
}

// Glyph i is drawn at x = offset * i + n; the last glyph is placed after the
// last wave. Spaces draw nothing, so only the "1" at i = 5 is lit.
TEST(CaptchaImage, GlyphPlacement) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    std::vector<uint8_t> planes;
    ASSERT_TRUE(detail::RenderCaptchaGlyphs("     1", 256, 60, 40, 36, 0, seed, &planes));
    int first = 256, last = -1;
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 256; ++x) {
          if (planes[(static_cast<size_t>(c) * 60 + y) * 256 + x] == 0) continue;
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    EXPECT_GE(first, 40 * 5 + 6 + 2) << "seed " << seed;
    EXPECT_LT(last, 40 * 5 + 6 + 40) << "seed " << seed;
  }
  // Font height 0 draws no glyphs.
  std::vector<uint8_t> planes;
  // A font taller than the picture is drawn at the picture's height.
  for (int font : {61, 200, 1000000}) {
    std::vector<uint8_t> at_height;
    ASSERT_TRUE(detail::RenderCaptchaGlyphs("0Wg", 120, 60, 40, font, 0, 5, &planes));
    ASSERT_TRUE(detail::RenderCaptchaGlyphs("0Wg", 120, 60, 40, 60, 0, 5, &at_height));
    EXPECT_TRUE(planes == at_height) << font;
  }
  ASSERT_TRUE(detail::RenderCaptchaGlyphs("123456", 256, 60, 40, 0, 0, 3, &planes));
  EXPECT_EQ(std::count(planes.begin(), planes.end(), 0), static_cast<long>(planes.size()));
  // With a blur, every glyph is stretched to the full range.
  ASSERT_TRUE(detail::RenderCaptchaGlyphs("     8", 256, 60, 40, 36, 0.5f, 3, &planes));
  EXPECT_EQ(*std::max_element(planes.begin(), planes.end()), 255);
}

// The picture depends on its own generator only: the same seed gives the
// same bytes in any order of calls, other seeds other pictures.
TEST(CaptchaImage, PictureComesFromTheGeneratorOfTheCall) {
  const std::string a = detail::RenderCaptchaImageSeeded("4321", 200, 50, 40, 30, 0.5f, 80, 7);
  const std::string other = detail::RenderCaptchaImageSeeded("4321", 200, 50, 40, 30, 0.5f, 80, 8);
  const std::string b = detail::RenderCaptchaImageSeeded("4321", 200, 50, 40, 30, 0.5f, 80, 7);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_NE(Captcha("4321"), Captcha("4321"));
}

TEST(CaptchaImageConcurrent, SixtyFourRenderingsOverTwentyFontSizes) {
  constexpr int kThreads = 64;
  std::vector<std::string> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &results, &ready] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const int font = 12 + 2 * (i % 20);
      results[i] = RenderCaptchaImage("Az%9" + std::to_string(i), 160, 48, 25, font, i % 3 ? 0.5f : 0.0f, 60);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(testing::Message() << "rendering " << i);
    ExpectJpeg(results[i], 160, 48);
  }
}

}  // namespace
}  // namespace oryx::test
