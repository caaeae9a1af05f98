/*
 * Checks the texts given for curl result codes and the life of the curl handle. The texts are
 * compared letter by letter as the table has them, and codes outside it share one fallback. The
 * handle is created once, kept through a second InitHandle, and can be made again after
 * CleanupHandle.
 */
#include <gtest/gtest.h>

#include "oryxlib/helper/httpclient/curl_base.h"

namespace oryx {
namespace {

TEST(CurlCodeText, FixedTextsAndUnknownCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {1, "Unsupported protoco"},
      {6, "Couldn't resolve host"},
      {7, "COULDN't CONNECT"},
      {16, "Http "},
      {28, "Operation timedout"},
      {40, "Obsolete40"},
      {44, "Obsolete 4"},  // shares the text of 24
      {47, "Too many redirects"},
      {50, "Obsolete 0"},  // shares the text of 20
      {60, "SSL cacert"},
      {91, "SSL invalidcert status"},
      {92, "UNKNOW"},
      {-1, "UNKNOW"},
      {100000, "UNKNOW"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurlCodeText(c.code), c.text) << "code " << c.code;
  // The pairs must agree with each other, not just with the literals above.
  EXPECT_EQ(CurlCodeText(44), CurlCodeText(24));
  EXPECT_EQ(CurlCodeText(50), CurlCodeText(20));
}

TEST(ZNCurlBase, InitHandleOnceUntilCleanedUp) {
  ZNCurlBase base;
  EXPECT_FALSE(base.initialized());
  EXPECT_TRUE(base.InitHandle());
  ASSERT_TRUE(base.initialized());
  CURL* first = base.handle();
  EXPECT_NE(first, nullptr);
  EXPECT_FALSE(base.InitHandle());  // already live: nothing changes
  EXPECT_EQ(base.handle(), first);
  base.CleanupHandle();
  EXPECT_FALSE(base.initialized());
  EXPECT_EQ(base.handle(), nullptr);
  base.CleanupHandle();  // nothing live: no effect
  // A cleaned-up object is as good as new and takes another handle.
  EXPECT_TRUE(base.InitHandle());
}

}  // namespace
}  // namespace oryx
