/*
 * Checks URL escaping, the splitting of name and value lists, the cleaning of raw URL text and the
 * VUrlParts class. Text is held in GBK, and a charset argument asks for conversion on the way in
 * or out. VUrlParts normalizes its text when constructed, so the tests compare GetUrl first and
 * then the pieces read from it; StripPrefix is the one call here that changes an object
 * afterwards.
 */
#include <gtest/gtest.h>

#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/core/util/url_parts.h"

namespace oryx {
namespace {

TEST(UrlDecodeTest, Table) {
  // The inputs are std::string so that one row can hold a zero byte. An escape is decoded only if
  // its hexadecimal letters share one case, and %00 is left as text; whatever is not decoded is
  // copied unchanged.
  struct Case {
    std::string in, charset, want;
  } cases[] = {
      {"a+b%20c%2B", "", "a b c+"},
      {"100%", "", "100%"},
      {"%zz%4", "", "%zz%4"},
      {"%41%6a%6A", "", "Ajj"},
      {"%aF", "", "%aF"},    // mixed case is no escape
      {"%00x", "", "%00x"},
      {"%", "", "%"},
      {"%4", "", "%4"},
      {"%e4%b8%ad", "UTF-8", "\xD6\xD0"},  // UTF-8 中 to GBK
      {"%D6%D0", "", "\xD6\xD0"},
      {"%FF", "UTF-8", "?"},                // undecodable byte replaced
      {std::string("a\0%41", 5), "", "a"},  // read up to the zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in, c.charset), c.want) << c.in;
}

TEST(UrlEncodeTest, Table) {
  EXPECT_EQ(UrlEncode("a b"), "a%20b");
  EXPECT_EQ(UrlEncode("~(x)!"), "~(x)!");
  EXPECT_EQ(UrlEncode("/"), "%2F");
  EXPECT_EQ(UrlEncode(".-~!_*()'"), ".-~!_*()'");
  EXPECT_EQ(UrlEncode("+&=?"), "%2B%26%3D%3F");
  EXPECT_EQ(UrlEncode("\xD6\xD0"), "%D6%D0");
  // The GBK character is converted to UTF-8 first, so two bytes become three escapes.
  EXPECT_EQ(UrlEncode("\xD6\xD0", "UTF-8"), "%E4%B8%AD");
  EXPECT_EQ(UrlEncodeTo("a b"), "a%20b");
  // Round trip of every byte value.
  std::string all;
  // Zero is left out because decoding stops at a zero byte and does not decode %00. The plus sign
  // survives the trip because it is written as %2B; a bare one would come back as a blank.
  for (int v = 1; v < 256; ++v) all.push_back(static_cast<char>(v));
  EXPECT_EQ(UrlDecodeTo(UrlEncode(all)), all);
}

using Pairs = StringPairs;

TEST(ParsePairsTest, Table) {
  // Only the first separator splits a pair, so "a==b" gives the value "=b". Blank pieces are
  // skipped, but a piece with an empty name discards the whole result: "a=1;=2" returns nothing,
  // not even the first pair. Blanks around names and values are trimmed, line ends are not.
  struct Case {
    const char* in;
    char k, p;
    Pairs want;
  } cases[] = {
      {" a = 1 ; b=2;c", '=', ';', {{"a", "1"}, {"b", "2"}, {"c", ""}}},
      {"a=1;=2", '=', ';', {}},
      {"", '=', ';', {}},
      {"a=b=c", '=', ';', {{"a", "b=c"}}},
      {"a=b=", '=', ';', {{"a", "b="}}},
      {"a==b", '=', ';', {{"a", "=b"}}},
      {"a=YWJj==", '=', ';', {{"a", "YWJj=="}}},
      {"s = YQ== ; t= =x", '=', ';', {{"s", "YQ=="}, {"t", "=x"}}},
      {"a=1;", '=', ';', {{"a", "1"}}},
      {"a=;;  ;b", '=', ';', {{"a", ""}, {"b", ""}}},
      {"k=v\r\n", '=', '&', {{"k", "v\r\n"}}},
      {"x y = p q", '=', ';', {{"x y", "p q"}}},
      {"Content-Type: text/html", ':', '\n', {{"Content-Type", "text/html"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePairs(c.in, c.k, c.p), c.want) << c.in;
}

TEST(ParsePairsTest, MapKeepsTheLastValue) {
  auto map = ParsePairsToMap("a=1&a=2&b=3", '=', '&');
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map["a"], "2");
  EXPECT_EQ(map.begin()->first, "a");
  // An empty name empties the map as well.
  EXPECT_TRUE(ParsePairsToMap("=x", '=', '&').empty());
}

TEST(TrimUrlBlanksTest, Table) {
  // Backslashes turn into "/" only before the "?", since the query is not a path. A tab in front
  // of other text stays, yet a text of tabs alone becomes empty.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  /a\\b?x\\y  ", "/a/b?x\\y"},
      {"   ", ""},
      {"\t\t", ""},
      {"", ""},
      {" \t/a", "\t/a"},
      {"/\xD5\\x", "/\xD5\\x"},  // GBK trail byte 5C kept
  };
  for (auto c : cases) {
    // The function edits its argument, so it works on a copy and the message can still show the
    // input.
    std::string s = c.in;
    TrimUrlBlanks(s);
    EXPECT_EQ(s, c.want) << "[" << c.in << "]";
  }
}

TEST(VUrlPartsTest, SchemeAndHost) {
  VUrlParts u("abc://host");
  EXPECT_EQ(u.GetUrl(), "abc://host/");
  EXPECT_EQ(u.GetScheme(), "abc");
  EXPECT_EQ(u.GetHost(), "host");
  EXPECT_EQ(u.HostStart(), 6);
  EXPECT_EQ(u.GetPath(), "/");
  EXPECT_TRUE(u.HasScheme());
  EXPECT_TRUE(u.IsAbsolute());

  // The added "/" goes at the end of the authority. (The system this
  // replaces appended it to the whole text: host "host?x=1", query "x=1/".)
  VUrlParts q("abc://host?x=1");
  EXPECT_EQ(q.GetUrl(), "abc://host/?x=1");
  EXPECT_EQ(q.GetHost(), "host");
  EXPECT_EQ(q.GetQuery(), "x=1");
  EXPECT_EQ(q.GetPath(), "/");
  VUrlParts f("http://h:8080#top");
  EXPECT_EQ(f.GetUrl(), "http://h:8080/#top");
  EXPECT_EQ(f.GetHost(), "h:8080");
  VUrlParts p("http://h/a/b?x=/y");
  // The "/" inside the query neither extends the path nor counts as the end of the host.
  EXPECT_EQ(p.GetUrl(), "http://h/a/b?x=/y");
  EXPECT_EQ(p.GetPath(), "/a/b");
  EXPECT_EQ(p.GetQuery(), "x=/y");
}

TEST(VUrlPartsTest, PathsAndDrives) {
  VUrlParts d("c:\\dir\\f.txt?a\\b");
  EXPECT_EQ(d.GetUrl(), "c:/dir/f.txt?a\\b");
  EXPECT_TRUE(d.IsAbsolute());
  // Without a scheme the first segment after "c:/" takes the place of the host, here at offset 3.
  EXPECT_EQ(d.HostStart(), 3);
  EXPECT_EQ(d.GetHost(), "dir");
  EXPECT_EQ(d.GetQuery(), "a\\b");

  VUrlParts s("///");
  // With nothing but slashes there is no host, and the start stays 0 instead of running past the
  // text.
  EXPECT_EQ(s.HostStart(), 0);
  EXPECT_TRUE(s.IsAbsolute());
  EXPECT_EQ(s.GetHost(), "");
  EXPECT_EQ(s.GetQuery(), "");
  EXPECT_EQ(s.GetLastSegment(), "");

  VUrlParts r("/a/b?x");
  EXPECT_EQ(r.GetPath(), "a/b");
  EXPECT_EQ(r.GetHost(), "a");
  VUrlParts rel("a/b");
  EXPECT_FALSE(rel.IsAbsolute());
  EXPECT_EQ(rel.GetPath(), "a/b");

  VUrlParts blank("   ");
  EXPECT_EQ(blank.GetUrl(), "");
  EXPECT_FALSE(blank.IsAbsolute());
}

TEST(VUrlPartsTest, LastSegmentAndExtension) {
  EXPECT_EQ(VUrlParts("/a/b/").GetLastSegment(), "b");
  VUrlParts gz("/a/b.tar.gz?x");
  EXPECT_EQ(gz.GetLastSegment(), "b.tar.gz");
  EXPECT_EQ(gz.GetExtension(), "gz");
  // With no segment after the authority, the host itself is the last segment.
  EXPECT_EQ(VUrlParts("abc://host/").GetLastSegment(), "host");
  EXPECT_EQ(VUrlParts("/a/b").GetExtension(), "");
  EXPECT_EQ(VUrlParts("").GetLastSegment(), "");
  EXPECT_EQ(VUrlParts("/x.jpg").GetExtension(), "jpg");
}

TEST(VUrlPartsTest, StripPrefix) {
  VUrlParts a("/mod");
  EXPECT_TRUE(a.StripPrefix("/mod"));
  // Removing the whole text leaves "/", so the URL does not become empty.
  EXPECT_EQ(a.GetUrl(), "/");
  VUrlParts b("/mod/x?q=1");
  EXPECT_TRUE(b.StripPrefix("/mod"));
  EXPECT_EQ(b.GetUrl(), "/x?q=1");
  EXPECT_EQ(b.GetPath(), "x");
  // These share only their first characters with "/mod" or are shorter than it. A failed call must
  // leave the URL as it was.
  for (const char* other : {"/moe/x", "/abc", "/mo"}) {
    VUrlParts c(other);
    EXPECT_FALSE(c.StripPrefix("/mod")) << other;
    EXPECT_EQ(c.GetUrl(), other);
  }
}

}  // namespace
}  // namespace oryx
