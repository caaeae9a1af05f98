// The IP location reader over files the tests write: address conversions,
// every form of country and area, gaps, one entry, damaged files.
#include "tools/logsift/ip_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/unit/logsift/ip_file.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::logsift {
namespace {

using test::AreaForm;
using test::BuildIpFile;
using test::CountryForm;
using test::Ip;
using test::IpRange;

std::string G(const std::string& utf8) { return ui::Utf8ToGbk(utf8); }

// A file in a directory of its own, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char tmpl[] = "/tmp/logsift-ip-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/qqwry.dat";
    Write(bytes);
  }
  ~TempFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, path_;
};

const std::vector<IpRange>& Ranges() {
  static const std::vector<IpRange> ranges = {
      {Ip(1, 0, 0, 0), Ip(1, 0, 0, 255), G("澳大利亚"), "CZ88.NET"},
      {Ip(1, 2, 3, 0), Ip(1, 2, 3, 255), G("福建省"), G("电信"), CountryForm::kRedirected},
      {Ip(10, 0, 0, 0), Ip(10, 255, 255, 255), G("局域网"), G("对方和您在同一内部网"), CountryForm::kBothInline},
      {Ip(100, 0, 0, 0), Ip(100, 0, 0, 255), G("北京市"), G("联通"), CountryForm::kBothCountryPointer,
       AreaForm::kRedirected},
      // a gap: 100.0.1.0 - 199.255.255.255 belongs to no range
      {Ip(200, 0, 0, 0), Ip(200, 0, 0, 10), G("上海市"), G("移动"), CountryForm::kInline, AreaForm::kRedirected},
      {Ip(220, 0, 0, 0), Ip(255, 255, 255, 255), "IANA", "\x01reserved", CountryForm::kBothInline},
  };
  return ranges;
}

TEST(IpForms, NumbersAndDottedTexts) {
  EXPECT_EQ(IpNumberToText(0), "0.0.0.0");
  EXPECT_EQ(IpNumberToText(4294967295LL), "255.255.255.255");
  EXPECT_EQ(IpNumberToText(4294967296LL), "0.0.0.0");
  EXPECT_EQ(IpNumberToText(-1), "0.0.0.0");
  EXPECT_EQ(IpNumberToText(16909060), "1.2.3.4");
  struct Case {
    const char* text;
    int64_t number;
  } cases[] = {
      {"1.2.3.4", 16909060}, {"1.2.3.256", 0}, {"255.255.255.255", 4294967295LL}, {"1.2.3.4.9", 16909060},
      {"1.2", 16908288},     {"", 0},          {"a.b.c.d", 0},                      {"1.2.3.-1", 16909311},
  };
  for (const Case& c : cases) EXPECT_EQ(IpTextToNumber(c.text), c.number) << c.text;
  EXPECT_EQ(IpLocationDatabase::ConvertIpForm("1.2.3.4"), "16909060");
  EXPECT_EQ(IpLocationDatabase::ConvertIpForm("16909060"), "1.2.3.4");
  EXPECT_EQ(IpLocationDatabase::ConvertIpForm("x"), "0.0.0.0");
}

TEST(IpDatabase, EveryFormOfCountryAndArea) {
  TempFile file(BuildIpFile(Ranges()));
  IpLocationDatabase db;
  ASSERT_TRUE(db.Open(file.path()));
  EXPECT_EQ(db.record_count(), 6);
  struct Case {
    const char* address;
    std::string answer;
  } cases[] = {
      {"1.0.0.1", "1.0.0.0|1.0.0.255|" + G("澳大利亚") + "|CZ88.NET"},
      {"1.2.3.4", "1.2.3.0|1.2.3.255|" + G("福建省|电信")},
      {"1.2.3.300", "1.2.3.0|1.2.3.255|" + G("福建省|电信")},  // the last part repaired to 255
      {"10.20.30.40", "10.0.0.0|10.255.255.255|" + G("局域网|对方和您在同一内部网")},
      {"100.0.0.0", "100.0.0.0|100.0.0.255|" + G("北京市|联通")},  // found at its start
      {"150.1.1.1", "100.0.0.0|100.0.0.255|" + G("北京市|联通")},  // in the gap: the range before
      {"200.0.0.5", "200.0.0.0|200.0.0.10|" + G("上海市|移动")},
      {"230.1.1.1", "220.0.0.0|255.255.255.255|IANA|\x01reserved"},  // an area that begins with 0x01
      {"0.2.3.300", "1.0.0.0|1.0.0.255|" + G("澳大利亚") + "|CZ88.NET"},  // number 0: below every start
      {"1.2.3", ""},
      {"::1", ""},
      {"2001:db8::1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(db.Lookup(c.address), c.answer) << c.address;
  EXPECT_EQ(db.FindRecordIndex(Ip(0, 0, 0, 5)), 0);
  EXPECT_EQ(db.FindRecordIndex(Ip(200, 0, 0, 0)), 5);
  EXPECT_EQ(db.StartIpAt(0), Ip(1, 0, 0, 0));       // 0 is read as 1
  EXPECT_EQ(db.StartIpAt(99), Ip(220, 0, 0, 0));    // past the end: the last
  EXPECT_EQ(db.LocationAt(99), db.LocationAt(6));
}

TEST(IpDatabase, OneEntryAndNoEntries) {
  TempFile one(BuildIpFile({{Ip(8, 8, 8, 0), Ip(8, 8, 8, 255), "US", "Google"}}));
  IpLocationDatabase db;
  ASSERT_TRUE(db.Open(one.path()));
  EXPECT_EQ(db.record_count(), 1);
  EXPECT_EQ(db.Lookup("8.8.8.8"), "8.8.8.0|8.8.8.255|US|Google");
  EXPECT_EQ(db.Lookup("9.9.9.9"), "8.8.8.0|8.8.8.255|US|Google");
  one.Write(std::string("\x08\0\0\0\0\0\0\0", 8));  // a header and nothing else
  ASSERT_TRUE(db.Open(one.path()));
  EXPECT_EQ(db.FindRecordIndex(1), -1);
  EXPECT_EQ(db.Lookup("8.8.8.8"), "");
  one.Write("");
  EXPECT_FALSE(db.Open(one.path()));  // an empty file is no database
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Lookup("8.8.8.8"), kIpDatabaseMissing);
}

// Every damaged form of the file reads without leaving it: lookups give
// a location or an empty text.
TEST(IpDatabase, DamagedFilesGiveEmptyLocations) {
  const std::string good = BuildIpFile(Ranges());
  const char* const addresses[] = {"1.0.0.1", "1.2.3.4", "10.1.1.1", "100.0.0.1", "200.0.0.1", "230.0.0.1", "0.0.0.0"};
  IpLocationDatabase reference;
  TempFile file(good);
  ASSERT_TRUE(reference.Open(file.path()));
  std::vector<std::string> damaged;
  for (std::size_t n = 1; n < good.size(); ++n) damaged.push_back(good.substr(0, n));  // every truncation
  std::string far = good;  // the index past the end of the file
  far[0] = '\xF0';
  far[1] = '\xFF';
  far[4] = '\xFF';
  far[5] = '\xFF';
  damaged.push_back(far);
  std::string reversed = good;  // first index after the last
  std::swap(reversed[0], reversed[4]);
  std::swap(reversed[1], reversed[5]);
  damaged.push_back(reversed);
  for (std::size_t at = 8; at + 3 <= good.size(); at += 3) {  // pointers anywhere point past the end
    std::string bad = good;
    bad[at] = bad[at + 1] = bad[at + 2] = '\xFF';
    damaged.push_back(bad);
  }
  std::string unterminated = good;  // no text ends before the index
  for (std::size_t i = 8; i < unterminated.size(); ++i) {
    if (unterminated[i] == '\0') unterminated[i] = 'x';
  }
  damaged.push_back(unterminated);
  for (const std::string& bytes : damaged) {
    file.Write(bytes);
    IpLocationDatabase db;
    if (!db.Open(file.path())) continue;
    for (const char* a : addresses) {
      const std::string answer = db.Lookup(a);
      if (answer.empty()) continue;
      // Anything found is a whole answer of four fields.
      EXPECT_EQ(std::count(answer.begin(), answer.end(), '|'), 3) << bytes.size() << " " << a;
    }
  }
}

TEST(IpLocator, MissingFileAndTheCountryAreaPart) {
  IpLocator missing({"/nonexistent/qqwry.dat"});
  EXPECT_EQ(missing.LookupIpLocation("1.2.3.4"), kIpDatabaseMissing);
  TempFile file(BuildIpFile(Ranges()));
  IpLocator locator({"/nonexistent/qqwry.dat", file.path()});
  EXPECT_EQ(locator.LookupIpLocation("1.2.3.4"), G("福建省|电信"));
  EXPECT_EQ(locator.LookupIpLocation("1.2"), "");
  // The file is read once: what happens to it afterwards does not matter.
  file.Write("");
  EXPECT_EQ(locator.LookupIpLocation("10.0.0.1"), G("局域网|对方和您在同一内部网"));
}

TEST(IpLocator, TheWorkingDirectoryComesFirst) {
  const std::vector<std::string> paths = DefaultIpDatabasePaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "qqwry.dat");
  EXPECT_EQ(paths[1].substr(paths[1].rfind('/')), "/qqwry.dat");
  TempFile file(BuildIpFile(Ranges()));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(file.dir().c_str()), 0);
  IpLocator locator(DefaultIpDatabasePaths());
  const std::string found = locator.LookupIpLocation("200.0.0.1");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(found, G("上海市|移动"));
}

}  // namespace
}  // namespace oryx::logsift
