/*
 * Feeds Set-Cookie values to a cookie jar and reads back the Cookie text it would send for given
 * URLs. ParseSetCookie reports whether a value was accepted and GetCookieHeader joins the matching
 * cookies, so the tests see the jar's rules from outside: host and domain, path, expiry, security
 * and replacement. Time comes from a manual clock that the jar consults at each call, so a test
 * can move past an expiry without waiting. Tables of cases use a new jar for each row.
 */
#include "oryxlib/helper/httpclient/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace {

// 2020-01-01 00:00:00 UTC.
constexpr int64_t kNow = 1577836800;

class CookieJarTest : public ::testing::Test {
 protected:
  // The clock counts in microseconds, hence the factor. It is declared before the jar because
  // members are built in that order and the jar needs a live clock.
  CookieJarTest() : clock_(kNow * 1000000), jar_(clock_) {}

  ManualClock clock_;
  HttpCookieJar jar_;
};

// What one Set-Cookie value leaves for a set of request URLs.
TEST_F(CookieJarTest, WhereEachCookieGoes) {
  // Paths match as plain prefixes, so "Path=/a" set at /a/b also goes to /ab but not to /. Without
  // a Domain the cookie stays with the exact host, whatever the port; with one it reaches the
  // hosts below it too. One bad pair spoils the whole value: "a=1; =2" does not keep a=1 either.
  const struct {
    const char* name;
    const char* from;
    const char* set_cookie;
    // The expected result of ParseSetCookie.
    bool taken;
    // An empty text means that no cookie goes to that URL.
    std::vector<std::pair<const char*, const char*>> sends;  // URL, Cookie text
  } cases[] = {
      {"host-only from three labels, any path",
       "http://www.example.com/a/b",
       "id=1",
       true,
       {{"http://www.example.com/", "id=1;"},
        {"http://www.example.com/x/y?q", "id=1;"},
        {"http://WWW.Example.COM:8080/", "id=1;"},
        {"http://example.com/", ""},
        {"http://sub.www.example.com/", ""}}},
      {"dotted domain reaches every host below it and the domain itself",
       "http://www.example.com/",
       "d=2; domain=.example.com",
       true,
       {{"http://a.example.com/", "d=2;"}, {"http://example.com/", "d=2;"}, {"http://b.a.example.com/", "d=2;"}}},
      {"undotted domain is the same domain cookie",
       "http://www.example.com/",
       "d=3; Domain=example.com",
       true,
       {{"http://example.com/", "d=3;"}, {"http://x.example.com/", "d=3;"}, {"http://badexample.com/", ""}}},
      {"domain that only ends with the same letters is refused",
       "http://badexample.com/", "e=1; domain=example.com", false, {{"http://badexample.com/", ""}}},
      {"domain that does not cover the host is refused",
       "http://a.example.com/", "e=1; domain=b.example.com", false, {{"http://b.example.com/", ""}}},
      {"public suffix domain is refused",
       "http://a.example.co.uk/", "e=1; domain=co.uk", false, {{"http://a.example.co.uk/", ""}}},
      {"localhost is a public suffix",
       "http://a.localhost:8080/", "e=1; Domain=localhost", false, {{"http://a.localhost/", ""}}},
      {"domain equal to a host under localhost",
       "http://a.localhost:8080/", "f=1; Domain=a.localhost", true,
       {{"http://a.localhost:9/", "f=1;"}, {"http://b.a.localhost/", "f=1;"}, {"http://b.localhost/", ""}}},
      {"IP host takes no other domain",
       "http://127.0.0.1:8080/", "g=1; domain=0.1", false, {{"http://127.0.0.1/", ""}}},
      {"IP host takes its own address, as host-only",
       "http://127.0.0.1:8080/", "g=2; domain=127.0.0.1", true,
       {{"http://127.0.0.1:9090/", "g=2;"}, {"http://5.127.0.0.1/", ""}}},
      {"path attribute the URL's path does not begin with is refused",
       "http://www.example.com/a/b", "p=1; path=/c", false, {{"http://www.example.com/c", ""}}},
      {"path attribute limits the paths",
       "http://www.example.com/a/b", "p=2; Path=/a", true,
       {{"http://www.example.com/a/b", "p=2;"}, {"http://www.example.com/ab", "p=2;"}, {"http://www.example.com/", ""}}},
      {"attribute names without case are no cookies",
       "http://www.example.com/", "s=1; Path=/; HttpOnly; SameSite=Lax; Secure", true,
       {{"https://www.example.com/", "s=1;"}, {"http://www.example.com/", ""}}},
      {"two pairs are two cookies, in name order",
       "http://www.example.com/", "b=2; a=1", true, {{"http://www.example.com/", "a=1;b=2;"}}},
      {"a leading ; reads normally",
       "http://www.example.com/", ";a=1", true, {{"http://www.example.com/", "a=1;"}}},
      {"a pair with nothing before = refuses the value",
       "http://www.example.com/", "a=1; =2", false, {{"http://www.example.com/", ""}}},
      {"host without a dot keeps nothing",
       "http://intranet/", "a=1", false, {{"http://intranet/", ""}}},
      {"CR in the value refuses it", "http://www.example.com/", "a=1\rb", false, {{"http://www.example.com/", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A jar for each row, so cookies of one case cannot show up in the next.
    HttpCookieJar jar(clock_);
    EXPECT_EQ(jar.ParseSetCookie(c.from, c.set_cookie), c.taken);
    for (const auto& [url, text] : c.sends) EXPECT_EQ(jar.GetCookieHeader(url), text) << url;
  }
}

TEST_F(CookieJarTest, NulOrLineFeedInsideTheValueIsRefused) {
  // The length of 5 is needed: without it the string would end at the NUL and read as a plain
  // "a=1".
  EXPECT_FALSE(jar_.ParseSetCookie("http://www.example.com/", std::string("a=1\0b", 5)));
  EXPECT_FALSE(jar_.ParseSetCookie("http://www.example.com/", "a=1\nb=2"));
  // Neither value left its first pair behind; a refusal covers the whole value.
  EXPECT_EQ(jar_.Count(), 0u);
}

// An empty value deletes the cookie of that name and the rest of the line still counts. From a=1
// and b=2, "a=; c=3" leaves b=2 and c=3.
TEST_F(CookieJarTest, EmptyValueRemovesAndTheRestIsStored) {
  const std::string url = "http://www.example.com/";
  ASSERT_TRUE(jar_.ParseSetCookie(url, "a=1; b=2"));
  ASSERT_TRUE(jar_.ParseSetCookie(url, "a=; c=3"));
  EXPECT_EQ(jar_.GetCookieHeader(url), "b=2;c=3;");
  ASSERT_TRUE(jar_.ParseSetCookie(url, "b=9"));  // replaces
  EXPECT_EQ(jar_.GetCookieHeader(url), "b=9;c=3;");
}

TEST_F(CookieJarTest, ExpiryByMaxAgeAndExpires) {
  const std::string url = "http://www.example.com/";
  // The date 00:01:00 lies 60 seconds after kNow, so it behaves like max-age=60: sent at 60, gone
  // at 61. With both attributes the earlier moment counts: max-age=600 still ends at 60,
  // max-age=30 ends at 30. The largest int64 as max-age must not wrap when added to the present
  // time, and the cookie stays.
  const struct {
    const char* set_cookie;
    int64_t later;  // seconds after setting
    bool sent;
  } cases[] = {
      {"a=1; max-age=60", 60, true},  // an expiry equal to now is still sent
      {"a=1; max-age=60", 61, false},
      {"a=1; Max-Age=60", 61, false},
      {"a=1; MAX-AGE=0", 0, false},  // 0 removes
      {"a=1; max-age=-5", 0, false},
      {"a=1; max-age=abc", 100000000, true},  // not a number: ignored
      {"a=1; max-age=9223372036854775807", 100000000, true},
      {"a=1; expires=Thu,01-Jan-2020 00:01:00 GMT", 60, true},
      {"a=1; expires=Thu,01-Jan-2020 00:01:00 GMT", 61, false},
      {"a=1; Expires=Thursday,01-Jan-2020 00:01:00 GMT", 61, false},
      {"a=1; Expires=Wed, 01 Jan 2020 00:01:00 GMT", 61, false},  // RFC 1123
      {"a=1; expires=Thu, 01 Jan 1970 00:00:00 GMT", 0, false},   // in the past: removes
      {"a=1; expires=not a date", 100000000, true},               // unreadable: ignored
      {"a=1; max-age=600; expires=Wed, 01 Jan 2020 00:01:00 GMT", 61, false},  // the earlier wins
      {"a=1; max-age=30; expires=Wed, 01 Jan 2020 00:01:00 GMT", 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set_cookie);
    // The previous row moved the clock forward, so it is set back before the new jar stores
    // anything.
    clock_.SetSeconds(kNow);
    HttpCookieJar jar(clock_);
    // A cookie without expiry comes first, so the rows that remove have something to remove.
    ASSERT_TRUE(jar.ParseSetCookie(url, "a=1"));
    // True even for a value that removes the cookie: it was understood, which is what the result
    // reports.
    EXPECT_TRUE(jar.ParseSetCookie(url, c.set_cookie));
    clock_.SetSeconds(kNow + c.later);
    EXPECT_EQ(jar.GetCookieHeader(url), c.sent ? "a=1;" : "");
    EXPECT_EQ(jar.Count(), c.sent ? 1u : 0u);  // an expired cookie met is removed
  }
}

TEST_F(CookieJarTest, SecureCookieWaitsForHttpsAndStays) {
  ASSERT_TRUE(jar_.ParseSetCookie("https://www.example.com/", "s=1; secure"));
  // The bracketed spelling counts as the same attribute: t is withheld from http just as s is.
  ASSERT_TRUE(jar_.ParseSetCookie("https://www.example.com/", "t=1; [secure]"));
  EXPECT_EQ(jar_.GetCookieHeader("http://www.example.com/"), "");
  // Both are held back for http but not deleted, unlike an expired cookie.
  EXPECT_EQ(jar_.Count(), 2u);
  EXPECT_EQ(jar_.GetCookieHeader("https://www.example.com/"), "s=1;t=1;");
}

TEST_F(CookieJarTest, AttributesTakeTheLastValue) {
  // The first path, /q, does not fit the URL /x/y and would have the cookie refused. It is
  // accepted because the later Path=/x replaces it, whatever the case of the name.
  ASSERT_TRUE(jar_.ParseSetCookie("http://a.example.com/x/y", "a=1; path=/q; Path=/x"));
  EXPECT_EQ(jar_.GetCookieHeader("http://a.example.com/x"), "a=1;");
  EXPECT_EQ(jar_.GetCookieHeader("http://a.example.com/"), "");
}

}  // namespace
}  // namespace oryx
