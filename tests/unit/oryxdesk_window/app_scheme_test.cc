#include "oryxdesk/window/app_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oryxdesk/archive/ui_packer.h"

namespace oryx {
namespace desk {
namespace {

class AppSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
    // half-built archive.
    ASSERT_TRUE(BuildUiArchive({{"main.htm", "<p>main</p>"},
                                {"js/app.js", "app();"},
                                {"css/app.css", "p{}"},
                                {"img/logo.png", "\x89PNG"},
                                {"data.bin", "bin"},
                                {"noext", "plain"},
                                {"中.txt", "zh"}},
                               &bytes_, &error))
        << error;
    ASSERT_TRUE(archive_.Open(bytes_));
  }

  // Declared before archive_ and therefore destroyed after it, so the buffer stays valid for the
  // archive's whole life.
  std::string bytes_;
  UiArchive archive_;
};

TEST_F(AppSchemeTest, AddressesServeTheirItemsWithTheirTypes) {
  struct Case {
    const char* uri;
    const char* item;
    const char* type;
  };
  // The query and the fragment are cut off and percent escapes decoded before the lookup:
  // %E4%B8%AD.txt finds "中.txt". The type follows the extension, with application/octet-stream for
  // an unknown or missing one.
  const std::vector<Case> cases = {
      {"this://app/main.htm", "<p>main</p>", "text/html; charset=utf-8"},
      {"this://app///main.htm", "<p>main</p>", "text/html; charset=utf-8"},  // a leading "//" is skipped
      {"this://app/js/app.js", "app();", "application/javascript; charset=utf-8"},
      {"this://app/css/app.css", "p{}", "text/css; charset=utf-8"},
      {"this://app/img/logo.png", "\x89PNG", "image/png"},
      {"this://app/data.bin", "bin", "application/octet-stream"},
      {"this://app/noext", "plain", "application/octet-stream"},
      {"this://app/main.htm?tab=config#top", "<p>main</p>", "text/html; charset=utf-8"},
      {"this://app/%E4%B8%AD.txt", "zh", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    const SchemeAnswer answer = AnswerAppAddress(c.uri, archive_);
    // Prints the reason and stops, since bytes and type mean something only for a served item.
    ASSERT_EQ(answer.outcome, SchemeAnswer::Outcome::kServed) << c.uri << ": " << answer.reason;
    EXPECT_EQ(answer.bytes, c.item) << c.uri;
    EXPECT_EQ(answer.content_type, c.type) << c.uri;
  }
}

TEST_F(AppSchemeTest, MissingItemsAndOtherAddressesAreNotFound) {
  for (const char* uri : {"this://app/missing.htm", "this://app/", "this://app", "this://app//main.htm",
                          "this://app/MAIN.HTM", "this://other/main.htm", "this:app/main.htm", "https://app/main.htm",
                          "this://app/js", "this://app/%00main.htm", "this://app/../main.htm"}) {
    const SchemeAnswer answer = AnswerAppAddress(uri, archive_);
    EXPECT_EQ(answer.outcome, SchemeAnswer::Outcome::kNotFound) << uri;
    EXPECT_FALSE(answer.reason.empty()) << uri;
  }
  UiArchive closed;
  const SchemeAnswer answer = AnswerAppAddress(kAppMainPage, closed);
  EXPECT_EQ(answer.outcome, SchemeAnswer::Outcome::kNotFound);
  // An archive that was never opened gets a reason of its own, so it is not mistaken for a missing
  // item.
  EXPECT_NE(answer.reason.find("no UI archive"), std::string::npos) << answer.reason;
}

TEST(AppAddressTest, OnlyTheArchivesAddressesArePagesOfTheProgram) {
  EXPECT_TRUE(IsAppAddress("this://app/main.htm"));
  EXPECT_TRUE(IsAppAddress("this://app/"));
  for (const char* uri : {"this://app", "this://apps/main.htm", "THIS://app/main.htm", "http://127.0.0.1/",
                          "file:///tmp/main.htm", "about:blank", "", "res:main.htm", " this://app/"}) {
    EXPECT_FALSE(IsAppAddress(uri)) << uri;
  }
  EXPECT_EQ(AppItemName("this://app///js/app.js"), "js/app.js");
  // An address of another scheme gives an empty item name rather than an error.
  EXPECT_EQ(AppItemName("http://app/main.htm"), "");
}

TEST(ResSchemeTest, TheProgramCarriesNoResourcesAndLongNamesAreRefusedFirst) {
  struct Case {
    std::string uri;
    SchemeAnswer::Outcome outcome;
  };
  std::string cjk;
  // 259 characters of three bytes each, so a limit counted in bytes would refuse this name.
  for (int i = 0; i < 259; ++i) cjk += "中";
  const std::vector<Case> cases = {
      {"res:main.htm", SchemeAnswer::Outcome::kNotFound},
      {"res://main.htm", SchemeAnswer::Outcome::kNotFound},
      {"res:logo.png", SchemeAnswer::Outcome::kNotFound},
      {"res:", SchemeAnswer::Outcome::kNotFound},
      {"res:" + std::string(259, 'a'), SchemeAnswer::Outcome::kNotFound},
      {"res://" + std::string(259, 'a'), SchemeAnswer::Outcome::kNotFound},
      {"res:" + std::string(260, 'a'), SchemeAnswer::Outcome::kRefused},
      {"res://" + std::string(4000, 'a') + ".png", SchemeAnswer::Outcome::kRefused},
      {"res:" + cjk, SchemeAnswer::Outcome::kNotFound},  // 259 characters in 777 bytes
      {"res:" + cjk + "x", SchemeAnswer::Outcome::kRefused},
  };
  for (const Case& c : cases) {
    const SchemeAnswer answer = AnswerResAddress(c.uri);
    EXPECT_EQ(answer.outcome, c.outcome) << c.uri.substr(0, 40) << " (" << c.uri.size() << " bytes)";
    EXPECT_FALSE(answer.reason.empty());
  }
}

}  // namespace
}  // namespace desk
}  // namespace oryx
