// The exported list family, called the way a module calls it.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host_heap.h"
#include "tests/unit/exports/container_fixture.h"

namespace oryx::test {
namespace {

// Calls the exported list commands by name and checks results, list contents and who owns what
// comes back. On runs a command against a list handle with arguments built by a lambda; Run and
// CallInto serve the tests that need their own cell, record type or result record. Positions start
// at 1, and most checks compare the text form of the whole list, so a wrong order or a stray value
// shows as well. Text, byte and object results arrive as runtime blocks that the test has to take
// or free.
class ListCommands : public ContainerTest {
 protected:
  // Appends 1, "ab", true.
  void FillThree(ListHandle& l) {
    On(l, "oryx_listAppendInt", [](rt::Args& a) { a.Int(1); });
    On(l, "oryx_listAppendString", [](rt::Args& a) { a.Text("ab"); });
    On(l, "oryx_listAppendBool", [](rt::Args& a) { a.Bool(true); });
  }
  std::string Text(ListHandle& l) {
    HostArg r = On(l, "oryx_listtoString");
    return rt::TakeText(r);
  }
  int32_t Count(ListHandle& l) { return Int(On(l, "oryx_listCount")); }
};

TEST_F(ListCommands, JoinStringOfMixedValues) {
  ListHandle l;
  FillThree(l);
  HostArg r = On(l, "oryx_listJoinString", [](rt::Args& a) { a.Text(","); });
  EXPECT_EQ(rt::TakeText(r), "1,ab,true");
  // A null separator joins the values with nothing between them.
  r = On(l, "oryx_listJoinString", [](rt::Args& a) { a.NullText(); });
  EXPECT_EQ(rt::TakeText(r), "1abtrue");
  ListHandle empty;
  // A list without values gives a null pointer, not an empty text, even when a separator is
  // passed.
  r = On(empty, "oryx_listJoinString", [](rt::Args& a) { a.Text(","); });
  EXPECT_EQ(r.value.ptr, nullptr);
}

TEST_F(ListCommands, FromJsonTypes) {
  ListHandle l;
  EXPECT_TRUE(Bool(
      On(l, "oryx_listFromJSON", [](rt::Args& a) { a.Text("[1,3000000000,2.5,\"s\",true,null,[],{}]"); })));
  std::vector<int32_t> types;
  for (int32_t p = 1; p <= Count(l); ++p) {
    types.push_back(Int(On(l, "oryx_listGetType", [p](rt::Args& a) { a.Int(p); })));
  }
  // The type codes in order: 1 fits an int (1), 3000000000 is above 2147483647 and becomes a long
  // (2), 2.5 is a double (3), then text (6), bool (5), null (0), array as list (12) and object as
  // map (11).
  EXPECT_EQ(types, (std::vector<int32_t>{1, 2, 3, 6, 5, 0, 12, 11}));
  HostArg r = On(l, "oryx_listGetLong", [](rt::Args& a) { a.Int(2); });
  EXPECT_EQ(r.value.i64, 3000000000LL);
  EXPECT_TRUE(Bool(On(l, "oryx_listIsNullValue", [](rt::Args& a) { a.Int(6); })));
  // Position 9 lies past the eight values; a position without a value counts as null too.
  EXPECT_TRUE(Bool(On(l, "oryx_listIsNullValue", [](rt::Args& a) { a.Int(9); })));
  // Empty or null text: false and the list keeps its values.
  EXPECT_FALSE(Bool(On(l, "oryx_listFromJSON", [](rt::Args& a) { a.Text(""); })));
  EXPECT_FALSE(Bool(On(l, "oryx_listFromJSON", [](rt::Args& a) { a.NullText(); })));
  EXPECT_EQ(Count(l), 8);
}

TEST_F(ListCommands, AppendListRefusesItselfAndCopiesOthers) {
  ListHandle l, other;
  On(l, "oryx_listAppendInt", [](rt::Args& a) { a.Int(1); });
  On(other, "oryx_listAppendString", [](rt::Args& a) { a.Text("x"); });
  EXPECT_FALSE(Bool(On(l, "oryx_listAppendList", [&](rt::Args& a) { a.Object(l.cell(), l.word()); })));
  // The refusal covers the whole call: the list itself comes second, yet the acceptable first
  // argument is not appended either, as the text "[1]" shows.
  EXPECT_FALSE(Bool(On(l, "oryx_listAppendList", [&](rt::Args& a) {
    a.Object(other.cell(), other.word()).Object(l.cell(), l.word());
  })));
  EXPECT_EQ(Text(l), "[1]");
  EXPECT_TRUE(Bool(On(l, "oryx_listAppendList", [&](rt::Args& a) { a.Object(other.cell(), other.word()); })));
  On(other, "oryx_listClear");
  EXPECT_EQ(Text(l), "[1 , [x]]");  // a deep copy: clearing the source left it
  // Position 1 exists, so the failure here and in the insert below comes from passing the list
  // itself.
  EXPECT_FALSE(Bool(On(l, "oryx_listSetList", [&](rt::Args& a) { a.Int(1).Object(l.cell(), l.word()); })));
  EXPECT_FALSE(Bool(On(l, "oryx_listInsertList", [&](rt::Args& a) { a.Int(1).Object(l.cell(), l.word()); })));
  EXPECT_EQ(Text(l), "[1 , [x]]");
}

TEST_F(ListCommands, InsertPositions) {
  // With three values, 4 is the place after the last one and appends, while 0 and 5 are out of
  // range. Negative positions count from the end and insert before the value they name: -1 names
  // true, so 9 lands between ab and true; -3 names the first value; -4 names none. A refused
  // insert changes nothing.
  struct Case {
    int32_t position;
    bool ok;
    const char* after;
  } cases[] = {
      {4, true, "[1 , ab , true , 9]"},  {0, false, "[1 , ab , true]"},     {5, false, "[1 , ab , true]"},
      {-1, true, "[1 , ab , 9 , true]"}, {-3, true, "[9 , 1 , ab , true]"}, {-4, false, "[1 , ab , true]"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh list, since a successful insert shifts the positions.
    ListHandle l;
    FillThree(l);
    EXPECT_EQ(Bool(On(l, "oryx_listInsertInt", [&](rt::Args& a) { a.Int(c.position).Int(9); })), c.ok)
        << c.position;
    EXPECT_EQ(Text(l), c.after) << c.position;
  }
  ListHandle l;
  FillThree(l);
  // Several values in one call keep their argument order, so x ends up before y and both before
  // the old first value.
  EXPECT_TRUE(Bool(On(l, "oryx_listInsertString", [](rt::Args& a) { a.Int(1).Text("x").Text("y"); })));
  EXPECT_EQ(Text(l), "[x , y , 1 , ab , true]");
  // Position 2 is y at this point; both new values go in front of it.
  EXPECT_TRUE(Bool(On(l, "oryx_listInsertter", [](rt::Args& a) {
    a.Int(2).Double(0.5).Raw(HostArg{{0}, 0x40000001u});
  })));
  EXPECT_EQ(Text(l), "[x , 0.500000 ,  , y , 1 , ab , true]");  // an unsupported type inserts an empty value
}

TEST_F(ListCommands, DeleteRules) {
  // Without a count one value is deleted. A count of -1 deletes from the position to the end, so 2
  // leaves only the first value. A count of 0 deletes nothing and still succeeds. Asking for more
  // than is there, 3 values from position 2 of 3, fails and deletes nothing rather than stopping
  // at the end.
  struct Case {
    int32_t position;
    bool with_count;
    int32_t count;
    bool ok;
    const char* after;
  } cases[] = {
      {-1, false, 0, true, "[1 , ab]"},
      {1, true, -1, true, "[]"},
      {2, true, -1, true, "[1]"},
      {2, true, 3, false, "[1 , ab , true]"},
      {4, false, 0, false, "[1 , ab , true]"},
      {0, false, 0, false, "[1 , ab , true]"},
      {2, true, 0, true, "[1 , ab , true]"},
  };
  for (const Case& c : cases) {
    ListHandle l;
    FillThree(l);
    bool ok = Bool(On(l, "oryx_listDelete", [&](rt::Args& a) {
      a.Int(c.position);
      if (c.with_count) {
        a.Int(c.count);
      } else {
        // An omitted count is not the same as 0: the first deletes one value, the second none.
        a.Omitted();
      }
    }));
    EXPECT_EQ(ok, c.ok) << c.position << "," << c.count;
    EXPECT_EQ(Text(l), c.after) << c.position << "," << c.count;
  }
}

TEST_F(ListCommands, GettersConvertAndInvalidPositionsAreEmpty) {
  ListHandle l;
  On(l, "oryx_listAppendInt", [](rt::Args& a) { a.Int(1); });
  On(l, "oryx_listAppendString", [](rt::Args& a) { a.Text("12abc"); });
  On(l, "oryx_listAppendLong", [](rt::Args& a) { a.Long(5000000000LL); });
  // A text converts by its leading digits, so "12abc" gives 12.
  EXPECT_EQ(Int(On(l, "oryx_listGetInt", [](rt::Args& a) { a.Int(2); })), 12);
  // Only the low 32 bits of the long survive: 5000000000 - 4294967296 = 705032704.
  EXPECT_EQ(Int(On(l, "oryx_listGetInt", [](rt::Args& a) { a.Int(3); })), 705032704);
  EXPECT_EQ(On(l, "oryx_listGetDouble", [](rt::Args& a) { a.Int(2); }).value.f64, 12.0);
  EXPECT_EQ(On(l, "oryx_listGetFloat", [](rt::Args& a) { a.Int(1); }).value.f32, 1.0f);
  EXPECT_TRUE(Bool(On(l, "oryx_listGetBool", [](rt::Args& a) { a.Int(2); })));
  // Positions 0, 4 and 5 name none of the three values; the getters answer with zero or a null
  // pointer instead of an error.
  EXPECT_EQ(Int(On(l, "oryx_listGetInt", [](rt::Args& a) { a.Int(0); })), 0);
  EXPECT_EQ(On(l, "oryx_listGetLong", [](rt::Args& a) { a.Int(4); }).value.i64, 0);
  EXPECT_EQ(On(l, "oryx_listGetString", [](rt::Args& a) { a.Int(5); }).value.ptr, nullptr);
  // Read as text, the same long keeps all its digits.
  HostArg r = On(l, "oryx_listGetString", [](rt::Args& a) { a.Int(3); });
  EXPECT_EQ(rt::TakeText(r), "5000000000");
  // Unlike insert and delete, this lookup does not count negative positions from the end: the last
  // value is a long, code 2, yet -1 gives 0.
  EXPECT_EQ(Int(On(l, "oryx_listGetType", [](rt::Args& a) { a.Int(-1); })), 0);
}

TEST_F(ListCommands, SettersReplaceValues) {
  ListHandle l;
  FillThree(l);
  // Dates count in days: 25569 is 1970-01-01 and the half day makes it noon.
  EXPECT_TRUE(Bool(On(l, "oryx_listSetDate", [](rt::Args& a) { a.Int(2).Date(25569.5); })));
  EXPECT_TRUE(Bool(On(l, "oryx_listSetFloat", [](rt::Args& a) { a.Int(3).Float(0.25f); })));
  // Position 4 is one past the end. An insert would append there, but a setter only replaces
  // values that exist.
  EXPECT_FALSE(Bool(On(l, "oryx_listSetInt", [](rt::Args& a) { a.Int(4).Int(1); })));
  EXPECT_EQ(Text(l), "[1 , 1970-01-01 12:00:00 , 0.250000]");
  // Setter: an unsupported type leaves the value and still gives true.
  EXPECT_TRUE(Bool(On(l, "oryx_listSetter", [](rt::Args& a) { a.Int(1).Raw(HostArg{{0}, 0x40000001u}); })));
  // The new value brings its own type: position 3 held a float and reads as a long, code 2,
  // afterwards.
  EXPECT_TRUE(Bool(On(l, "oryx_listSetter", [](rt::Args& a) { a.Int(3).Long(-9); })));
  EXPECT_FALSE(Bool(On(l, "oryx_listSetter", [](rt::Args& a) { a.Int(0).Long(-9); })));
  EXPECT_EQ(Text(l), "[1 , 1970-01-01 12:00:00 , -9]");
  EXPECT_EQ(Int(On(l, "oryx_listGetType", [](rt::Args& a) { a.Int(3); })), 2);
}

TEST_F(ListCommands, GetterAndGetBinFreeTheStandingBlock) {
  ListHandle l;
  // The length is passed because the bytes start with a zero, where a plain C string would end.
  On(l, "oryx_listAppendBin", [](rt::Args& a) { a.Bytes(std::string("\0\x01", 2)); });
  On(l, "oryx_listAppendMap", [](rt::Args& a) { a.Omitted(); });
  rt::Args a;
  l.Args(a).Int(1);
  HostArg r{};
  // CallInto leaves the contents of the result record to the test. The command is expected to free
  // the block standing there before storing its own, so it has to come from the runtime heap.
  r.value.ptr = rt::Alloc(5);  // a previous result the module left in place
  rt::CallInto(Cmd("oryx_listGetBin"), a, &r);
  EXPECT_EQ(rt::TakeBytes(r), std::string("\0\x01", 2));

  // Position 9 has no value, yet the getter still overwrites the record, leaving no type and no
  // pointer. The map getter differs: for an absent key it leaves the record alone.
  rt::Args b;
  l.Args(b).Int(9);
  r.value.ptr = rt::Alloc(5);
  rt::CallInto(Cmd("oryx_listGetter"), b, &r);
  EXPECT_EQ(r.type, kHostNone);
  EXPECT_EQ(r.value.ptr, nullptr);

  rt::Args c;
  l.Args(c).Int(1);
  // The previous call left the pointer null, so this time no block stands in the record.
  rt::CallInto(Cmd("oryx_listGetter"), c, &r);
  EXPECT_EQ(r.type, kHostBytes);
  EXPECT_EQ(rt::TakeBytes(r), std::string("\0\x01", 2));

  // A value that is not a byte string gives no bytes.
  EXPECT_EQ(On(l, "oryx_listGetBin", [](rt::Args& d) { d.Int(2); }).value.ptr, nullptr);
}

TEST_F(ListCommands, ObjectResultsAreNewHandles) {
  ListHandle l, inner;
  On(inner, "oryx_listAppendInt", [](rt::Args& a) { a.Int(4); });
  On(l, "oryx_listAppendList", [&](rt::Args& a) { a.Object(inner.cell(), inner.word()); });
  MapHandle m;
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("k").Int(1); });
  On(l, "oryx_listAppendMap", [&](rt::Args& a) { a.Object(m.cell(), m.word()); });

  // A value of the other container type or a position without a value gives a new empty container,
  // never a null pointer, so the caller has something to release in every case.
  struct Case {
    const char* command;
    int32_t position;
    const char* text;
  } cases[] = {
      {"oryx_listGetList", 1, "[4]"}, {"oryx_listGetList", 2, "[]"},  // a map value: a new empty list
      {"oryx_listGetList", 7, "[]"},  {"oryx_listGetMap", 2, "{\r\n  k: 1\r\n}"},
      {"oryx_listGetMap", 1, "{ }"},
  };
  for (const Case& c : cases) {
    HostArg r = On(l, c.command, [&](rt::Args& a) { a.Int(c.position); });
    ASSERT_NE(r.value.ptr, nullptr) << c.command << c.position;
    bool is_list = std::strcmp(c.command, "oryx_listGetList") == 0;
    rt::Args t;
    // The returned block is itself the cell that holds the new container, so it is passed on as
    // the object argument.
    t.ObjectCell(static_cast<HostCell*>(r.value.ptr), is_list ? kHostObjList : kHostObjMap);
    HostArg s = Run(is_list ? "oryx_listtoString" : "oryx_maptoString", t);
    EXPECT_EQ(rt::TakeText(s), c.text) << c.command << c.position;
    // Two things are owned here: the container and the block with its cell. The release command
    // reads the cell, so it must run before the block is freed.
    Run(is_list ? "oryx_listRelease" : "oryx_mapRelease", t);
    rt::Free(r.value.ptr);
  }
}

TEST_F(ListCommands, NoBlockFromTheRuntimeIsAnEmptyResult) {
  ListHandle l;
  FillThree(l);
  struct Case {
    const char* command;
    bool position;
  } cases[] = {{"oryx_listGetList", true},    {"oryx_listGetMap", true},    {"oryx_listGetString", true},
               {"oryx_listToJSON", false},    {"oryx_listToBinary", false}, {"oryx_listToBase64", false},
               {"oryx_listJoinString", false}};
  for (const Case& c : cases) {
    // Armed right before the command and switched off before the checks, so that the failure does
    // not spread to later allocations. Position 1 holds an int, for which the object getters
    // otherwise return an empty container; a null pointer can therefore only come from the failed
    // allocation.
    rt::FailAllocationAfter(1);
    HostArg r = On(l, c.command, [&](rt::Args& a) {
      if (c.position) a.Int(1);
    });
    rt::FailAllocationAfter(0);
    EXPECT_EQ(r.value.ptr, nullptr) << c.command;  // and the new container was not leaked
  }
}

TEST_F(ListCommands, AppendToAndClone) {
  ListHandle empty, l, target;
  FillThree(l);
  // An empty source is a success that adds nothing.
  EXPECT_TRUE(
      Bool(On(empty, "oryx_listAppendTo", [&](rt::Args& a) { a.Object(target.cell(), target.word()); })));
  EXPECT_EQ(Count(target), 0);
  // Appending a list to itself is refused, as with the commands that store a list as a value.
  EXPECT_FALSE(Bool(On(l, "oryx_listAppendTo", [&](rt::Args& a) { a.Object(l.cell(), l.word()); })));
  EXPECT_TRUE(Bool(On(l, "oryx_listAppendTo", [&](rt::Args& a) { a.Object(target.cell(), target.word()); })));
  EXPECT_EQ(Text(target), "[1 , ab , true]");

  rt::Cell clone;
  rt::Args a;
  // The destination cell comes first and the source second. The destination is a bare, empty cell,
  // so the test also has to release the clone itself.
  a.Object(clone, kHostObjList).Object(l.cell(), l.word());
  Run("oryx_listClone", a);
  ASSERT_NE(clone.object(), nullptr);
  EXPECT_NE(clone.object(), l.cell().object());
  rt::Args t;
  t.Object(clone, kHostObjList);
  HostArg s = Run("oryx_listtoString", t);
  EXPECT_EQ(rt::TakeText(s), "[1 , ab , true]");
  Run("oryx_listRelease", t);
  // Release clears the cell as well, so the old handle does not stay behind in it.
  EXPECT_EQ(clone.object(), nullptr);
}

TEST_F(ListCommands, BinaryAndBase64Forms) {
  ListHandle empty;
  // Both forms of an empty list are fixed exactly, so a change to the stored format fails here
  // even if it would still survive a round trip.
  HostArg r = On(empty, "oryx_listToBase64");
  EXPECT_EQ(rt::TakeText(r), "dCcAAAAAAAA=");
  r = On(empty, "oryx_listToBinary");
  EXPECT_EQ(rt::TakeBytes(r), std::string("\x74\x27\0\0\0\0\0\0", 8));

  ListHandle l;
  FillThree(l);
  // A negative double, a byte above 0x7F and a negative long join the three simple values, so the
  // round trip also covers sign and high bits.
  On(l, "oryx_listAppendDouble", [](rt::Args& a) { a.Double(-0.5); });
  On(l, "oryx_listAppendBin", [](rt::Args& a) { a.Bytes("\xFF"); });
  On(l, "oryx_listAppendLong", [](rt::Args& a) { a.Long(-1); });
  r = On(l, "oryx_listToBinary");
  std::string bytes = rt::TakeBytes(r);
  r = On(l, "oryx_listToBase64");
  std::string b64 = rt::TakeText(r);

  ListHandle back;
  EXPECT_TRUE(Bool(On(back, "oryx_listFromBinary", [&](rt::Args& a) { a.Bytes(bytes); })));
  EXPECT_EQ(Text(back), Text(l));
  ListHandle back64;
  EXPECT_TRUE(Bool(On(back64, "oryx_listFromBase64", [&](rt::Args& a) { a.Text(b64); })));
  EXPECT_EQ(Text(back64), Text(l));

  // Bad input: false, and the list keeps its values.
  EXPECT_FALSE(Bool(On(back64, "oryx_listFromBase64", [](rt::Args& a) { a.Text("not base64!"); })));
  EXPECT_FALSE(Bool(On(back64, "oryx_listFromBase64", [](rt::Args& a) { a.NullText(); })));
  EXPECT_FALSE(Bool(On(back64, "oryx_listFromBinary", [](rt::Args& a) { a.Bytes(""); })));
  EXPECT_EQ(Text(back64), Text(l));
  // A hostile form: false and nothing half-read.
  std::string hostile(
      "\x74\x27\0\0\x01\0\0\0\x06\0\0\0\xFF\xFF\xFF\x7F"
      "abcd",
      20);
  EXPECT_FALSE(Bool(On(back64, "oryx_listFromBinary", [&](rt::Args& a) { a.Bytes(hostile); })));
  // The refusals above kept the old values, but this input fails only after the list was emptied.
  // After a false result the former contents cannot be relied on.
  EXPECT_EQ(Count(back64), 0);
}

TEST_F(ListCommands, JsonTexts) {
  ListHandle l;
  HostArg r = On(l, "oryx_listToJSON");
  EXPECT_EQ(rt::TakeText(r), "[]\r\n");
  FillThree(l);
  // 4294967296 is 2 to the 32nd power; cut to 32 bits it would read 0, so a lost upper half shows
  // at once.
  On(l, "oryx_listAppendLong", [](rt::Args& a) { a.Long(4294967296LL); });
  r = On(l, "oryx_listToJSON", [](rt::Args& a) { a.Bool(false); });
  EXPECT_EQ(rt::TakeText(r), "[1,\"ab\",true,4294967296]\r\n");
  // The flag only adds spaces inside the brackets and after the commas; both forms end with a line
  // break.
  r = On(l, "oryx_listToJSON", [](rt::Args& a) { a.Bool(true); });
  EXPECT_EQ(rt::TakeText(r), "[ 1, \"ab\", true, 4294967296 ]\r\n");
  ListHandle back;
  EXPECT_TRUE(Bool(On(back, "oryx_listFromJSON", [](rt::Args& a) { a.Text("[4294967296]"); })));
  EXPECT_EQ(On(back, "oryx_listGetLong", [](rt::Args& a) { a.Int(1); }).value.i64, 4294967296LL);
}

TEST_F(ListCommands, AppenderStoresAnyType) {
  ListHandle l;
  EXPECT_TRUE(Bool(On(l, "oryx_listAppender", [](rt::Args& a) {
    // The record of an unsupported type still takes a place, as an empty value with code 0, so the
    // values after it keep their positions. The float stays a float (4) and is not widened to a
    // double (3).
    a.Int(1).Text("t").Bool(true).Raw(HostArg{{0}, 0x40000001u}).Float(1.5f);
  })));
  std::vector<int32_t> types;
  for (int32_t p = 1; p <= Count(l); ++p)
    types.push_back(Int(On(l, "oryx_listGetType", [p](rt::Args& a) { a.Int(p); })));
  EXPECT_EQ(types, (std::vector<int32_t>{1, 6, 5, 0, 4}));
  EXPECT_TRUE(Bool(On(l, "oryx_listAppendInt")));  // no value: still true
}

TEST_F(ListCommands, EmptyStaleAndForgedCellsActAsTheNullObject) {
  rt::Cell stale;
  {
    rt::Args a;
    a.Object(stale, kHostObjList);
    Run("oryx_listCreate", a);
    void* obj = stale.object();
    Run("oryx_listRelease", a);
    // The cell is no longer null but points to an object that has been released.
    stale.set(obj);  // the module kept a copy of the old handle
  }
  MapHandle map;  // a map handed to a list command
  // Gives the forged cell a valid address with no list behind it, and shows later whether anything
  // was written there.
  int forged_object = 0;
  rt::Cell forged;
  forged.set(&forged_object);
  rt::Cell empty;
  for (rt::Cell* cell : {&stale, &forged, &empty, &map.cell()}) {
    auto call = [&](const char* name, auto build) {
      rt::Args a;
      // All four cells are passed with the list type, even the one holding a map, so the record
      // type alone cannot give the mistake away.
      a.Object(*cell, kHostObjList);
      build(a);
      return Run(name, a);
    };
    auto none = [](rt::Args&) {};
    EXPECT_FALSE(Bool(call("oryx_listAppendInt", [](rt::Args& a) { a.Int(1); })));
    EXPECT_FALSE(Bool(call("oryx_listClear", none)));
    EXPECT_EQ(Int(call("oryx_listCount", none)), 0);
    EXPECT_EQ(Int(call("oryx_listGetInt", [](rt::Args& a) { a.Int(1); })), 0);
    // A live list would answer a bad position with a new empty list; without a list behind the
    // cell there is no result block at all.
    EXPECT_EQ(call("oryx_listGetList", [](rt::Args& a) { a.Int(1); }).value.ptr, nullptr);
    EXPECT_EQ(call("oryx_listToJSON", none).value.ptr, nullptr);
    EXPECT_EQ(call("oryx_listToBase64", none).value.ptr, nullptr);
    EXPECT_FALSE(Bool(call("oryx_listFromJSON", [](rt::Args& a) { a.Text("[1]"); })));
  }
  rt::Args release;
  release.Object(forged, kHostObjList);
  Run("oryx_listRelease", release);  // not freed, only emptied
  EXPECT_EQ(forged.object(), nullptr);
  EXPECT_EQ(forged_object, 0);
}

// A record that is no library-object record (here a long whose value is
// the address of a list's cell) is never taken for a cell: nothing reads,
// replaces or frees the list behind it.
TEST_F(ListCommands, RecordsOfOtherTypesAreNoList) {
  ListHandle l;
  FillThree(l);
  void* const list = l.cell().object();
  HostArg as_long{};
  // Read as a cell, this address would lead straight to the live list; only the record type says
  // otherwise.
  as_long.value.ptr = l.cell().address();
  as_long.type = kHostLong;
  auto call = [&](const char* name) {
    rt::Args a;
    a.Raw(as_long);
    return Run(name, a);
  };
  EXPECT_EQ(Int(call("oryx_listCount")), 0);
  EXPECT_FALSE(Bool(call("oryx_listClear")));
  EXPECT_EQ(call("oryx_listToJSON").value.ptr, nullptr);
  // The results are ignored. What counts is that create and clone did not replace the list in the
  // cell and release did not empty it, which the checks below confirm.
  call("oryx_listCreate");
  call("oryx_listClone");
  call("oryx_listRelease");
  EXPECT_EQ(l.cell().object(), list);
  EXPECT_EQ(Count(l), 3);
  // As a value to store or a list to check against itself: no list either.
  ListHandle other;
  // A record that is no list is stored as a new empty list and the call succeeds, hence the nested
  // brackets.
  EXPECT_TRUE(Bool(On(other, "oryx_listAppendList", [&](rt::Args& a) { a.Raw(as_long); })));
  EXPECT_EQ(Text(other), "[[]]");
  // As a target it cannot be replaced by an empty list, so the call fails and the source stays as
  // it was.
  EXPECT_FALSE(Bool(On(l, "oryx_listAppendTo", [&](rt::Args& a) { a.Raw(as_long); })));
  EXPECT_EQ(Count(l), 3);
}

}  // namespace
}  // namespace oryx::test
