// The word-at-a-time scans against a byte-by-byte reading: every length up
// to a few words, the byte looked for at every place, with neighbours that
// differ from it by one bit (the carries a word trick can get wrong).
#include "oryxlib/core/util/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace oryx {
namespace {

bool SlowLineBreakOrNul(const std::string& s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

bool SlowHighBit(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) & 0x80) return true;
  }
  return false;
}

TEST(ByteScan, AgreesWithAByteByByteReadingAtEveryLengthAndPlace) {
  // Fillers next to the bytes looked for: one bit away from CR, LF and NUL,
  // and the largest plain byte.
  const char kFillers[] = {'a', '\x0c', '\x0b', '\x0e', '\x01', '\x7f', '\x09'};
  const char kProbes[] = {'\r', '\n', '\0', '\x80', '\xff', '\xc3'};
  for (size_t length = 0; length <= 40; ++length) {
    for (char filler : kFillers) {
      const std::string plain(length, filler);
      SCOPED_TRACE("length " + std::to_string(length) + " filler " + std::to_string(filler));
      EXPECT_EQ(HasLineBreakOrNul(plain), SlowLineBreakOrNul(plain));
      EXPECT_FALSE(HasHighBit(plain));
      for (size_t at = 0; at < length; ++at) {
        for (char probe : kProbes) {
          std::string s = plain;
          s[at] = probe;
          ASSERT_EQ(HasLineBreakOrNul(s), SlowLineBreakOrNul(s)) << "at " << at << " probe " << int(probe);
          ASSERT_EQ(HasHighBit(s), SlowHighBit(s)) << "at " << at << " probe " << int(probe);
        }
      }
    }
  }
}

TEST(ByteScan, PrintableAsciiPrefixStopsAtTheFirstOtherByte) {
  // The bytes at both edges of the printable range, and the ones that stop it.
  const char kStops[] = {'\x1f', '\x7f', '\x80', '\xff', '\0', '\t', '\r'};
  for (size_t length = 0; length <= 40; ++length) {
    std::string plain(length, 'x');
    for (size_t i = 0; i < length; i += 2) plain[i] = i % 4 == 0 ? ' ' : '~';
    ASSERT_EQ(PrintableAsciiPrefix(plain.data(), plain.size()), length);
    for (size_t at = 0; at < length; ++at) {
      for (char stop : kStops) {
        std::string s = plain;
        s[at] = stop;
        ASSERT_EQ(PrintableAsciiPrefix(s.data(), s.size()), at) << "length " << length << " stop " << int(stop);
      }
    }
  }
}

TEST(ByteScan, AssignBytesKeepsOrReplacesTheText) {
  std::string line = "Date: old";
  AssignBytes(&line, "Date: new");  // same length: in place
  EXPECT_EQ(line, "Date: new");
  AssignBytes(&line, "a much longer value than before");
  EXPECT_EQ(line, "a much longer value than before");
  AssignBytes(&line, "");
  EXPECT_EQ(line, "");
  std::string self = "same";
  AssignBytes(&self, self);
  EXPECT_EQ(self, "same");
}

TEST(ByteScan, ReadsOnlyTheGivenBytes) {
  // A break just past the view's end is not the view's.
  const std::string text = "0123456789abcdefXYZ\r\n";
  EXPECT_FALSE(HasLineBreakOrNul(std::string_view(text.data(), 19)));
  EXPECT_TRUE(HasLineBreakOrNul(std::string_view(text.data(), 20)));
  const std::string high = "0123456789abcdef\x80";
  EXPECT_FALSE(HasHighBit(std::string_view(high.data(), 16)));
  EXPECT_TRUE(HasHighBit(high));
}

}  // namespace
}  // namespace oryx
