// A file held by the static-file cache is answered from its record alone:
// the record stands for the file's kind as for its content, so a file
// removed meanwhile is still answered until the record's time is over; a
// new start forgets every record, the copies each thread keeps included.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/unit/http/site_server_fixture.h"

namespace oryx {
namespace http_server {
namespace {

using test::Answer;
using test::Get;

class StaticCacheRecordTest : public test::SiteTest {};

TEST_F(StaticCacheRecordTest, ARecordStandsForTheFileUntilTheSiteStartsAgain) {
  LoadSite({{"static-cache-time", "600"}});
  dir_.WriteFile("web/style.css", "body{}");
  Start();
  EXPECT_EQ(Get(*site_, "/style.css").body, "body{}");
  ASSERT_EQ(::unlink(dir_.Path("web/style.css").c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    const Answer a = Get(*site_, "/style.css");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "body{}");
  }
  // A start empties the cache: the file is gone for good now.
  site_->StopTransport();
  Start();
  EXPECT_EQ(Get(*site_, "/style.css").status, 404);
}

TEST_F(StaticCacheRecordTest, WithoutTheCacheEveryAnswerLooksAtTheFile) {
  LoadSite({{"static-cache-enabled", "false"}});
  dir_.WriteFile("web/style.css", "body{}");
  Start();
  EXPECT_EQ(Get(*site_, "/style.css").body, "body{}");
  ASSERT_EQ(::unlink(dir_.Path("web/style.css").c_str()), 0);
  EXPECT_EQ(Get(*site_, "/style.css").status, 404);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
