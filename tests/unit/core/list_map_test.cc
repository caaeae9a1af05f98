// Lists and maps: positional rules, deep copy, merge and handle release.
#include "oryxlib/core/list_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace {

// A list of three texts "a", "b", "c" that clears itself.
struct Abc {
  // Entries hold heap text, so the list gives it back in the destructor below, whatever the test
  // did to it in between.
  VList list;
  Abc() {
    for (const char* t : {"a", "b", "c"}) list.Append(VXValue::FromText(t));
  }
  ~Abc() { list.Clear(); }
};

// A position from 1 to count + 1 names the place the new entry will take, so 4 appends to a list
// of three. A negative position counts back from the end: -1 stands for 3, the place of "c", and
// -3 for 1. Zero, 5 and -4 fall outside and leave the list as it was. The smallest int32 checks
// that turning a negative position around does not overflow.
TEST(ListPositions, Insert) {
  struct Case {
    int32_t position;
    bool ok;
    const char* after;
  } cases[] = {
      {1, true, "[x , a , b , c]"},  {2, true, "[a , x , b , c]"},
      {4, true, "[a , b , c , x]"},  {5, false, "[a , b , c]"},
      {0, false, "[a , b , c]"},     {-1, true, "[a , b , x , c]"},
      {-3, true, "[x , a , b , c]"}, {-4, false, "[a , b , c]"},
      {-2, true, "[a , x , b , c]"}, {-2147483647 - 1, false, "[a , b , c]"},
  };
  for (const Case& c : cases) {
    Abc abc;
    VXValue x = VXValue::FromText("x");
    bool ok = abc.list.Insert(c.position, {x});
    // A successful Insert hands the text to the list, which frees it in ~Abc. After a refusal it
    // still belongs to x, so it is cleared here; clearing in both cases would free it twice.
    if (!ok) x.Clear();
    EXPECT_EQ(ok, c.ok) << c.position;
    EXPECT_EQ(abc.list.ToString(), c.after) << c.position;
  }
}

TEST(ListPositions, InsertSeveralKeepsArgumentOrder) {
  Abc abc;
  EXPECT_TRUE(abc.list.Insert(1, {VXValue::FromText("x"), VXValue::FromText("y")}));
  EXPECT_EQ(abc.list.ToString(), "[x , y , a , b , c]");
}

// A count of -1 deletes through to the end, so {2, -1} leaves "[a]", while -2 is refused. A count
// of 0 succeeds without a change. A range that runs past the end is refused whole: {2, 3} would
// need entry 4, so nothing goes.
TEST(ListPositions, Delete) {
  struct Case {
    int32_t position, count;
    bool ok;
    const char* after;
  } cases[] = {
      {-1, 1, true, "[a , b]"},      {2, -1, true, "[a]"},     {2, 3, false, "[a , b , c]"},
      {4, 1, false, "[a , b , c]"},  {1, -1, true, "[]"},      {2, 0, true, "[a , b , c]"},
      {0, 1, false, "[a , b , c]"},  {-3, 1, true, "[b , c]"}, {-4, 1, false, "[a , b , c]"},
      {1, -2, false, "[a , b , c]"}, {3, 1, true, "[a , b]"},
  };
  for (const Case& c : cases) {
    Abc abc;
    EXPECT_EQ(abc.list.Delete(c.position, c.count), c.ok) << c.position << "," << c.count;
    EXPECT_EQ(abc.list.ToString(), c.after) << c.position << "," << c.count;
  }
}

// Reading takes no negative positions, unlike Insert and Delete; out of range is a null pointer.
TEST(ListPositions, ReadRequiresOneToCount) {
  Abc abc;
  EXPECT_EQ(abc.list.At(0), nullptr);
  EXPECT_EQ(abc.list.At(4), nullptr);
  EXPECT_EQ(abc.list.At(-1), nullptr);
  ASSERT_NE(abc.list.At(3), nullptr);
  EXPECT_EQ(abc.list.At(3)->ToString(), "c");
}

TEST(Containers, MergeKeepsPresentKeys) {
  VMap from, into;
  from.Upsert("a").SetInt(1);
  from.Upsert("b").SetInt(2);
  into.Upsert("b").SetInt(5);
  // Only "a" is added; the 5 already under "b" wins over the 2.
  into.Merge(from);
  EXPECT_EQ(into.Count(), 2);
  EXPECT_EQ(into.Find("a")->GetInt(), 1);
  EXPECT_EQ(into.Find("b")->GetInt(), 5);
  from.Clear();
  into.Clear();
}

TEST(Containers, CopyFromMakesNewNestedContainers) {
  VList src;
  src.Append(VXValue());
  // SetMap(nullptr) gives the entry a new empty map, so GetMapPtr can be followed at once.
  src[0].SetMap(nullptr);
  src[0].GetMapPtr()->SetShared(true);  // the copy's map is its own, flag clear
  src[0].GetMapPtr()->Upsert("k").SetInt(1);
  VList copy;
  copy.CopyFrom(src);
  VMap* m = copy[0].GetMapPtr();
  ASSERT_NE(m, src[0].GetMapPtr());
  EXPECT_FALSE(m->IsShared());
  m->Upsert("k").SetInt(2);
  EXPECT_EQ(src[0].GetMapPtr()->Find("k")->GetInt(), 1);
  copy.Clear();
  src.Clear();
}

TEST(Containers, AppendListToItselfAppendsItsFormerContent) {
  Abc abc;
  // Source and target are one list, so the count must be fixed before the first append, or the
  // loop would chase its own growth.
  abc.list.AppendList(abc.list);
  EXPECT_EQ(abc.list.ToString(), "[a , b , c , a , b , c]");
}

TEST(Containers, ClearFreesEveryNestedBlock) {
  // Run under ASan: a double free or a leak fails the build.
  VList list;
  list.Append(VXValue::FromText("t"));
  VXValue bytes;
  bytes.SetBytes("xyz", 3);
  list.Append(bytes);
  VList inner;
  inner.Append(VXValue::FromText("nested"));
  VXValue nested;
  // SetList copies inner, which is why inner is cleared separately. Append, in contrast, takes the
  // payload over, so neither bytes nor nested is cleared here.
  nested.SetList(&inner);
  inner.Clear();
  list.Append(nested);
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(Containers, MapDeleteAndKeysAreByteExact) {
  VMap m;
  m.Upsert("Key").SetString("v");
  EXPECT_EQ(m.Find("key"), nullptr);
  EXPECT_TRUE(m.Delete("Key"));
  EXPECT_FALSE(m.Delete("Key"));
  EXPECT_TRUE(m.Empty());
}

TEST(Handles, ReleaseFreesOwnedAndKeepsShared) {
  auto* owned = new VList;
  owned->Append(VXValue::FromText("x"));
  HostCell cell = owned;
  ReleaseListHandle(&cell);
  EXPECT_EQ(cell, nullptr);

  // The constructor argument marks the map as shared: release then only nulls the cell and leaves
  // the map, here on the stack, alone.
  VMap request_params(true);
  request_params.Upsert("q").SetString("1");
  cell = &request_params;
  ReleaseMapHandle(&cell);
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(request_params.Find("q")->ToString(), "1");  // still usable
  request_params.Clear();

  cell = &request_params;  // a map handed to the list release: not freed
  ReleaseListHandle(&cell);
  EXPECT_EQ(cell, nullptr);
  ReleaseListHandle(nullptr);
}

}  // namespace
}  // namespace oryx
