// The exported map family, called the way a module calls it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host_heap.h"
#include "tests/unit/exports/container_fixture.h"

namespace oryx::test {
namespace {

// Calls the exported map commands by name and checks stored values, key handling, conversions and
// ownership. Values go in through typed setters and are read back by key, often through a getter
// of another type, so conversion is tested along the way. Keys sorts what the map returns, which
// keeps the tests independent of its key order. Tests that need a prepared result record or a bare
// cell build the arguments themselves and use CallInto or Run; object results must be released
// first and their block freed afterwards.
class MapCommands : public ContainerTest {
 protected:
  HostArg Get(MapHandle& m, const char* command, const char* key) {
    return On(m, command, [key](rt::Args& a) { a.Text(key); });
  }
  void SetInt(MapHandle& m, const char* key, int32_t v) {
    On(m, "oryx_mapSetInt", [&](rt::Args& a) { a.Text(key).Int(v); });
  }
  std::vector<std::string> Keys(MapHandle& m) {
    HostArg r = On(m, "oryx_mapGetKeys");
    std::vector<std::string> keys = rt::TakeTextArray(r);
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

TEST_F(MapCommands, SetInsertsOrReplaces) {
  MapHandle m;
  EXPECT_TRUE(Bool(On(m, "oryx_mapSetString", [](rt::Args& a) { a.Text("k").Text("old text"); })));
  EXPECT_TRUE(Bool(On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("k").Int(7); })));  // frees the text
  EXPECT_EQ(Int(Get(m, "oryx_mapGetType", "k")), 1);
  EXPECT_EQ(Int(Get(m, "oryx_mapGetInt", "k")), 7);
  // A null key is the same as an empty text: the value stored under null is read back with "".
  // Together with k that makes two entries.
  EXPECT_TRUE(Bool(On(m, "oryx_mapSetString", [](rt::Args& a) { a.NullText().Text("empty key"); })));
  HostArg r = Get(m, "oryx_mapGetString", "");
  EXPECT_EQ(rt::TakeText(r), "empty key");
  EXPECT_EQ(Int(On(m, "oryx_mapCount")), 2);

  struct Case {
    const char* command;
    const char* text;
  } typed[] = {
      {"oryx_mapSetBool", "true"}, {"oryx_mapSetLong", "-5000000000"}, {"oryx_mapSetDouble", "0.500000"}};
  On(m, "oryx_mapSetBool", [](rt::Args& a) { a.Text("b").Bool(true); });
  On(m, "oryx_mapSetLong", [](rt::Args& a) { a.Text("l").Long(-5000000000LL); });
  On(m, "oryx_mapSetDouble", [](rt::Args& a) { a.Text("d").Double(0.5); });
  const char* keys[] = {"b", "l", "d"};
  // The rows of typed and keys belong together by index. The command names in the table only label
  // a failure; the setters are called above.
  for (size_t i = 0; i < 3; ++i) {
    HostArg s = Get(m, "oryx_mapGetString", keys[i]);
    EXPECT_EQ(rt::TakeText(s), typed[i].text) << typed[i].command;
  }
}

TEST_F(MapCommands, AbsentKeys) {
  MapHandle m;
  SetInt(m, "a", 1);
  EXPECT_EQ(Int(Get(m, "oryx_mapGetInt", "zz")), 0);
  EXPECT_FALSE(Bool(Get(m, "oryx_mapExists", "zz")));
  EXPECT_TRUE(Bool(Get(m, "oryx_mapExists", "a")));
  // Keys are compared with regard to case, so A does not find a.
  EXPECT_FALSE(Bool(Get(m, "oryx_mapExists", "A")));
  EXPECT_EQ(Get(m, "oryx_mapGetString", "zz").value.ptr, nullptr);
  EXPECT_EQ(Int(Get(m, "oryx_mapGetType", "zz")), 0);
  EXPECT_FALSE(Bool(Get(m, "oryx_mapDelete", "zz")));

  // Getter of an absent key leaves the record as the runtime passed it.
  rt::Args a;
  m.Args(a).Text("zz");
  HostArg r{};
  // Arbitrary marks in both fields, so that any write by the getter would show. The value is a
  // plain number and not a block, which also means that nothing here may be freed.
  r.value.i64 = 1234;
  r.type = 0x5A5A5A5Au;
  rt::CallInto(Cmd("oryx_mapGetter"), a, &r);
  EXPECT_EQ(r.value.i64, 1234);
  EXPECT_EQ(r.type, 0x5A5A5A5Au);

  rt::Args b;
  m.Args(b).Text("a");
  r.value.ptr = rt::Alloc(3);  // a block standing in the result: freed
  rt::CallInto(Cmd("oryx_mapGetter"), b, &r);
  EXPECT_EQ(r.type, kHostInt);
  EXPECT_EQ(r.value.i32, 1);
}

TEST_F(MapCommands, DeleteAndKeys) {
  MapHandle m;
  EXPECT_TRUE(Keys(m).empty());
  // Without keys the result is still a block and not a null pointer; it begins with the two ints 1
  // and 0. They are copied out before TakeTextArray takes the block.
  HostArg r = On(m, "oryx_mapGetKeys");
  int32_t header[2];
  std::memcpy(header, r.value.ptr, sizeof header);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], 0);
  rt::TakeTextArray(r);

  SetInt(m, "a", 1);
  SetInt(m, "b", 2);
  // The empty text is a key like the others and appears in the key list.
  On(m, "oryx_mapSetString", [](rt::Args& a) { a.Text("").Text("x"); });
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_TRUE(Bool(Get(m, "oryx_mapDelete", "a")));
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"", "b"}));
}

TEST_F(MapCommands, AppendToMergesMissingKeys) {
  MapHandle from, into, empty;
  SetInt(from, "a", 1);
  SetInt(from, "b", 2);
  // Both maps hold b. The target keeps its own 5 and receives only a, which it lacked.
  SetInt(into, "b", 5);
  EXPECT_TRUE(Bool(On(from, "oryx_mapAppendTo", [&](rt::Args& a) { a.Object(into.cell(), into.word()); })));
  EXPECT_EQ(Int(Get(into, "oryx_mapGetInt", "a")), 1);
  EXPECT_EQ(Int(Get(into, "oryx_mapGetInt", "b")), 5);
  // A map cannot be appended to itself, while the empty source in the next call is a success that
  // changes nothing.
  EXPECT_FALSE(Bool(On(from, "oryx_mapAppendTo", [&](rt::Args& a) { a.Object(from.cell(), from.word()); })));
  EXPECT_TRUE(Bool(On(empty, "oryx_mapAppendTo", [&](rt::Args& a) { a.Object(into.cell(), into.word()); })));
  EXPECT_EQ(Int(On(into, "oryx_mapCount")), 2);
}

TEST_F(MapCommands, SetMapRefusesItselfAndSetterRefusesUnsupportedTypes) {
  MapHandle m, other;
  SetInt(other, "x", 1);
  EXPECT_FALSE(
      Bool(On(m, "oryx_mapSetMap", [&](rt::Args& a) { a.Text("self").Object(m.cell(), m.word()); })));
  // The refusal leaves no entry behind, not even an empty one.
  EXPECT_FALSE(Bool(Get(m, "oryx_mapExists", "self")));
  EXPECT_TRUE(
      Bool(On(m, "oryx_mapSetMap", [&](rt::Args& a) { a.Text("o").Object(other.cell(), other.word()); })));
  // Changes the source after it was stored; the copy inside m must still read 1.
  SetInt(other, "x", 2);
  HostArg r = Get(m, "oryx_mapGetMap", "o");
  rt::Args t;
  // The same arguments serve the getter and the release, which needs only the leading cell and is
  // not disturbed by the extra key.
  t.ObjectCell(static_cast<HostCell*>(r.value.ptr), kHostObjMap).Text("x");
  EXPECT_EQ(Int(Run("oryx_mapGetInt", t)), 1);  // a deep copy
  Run("oryx_mapRelease", t);
  rt::Free(r.value.ptr);

  // The list setter gives true for such a type and keeps the old value; the map setter gives false
  // and creates no key.
  EXPECT_FALSE(Bool(On(m, "oryx_mapSetter", [](rt::Args& a) {
    a.Text("u").Raw(HostArg{{0}, 0x40000001u});
  })));
  EXPECT_FALSE(Bool(Get(m, "oryx_mapExists", "u")));
  EXPECT_TRUE(Bool(On(m, "oryx_mapSetter", [](rt::Args& a) { a.Text("d").Date(25569.5); })));
  EXPECT_EQ(Int(Get(m, "oryx_mapGetType", "d")), 7);
  EXPECT_TRUE(
      Bool(On(m, "oryx_mapSetter", [&](rt::Args& a) { a.Text("l").Object(other.cell(), 0x00010004u); })));
  // The cell holds a map, and the value is stored under code 11, the code a list gives for a JSON
  // object.
  EXPECT_EQ(Int(Get(m, "oryx_mapGetType", "l")), 11);
}

TEST_F(MapCommands, ObjectResultsForAbsentKeysAreEmptyContainers) {
  MapHandle m;
  SetInt(m, "n", 1);
  // One key holds an int, the other does not exist. Both give a new empty list that the caller has
  // to release, so the result does not tell whether the key was there.
  for (const char* key : {"n", "absent"}) {
    HostArg r = Get(m, "oryx_mapGetList", key);
    ASSERT_NE(r.value.ptr, nullptr);
    rt::Args t;
    t.ObjectCell(static_cast<HostCell*>(r.value.ptr), kHostObjList);
    EXPECT_EQ(Int(Run("oryx_listCount", t)), 0) << key;
    Run("oryx_listRelease", t);
    rt::Free(r.value.ptr);
  }
}

TEST_F(MapCommands, Forms) {
  MapHandle empty;
  HostArg r = On(empty, "oryx_mapToBinary");
  EXPECT_EQ(rt::TakeBytes(r), std::string("\x75\x27\0\0\0\0\0\0", 8));
  r = On(empty, "oryx_maptoString");
  EXPECT_EQ(rt::TakeText(r), "{ }");

  MapHandle m;
  SetInt(m, "b", 2);
  On(m, "oryx_mapSetString", [](rt::Args& a) { a.Text("a").Text("\xD6\xD0\xCE\xC4"); });
  On(m, "oryx_mapSetLong", [](rt::Args& a) { a.Text("big").Long(4294967296LL); });
  r = On(m, "oryx_mapToJSON");
  std::string json = rt::TakeText(r);
  // The entries were set as b, a, big but come out sorted by key. The bytes of the text are
  // written as they are, without escapes, and the long keeps all its digits.
  EXPECT_EQ(json, "{\"a\":\"\xD6\xD0\xCE\xC4\",\"b\":2,\"big\":4294967296}\r\n");
  // The indented form carries the same entries in the same order, with a space on both sides of
  // each colon.
  r = On(m, "oryx_mapToJSON", [](rt::Args& a) { a.Bool(true); });
  EXPECT_EQ(rt::TakeText(r),
            "{\r\n   \"a\" : \"\xD6\xD0\xCE\xC4\",\r\n   \"b\" : 2,\r\n   \"big\" : 4294967296\r\n}\r\n");

  MapHandle back;
  EXPECT_TRUE(Bool(On(back, "oryx_mapFromJSON", [&](rt::Args& a) { a.Text(json); })));
  EXPECT_EQ(On(back, "oryx_mapGetLong", [](rt::Args& a) { a.Text("big"); }).value.i64, 4294967296LL);
  r = Get(back, "oryx_mapGetString", "a");
  EXPECT_EQ(rt::TakeText(r), "\xD6\xD0\xCE\xC4");

  r = On(m, "oryx_mapToBase64");
  std::string b64 = rt::TakeText(r);
  r = On(m, "oryx_mapToBinary");
  std::string bin = rt::TakeBytes(r);
  MapHandle via64, viabin;
  EXPECT_TRUE(Bool(On(via64, "oryx_mapFromBase64", [&](rt::Args& a) { a.Text(b64); })));
  EXPECT_TRUE(Bool(On(viabin, "oryx_mapFromBinary", [&](rt::Args& a) { a.Bytes(bin); })));
  // Comparing the keys is enough to show that both forms restored all three entries; the values
  // are not checked here.
  EXPECT_EQ(Keys(via64), (std::vector<std::string>{"a", "b", "big"}));
  EXPECT_EQ(Keys(viabin), (std::vector<std::string>{"a", "b", "big"}));
  // Input that cannot be decoded and empty input are refused before the map is touched, so its
  // three entries remain.
  EXPECT_FALSE(Bool(On(via64, "oryx_mapFromBase64", [](rt::Args& a) { a.Text("@@@@"); })));
  EXPECT_FALSE(Bool(On(via64, "oryx_mapFromJSON", [](rt::Args& a) { a.Text(""); })));
  EXPECT_FALSE(Bool(On(via64, "oryx_mapFromBinary", [](rt::Args& a) { a.Bytes(""); })));
  EXPECT_EQ(Int(On(via64, "oryx_mapCount")), 3);
  // This text is valid JSON, but its root is an array and not an object.
  EXPECT_FALSE(Bool(On(via64, "oryx_mapFromJSON", [](rt::Args& a) { a.Text("[1]"); })));
  EXPECT_EQ(Int(On(via64, "oryx_mapCount")), 0);  // a wrong root empties the map
}

TEST_F(MapCommands, CloneAndRelease) {
  MapHandle m;
  SetInt(m, "a", 1);
  rt::Cell clone;
  rt::Args a;
  // The destination cell comes first, then the source map.
  a.Object(clone, kHostObjMap).Object(m.cell(), m.word());
  Run("oryx_mapClone", a);
  rt::Args t;
  t.Object(clone, kHostObjMap).Text("a");
  EXPECT_EQ(Int(Run("oryx_mapGetInt", t)), 1);
  Run("oryx_mapRelease", t);
  EXPECT_EQ(clone.object(), nullptr);
  Run("oryx_mapRelease", t);  // an empty cell: only set to 0
  rt::Args n;
  n.Object(clone, kHostObjMap).Text("a").Int(1);
  // A setter does not create a map for an empty cell; it fails.
  EXPECT_FALSE(Bool(Run("oryx_mapSetInt", n)));
  HostArg r{};
  // A mark that must survive the call, since the command leaves the result record alone.
  r.value.i64 = 77;
  rt::Args c;
  c.Object(m.cell(), m.word()).Int(1);
  rt::CallInto(Cmd("oryx_mapConvFromCustomData"), c, &r);
  EXPECT_EQ(r.value.i64, 77);  // writes nothing
}

// A record that is no library-object record (a long holding the address of
// a map's cell) is never taken for a cell.
TEST_F(MapCommands, RecordsOfOtherTypesAreNoMap) {
  MapHandle m;
  SetInt(m, "a", 1);
  void* const map = m.cell().object();
  HostArg as_long{};
  // Taken for a cell, this address would lead to the live map, so the commands have to go by the
  // record type.
  as_long.value.ptr = m.cell().address();
  as_long.type = kHostLong;
  auto call = [&](const char* name) {
    rt::Args a;
    a.Raw(as_long);
    return Run(name, a);
  };
  EXPECT_EQ(Int(call("oryx_mapCount")), 0);
  // Create would replace the map in the cell and release would empty it; the unchanged object
  // pointer and key show that neither happened.
  call("oryx_mapCreate");
  call("oryx_mapRelease");
  EXPECT_EQ(m.cell().object(), map);
  EXPECT_EQ(Keys(m), std::vector<std::string>{"a"});
  MapHandle other;
  // As a value to store, the record counts as an empty map: the call succeeds and the key is
  // created.
  EXPECT_TRUE(Bool(On(other, "oryx_mapSetMap", [&](rt::Args& a) { a.Text("m").Raw(as_long); })));
  HostArg r = On(other, "oryx_maptoString");
  EXPECT_EQ(rt::TakeText(r), "{\r\n  m: { }\r\n}");
}

}  // namespace
}  // namespace oryx::test
