// The helper family: Base64, text templates, URL coding, date texts, text
// files, call-back parameters and UUIDs.
#include <stdlib.h>
#include <time.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "oryxlib/core/callback_params.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/clock.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/helper/date_text.h"
#include "oryxlib/helper/exports/helper_commands.h"
#include "tests/unit/helper/helper_fixture.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx::test {
namespace {

const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";           // 中文
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kGbkFourChars = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";  // 中文测试

// Wraps the two Base64 commands. A null alphabet leaves the argument out altogether, while an
// empty one is passed on and makes the command return nothing.
class HelperCommands : public HelperTest {
 protected:
  std::string Encode64(const std::string& bytes, const char* alphabet = nullptr) {
    return CallText("oryx_globalhelperBase64Encode", [&](rt::Args& a) {
      a.Bytes(bytes);
      if (alphabet) a.Text(alphabet);
    });
  }
  std::string Decode64(const std::string& text, const char* alphabet = nullptr) {
    return CallBytes("oryx_globalhelperBase64Decode", [&](rt::Args& a) {
      a.Text(text);
      if (alphabet) a.Text(alphabet);
    });
  }
};

TEST_F(HelperCommands, Base64) {
  EXPECT_EQ(Encode64("a"), "YQ==");
  EXPECT_EQ(Encode64("ab"), "YWI=");
  EXPECT_EQ(Encode64("abc"), "YWJj");
  EXPECT_EQ(Encode64(""), "");
  EXPECT_EQ(Decode64("YQ=="), "a");
  // Missing padding is accepted: two characters carry 12 bits, enough for one byte. The single "Y"
  // below has only 6 bits and gives nothing.
  EXPECT_EQ(Decode64("YQ"), "a");
  EXPECT_EQ(Decode64("Y"), "");
  EXPECT_EQ(Decode64("Y==="), "");
  // A blank is not skipped; it spoils the whole text, not just its own group.
  EXPECT_EQ(Decode64("YW Jj"), "");
  EXPECT_EQ(Decode64("===="), "");
  EXPECT_EQ(Decode64(""), "");
  const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The bits of FB FF split into 62, 63 and 60, the last filled up with two zero bits, and these
  // index "-", "_" and "8". With a 64-character alphabet of its own the coding has no padding
  // sign, which is why the "=" below is refused.
  EXPECT_EQ(Encode64("\xFB\xFF", kUrlSafe), "-_8");  // no padding
  EXPECT_EQ(Decode64("-_8", kUrlSafe), "\xFB\xFF");
  EXPECT_EQ(Decode64("-_8=", kUrlSafe), "");
  // One character short of 64, so both directions refuse it.
  const std::string short_alphabet(kUrlSafe, 63);
  EXPECT_EQ(Encode64("a", short_alphabet.c_str()), "");
  EXPECT_EQ(Encode64("a", ""), "");
  EXPECT_EQ(Decode64("YQ==", short_alphabet.c_str()), "");
}

TEST_F(HelperCommands, CreateString) {
  // The template goes first and add_values appends the values, which the placeholders count from
  // 1.
  auto make = [&](const std::string& tpl, auto add_values) {
    return CallText("oryx_globalhelperCreateString", [&](rt::Args& a) {
      a.Text(tpl);
      add_values(a);
    });
  };
  auto none = [](rt::Args&) {};
  EXPECT_EQ(make("({1}, {2})", [](rt::Args& a) { a.Text("a").Int(20); }), "(a, 20)");
  EXPECT_EQ(make("({1}, {2})", [](rt::Args& a) { a.Text("a"); }), "(a, )");
  // {0} names no value and vanishes, while braces without a digit stay as they are.
  EXPECT_EQ(make("{0}{x}{}", [](rt::Args& a) { a.Int(1); }), "{x}{}");
  // The number is read from the front: "1a" is 1, "a1" is 0 and so empty, and a leading blank is
  // passed over.
  EXPECT_EQ(make("{1a}", [](rt::Args& a) { a.Int(7); }), "7");
  EXPECT_EQ(make("{a1}", [](rt::Args& a) { a.Int(7); }), "");
  EXPECT_EQ(make("{ 2}", [](rt::Args& a) { a.Int(1).Int(2); }), "2");
  EXPECT_EQ(make("ab{1", [](rt::Args& a) { a.Int(5); }), "ab{1");
  EXPECT_EQ(make("{{1}}", [](rt::Args& a) { a.Int(5); }), "}");  // "{{1" reads as 0
  EXPECT_EQ(make("x}{1}", [](rt::Args& a) { a.Bool(true); }), "x}true");
  EXPECT_EQ(make("``hi``", none), "\"hi\"");
  // A pair of backquotes becomes a quotation mark and a single one stays. Here the template has a
  // backquote of its own, and the pair inside the value is turned too; with the plain "{1}" below,
  // the same value comes through unchanged.
  EXPECT_EQ(make("`{1}", [](rt::Args& a) { a.Text("a``b"); }), "`a\"b");
  EXPECT_EQ(make("{1}", [](rt::Args& a) { a.Text("a``b"); }), "a``b");
  EXPECT_EQ(make("{1}", [](rt::Args& a) { a.Double(2.5); }), "2.500000");
  EXPECT_EQ(make("", [](rt::Args& a) { a.Int(1); }), "");
}

TEST_F(HelperCommands, UrlCoding) {
  auto encode = [&](const std::string& text, const char* charset) {
    return CallText("oryx_globalhelperURLEncode", [&](rt::Args& a) {
      a.Text(text);
      if (charset) a.Text(charset);
    });
  };
  auto decode = [&](const std::string& text, const char* charset) {
    return CallText("oryx_globalhelperURLDecode", [&](rt::Args& a) {
      a.Text(text);
      if (charset) a.Text(charset);
    });
  };
  // Without a charset the GBK bytes are coded as they stand, four for two characters; with "UTF-8"
  // they are converted first and become six.
  EXPECT_EQ(encode("a b/" + kGbkZhongWen, nullptr), "a%20b%2F%D6%D0%CE%C4");
  EXPECT_EQ(encode(kGbkZhongWen, "UTF-8"), "%E4%B8%AD%E6%96%87");
  EXPECT_EQ(decode("%E4%B8%AD%E6%96%87", "UTF-8"), kGbkZhongWen);
  // A plus sign means a blank, but the one that comes from %2B must stay a plus, so it may not be
  // replaced after the percent codes are decoded.
  EXPECT_EQ(decode("a+b%20c%2B", nullptr), "a b c+");
}

// Dates with TZ set for the process.
class DateCommands : public HelperCommands {
 protected:
  void SetZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // TZ belongs to the whole process, so it is put back before the base class tears down; otherwise
  // later tests would run in this test's zone.
  void TearDown() override {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
    HelperCommands::TearDown();
  }
  std::string ToText(double date, const std::string& format, bool utc) {
    return CallText("oryx_globalhelperTimeToString", [&](rt::Args& a) { a.Date(date).Text(format).Bool(utc); });
  }
  double ToDate(const std::string& text, const std::string& format, bool utc) {
    return Call("oryx_globalhelperStringToTime", [&](rt::Args& a) { a.Text(text).Text(format).Bool(utc); }).value.f64;
  }

 private:
  // Read when the fixture is constructed, before a test body can call SetZone, and copied because
  // setenv may invalidate the pointer from getenv.
  std::string old_ = getenv("TZ") ? getenv("TZ") : "";
};

constexpr char kFormat[] = "%Y-%m-%d %H:%M:%S";
// Days since 1899-12-30: 25569 up to 1970 plus 17167 more.
constexpr double kJan2017 = 42736.0;  // 2017-01-01 00:00:00

TEST_F(DateCommands, TimeToString) {
  // POSIX zone texts count westwards, so "CST-8" is eight hours ahead of UTC and noon becomes
  // 04:00 with the flag set.
  SetZone("CST-8");
  EXPECT_EQ(ToText(25569.5, kFormat, false), "1970-01-01 12:00:00");
  EXPECT_EQ(ToText(25569.5, kFormat, true), "1970-01-01 04:00:00");
  EXPECT_EQ(ToText(25569.5, "", false), "");
  EXPECT_EQ(ToText(std::nan(""), kFormat, false), "");
  EXPECT_EQ(ToText(1e12, kFormat, false), "");
  EXPECT_EQ(ToText(kJan2017 + 0.6 / 86400, "%Y%m%d%H%M%S", false), "20170101000001");  // rounded
  EXPECT_EQ(ToText(kJan2017, "%a %b %j", false), "Sun Jan 001");
  // The UTC flag converts per instant: half-hour zones and summer time.
  SetZone("IST-5:30");
  EXPECT_EQ(ToText(25569.5, kFormat, true), "1970-01-01 06:30:00");
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Day 181 after 1 January is 1 July, when summer time is two hours ahead, so noon gives 10:00.
  // The winter offset would give 11:00.
  EXPECT_EQ(ToText(kJan2017 + 181.5, kFormat, true), "2017-07-01 10:00:00");
}

TEST_F(DateCommands, StringToTime) {
  SetZone("CST-8");
  // Without the flag the text is taken as local time and moved to UTC, 08:00 to 00:00; with it,
  // the fields are kept as written.
  EXPECT_DOUBLE_EQ(ToDate("2017-01-01 08:00:00", kFormat, false), kJan2017);
  const double utc = ToDate("2017-01-01 08:00:00", kFormat, true);
  EXPECT_NEAR(utc, kJan2017 + 8.0 / 24, 1e-9);
  // Written again without the flag, both show the UTC time.
  EXPECT_EQ(ToText(ToDate("2017-01-01 08:00:00", kFormat, false), kFormat, false), "2017-01-01 00:00:00");
  EXPECT_EQ(ToText(utc, kFormat, false), "2017-01-01 08:00:00");
}

TEST_F(DateCommands, UnreadableTextsGiveTheCurrentTime) {
  // The clock counts microseconds. TextToDate is called directly, not through the command, so that
  // the current time can be fixed and compared exactly.
  ManualClock clock(int64_t{1483228800} * 1000000);  // 2017-01-01 00:00:00 UTC
  EXPECT_DOUBLE_EQ(TextToDate("", kFormat, false, clock), kJan2017);
  EXPECT_DOUBLE_EQ(TextToDate("2017-01-01", "", false, clock), kJan2017);
  EXPECT_DOUBLE_EQ(TextToDate("not a time", kFormat, false, clock), kJan2017);
  EXPECT_DOUBLE_EQ(TextToDate("2017-13-40 99:00:00", kFormat, false, clock), kJan2017);
}

TEST_F(HelperCommands, TextFiles) {
  TempDir dir;
  auto write = [&](const std::string& path, const std::string& content, const char* charset) {
    return CallBool("oryx_globalhelperWriteStringFile", [&](rt::Args& a) {
      a.Text(path).Text(content);
      if (charset) a.Text(charset);
    });
  };
  auto read = [&](const std::string& path, std::string* charset) {
    // Starts with a value so that a command that leaves the variable alone shows up as "old"; the
    // cases with no charset expect it to be emptied.
    TextVariable variable("old");
    std::string text = CallText("oryx_globalhelperReadStringFile", [&](rt::Args& a) {
      a.Text(path).Raw(variable.Record());
    });
    *charset = variable.value();
    return text;
  };
  const std::string path = dir / "a.txt";
  // Writing converts from GBK, the engine's text, never from a guess.
  ASSERT_TRUE(write(path, kGbkZhongWen, "UTF-8"));
  EXPECT_EQ(ReadFileToString(path), kUtf8ZhongWen);
  // These six bytes must be read as three GBK pairs and converted once more, although they would
  // pass as finished UTF-8.
  const std::string gbk_like_utf8 = kUtf8ZhongWen;  // valid UTF-8 bytes, meant as GBK
  ASSERT_TRUE(write(path, gbk_like_utf8, "UTF-8"));
  EXPECT_EQ(ReadFileToString(path), ConvertEncoding(gbk_like_utf8, "GBK", "UTF-8"));
  // The leading byte order mark is dropped and not written to the file.
  ASSERT_TRUE(write(path, "\xEF\xBB\xBFplain", "UTF-8"));
  EXPECT_EQ(ReadFileToString(path), "plain");
  ASSERT_TRUE(write(path, kGbkZhongWen, nullptr));
  EXPECT_EQ(ReadFileToString(path), kGbkZhongWen);
  // The file still holds the previous text, so this also shows that writing replaces the content.
  ASSERT_TRUE(write(path, "", "UTF-8"));
  EXPECT_EQ(ReadFileToString(path), "");
  EXPECT_FALSE(write(dir / "no/such/dir/x.txt", "x", nullptr));

  std::string charset;
  // After the mark, five characters of three bytes each come back as ten GBK bytes, and the mark
  // itself is not part of the text.
  ASSERT_TRUE(WriteStringFile(path, "\xEF\xBB\xBF" + kUtf8ZhongWen + "\xE7\x9A\x84\xE9\x85\x8D\xE7\xBD\xAE"));
  EXPECT_EQ(read(path, &charset), kGbkZhongWen + "\xB5\xC4\xC5\xE4\xD6\xC3");
  EXPECT_EQ(charset, "UTF-8");
  ASSERT_TRUE(WriteStringFile(path, kGbkFourChars));
  EXPECT_EQ(read(path, &charset), kGbkFourChars);
  EXPECT_EQ(charset, "GBK");
  EXPECT_EQ(read(dir / "missing.txt", &charset), "");
  EXPECT_EQ(charset, "");
  ASSERT_TRUE(WriteStringFile(path, ""));
  EXPECT_EQ(read(path, &charset), "");
  EXPECT_EQ(charset, "");
  EXPECT_EQ(read(dir.path(), &charset), "");  // a directory reads as nothing
}

TEST_F(HelperCommands, Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string id = CallText("oryx_globalhelperCreateUUID", [](rt::Args&) {});
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        // isxdigit also accepts A to F, hence the second test for lower case.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k])) && !std::isupper(id[k])) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;                              // version 4
    // The variant sets the top two bits of this digit to 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  // The set drops duplicates, so 20 entries mean that no two identifiers were equal.
  EXPECT_EQ(seen.size(), 20u);
}

// Call-back parameters live in the engine, so these commands run in this
// test program (the same code the library exports) with the runtime's
// allocation callback registered for them.
class CallbackParams : public EdgeTest {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
  }
  std::string Text(const HostArg& address) {
    rt::Args a;
    a.Raw(address);
    HostArg r = rt::Call(&oryx_globalhelperGetParamAsText, a);
    return rt::TakeText(r);
  }
  std::string Bin(const HostArg& address) {
    rt::Args a;
    a.Raw(address);
    HostArg r = rt::Call(&oryx_globalhelperGetParamAsBin, a);
    return rt::TakeBytes(r);
  }
  static HostArg Long(intptr_t v) {
    HostArg a{};
    a.value.word = v;
    a.type = kHostLong;
    return a;
  }
  // Keeps just the low 32 bits of an address, where Long carries the full word.
  static HostArg Int(uint32_t v) {
    HostArg a{};
    a.value.i32 = static_cast<int32_t>(v);
    a.type = kHostInt;
    return a;
  }
};

TEST_F(CallbackParams, OnlyRegisteredStringsAreRead) {
  // The length is given because the constructor would otherwise stop at the zero byte: 8
  // characters, the zero and 4 more make 13.
  const std::string address("10.0.0.1\0tail", 13);
  // Declared outside the block so that the address can be tried again after the guard has ended.
  intptr_t where = 0;
  {
    ScopedCallbackParam guard(address);
    where = guard.address();
    EXPECT_EQ(Text(Long(where)), "10.0.0.1");  // up to the first zero byte
    EXPECT_EQ(Bin(Long(where)), address);      // every byte
    {
      // Ending the inner loan must not end the outer one, so the string has to stay readable
      // afterwards.
      ScopedCallbackParam nested(address);  // the same string lent twice
    }
    EXPECT_EQ(Bin(Long(where)), address);
    // A 32-bit record is zero-extended: it names the string only when the
    // address fits in 32 bits.
    const bool fits = static_cast<uintptr_t>(where) <= 0xFFFFFFFFu;
    EXPECT_EQ(Bin(Int(static_cast<uint32_t>(where))), fits ? address : "");
    EXPECT_EQ(Bin(Long(where + 1)), "");  // inside the string, not its start
  }
  EXPECT_EQ(Bin(Long(where)), "");  // the call-back ended
  EXPECT_EQ(Text(Long(where)), "");
  int local = 0;
  EXPECT_EQ(Bin(Long(reinterpret_cast<intptr_t>(&local))), "");  // forged
  EXPECT_EQ(Bin(Long(0)), "");
  HostArg omitted{};
  EXPECT_EQ(Text(omitted), "");
}

}  // namespace
}  // namespace oryx::test
