// The tagged value: conversions, the text form, deep copies and the host
// argument records.
#include "oryxlib/core/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace oryx {
namespace {

// The result owns a heap copy of t, so whoever receives it must clear it.
VXValue Text(const char* t) { return VXValue::FromText(t); }

// A value that clears itself, for tests.
struct Owned {
  VXValue v;
  // Takes over the payload of x, since a plain copy shares the pointer; the caller must not clear
  // x as well.
  explicit Owned(VXValue x) : v(x) {}
  ~Owned() { v.Clear(); }
};

TEST(Value, NewValueIsEmpty) {
  VXValue v;
  EXPECT_EQ(v.tag(), VSTORETYPE_NULL);
  EXPECT_EQ(v.GetInt(), 0);
  EXPECT_EQ(v.ToString(), "");
  EXPECT_EQ(EmptyValue().tag(), VSTORETYPE_NULL);
}

// GetInt on a long keeps the low 32 bits: 5000000000 - 4294967296 = 705032704. Doubles are cut
// toward zero, clamped to the integer range when too large, and NaN gives 0. Text is read as the
// number it starts with, so "  12abc" is 12. GetBool asks whether the full value is nonzero: 2^32
// is true although its low half is 0, "0.5" is true although GetInt gives 0, and the word "true"
// is false.
TEST(Value, GettersConvertFromEveryTag) {
  struct Case {
    const char* name;
    VXValue v;
    int32_t i;
    int64_t l;
    double d;
    bool b;
  };
  Case cases[] = {
      {"int -1", VXValue(int32_t{-1}), -1, -1, -1.0, true},
      {"long 5e9", VXValue::FromInt64(5000000000LL), 705032704, 5000000000LL, 5e9, true},
      {"long high half only", VXValue::FromInt64(int64_t{1} << 32), 0, int64_t{1} << 32, 4294967296.0, true},
      {"double -2.7", VXValue(-2.7, false), -2, -2, -2.7, true},
      {"date 1.5", VXValue(1.5, true), 1, 1, 1.5, true},
      {"double NaN", VXValue(std::nan(""), false), 0, 0, std::nan(""), true},
      {"double huge", VXValue(1e300, false), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int64_t>::max(), 1e300, true},
      {"float 3.5", VXValue(3.5f), 3, 3, 3.5, true},
      {"bool true", VXValue(true), 1, 1, 1.0, true},
      {"text 12.9", Text("12.9"), 12, 12, 12.9, true},
      {"text abc", Text("abc"), 0, 0, 0.0, false},
      {"text true", Text("true"), 0, 0, 0.0, false},
      {"text 0.5", Text("0.5"), 0, 0, 0.5, true},
      {"text 12abc", Text("  12abc"), 12, 12, 12.0, true},
      {"null", VXValue(), 0, 0, 0.0, false},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.v.GetInt(), c.i) << c.name;
    EXPECT_EQ(c.v.GetLong(), c.l) << c.name;
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.d)) {
      EXPECT_TRUE(std::isnan(c.v.GetDouble())) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(c.v.GetDouble(), c.d) << c.name;
    }
    EXPECT_EQ(c.v.GetBool(), c.b) << c.name;
    c.v.Clear();
  }
}

TEST(Value, TextForm) {
  std::string bytes3("\x41\x0A\xFF", 3);
  struct Case {
    const char* name;
    VXValue v;
    std::string text;
  };
  VXValue bin;
  bin.SetBytes(bytes3.data(), 3);
  VXValue empty_map;
  // A null argument gives a new empty map, not a null one, hence the text "{ }" below.
  empty_map.SetMap(nullptr);
  // Each byte takes two places padded with a space, so 0A shows as " A". Dates count days from
  // 1899-12-30: 25569 is 1970-01-01, and 25568.75 is six hours before it.
  Case cases[] = {
      {"int", VXValue(int32_t{-7}), "-7"},
      {"long", VXValue::FromInt64(-5000000000LL), "-5000000000"},
      {"double", VXValue(2.5, false), "2.500000"},
      {"float", VXValue(0.25f), "0.250000"},
      {"bool", VXValue(true), "true"},
      {"bool false", VXValue(false), "false"},
      {"date noon", VXValue(25569.5, true), "1970-01-01 12:00:00"},
      {"date before 1970", VXValue(25568.75, true), "1969-12-31 18:00:00"},
      {"date 1899", VXValue(0.0, true), "1899-12-30 00:00:00"},
      {"bytes", bin, "41  A FF"},
      {"empty map", empty_map, "{ }"},
      {"text", Text("\xD6\xD0\xCE\xC4"), "\xD6\xD0\xCE\xC4"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.v.ToString(), c.text) << c.name;
    // bin and empty_map share their payload with the copies in the table, so this one Clear frees
    // it for both.
    c.v.Clear();
  }
}

TEST(Value, DateRoundingIsFloorForDatesBefore1970) {
  // Rounding to the nearest second must not move toward 1970.
  struct Case {
    double seconds_from_1970;
    const char* text;
  } cases[] = {
      {-0.4, "1970-01-01 00:00:00"}, {-0.6, "1969-12-31 23:59:59"}, {-1.4, "1969-12-31 23:59:59"},
      {-1.6, "1969-12-31 23:59:58"}, {0.6, "1970-01-01 00:00:01"},
  };
  for (const Case& c : cases) {
    // Adding half a second and taking the floor gives the expected texts: -0.6 + 0.5 = -0.1 goes
    // down to -1, which is 23:59:59. Cutting toward zero would give 0 and so midnight.
    EXPECT_EQ(OleDateToText(25569.0 + c.seconds_from_1970 / 86400.0), c.text) << c.seconds_from_1970;
  }
  // A day number outside the range of dates and NaN both give an empty text.
  EXPECT_EQ(OleDateToText(1e20), "");
  EXPECT_EQ(OleDateToText(std::nan("")), "");
}

TEST(Value, ByteTextShowsAtMost2048Bytes) {
  std::string bytes(3000, '\x10');
  Owned v{VXValue()};
  v.v.SetBytes(bytes.data(), 3000);
  // Two digits for each byte and one space between neighbours: 2048 * 3 - 1 = 6143 characters for
  // a string of 3000 bytes.
  EXPECT_EQ(v.v.ToString().size(), 2048u * 3 - 1);
}

TEST(Value, BytePayloadRefusesBadLengths) {
  ValueBytes b{0, nullptr};
  EXPECT_FALSE(b.Assign("abc", -1));
  EXPECT_EQ(b.length, 0);
  // The source is only a few bytes long, so the length must be refused before anything is read
  // from it.
  EXPECT_FALSE(b.Assign("abc", kMaxValueBytes + 1));
  EXPECT_EQ(b.data, nullptr);
  EXPECT_TRUE(b.Assign("abc", 3));
  EXPECT_EQ(b.length, 3);
  b.Free();
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.data, nullptr);
}

TEST(Value, ClearReportsNullPointers) {
  VXValue v;
  // Reset sets the tag and leaves the pointer null, so Clear finds nothing to free and returns
  // false.
  v.Reset(VSTORETYPE_STRING);
  EXPECT_FALSE(v.Clear());
  v.Reset(VSTORETYPE_MAP);
  EXPECT_FALSE(v.Clear());
  v.Reset(VSTORETYPE_LIST);
  EXPECT_FALSE(v.Clear());
  v.SetString("x");
  EXPECT_TRUE(v.Clear());
  // Clear frees the payload but keeps the tag, which is why the next call sees a string with a
  // null pointer and returns false.
  EXPECT_EQ(v.tag(), VSTORETYPE_STRING);
  EXPECT_FALSE(v.Clear());
}

TEST(Value, SettersMayTakeTheirOwnPayload) {
  VXValue v = Text("self");
  // The argument is the very text the setter replaces, so it must be copied before the old block
  // is freed. SetList below follows the same rule.
  v.SetString(v.GetTextPtr());
  EXPECT_EQ(v.ToString(), "self");
  v.SetList(nullptr);
  v.GetListPtr()->Append(VXValue(int32_t{1}));
  v.SetList(v.GetListPtr());
  EXPECT_EQ(v.ToString(), "[1]");
  v.Clear();
}

TEST(Value, CopyToIsDeep) {
  VList inner;
  VMap m;
  m.Upsert("k").SetString("v");
  inner.Append(VXValue());
  inner[0].SetMap(&m);
  // SetMap has copied m, so clearing it leaves the map in inner whole.
  m.Clear();
  VXValue src;
  src.SetList(&inner);
  inner.Clear();

  VXValue copy = src.CopyTo();
  ASSERT_NE(copy.GetListPtr(), src.GetListPtr());
  VMap* copied_map = (*copy.GetListPtr())[0].GetMapPtr();
  VMap* source_map = (*src.GetListPtr())[0].GetMapPtr();
  ASSERT_NE(copied_map, source_map);
  copied_map->Upsert("k").SetInt(5);
  EXPECT_EQ(source_map->Find("k")->ToString(), "v");
  // Clearing the copy first makes a shared block show up: the source is printed afterwards and
  // must still hold its map.
  copy.Clear();
  EXPECT_EQ(src.ToString(), "[{\r\n    k: v\r\n  }]");
  src.Clear();
}

TEST(Value, ListAndMapCopiesHonourTheSharedFlag) {
  VXValue v;
  v.SetList(nullptr);
  v.GetListPtr()->SetShared(true);
  // A shared list is handed out as it is, so the caller must not delete the result. With the flag
  // clear, the result is a new list that the caller owns.
  EXPECT_EQ(v.GetListCopy(), v.GetListPtr());
  v.GetListPtr()->SetShared(false);
  VList* copy = v.GetListCopy();
  EXPECT_NE(copy, v.GetListPtr());
  delete copy;
  VMap* none = v.GetMapCopy();  // another tag: a new empty map
  EXPECT_TRUE(none->Empty());
  delete none;
  v.Clear();
}

// Host records need the runtime callback and end with every block back.
class ValueHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback must be registered before a test asks for a host block. The count taken next is
    // the baseline for TearDown, so a test must give back each block it makes.
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
    live_ = rt::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(rt::LiveBlocks(), live_); }
  size_t live_ = 0;
};

// Sets all eight bytes of the value first; the tests then overwrite it through the member that
// fits the type.
HostArg Record(uint32_t type, int64_t bits) {
  HostArg a;
  a.value.i64 = bits;
  a.type = type;
  return a;
}

TEST_F(ValueHost, FromHostArgByWord) {
  HostArg d = Record(kHostDouble, 0);
  d.value.f64 = 1.25;
  HostArg f = Record(kHostFloat, 0);
  f.value.f32 = 0.5f;
  char text[] = "hi";
  HostArg t = Record(kHostText, 0);
  t.value.ptr = text;
  void* bytes = MakeHostBytes("xyz", 3);
  HostArg b = Record(kHostBytes, 0);
  b.value.ptr = bytes;
  struct Case {
    HostArg arg;
    int32_t tag;
    std::string text;
  } cases[] = {
      {Record(kHostBool, int64_t{1} << 40), VSTORETYPE_BOOL, "false"},  // only the low 4 bytes count
      {Record(kHostBool, 2), VSTORETYPE_BOOL, "true"},
      {Record(kHostInt, 42), VSTORETYPE_INT, "42"},
      {Record(kHostLong, 5000000000LL), VSTORETYPE_LONG, "5000000000"},
      {d, VSTORETYPE_DOUBLE, "1.250000"},
      {f, VSTORETYPE_FLOAT, "0.500000"},
      {t, VSTORETYPE_STRING, "hi"},
      {Record(kHostText, 0), VSTORETYPE_STRING, ""},
      {b, VSTORETYPE_BIN, "78 79 7A"},
      {Record(kHostBytes, 0), VSTORETYPE_BIN, ""},
      {Record(0x12345678u, 0), VSTORETYPE_NULL, ""},
  };
  for (Case& c : cases) {
    // The value copies text and bytes out of the record, so v is cleared here while the host block
    // is freed separately after the loop.
    VXValue v = VXValue::FromHostArg(c.arg);
    EXPECT_EQ(v.tag(), c.tag) << std::hex << c.arg.type;
    EXPECT_EQ(v.ToString(), c.text) << std::hex << c.arg.type;
    v.Clear();
  }
  HostFree(bytes);
}

TEST_F(ValueHost, LibraryObjectsAreCopiedAndStaleCellsAreEmpty) {
  auto* list = new VList;
  list->Append(VXValue(int32_t{3}));
  HostCell cell = list;
  HostArg a = Record(0x00070005u, 0);  // any high half: still a list
  // The record points to the cell, and the cell to the list, so there are two pointers to follow.
  a.value.ptr = &cell;
  VXValue v = VXValue::FromHostArg(a);
  ASSERT_EQ(v.tag(), VSTORETYPE_LIST);
  EXPECT_NE(v.GetListPtr(), list);
  EXPECT_EQ(v.ToString(), "[3]");
  v.Clear();

  ReleaseListHandle(&cell);
  EXPECT_EQ(cell, nullptr);
  // The address now refers to freed memory, so it has to be recognised as dead without being read.
  // The address of a plain int below must fail in the same way, and both give an empty list.
  cell = list;  // stale: the list is gone
  v = VXValue::FromHostArg(a);
  EXPECT_EQ(v.ToString(), "[]");
  v.Clear();
  int forged = 0;
  cell = &forged;
  v = VXValue::FromHostArg(a);
  EXPECT_EQ(v.ToString(), "[]");
  v.Clear();

  VXValue keep(int32_t{9});
  // A refused type returns false and leaves the former value in place.
  EXPECT_FALSE(keep.AssignHostArg(Record(0x40000001u, 0)));  // module record type
  EXPECT_EQ(keep.GetInt(), 9);
  EXPECT_TRUE(IsStorableHostType(kHostDate));
  EXPECT_TRUE(IsStorableHostType(0xFFFF0004u));
  EXPECT_FALSE(IsStorableHostType(kHostNone));
  EXPECT_FALSE(IsStorableHostType(0x00000006u));
}

TEST_F(ValueHost, ToHostResultFreesTheOldBlockAndWritesTheWord) {
  HostArg r = Record(0, 0);
  // The record starts with a host block, so the failing map call must free it too; TearDown would
  // count it otherwise.
  r.value.ptr = MakeHostText("old");
  VXValue m;
  m.SetMap(nullptr);
  EXPECT_FALSE(m.ToHostResult(&r));
  EXPECT_EQ(r.type, kHostNone);
  EXPECT_EQ(r.value.ptr, nullptr);
  m.Clear();

  VXValue t = Text("abc");
  EXPECT_TRUE(t.ToHostResult(&r));
  EXPECT_EQ(r.type, kHostText);
  EXPECT_STREQ(static_cast<char*>(r.value.ptr), "abc");
  // Three characters and the terminating zero.
  EXPECT_EQ(rt::BlockSize(r.value.ptr), 4u);
  t.Clear();

  VXValue l = VXValue::FromInt64(-3);
  EXPECT_TRUE(l.ToHostResult(&r));  // frees the text
  EXPECT_EQ(r.type, kHostLong);
  EXPECT_EQ(r.value.i64, -3);
  r.value.i64 = 0;  // the runtime takes a scalar result out before reuse

  VXValue e = Text("");
  EXPECT_TRUE(e.ToHostResult(&r));
  EXPECT_EQ(r.value.ptr, nullptr);  // the empty text is a null pointer
  e.Clear();

  VXValue b;
  b.SetBytes("\x01\x02", 2);
  EXPECT_TRUE(b.ToHostResult(&r));
  EXPECT_EQ(r.type, kHostBytes);
  EXPECT_EQ(rt::BytesOfBlock(r.value.ptr), std::string("\x01\x02", 2));
  // No further ToHostResult call follows to free this last block, so the test does it.
  HostFree(r.value.ptr);
  b.Clear();

  VXValue i(int32_t{7});
  EXPECT_EQ(i.GetBinAsHostBytes(), nullptr);  // not a byte string
}

TEST_F(ValueHost, HostArgToStringByWord) {
  void* bytes = MakeHostBytes("\x0F\xA0", 2);
  HostArg b = Record(kHostBytes, 0);
  b.value.ptr = bytes;
  EXPECT_EQ(HostArgToString(b), " F A0");
  HostFree(bytes);
  EXPECT_EQ(HostArgToString(Record(kHostLong, -5000000000LL)), "-5000000000");
  EXPECT_EQ(HostArgToString(Record(kHostBool, 1)), "true");
  HostArg d = Record(kHostDate, 0);
  d.value.f64 = 25569.5;
  EXPECT_EQ(HostArgToString(d), "1970-01-01 12:00:00");
  EXPECT_EQ(HostArgToString(Record(0x40000000u, 0)), "");
  // Numbers keep every digit, however many they have.
  HostArg big = Record(kHostDouble, 0);
  big.value.f64 = 1e100;
  EXPECT_EQ(HostArgToString(big), VXValue(1e100, false).ToString(0));
  // 1e100 has 101 digits before the point, more than a small fixed buffer for numbers would hold.
  // The largest floats have 39, as checked below.
  EXPECT_EQ(HostArgToString(big).size(), 101u + 7u);  // 101 digits and ".000000"
  big.value.f64 = -1.5;
  EXPECT_EQ(HostArgToString(big), "-1.500000");
  HostArg f = Record(kHostFloat, 0);
  f.value.f32 = 3.4e38f;
  EXPECT_EQ(HostArgToString(f).size(), 39u + 7u);
  EXPECT_EQ(HostArgToString(Record(kHostInt, -7)), "-7");

  VMap map;
  map.Upsert("a").SetInt(1);
  HostCell cell = &map;
  HostArg m = Record(kHostObjMap, 0);
  m.value.ptr = &cell;
  // A map record is written as styled JSON, with quoted keys and a closing line end, unlike the
  // map's own ToString.
  EXPECT_EQ(HostArgToString(m), "{\r\n   \"a\" : 1\r\n}\r\n");
  map.Clear();
}

}  // namespace
}  // namespace oryx
