/*
 * Pins base64 in both directions: tables fix the padding and the inputs that are refused, and a
 * loop sends byte strings of 1 to 299 bytes out and back. The last test uses a caller's alphabet,
 * which is a separate step on the text in place, applied after encoding and before decoding.
 */
#include "oryxlib/core/util/base64.h"

#include <gtest/gtest.h>

namespace oryx {
namespace {

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
      {std::string("\xFB\xFF", 2), "+/8="}, {std::string("\0", 1), "AA=="},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(Base64EncodeString(c.in, &out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  EXPECT_FALSE(Base64EncodeString("", &out));
  EXPECT_EQ(out, "");
}

// Missing padding is accepted, but a last group of one character is not. A '=' before the last
// place counts as zero bits: "YQ=j" has the values 24, 16, 0 and 35, which make the bytes 0x61,
// 0x00 and 0x23.
TEST(Base64, DecodeRules) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"YQ==", true, "a"},      {"YQ", true, "a"},          {"YR==", true, "a"},  // dropped bits ignored
      {"YWJj", true, "abc"},    {"Y", false, ""},           {"Y===", false, ""},
      {"YWJjZ", false, ""},     {"YW Jj", false, ""},       {"YWJj\n", false, ""},
      {"====", false, ""},      {"", false, ""},            {"YQ=j", true, std::string("a\0#", 3)},
      {"\xB0\xA1==", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Base64DecodeString(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 1; n < 300; ++n) {
    // 37 is odd, so the low byte runs through all 256 values before it repeats.
    bytes.push_back(static_cast<char>(n * 37));
    std::string text, back;
    ASSERT_TRUE(Base64EncodeString(bytes, &text));
    ASSERT_EQ(text.size() % 4, 0u);
    ASSERT_TRUE(Base64DecodeString(text, &back));
    ASSERT_EQ(back, bytes) << n;
  }
}

TEST(Base64, CallerAlphabet) {
  std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // Encodes to "+/8=", which uses both characters that differ in the caller's alphabet.
  ASSERT_TRUE(Base64EncodeString(std::string("\xFB\xFF", 2), &text));
  Base64ToAlphabet(&text, alphabet);
  EXPECT_EQ(std::string(text.c_str()), "-_8");  // the padding became a 0 byte

  std::string coded = "-_8";
  Base64FromAlphabet(&coded, alphabet);
  std::string out;
  ASSERT_TRUE(Base64DecodeString(coded, &out));
  EXPECT_EQ(out, std::string("\xFB\xFF", 2));

  std::string padded = "-_8=";
  Base64FromAlphabet(&padded, alphabet);
  // The alphabet holds no '=', so padded text is refused here although the unpadded form decodes.
  EXPECT_FALSE(Base64DecodeString(padded, &out));
}

}  // namespace
}  // namespace oryx
