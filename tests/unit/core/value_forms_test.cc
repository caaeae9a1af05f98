// The binary, Base64, JSON and text forms of lists and maps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "oryxlib/core/binary_buffer.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/base64.h"

namespace oryx {
namespace {

// Taking ints lets 0xFF be listed without a narrowing error, and appending one by one keeps zero
// bytes that would end a C string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// A list that clears itself.
struct List : VList {
  // Clearing in the destructor matters because a failed ASSERT_ returns from the test at once and
  // would skip a Clear at its end.
  ~List() { Clear(); }
};
struct Map : VMap {
  ~Map() { Clear(); }
};

// Deep equality of two values; maps compare entry by entry whatever
// their order.
bool Same(const VXValue& a, const VXValue& b);
// The count check comes first so that b[i] stays in range in the loop.
bool SameList(const VList& a, const VList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}
// Keys are unique, so with equal counts, finding each key of a in b proves that the key sets
// match.
bool SameMap(const VMap& a, const VMap& b) {
  if (a.Count() != b.Count()) return false;
  for (const auto& e : a) {
    const VXValue* o = b.Find(e.first);
    if (!o || !Same(e.second, *o)) return false;
  }
  return true;
}
// Tags must match first, so int 7 and long 7 differ. Map and list values must hold a container
// here, since their pointers are followed unchecked. Doubles are compared by their six printed
// decimals, which is exact for the values used below.
bool Same(const VXValue& a, const VXValue& b) {
  if (a.tag() != b.tag()) return false;
  if (a.tag() == VSTORETYPE_MAP) return SameMap(*a.GetMapPtr(), *b.GetMapPtr());
  if (a.tag() == VSTORETYPE_LIST) return SameList(*a.GetListPtr(), *b.GetListPtr());
  return a.ToString() == b.ToString() && a.GetLong() == b.GetLong();
}

// A list with one value of every tag (nested containers included).
void FillEveryTag(VList* l) {
  // The order counts: the JSON round trip below addresses these entries by index (2 the long, 4
  // the float, 6 the text, 7 the date, 8 the bytes, 9 the map). Put a new tag at the end or adjust
  // those indexes.
  l->Append(VXValue());
  l->Append(VXValue(int32_t{-7}));
  l->Append(VXValue::FromInt64(-5000000000LL));
  l->Append(VXValue(2.5, false));
  l->Append(VXValue(1.5f));
  l->Append(VXValue(true));
  l->Append(VXValue::FromText("\xD6\xD0\xCE\xC4 text"));
  l->Append(VXValue(25569.5, true));
  VXValue bin;
  // The length is given twice because the first byte is zero. The temporary string lives until the
  // end of this statement, and SetBytes has copied it by then.
  bin.SetBytes(std::string("\0\x01\xFF", 3).data(), 3);
  l->Append(bin);
  Map m;
  m.Upsert("k").SetInt(1);
  m.Upsert("").SetString("empty key");
  VXValue mv;
  // SetMap copies m, so the destructor of m frees only the local map, and the copy passes to the
  // list with Append.
  mv.SetMap(&m);
  l->Append(mv);
  List inner;
  inner.Append(VXValue::FromText("in"));
  VXValue lv;
  lv.SetList(&inner);
  l->Append(lv);
}

TEST(BinaryForm, ExactBytes) {
  List empty;
  // An empty container is eight bytes: a four-byte magic, low byte first, then a four-byte count
  // of 0. Only the first byte tells a list (0x74) from a map (0x75).
  EXPECT_EQ(empty.ToBinaryString(), Bytes({0x74, 0x27, 0, 0, 0, 0, 0, 0}));
  Map empty_map;
  EXPECT_EQ(empty_map.ToBinaryString(), Bytes({0x75, 0x27, 0, 0, 0, 0, 0, 0}));
  std::string b64;
  EXPECT_TRUE(Base64EncodeString(empty.ToBinaryString(), &b64));
  EXPECT_EQ(b64, "dCcAAAAAAAA=");

  List seven;
  seven.Append(VXValue(int32_t{7}));
  // After the header come four bytes of tag 1 and twelve of payload, with 7 in the first four: 8 +
  // 4 + 12 = 24 bytes.
  EXPECT_EQ(seven.ToBinaryString(),
            Bytes({0x74, 0x27, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  List ab;
  ab.Append(VXValue::FromText("ab"));
  // Text is stored as tag 6, its length and the bytes with no terminator: 8 + 4 + 4 + 2 = 18
  // bytes.
  EXPECT_EQ(ab.ToBinaryString(), Bytes({0x74, 0x27, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));

  List no_map;
  VXValue v;
  // Reset sets the tag without making a map. The writer marks that with a presence byte of 0 after
  // tag 11, and the reader turns it into an empty map, so a null map does not survive the round
  // trip.
  v.Reset(VSTORETYPE_MAP);  // a map value that holds no map
  no_map.Append(v);
  std::string bytes = no_map.ToBinaryString();
  EXPECT_EQ(bytes, Bytes({0x74, 0x27, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 0}));
  List back;
  ASSERT_TRUE(back.FromBinaryString(bytes));
  ASSERT_NE(back[0].GetMapPtr(), nullptr);
  EXPECT_TRUE(back[0].GetMapPtr()->Empty());
}

TEST(BinaryForm, RoundTripOfEveryTag) {
  List src;
  FillEveryTag(&src);
  Map map;
  VXValue lv;
  lv.SetList(&src);
  // Plain assignment hands the list copy in lv to the map, whose destructor frees it; clearing lv
  // as well would free it twice.
  map.Upsert("list") = lv;
  map.Upsert("n").SetInt(3);

  List back;
  ASSERT_TRUE(back.FromBinaryString(src.ToBinaryString()));
  EXPECT_TRUE(SameList(back, src));
  // SameList has compared the tags already; this loop names the index where they differ.
  for (int i = 0; i < src.Count(); ++i) EXPECT_EQ(back[i].tag(), src[i].tag()) << i;

  Map map_back;
  ASSERT_TRUE(map_back.FromBinaryString(map.ToBinaryString()));
  EXPECT_TRUE(SameMap(map_back, map));

  // Through Base64.
  std::string b64, decoded;
  ASSERT_TRUE(Base64EncodeString(map.ToBinaryString(), &b64));
  ASSERT_TRUE(Base64DecodeString(b64, &decoded));
  Map via64;
  ASSERT_TRUE(via64.FromBinaryString(decoded));
  EXPECT_TRUE(SameMap(via64, map));
}

TEST(BinaryForm, HostileInputFails) {
  // A valid header that promises one entry, so the cases built on it fail in the entry and not in
  // the header.
  const std::string list1 = Bytes({0x74, 0x27, 0, 0, 1, 0, 0, 0});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong magic", Bytes({0x75, 0x27, 0, 0, 0, 0, 0, 0})},
      {"magic only", Bytes({0x74, 0x27, 0, 0})},
      {"tag 9", list1 + Bytes({9, 0, 0, 0})},
      {"tag 10", list1 + Bytes({10, 0, 0, 0})},
      {"tag 13", list1 + Bytes({13, 0, 0, 0})},
      {"negative tag", list1 + Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"count beyond input", Bytes({0x74, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0})},
      {"text of 2 GiB", list1 + Bytes({6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd'})},
      {"text shorter than stated", list1 + Bytes({6, 0, 0, 0, 3, 0, 0, 0, 'a', 'b'})},
      {"negative text length", list1 + Bytes({6, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"bytes of 2 GiB", list1 + Bytes({8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1})},
      {"negative byte count", list1 + Bytes({8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"short scalar", list1 + Bytes({1, 0, 0, 0, 7, 0, 0, 0})},
      {"missing presence byte", list1 + Bytes({12, 0, 0, 0})},
      {"nested failure", list1 + Bytes({12, 0, 0, 0, 1, 0x74, 0x27, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0})},
      {"map key beyond input", Bytes({0x75, 0x27, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    List l;
    // The old entry shows that a failed read also empties a list that was in use.
    l.Append(VXValue::FromText("old"));
    EXPECT_FALSE(l.FromBinaryString(c.bytes)) << c.name;
    EXPECT_TRUE(l.Empty()) << c.name;  // cleared, nothing half-read kept
  }
  // The cases are addressed by index here and below, so this size check catches a shifted table: 8
  // header + 4 tag + 4 length + 4 text = 20.
  ASSERT_EQ(cases[7].bytes.size(), 20u);  // the 20-byte input claiming 2 GiB
  Map m;
  // In the loop this input failed as a list for its magic alone. Read as a map it gets as far as
  // the key, which claims 255 bytes with four left.
  EXPECT_FALSE(m.FromBinary(cases[15].bytes.data(), cases[15].bytes.size()));
  EXPECT_FALSE(m.FromBinary(nullptr, 0));
}

TEST(BinaryForm, EveryTruncationFailsAndMutationsNeverCrash) {
  List src;
  FillEveryTag(&src);
  Map map;
  VXValue lv;
  lv.SetList(&src);
  map.Upsert("list") = lv;
  const std::string full = map.ToBinaryString();
  // Counts and lengths stand before what they describe, so a cut at any n from 0 to size - 1
  // leaves something missing and must fail.
  for (size_t n = 0; n < full.size(); ++n) {
    Map m;
    EXPECT_FALSE(m.FromBinary(full.data(), n)) << n;
    EXPECT_TRUE(m.Empty()) << n;
  }
  // Deterministic byte mutations: any result is fine, crashes and leaks
  // (under ASan) are not.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps modulo 2^32, so a failing round repeats identically on the next run.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = full;
    // The new byte comes from bits 16 to 23, because the low bits of such a generator repeat after
    // short periods.
    for (int k = 0; k < 3; ++k) bytes[next() % bytes.size()] = static_cast<char>(next() >> 16);
    Map m;
    m.FromBinaryString(bytes);
  }
}

TEST(BinaryForm, DeepNestingFailsWithoutCrashing) {
  // One level is 13 bytes: a list header with count 1, tag 12 and a presence byte of 1, after
  // which the next level's header begins. Repeated 100000 times it would exhaust the stack of a
  // reader that recursed without a limit.
  const std::string level = Bytes({0x74, 0x27, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0, 1});
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += level;
  List l;
  EXPECT_FALSE(l.FromBinaryString(deep));
  EXPECT_TRUE(l.Empty());

  // Up to the cap the form reads back.
  std::string ok;
  for (int i = 0; i < kMaxNestingDepth; ++i) ok += level;
  // The empty list closes the chain, so it is the outermost list that has kMaxNestingDepth lists
  // below it.
  ok += Bytes({0x74, 0x27, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(l.FromBinaryString(ok));
}

TEST(JsonForm, ReadingTags) {
  List l;
  ASSERT_TRUE(l.FromJSON("[1,3000000000,2.5,\"s\",true,null,[],{}]"));
  std::vector<int32_t> tags;
  for (const VXValue& v : l) tags.push_back(v.tag());
  // 3000000000 is above the int32 maximum of 2147483647, so it becomes tag 2, while 1 stays tag 1.
  EXPECT_EQ(tags, (std::vector<int32_t>{1, 2, 3, 6, 5, 0, 12, 11}));
  EXPECT_EQ(l[1].GetLong(), 3000000000LL);
}

TEST(JsonForm, Int64KeepsAll64Bits) {
  struct Case {
    int64_t v;
    int32_t tag_back;
  } cases[] = {
      {4294967296LL, VSTORETYPE_LONG},
      {-5000000000LL, VSTORETYPE_LONG},
      {INT64_MAX, VSTORETYPE_LONG},
      {INT64_MIN, VSTORETYPE_LONG},
      {7, VSTORETYPE_INT},
  };
  // The tag that comes back follows the number's size and not the tag it was written from: the
  // long 7 returns as an int, with the same value.
  for (const Case& c : cases) {
    List l;
    l.Append(VXValue::FromInt64(c.v));
    std::string json = l.ToJSON(false);
    List back;
    ASSERT_TRUE(back.FromJSON(json)) << json;
    EXPECT_EQ(back[0].tag(), c.tag_back) << json;
    EXPECT_EQ(back[0].GetLong(), c.v) << json;
  }
  List huge;
  // 2^64 - 1 does not fit a signed 64-bit integer, so it is kept as a double and loses exactness.
  ASSERT_TRUE(huge.FromJSON("[18446744073709551615]"));
  EXPECT_EQ(huge[0].tag(), VSTORETYPE_DOUBLE);
}

TEST(JsonForm, TextsOfTheWriters) {
  List empty;
  EXPECT_EQ(empty.ToJSON(false), "[]\r\n");
  Map m;
  m.Upsert("b").SetInt(2);
  m.Upsert("a").SetString("x");
  // "b" went in first, yet "a" is written first: the writer sorts by key, which keeps the text
  // independent of the map's own order.
  EXPECT_EQ(m.ToJSON(false), "{\"a\":\"x\",\"b\":2}\r\n");
  EXPECT_EQ(m.ToJSON(true), "{\r\n   \"a\" : \"x\",\r\n   \"b\" : 2\r\n}\r\n");
  List dates;
  dates.Append(VXValue(25569.5, true));
  EXPECT_EQ(dates.ToJSON(false), "[\"1970-01-01 12:00:00\"]\r\n");
  List back;
  ASSERT_TRUE(back.FromJSON(dates.ToJSON(false)));
  EXPECT_EQ(back[0].tag(), VSTORETYPE_STRING);
}

TEST(JsonForm, GbkTextPassesThroughByteForByte) {
  // GBK "中文" plus bytes that are not valid UTF-8 (0x81 0x40, 0xFE 0xFE).
  const std::string gbk = "\xD6\xD0\xCE\xC4\x81\x40\xFE\xFE\"\\";
  Map m;
  m.Upsert(gbk).SetStdString(gbk);
  std::string json = m.ToJSON(false);
  // Only the eight bytes before the quote are searched for, since the quote and backslash after
  // them are written escaped.
  EXPECT_NE(json.find("\xD6\xD0\xCE\xC4\x81\x40\xFE\xFE"), std::string::npos) << json;
  Map back;
  ASSERT_TRUE(back.FromJSON(json));
  ASSERT_NE(back.Find(gbk), nullptr);
  EXPECT_EQ(back.Find(gbk)->ToString(), gbk);
  Map styled;
  ASSERT_TRUE(styled.FromJSON(m.ToJSON(true)));
  EXPECT_EQ(styled.Find(gbk)->ToString(), gbk);
}

// 誠 is D5 5C in GBK: its trail byte is the JSON escape byte. The text
// written must be valid JSON read as GBK (and once converted to UTF-8),
// and a GBK JSON text holding the raw character, as a browser's UTF-8
// body converted to GBK does, must read.
TEST(JsonForm, GbkCharacterEndingInTheEscapeByte) {
  const std::string cheng = "\xD5\x5C";
  const struct {
    std::string text;
    std::string utf8_json;
  } cases[] = {
      {cheng, "{\"k\":\"\xE8\xAA\xA0\"}\r\n"},
      {cheng + "\"", "{\"k\":\"\xE8\xAA\xA0\\\"\"}\r\n"},
      {cheng + "\\", "{\"k\":\"\xE8\xAA\xA0\\\\\"}\r\n"},
      {cheng + cheng + "n", "{\"k\":\"\xE8\xAA\xA0\xE8\xAA\xA0n\"}\r\n"},
  };
  // A writer going byte by byte would double the 5C inside the character. In the last case a
  // reader going byte by byte would take 5C and the "n" for a line feed.
  for (const auto& c : cases) {
    Map m;
    m.Upsert("k").SetStdString(c.text);
    const std::string json = m.ToJSON(false);
    // Converting the whole text shows that the characters and the escapes next to them stayed
    // apart.
    EXPECT_EQ(ConvertCharset(json, "GBK", "UTF-8"), c.utf8_json);
    Map back;
    ASSERT_TRUE(back.FromJSON(json)) << json;
    EXPECT_EQ(back.Find("k")->ToString(), c.text);
    Map styled;
    ASSERT_TRUE(styled.FromJSON(m.ToJSON(true)));
    EXPECT_EQ(styled.Find("k")->ToString(), c.text);
  }
  Map posted;
  // The raw character stands both as a key and as a list element, so both reading paths meet the
  // 5C byte, here directly before a closing quote.
  ASSERT_TRUE(posted.FromJSON(ConvertCharset("{\"\xE8\xAA\xA0\":[\"\xE8\xAA\xA0\"]}", "UTF-8", "GBK")));
  ASSERT_NE(posted.Find(cheng), nullptr);
  const VList* values = posted.Find(cheng)->GetListPtr();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ((*values)[0].ToString(), cheng);
  List list;
  ASSERT_TRUE(list.FromJSON("[\"" + cheng + "\"]"));
  EXPECT_EQ(list[0].ToString(), cheng);
}

TEST(JsonForm, RoundTripOfEveryTag) {
  List src;
  FillEveryTag(&src);
  for (bool styled : {false, true}) {
    List back;
    ASSERT_TRUE(back.FromJSON(src.ToJSON(styled)));
    ASSERT_EQ(back.Count(), src.Count());
    // JSON has no float, date or byte kinds: floats come back as doubles,
    // dates as their text, bytes as their Base64 text.
    std::vector<int32_t> tags;
    for (const VXValue& v : back) tags.push_back(v.tag());
    EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 2, 3, 3, 5, 6, 6, 6, 11, 12}));
    EXPECT_EQ(back[2].GetLong(), -5000000000LL);
    EXPECT_EQ(back[4].GetDouble(), 1.5);
    EXPECT_EQ(back[6].ToString(), src[6].ToString());
    EXPECT_EQ(back[7].ToString(), "1970-01-01 12:00:00");
    // The bytes 00 01 FF make one full Base64 group, hence four characters and no padding.
    EXPECT_EQ(back[8].ToString(), "AAH/");
    EXPECT_EQ(back[9].GetMapPtr()->Find("")->ToString(), "empty key");
    // Although some tags have changed, writing the result again gives the same text, so a second
    // trip loses nothing more.
    EXPECT_EQ(back.ToJSON(styled), src.ToJSON(styled));
  }
}

TEST(JsonForm, BadRootsAndParseErrors) {
  struct Case {
    const char* text;
    bool list_ok, map_ok;
  } cases[] = {
      {"null", true, true},  {"[1]", true, false}, {"{\"a\":1}", false, true},    {"5", false, false},
      {"[1,", false, false}, {"", false, false},   {"// note\n[1]", true, false},
  };
  // A root of null is accepted by both readers, a bare number by neither, and a comment before the
  // root is allowed.
  for (const Case& c : cases) {
    List l;
    l.Append(VXValue(int32_t{1}));
    EXPECT_EQ(l.FromJSON(c.text), c.list_ok) << c.text;
    if (!c.list_ok) {
      EXPECT_TRUE(l.Empty()) << c.text;
    }
    Map m;
    EXPECT_EQ(m.FromJSON(c.text), c.map_ok) << c.text;
  }
  // The brackets are never closed, so the text is wrong in any case; what counts is that the
  // parser returns instead of running out of stack.
  std::string deep(100000, '[');
  List l;
  EXPECT_FALSE(l.FromJSON(deep));
}

TEST(TextForm, ListsAndMaps) {
  List empty;
  EXPECT_EQ(empty.ToString(), "[]");
  Map empty_map;
  EXPECT_EQ(empty_map.ToString(), "{ }");

  // {a: 1, b: {c: 2}}: the order is the map's own, so build the expected
  // text from its order.
  Map m;
  m.Upsert("a").SetInt(1);
  Map inner;
  inner.Upsert("c").SetInt(2);
  m.Upsert("b").SetMap(&inner);
  std::string expected = "{\r\n";
  for (const auto& e : m) {
    // Each level indents by two spaces, so the entry of the nested map stands at four and its
    // closing brace at two.
    expected += e.first == "a" ? "  a: 1\r\n" : "  b: {\r\n    c: 2\r\n  }\r\n";
  }
  expected += "}";
  EXPECT_EQ(m.ToString(0), expected);

  List l;
  l.Append(VXValue(int32_t{1}));
  l.Append(VXValue::FromText("x"));
  VXValue mv;
  // SetMap copied inner into m above, so it is still intact and can be used again.
  mv.SetMap(&inner);
  l.Append(mv);
  // A map inside a list is laid out as if one level deep, even though its opening brace stays on
  // the list's line.
  EXPECT_EQ(l.ToString(), "[1 , x , {\r\n    c: 2\r\n  }]");
}

}  // namespace
}  // namespace oryx
