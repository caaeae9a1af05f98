// oryx_globalhelperCreateQRCode, oryx_globalhelperCreateCaptha and
// oryx_globalhelperCreateCapthaText through the module command form: the
// defaults, the clamping of arguments, the cases without a result, and
// every runtime block given back.
#include <string>

#include "tests/unit/captcha/jpeg_decode.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

// Bytes and Text run a command by its registered name and differ only in how they take the result:
// TakeBytes for images, TakeText for generated text. Both turn it into a std::string, which the
// tests can compare directly.
class ImageCommandsTest : public EdgeTest {
 protected:
  // The command's byte result (nullopt-like: `*none` true for no result).
  std::string Bytes(const char* name, rt::Args& a, bool* none = nullptr) {
    HostArg r = rt::Call(Cmd(name), a);
    // The pointer is read before the result is taken. Afterwards both a missing result and an
    // empty one would be an empty string, and only `*none` tells them apart.
    if (none) *none = r.value.ptr == nullptr;
    return rt::TakeBytes(r);
  }
  std::string Text(const char* name, rt::Args& a, bool* none = nullptr) {
    HostArg r = rt::Call(Cmd(name), a);
    if (none) *none = r.value.ptr == nullptr;
    return rt::TakeText(r);
  }
  // The PNG's width (IHDR), 0 for no PNG.
  static uint32_t PngWidth(const std::string& png) {
    // A PNG begins with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type,
    // the width at offset 16 and the height at 20. The 24 bytes asked for cover both numbers.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return 0;
    // The width is big-endian. Each char passes through uint8_t first, because a negative char
    // would spread its sign over the higher bytes. For 295 the bytes are 00 00 01 27, so 256 + 39.
    return static_cast<uint32_t>(static_cast<uint8_t>(png[16])) << 24 | static_cast<uint8_t>(png[17]) << 16 |
           static_cast<uint8_t>(png[18]) << 8 | static_cast<uint8_t>(png[19]);
  }
};

TEST_F(ImageCommandsTest, QrCodeDefaults) {
  rt::Args a;
  // Only the data is given, so the other parameters are absent rather than passed as omitted.
  a.Bytes("oryx");
  const std::string png = Bytes("oryx_globalhelperCreateQRCode", a);
  // Version 10 (57 modules), magnification 5, margin 1: 57 x 5 + 2 x 5.
  EXPECT_EQ(PngWidth(png), 295u);
}

TEST_F(ImageCommandsTest, QrCodeClampsItsArguments) {
  const std::string data = "clamp";
  // The expected width is (17 + 4 * version + 2 * margin) * magnification; version -1 becomes 1,
  // which gives (21 + 2) * 5 = 115. With the version fixed, mode, level and mask leave the width
  // alone, so their rows only show that an image still comes back.
  struct Case {
    const char* name;
    int format, magnification, margin, version, mode, level, mask;
    uint32_t width;  // of the PNG; 0: not a PNG
  } cases[] = {
      {"defaults given", 0, 5, 1, 10, 2, 2, -1, 295},
      {"magnification 0 uses 1", 0, 0, 1, 10, 2, 2, -1, 59},
      {"magnification 99 uses 16", 0, 99, 1, 10, 2, 2, -1, 57 * 16 + 32},
      {"margin 0 uses 1", 0, 1, 0, 10, 2, 2, -1, 59},
      {"margin 17 uses 16", 0, 1, 17, 10, 2, 2, -1, 57 + 32},
      {"format 9 uses PNG", 9, 5, 1, 10, 2, 2, -1, 295},
      {"format -1 uses PNG", -1, 5, 1, 10, 2, 2, -1, 295},
      {"version -1 uses 1", 0, 5, 1, -1, 2, 2, -1, 21 * 5 + 10},
      {"version 99 uses 40", 0, 1, 1, 99, 2, 2, -1, 177 + 2},
      {"mode 7 uses 8-bit", 0, 5, 1, 10, 7, 2, -1, 295},
      {"mode -1 is automatic", 0, 5, 1, 10, -1, 2, -1, 295},
      {"level 9 uses Q", 0, 5, 1, 10, 2, 9, -1, 295},
      {"mask 8 is automatic", 0, 5, 1, 10, 2, 2, 8, 295},
      {"mask 3 is kept", 0, 5, 1, 10, 2, 2, 3, 295},
      {"BMP", 1, 5, 1, 10, 2, 2, -1, 0},
  };
  for (const Case& c : cases) {
    rt::Args a;
    // Arguments are positional, so this order must match the command's parameters; the fields of
    // Case follow the same order.
    a.Bytes(data).Int(c.format).Int(c.magnification).Int(c.margin).Int(c.version).Int(c.mode).Int(c.level).Int(c.mask);
    const std::string image = Bytes("oryx_globalhelperCreateQRCode", a);
    EXPECT_EQ(PngWidth(image), c.width) << c.name;
    // The BMP row expects width 0, which PngWidth also gives for an empty string. This check is
    // what proves that an image was made there.
    EXPECT_FALSE(image.empty()) << c.name;
  }
  // Omitted arguments (word 0) take their defaults.
  rt::Args omitted;
  // Only the magnification is given: format, margin and version fall back to PNG, 1 and 10, so the
  // width is (57 + 2) * 2 = 118.
  omitted.Bytes(data).Omitted().Int(2).Omitted().Omitted();
  EXPECT_EQ(PngWidth(Bytes("oryx_globalhelperCreateQRCode", omitted)), 57u * 2 + 4);
  // JSON: (2W + 2) W + 1 bytes.
  rt::Args json;
  // Version 1 with a margin of 1 gives W = 21 + 2 = 23 cells a side, so 48 * 23 + 1 = 1105 bytes:
  // 23 rows of 47 bytes, 22 commas between them and the outer brackets.
  json.Bytes(data).Int(5).Int(1).Int(1).Int(1);
  const std::string text = Bytes("oryx_globalhelperCreateQRCode", json);
  EXPECT_EQ(text.size(), static_cast<size_t>((2 * 23 + 2) * 23 + 1));
  // The first cell lies in the margin, so it is light and written as 0.
  EXPECT_EQ(text.substr(0, 4), "[[0,");
}

// Each row must give no result at all, not an empty image. Version 10 at level Q holds 151 bytes
// in 8-bit mode, so 152 is the first size that fails. Level L would hold 271, which is why the
// level 9 row can tell a fallback to Q from one to L.
TEST_F(ImageCommandsTest, QrCodeWithoutResult) {
  struct Case {
    const char* name;
    std::string data;
    int mode, level;
  } cases[] = {
      {"no bytes", "", 2, 2},
      {"152 bytes do not fit version 10-Q", std::string(152, 'x'), 2, 2},
      {"level 9 is Q, not L", std::string(152, 'x'), 2, 9},
      {"letters in numeric mode", "12ab", 0, 2},
      {"an odd Kanji byte", "\x93\x5f\x93", 3, 2},
  };
  for (const Case& c : cases) {
    rt::Args a;
    // The four omitted arguments keep the version at its default of 10, on which the capacity rows
    // depend.
    a.Bytes(c.data).Omitted().Omitted().Omitted().Omitted().Int(c.mode).Int(c.level);
    bool none = false;
    EXPECT_EQ(Bytes("oryx_globalhelperCreateQRCode", a, &none), "") << c.name;
    EXPECT_TRUE(none) << c.name;
  }
  // The other side of the limit: 151 bytes still fit with the defaults.
  rt::Args fits;
  fits.Bytes(std::string(151, 'x'));
  EXPECT_EQ(PngWidth(Bytes("oryx_globalhelperCreateQRCode", fits)), 295u);
  // Even the data argument is missing here.
  rt::Args nothing;
  EXPECT_EQ(Bytes("oryx_globalhelperCreateQRCode", nothing), "");
}

TEST_F(ImageCommandsTest, Captcha) {
  struct Case {
    const char* name;
    int width, height;
  } sizes[] = {{"defaults", 0, 0}, {"asked size", 200, 80}};
  for (const Case& c : sizes) {
    rt::Args a;
    a.Text("123456");
    // A width of 0 in the table means that no size is passed. A 0 that is really passed gives no
    // image, as CaptchaWithoutResult shows.
    if (c.width) a.Int(c.width).Int(c.height);
    const DecodedJpeg d = DecodeJpeg(Bytes("oryx_globalhelperCreateCaptha", a));
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.width, c.width ? c.width : 256) << c.name;
    EXPECT_EQ(d.height, c.height ? c.height : 60) << c.name;
    // Three components mean a colour JPEG, not a greyscale one.
    EXPECT_EQ(d.components, 3);
  }
  rt::Args all;
  // Every parameter is given once, and the text holds a printf directive, which must not keep the
  // image from being made.
  all.Text("a%sb").Int(180).Int(50).Int(30).Int(24).Float(0.5f).Int(0);
  EXPECT_TRUE(DecodeJpeg(Bytes("oryx_globalhelperCreateCaptha", all)).ok);
  rt::Args as_double;
  // The sixth argument is a float above and a double here; the command has to accept either.
  as_double.Text("dbl").Omitted().Omitted().Omitted().Omitted().Double(0.5).Int(250);
  EXPECT_TRUE(DecodeJpeg(Bytes("oryx_globalhelperCreateCaptha", as_double)).ok);
}

TEST_F(ImageCommandsTest, CaptchaWithoutResult) {
  // The two large sizes lie just above 4096 * 4096 = 16,777,216 pixels: one by a single pixel, the
  // other at 16,781,312 with neither side large by itself.
  struct Case {
    const char* name;
    // A std::string cannot be null, so the null text needs a flag of its own.
    bool null_text;
    std::string text;
    int width, height;
  } cases[] = {
      {"empty text", false, "", 256, 60},
      {"null text", true, "", 256, 60},
      {"width 0", false, "123", 0, 60},
      {"height -1", false, "123", 256, -1},
      {"16,777,217 pixels and more", false, "123", 16777217, 1},
      {"4097 x 4096", false, "123", 4097, 4096},
      {"a text of 65 bytes", false, std::string(65, '1'), 256, 60},
  };
  for (const Case& c : cases) {
    rt::Args a;
    if (c.null_text) {
      a.NullText();
    } else {
      a.Text(c.text);
    }
    // The size is passed in every row, so the 0 and the -1 reach the command as given values and
    // are not replaced by defaults.
    a.Int(c.width).Int(c.height);
    bool none = false;
    EXPECT_EQ(Bytes("oryx_globalhelperCreateCaptha", a, &none), "") << c.name;
    EXPECT_TRUE(none) << c.name;
  }
}

TEST_F(ImageCommandsTest, CaptchaText) {
  // A row without a length passes an omitted argument, while a row without a set passes nothing in
  // its place. Length 0 and an omitted length both mean 6, and a missing or empty set means the
  // ten digits.
  struct Case {
    const char* name;
    bool give_length;
    int length;
    bool give_set;
    std::string set;
    size_t size;
    std::string allowed;
  } cases[] = {
      {"length 0", true, 0, false, "", 6, "0123456789"},
      {"omitted length", false, 0, false, "", 6, "0123456789"},
      {"4 of AB", true, 4, true, "AB", 4, "AB"},
      {"empty set", true, 3, true, "", 3, "0123456789"},
      {"the longest", true, 64, true, "xyz", 64, "xyz"},
  };
  for (const Case& c : cases) {
    rt::Args a;
    if (c.give_length) {
      a.Int(c.length);
    } else {
      a.Omitted();
    }
    if (c.give_set) a.Text(c.set);
    const std::string text = Text("oryx_globalhelperCreateCapthaText", a);
    EXPECT_EQ(text.size(), c.size) << c.name;
    // No particular text is expected, only its length and that each character comes from the
    // allowed set.
    EXPECT_EQ(text.find_first_not_of(c.allowed), std::string::npos) << c.name << ": " << text;
  }
  rt::Args null_set;
  null_set.Int(5).NullText();
  EXPECT_EQ(Text("oryx_globalhelperCreateCapthaText", null_set).size(), 5u);
  // Longer than 64 bytes: no result, like a canvas of too many pixels.
  rt::Args too_long;
  // One more than the longest length accepted in the table above.
  too_long.Int(65).Text("xyz");
  bool none = false;
  EXPECT_EQ(Text("oryx_globalhelperCreateCapthaText", too_long, &none), "");
  EXPECT_TRUE(none);
}

}  // namespace
}  // namespace oryx::test
