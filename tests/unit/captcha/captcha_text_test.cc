// Captcha texts: defaults, the character set, and the drawing of indexes
// without modulo bias.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "oryxlib/helper/captcha/captcha_text.h"

namespace oryx::test {
namespace {

bool OnlyFrom(const std::string& text, const std::string& set) {
  return text.find_first_not_of(set) == std::string::npos;
}

TEST(CaptchaText, LengthsAndSets) {
  struct Case {
    int32_t length;
    std::string charset;
    size_t size;
    std::string allowed;
  } cases[] = {
      {0, "", 6, "0123456789"},  {-5, "", 6, "0123456789"}, {4, "AB", 4, "AB"},
      {3, "", 3, "0123456789"}, {1, "x", 1, "x"},            {64, "\xb0\xa1z", 64, "\xb0\xa1z"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_TRUE(MakeCaptchaText(c.length, c.charset, &text));
    EXPECT_EQ(text.size(), c.size) << c.length;
    EXPECT_TRUE(OnlyFrom(text, c.allowed)) << text;
  }
  // Longer than 64 bytes: none.
  std::string text = "left";
  EXPECT_FALSE(MakeCaptchaText(65, "AB", &text));
  EXPECT_EQ(text, "");
  // Every byte of the set turns up.
  ASSERT_TRUE(MakeCaptchaText(64, "AB", &text));
  EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), 2u);
  std::string other;
  ASSERT_TRUE(MakeCaptchaText(32, "", &text));
  ASSERT_TRUE(MakeCaptchaText(32, "", &other));
  EXPECT_NE(text, other);
}

struct Script {
  std::vector<uint32_t> words;
  size_t next = 0;
  bool fail = false;
};

bool Scripted(uint32_t* words, size_t n, void* context) {
  auto* s = static_cast<Script*>(context);
  if (s->fail) return false;
  for (size_t i = 0; i < n; ++i) words[i] = s->next < s->words.size() ? s->words[s->next++] : 0;
  return true;
}

// With 10 bytes in the set, 2^32 mod 10 = 6: the words 0 to 5 would make
// "0" to "5" more likely than "6" to "9", so they are drawn again.
TEST(CaptchaText, WordsOfTheBiasedRangeAreDrawnAgain) {
  Script script;
  script.words = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFFu, 17, 5};
  script.words.resize(64, 0);  // the rest of the first batch: all rejected
  script.words.insert(script.words.end(), {9, 10});
  std::string text;
  ASSERT_TRUE(detail::DrawCaptchaText(4, "0123456789", Scripted, &script, &text));
  EXPECT_EQ(text, "6579");
  // A set whose size divides 2^32 drops nothing.
  Script all;
  all.words = {0, 1, 2, 3};
  ASSERT_TRUE(detail::DrawCaptchaText(4, "ABCD", Scripted, &all, &text));
  EXPECT_EQ(text, "ABCD");
  Script broken;
  broken.fail = true;
  EXPECT_FALSE(detail::DrawCaptchaText(4, "", Scripted, &broken, &text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace oryx::test
