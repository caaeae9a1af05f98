// The oryx_Cache* family through the built core library, the way a module
// calls it; the allocation ledger must come back to where it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "oryxlib/core/host_record.h"
#include "tests/unit/cache/memcached_process.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

// Drives the cache functions of the built core by name, passing argument records as a module
// would, against local caches and a memcached process shared by the suite. Handle owns a cache
// cell and Container a list or map cell; both release through the library in their destructors, so
// the fixture's ledger check can balance even when a test stops early. The small helpers append
// arguments in the order the export takes them and unwrap the result. A cell that holds a borrowed
// or made-up pointer must be cleared before its Handle goes away.
constexpr uint32_t kCacheWord = 12;  // library type of the cache handle

class CacheExportsTest : public EdgeTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new MemcachedProcess;
    // A server that does not start is reported here, but the local tests can still run; the
    // memcached test asserts for itself that the server is running.
    if (!server_->Start()) ADD_FAILURE() << server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A module variable of the cache type, made by oryx_CacheCreator and
  // given back by oryx_CacheRelease.
  struct Handle {
    // With create false the cell stays empty, which the tests use for a variable never
    // initialised, for a clone's destination, and for planting a pointer by hand.
    explicit Handle(CacheExportsTest* t, bool create = true) : test(t) {
      if (create) test->Call("oryx_CacheCreator", *this, [](rt::Args&) {});
    }
    // Runs for empty cells too, and after a test has already released the handle itself, so the
    // release function has to accept an empty cell.
    ~Handle() { test->Call("oryx_CacheRelease", *this, [](rt::Args&) {}); }
    CacheExportsTest* test;
    rt::Cell cell;
  };

  // The handle goes in as the first argument and build appends the rest, so a caller lists only
  // what follows the handle.
  template <typename Build>
  HostArg Call(const char* name, Handle& h, Build build) {
    rt::Args a;
    a.Object(h.cell, kCacheWord);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg Call(const char* name, Handle& h) {
    return Call(name, h, [](rt::Args&) {});
  }
  // For calls that do not start with one cache handle, such as the list and map functions, or a
  // clone with its two handles.
  HostArg Call(const char* name, rt::Args& a) { return rt::Call(Cmd(name), a); }

  bool CreateLocal(Handle& h, int32_t mode, int32_t megabytes) {
    return Call("oryx_CacheCreateLocal", h, [&](rt::Args& a) { a.Int(mode).Int(megabytes); }).value.i32 != 0;
  }
  bool CreateMemcached(Handle& h, const std::string& servers) {
    return Call("oryx_CacheCreateMemcached", h, [&](rt::Args& a) {
             a.Text(servers).Int(300000).Int(300000).Int(1).Bool(false);
           }).value.i32 != 0;
  }
  bool SetText(Handle& h, const std::string& key, const std::string& text, int32_t expire = 600) {
    return Call("oryx_CacheSetText", h, [&](rt::Args& a) { a.Text(key).Text(text).Int(expire); }).value.i32 != 0;
  }
  bool SetBytes(Handle& h, const std::string& key, const std::string& bytes, int32_t expire = 600) {
    return Call("oryx_CacheSet", h, [&](rt::Args& a) { a.Text(key).Bytes(bytes).Int(expire); }).value.i32 != 0;
  }
  // The text result, or "<null>" for the null text.
  std::string GetText(Handle& h, const std::string& key) {
    HostArg r = Call("oryx_CacheGetText", h, [&](rt::Args& a) { a.Text(key); });
    // A null pointer is told apart from a text of length zero, since the exports answer null when
    // there is no value. Only a non-null result is taken over.
    return r.value.ptr ? rt::TakeText(r) : "<null>";
  }
  std::string GetBytes(Handle& h, const std::string& key) {
    HostArg r = Call("oryx_CacheGet", h, [&](rt::Args& a) { a.Text(key); });
    return r.value.ptr ? rt::TakeBytes(r) : "<null>";
  }
  bool KeyOp(Handle& h, const char* name, const std::string& key) {
    return Call(name, h, [&](rt::Args& a) { a.Text(key); }).value.i32 != 0;
  }
  int64_t Count(Handle& h, const char* name, const std::string& key, int32_t delta, int32_t expire = 600) {
    // Counters answer in 64 bits, unlike the true or false results around it, which are read from
    // the 32-bit field.
    return Call(name, h, [&](rt::Args& a) { a.Text(key).Int(delta).Int(expire); }).value.i64;
  }

  // A container made through the list or map family from JSON.
  struct Container {
    Container(CacheExportsTest* t, const char* family, uint32_t word, const std::string& json)
        : test(t), family(family), word(word) {
      rt::Args a;
      a.Object(cell, word);
      // Here this->family is the std::string member. The parameter of the same name is a char
      // pointer, and adding a literal to that would not compile.
      test->Call((this->family + "Create").c_str(), a);
      rt::Args f;
      f.Object(cell, word).Text(json);
      // The container is created first and filled second, because FromJSON works on the object
      // already in the cell. A refused text is reported with the JSON that caused it.
      EXPECT_NE(test->Call((this->family + "FromJSON").c_str(), f).value.i32, 0) << json;
    }
    // Adopts an object result.
    Container(CacheExportsTest* t, const char* family, uint32_t word, HostArg& result)
        : test(t), family(family), word(word) {
      // Moves the object out of the result record and into the cell, so the destructor releases
      // it. Every list or map result has to pass through here or be released some other way, or
      // the ledger would not balance.
      cell.set(rt::TakeObject(result));
    }
    ~Container() {
      rt::Args a;
      a.Object(cell, word);
      test->Call((family + "Release").c_str(), a);
    }
    std::string Json() {
      rt::Args a;
      a.Object(cell, word).Bool(false);
      HostArg r = test->Call((family + "ToJSON").c_str(), a);
      return rt::TakeText(r);
    }
    int32_t Size() {
      rt::Args a;
      a.Object(cell, word);
      return test->Call((family + "Count").c_str(), a).value.i32;
    }
    CacheExportsTest* test;
    std::string family;
    uint32_t word;
    rt::Cell cell;
  };
  // These four return a temporary, which C++17 constructs directly in the caller's variable. No
  // second Container exists whose destructor would release the same object.
  Container List(const std::string& json) { return Container(this, "oryx_list", kHostObjList, json); }
  Container Map(const std::string& json) { return Container(this, "oryx_map", kHostObjMap, json); }
  Container ListResult(HostArg& r) { return Container(this, "oryx_list", kHostObjList, r); }
  Container MapResult(HostArg& r) { return Container(this, "oryx_map", kHostObjMap, r); }

  static MemcachedProcess* server_;
};

MemcachedProcess* CacheExportsTest::server_ = nullptr;

TEST_F(CacheExportsTest, AHandleWithoutCacheAnswersFalseZeroOrEmpty) {
  Handle fresh(this);
  Handle never(this, /*create=*/false);
  int forged_target = 0;
  Handle forged(this, /*create=*/false);
  // A non-null pointer that the library never handed out. The calls below must answer as they do
  // for an empty cell and not treat the integer as a handle.
  forged.cell.set(&forged_target);
  // The three cases are a created handle without a cache, an empty cell and a pointer to something
  // else; all have to give the same answers.
  for (Handle* h : {&fresh, &never, &forged}) {
    EXPECT_FALSE(SetText(*h, "k", "v"));
    EXPECT_FALSE(SetBytes(*h, "k", "v"));
    EXPECT_EQ(GetText(*h, "k"), "<null>");
    EXPECT_EQ(GetBytes(*h, "k"), "<null>");
    EXPECT_FALSE(KeyOp(*h, "oryx_CacheExists", "k"));
    EXPECT_FALSE(KeyOp(*h, "oryx_CacheDelete", "k"));
    EXPECT_FALSE(Call("oryx_CacheClear", *h).value.i32);
    EXPECT_EQ(Count(*h, "oryx_CacheIncr", "k", 1), 0);
    EXPECT_EQ(Count(*h, "oryx_CacheDecr", "k", 1), 0);
    EXPECT_FALSE(Call("oryx_CacheSetExpire", *h, [](rt::Args& a) { a.Text("k").Int(5); }).value.i32);
    HostArg l = Call("oryx_CacheGetList", *h, [](rt::Args& a) { a.Text("k"); });
    // Even without a cache the result is a real, empty list that the caller owns, so it is adopted
    // and released like any other.
    EXPECT_EQ(ListResult(l).Size(), 0);
    HostArg m = Call("oryx_CacheGetMap", *h, [](rt::Args& a) { a.Text("k"); });
    EXPECT_EQ(MapResult(m).Size(), 0);
    HostArg mm = Call("oryx_CacheGetMulti", *h, [](rt::Args& a) { a.Text("k").Text("j"); });
    EXPECT_EQ(MapResult(mm).Size(), 0);
  }
  EXPECT_FALSE(CreateLocal(never, 0, 1)) << "only a live handle takes a cache";
  EXPECT_FALSE(CreateLocal(forged, 0, 1));
  EXPECT_TRUE(CreateLocal(fresh, 0, 1));
  // Has to happen before the Handle is destroyed, since its destructor would pass the address of a
  // local integer to the release function.
  forged.cell.set(nullptr);
}

TEST_F(CacheExportsTest, CreateLocalRefusesOtherModes) {
  Handle h(this);
  EXPECT_FALSE(CreateLocal(h, 3, 1));
  EXPECT_FALSE(CreateLocal(h, -1, 1));
  EXPECT_FALSE(SetText(h, "k", "v")) << "the handle is left without a cache";
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  ASSERT_TRUE(SetText(h, "k", "v"));
  EXPECT_FALSE(CreateLocal(h, 3, 1));
  EXPECT_EQ(GetText(h, "k"), "v") << "and a refused mode keeps the cache it had";
}

TEST_F(CacheExportsTest, SizesInMegabytesAreComputedIn64BitsAndClamped) {
  // A limit of 0 keeps only the entry just stored; 4096 and 8192 MB wrap
  // to 0 in 32 bits but are clamped to the largest 32-bit limit instead.
  struct Case {
    int32_t megabytes;
    bool keeps_all;
  } cases[] = {{1, true}, {4096, true}, {8192, true}, {0x7FFFFFFF, true}, {0, false}, {-1, false}};
  for (const Case& c : cases) {
    Handle h(this);
    ASSERT_TRUE(CreateLocal(h, 0, c.megabytes)) << c.megabytes;
    for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(SetText(h, k, "value")) << c.megabytes;
    // The keys go in as a, b, c. With a limit of 0 each store pushes out the one before it, so a
    // is gone and c, the last, remains; with enough room both are there.
    EXPECT_EQ(KeyOp(h, "oryx_CacheExists", "a"), c.keeps_all) << c.megabytes;
    EXPECT_TRUE(KeyOp(h, "oryx_CacheExists", "c")) << c.megabytes;
  }
}

TEST_F(CacheExportsTest, TextsAndBytes) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  const std::string gbk = "\xCE\xC4\xB1\xBE";  // 文本
  ASSERT_TRUE(SetText(h, "text", gbk));
  EXPECT_EQ(GetText(h, "text"), gbk);
  EXPECT_EQ(GetBytes(h, "text"), gbk) << "a text is stored without its terminator";
  // The explicit length keeps the NUL inside the string; without it the constructor would stop
  // after "ab".
  const std::string bytes("ab\0cd\xFF", 6);
  ASSERT_TRUE(SetBytes(h, "bytes", bytes));
  EXPECT_EQ(GetBytes(h, "bytes"), bytes);
  EXPECT_EQ(GetText(h, "bytes"), "ab") << "the text ends at the first NUL byte";
  ASSERT_TRUE(SetBytes(h, "none", ""));  // a null array counts as zero bytes
  EXPECT_TRUE(KeyOp(h, "oryx_CacheExists", "none"));
  // An entry of zero bytes reads back as null, just as a missing key does. Only oryx_CacheExists
  // tells the two apart.
  EXPECT_EQ(GetBytes(h, "none"), "<null>");
  ASSERT_TRUE(Call("oryx_CacheSetText", h, [](rt::Args& a) { a.Text("nulltext").NullText().Int(60); }).value.i32);
  EXPECT_TRUE(KeyOp(h, "oryx_CacheExists", "nulltext"));
  EXPECT_EQ(GetText(h, "missing"), "<null>");
  EXPECT_EQ(GetBytes(h, "missing"), "<null>");

  // A byte or text result replaces, and frees, what the record held.
  rt::Args a;
  a.Object(h.cell, kCacheWord).Text("text");
  // Starts zeroed so the first call finds nothing to replace. The second call receives the record
  // with the text still in it, and a text that was not freed then would remain in the ledger.
  HostArg r{};
  rt::CallInto(Cmd("oryx_CacheGetText"), a, &r);
  rt::CallInto(Cmd("oryx_CacheGet"), a, &r);
  EXPECT_EQ(rt::TakeBytes(r), gbk);
}

TEST_F(CacheExportsTest, ListsAndMapsRoundTripAsSeparateEqualObjects) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  // Covers nested values as well as plain ones, so the JSON comparison below also checks that
  // inner lists and maps survive storage.
  Container list = List("[\"a\",1,true,2.5,{\"x\":\"y\"},[3]]");
  Container map = Map("{\"name\":\"\xD5\xC5\xC8\xFD\",\"n\":42,\"inner\":[1,2]}");
  ASSERT_TRUE(Call("oryx_CacheSetList", h, [&](rt::Args& a) { a.Text("list").Object(list.cell, kHostObjList).Int(60); })
                  .value.i32);
  ASSERT_TRUE(Call("oryx_CacheSetMap", h, [&](rt::Args& a) { a.Text("map").Object(map.cell, kHostObjMap).Int(60); })
                  .value.i32);

  HostArg lr = Call("oryx_CacheGetList", h, [](rt::Args& a) { a.Text("list"); });
  Container back = ListResult(lr);
  // The object must be a different one, as both Containers are released at the end and a shared
  // object would be released twice.
  EXPECT_NE(back.cell.object(), list.cell.object()) << "a separate list";
  EXPECT_EQ(back.Json(), list.Json());
  HostArg mr = Call("oryx_CacheGetMap", h, [](rt::Args& a) { a.Text("map"); });
  Container map_back = MapResult(mr);
  EXPECT_EQ(map_back.Json(), map.Json());

  HostArg wrong = Call("oryx_CacheGetMap", h, [](rt::Args& a) { a.Text("list"); });
  EXPECT_EQ(MapResult(wrong).Size(), 0) << "the list form's magic is not a map's";
  HostArg wrong2 = Call("oryx_CacheGetList", h, [](rt::Args& a) { a.Text("map"); });
  EXPECT_EQ(ListResult(wrong2).Size(), 0);
  HostArg missing = Call("oryx_CacheGetList", h, [](rt::Args& a) { a.Text("nothing"); });
  EXPECT_EQ(ListResult(missing).Size(), 0);

  // Without a list (omitted, empty cell, or a map in its place) nothing is stored.
  rt::Cell empty;
  EXPECT_FALSE(Call("oryx_CacheSetList", h, [](rt::Args& a) { a.Text("l2").Omitted().Int(60); }).value.i32);
  EXPECT_FALSE(Call("oryx_CacheSetList", h, [&](rt::Args& a) { a.Text("l2").Object(empty, kHostObjList).Int(60); }).value.i32);
  // The argument is labelled as a list while its cell holds a map, so the refusal must come from
  // looking at the object and not at the label.
  EXPECT_FALSE(Call("oryx_CacheSetList", h, [&](rt::Args& a) { a.Text("l2").Object(map.cell, kHostObjList).Int(60); }).value.i32);
  EXPECT_FALSE(Call("oryx_CacheSetMap", h, [&](rt::Args& a) { a.Text("m2").Object(list.cell, kHostObjMap).Int(60); }).value.i32);
  // Shows that the refused calls above stored nothing, not even an empty entry under the key.
  EXPECT_FALSE(KeyOp(h, "oryx_CacheExists", "l2"));
  EXPECT_FALSE(KeyOp(h, "oryx_CacheExists", "m2"));
}

TEST_F(CacheExportsTest, MultiGetOfBytesAndTexts) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  ASSERT_TRUE(SetText(h, "a", "alpha"));
  ASSERT_TRUE(SetBytes(h, "b", std::string("be\0ta", 5)));
  // Four keys give two entries: the empty key is skipped, and "none" is left out of the map
  // because nothing is stored under it.
  HostArg r = Call("oryx_CacheGetMulti", h, [](rt::Args& a) { a.Text("a").Text("").Text("b").Text("none"); });
  Container bytes = MapResult(r);
  ASSERT_EQ(bytes.Size(), 2);
  rt::Args gb;
  gb.Object(bytes.cell, kHostObjMap).Text("b");
  HostArg b = Call("oryx_mapGetBin", gb);
  EXPECT_EQ(rt::TakeBytes(b), std::string("be\0ta", 5));
  rt::Args gt;
  gt.Object(bytes.cell, kHostObjMap).Text("a");
  EXPECT_EQ(Call("oryx_mapGetType", gt).value.i32, 8) << "byte values";

  HostArg t = Call("oryx_CacheGetMultiText", h, [](rt::Args& a) { a.Text("a").Text("b"); });
  Container texts = MapResult(t);
  // The bytes stored under b are "be", a NUL and "ta". Read as text they end at the NUL, while the
  // byte version above returns all five.
  Container expected = Map("{\"a\":\"alpha\",\"b\":\"be\"}");
  EXPECT_EQ(texts.Json(), expected.Json());

  HostArg e = Call("oryx_CacheGetMulti", h, [](rt::Args& a) { a.Text("").Text(""); });
  EXPECT_EQ(MapResult(e).Size(), 0) << "only empty keys: the empty map";
  HostArg n = Call("oryx_CacheGetMulti", h, [](rt::Args& a) { a.Int(5).Text("a"); });
  EXPECT_EQ(MapResult(n).Size(), 1) << "an argument that is not a text is no key";
}

TEST_F(CacheExportsTest, CountersUseTheMagnitudeOfDelta) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  // A missing counter starts from 0 and the sign of the delta is dropped: 0 + 5 = 5, 5 + 5 = 10,
  // 10 - 3 = 7, 7 - 3 = 4. The direction comes from the function called and not from the sign.
  EXPECT_EQ(Count(h, "oryx_CacheIncr", "c", -5), 5);
  EXPECT_EQ(Count(h, "oryx_CacheIncr", "c", 5), 10);
  EXPECT_EQ(Count(h, "oryx_CacheDecr", "c", -3), 7);
  EXPECT_EQ(Count(h, "oryx_CacheDecr", "c", 3), 4);
  EXPECT_EQ(GetText(h, "c"), "4");
  // The magnitude of INT32_MIN is 2147483648, one more than an int32 can hold, so the expected
  // step is the largest int32, 2147483647.
  EXPECT_EQ(Count(h, "oryx_CacheIncr", "m", INT32_MIN), INT32_MAX) << "the smallest int32 still adds";
}

TEST_F(CacheExportsTest, ExistsDeleteClearAndSetExpire) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  ASSERT_TRUE(SetText(h, "k", "v"));
  EXPECT_TRUE(KeyOp(h, "oryx_CacheExists", "k"));
  EXPECT_TRUE(Call("oryx_CacheSetExpire", h, [](rt::Args& a) { a.Text("k").Int(0); }).value.i32);
  EXPECT_EQ(GetText(h, "k"), "<null>") << "expire 0 ends the entry at once";
  ASSERT_TRUE(SetText(h, "k", "v"));
  EXPECT_TRUE(KeyOp(h, "oryx_CacheDelete", "k"));
  // The second delete finds nothing and reports false, so the result tells whether an entry was
  // there.
  EXPECT_FALSE(KeyOp(h, "oryx_CacheDelete", "k"));
  ASSERT_TRUE(SetText(h, "k", "v"));
  EXPECT_TRUE(Call("oryx_CacheClear", h).value.i32);
  EXPECT_FALSE(KeyOp(h, "oryx_CacheExists", "k"));
}

TEST_F(CacheExportsTest, ReleaseEmptiesTheCellAndAStaleCopyActsAsEmpty) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 1));
  Handle stale(this, /*create=*/false);
  // Copies the bare pointer, as a module does when it assigns one variable to another. After the
  // release below it refers to a handle that no longer exists, and the library has to recognise
  // that.
  stale.cell.set(h.cell.object());
  Call("oryx_CacheRelease", h);
  EXPECT_EQ(h.cell.object(), nullptr);
  Call("oryx_CacheRelease", h);  // an empty cell stays empty
  EXPECT_EQ(h.cell.object(), nullptr);
  EXPECT_FALSE(SetText(stale, "k", "v"));
  // Cleared so that the destructor does not release the same handle again through the old pointer.
  stale.cell.set(nullptr);
}

TEST_F(CacheExportsTest, CloningALocalHandleGivesEmptyCachesOfTheSameKind) {
  Handle source(this);
  ASSERT_TRUE(CreateLocal(source, 1, 1));
  ASSERT_TRUE(SetText(source, "k", "source"));
  Handle one(this, false);
  Handle two(this, false);
  for (Handle* dest : {&one, &two}) {
    rt::Args a;
    // The destination comes first and the source second. The destination cell is empty at this
    // point, and the clone puts a new handle into it.
    a.Object(dest->cell, kCacheWord).Object(source.cell, kCacheWord);
    Call("oryx_CacheClone", a);
    ASSERT_NE(dest->cell.object(), nullptr);
    EXPECT_NE(dest->cell.object(), source.cell.object());
    EXPECT_EQ(GetText(*dest, "k"), "<null>") << "a local clone starts empty";
  }
  // Different values under one key in the source and both clones show that the three caches share
  // no storage.
  ASSERT_TRUE(SetText(one, "k", "one"));
  ASSERT_TRUE(SetText(two, "k", "two"));
  EXPECT_EQ(GetText(source, "k"), "source");
  EXPECT_EQ(GetText(one, "k"), "one");
  EXPECT_EQ(GetText(two, "k"), "two");

  // A clone of a handle without a cache has none either.
  Handle bare(this);
  Handle bare_clone(this, false);
  rt::Args b;
  b.Object(bare_clone.cell, kCacheWord).Object(bare.cell, kCacheWord);
  Call("oryx_CacheClone", b);
  ASSERT_NE(bare_clone.cell.object(), nullptr);
  EXPECT_FALSE(SetText(bare_clone, "k", "v"));

  // Cloning a handle into its own cell makes a fresh cache like the old one.
  rt::Args self;
  // Both arguments are the same cell, so the old handle is source and destination at once. What
  // the clone needs from it has to be read before it is replaced, and the old cache must still be
  // freed for the ledger to balance.
  self.Object(one.cell, kCacheWord).Object(one.cell, kCacheWord);
  Call("oryx_CacheClone", self);
  EXPECT_EQ(GetText(one, "k"), "<null>");
  EXPECT_TRUE(SetText(one, "k", "again"));
}

TEST_F(CacheExportsTest, MemcachedHandlesAndTheirClonesShareTheServers) {
  ASSERT_TRUE(server_ && server_->running());
  Handle source(this);
  ASSERT_TRUE(CreateLocal(source, 0, 1));
  ASSERT_TRUE(SetText(source, "kept", "local"));
  EXPECT_FALSE(CreateMemcached(source, "host;")) << "a bad server list";
  EXPECT_EQ(GetText(source, "kept"), "local") << "a failed create keeps the cache it had";
  ASSERT_TRUE(CreateMemcached(source, server_->address()));
  // The successful create replaces the local cache, and the value stored there does not carry over
  // to the servers.
  EXPECT_EQ(GetText(source, "kept"), "<null>");

  // These entries use expire 0 and must outlive the reads below, unlike the local test above,
  // where setting the expiry to 0 ended an entry at once.
  ASSERT_TRUE(SetText(source, "mc:text", "\xCE\xC4\xB1\xBE", 0));
  ASSERT_TRUE(SetBytes(source, "mc:bytes", std::string("x\0y", 3), 0));
  Container list = List("[1,\"two\"]");
  ASSERT_TRUE(
      Call("oryx_CacheSetList", source, [&](rt::Args& a) { a.Text("mc:list").Object(list.cell, kHostObjList).Int(0); })
          .value.i32);
  // The memcached protocol separates its fields with blanks, so a key cannot contain one.
  EXPECT_FALSE(SetText(source, "has blank", "v", 0)) << "a key memcached cannot carry";
  // Clearing is refused for a memcached handle, and the entries stored above must still be there
  // for the clones to read.
  EXPECT_FALSE(Call("oryx_CacheClear", source).value.i32);

  Handle one(this, false);
  Handle two(this, false);
  for (Handle* dest : {&one, &two}) {
    rt::Args a;
    a.Object(dest->cell, kCacheWord).Object(source.cell, kCacheWord);
    Call("oryx_CacheClone", a);
    EXPECT_EQ(GetText(*dest, "mc:text"), "\xCE\xC4\xB1\xBE") << "a memcached clone sees the same data";
    EXPECT_EQ(GetBytes(*dest, "mc:bytes"), std::string("x\0y", 3));
    HostArg r = Call("oryx_CacheGetList", *dest, [](rt::Args& a) { a.Text("mc:list"); });
    EXPECT_EQ(ListResult(r).Json(), list.Json());
  }
  ASSERT_TRUE(SetText(one, "mc:from-one", "1", 0));
  EXPECT_EQ(GetText(two, "mc:from-one"), "1");
  // One counter reached through three handles: 0 + 2 = 2, 2 + 3 = 5, 5 - 1 = 4. Separate counters
  // would have given 2, 3 and something other than 4.
  EXPECT_EQ(Count(one, "oryx_CacheIncr", "mc:ctr", -2), 2);
  EXPECT_EQ(Count(two, "oryx_CacheIncr", "mc:ctr", 3), 5);
  EXPECT_EQ(Count(source, "oryx_CacheDecr", "mc:ctr", -1), 4);
  HostArg m = Call("oryx_CacheGetMultiText", two, [](rt::Args& a) { a.Text("mc:text").Text("mc:ctr").Text("mc:none"); });
  // Two of the three keys exist; the missing one does not appear in the map.
  EXPECT_EQ(MapResult(m).Size(), 2);
  // Memcached takes up to 30 days, 2592000 seconds, as a span from now and anything larger as a
  // Unix time. One second more therefore means a moment at the end of January 1970.
  EXPECT_TRUE(Call("oryx_CacheSetExpire", two, [](rt::Args& a) { a.Text("mc:text").Int(2592001); }).value.i32);
  EXPECT_FALSE(KeyOp(source, "oryx_CacheExists", "mc:text")) << "an absolute time in 1970 expires at once";
}

// Values in a cache come back from memcached or another writer as any
// bytes: the list and map readers take damaged and random forms without
// reading out of bounds or losing allocations (the fixture checks the
// ledger).
TEST_F(CacheExportsTest, ListAndMapReadersTakeRandomBytes) {
  Handle h(this);
  ASSERT_TRUE(CreateLocal(h, 0, 64));
  Container list = List("[\"a\",1,true,2.5,null,{\"x\":\"y\",\"z\":[1,{\"q\":2}]},[3,\"\xD5\xC5\"]]");
  Container map = Map("{\"name\":\"\xD5\xC5\xC8\xFD\",\"n\":42,\"f\":-1.5,\"inner\":[1,2,{\"k\":false}],\"m\":{}}");
  ASSERT_TRUE(Call("oryx_CacheSetList", h, [&](rt::Args& a) { a.Text("list").Object(list.cell, kHostObjList).Int(60); })
                  .value.i32);
  ASSERT_TRUE(Call("oryx_CacheSetMap", h, [&](rt::Args& a) { a.Text("map").Object(map.cell, kHostObjMap).Int(60); })
                  .value.i32);
  // Takes the serialised forms as raw bytes through the byte getter, so the damage below is
  // applied to what the library really writes.
  const std::vector<std::string> forms = {GetBytes(h, "list"), GetBytes(h, "map")};
  // These checks come before the loop because it takes remainders by the size of a form, which
  // must not be zero.
  ASSERT_GT(forms[0].size(), 8u);
  ASSERT_GT(forms[1].size(), 8u);

  // A fixed seed gives the same sequence on each run, so a failing round number can be reproduced.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    // Remainders 2 and 3 both reach the default branch, so 3000 rounds give 750 random inputs, 750
    // shortened ones and 1500 with damaged bytes.
    switch (round % 4) {
      case 0:  // random bytes
        bytes.resize(rng() % 64);
        for (char& c : bytes) c = static_cast<char>(rng());
        break;
      case 1:  // a good form cut short
        bytes = forms[rng() % 2];
        // The remainder is at most the size minus one, so the form always loses at least its last
        // byte and may end up empty.
        bytes.resize(rng() % bytes.size());
        break;
      default: {  // a good form with damaged bytes
        bytes = forms[rng() % 2];
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
          char& c = bytes[rng() % bytes.size()];
          // Half of the changes write 0xFF, which would turn a length or count byte into its
          // largest value. A change may hit the same byte twice or write the value already there,
          // so a round can leave the form intact.
          c = (rng() % 2) ? static_cast<char>(rng()) : static_cast<char>(0xFF);
        }
        break;
      }
    }
    ASSERT_TRUE(SetBytes(h, "fuzz", bytes)) << round;
    HostArg lr = Call("oryx_CacheGetList", h, [](rt::Args& a) { a.Text("fuzz"); });
    Container l = ListResult(lr);
    EXPECT_GE(l.Size(), 0);
    // The text is not compared with anything; producing it makes the library walk each value that
    // the reader accepted.
    l.Json();
    HostArg mr = Call("oryx_CacheGetMap", h, [](rt::Args& a) { a.Text("fuzz"); });
    // The same bytes go to both readers, so each also meets damaged forms of the other kind. Both
    // Containers end with the round, which releases whatever was built from the input.
    Container m = MapResult(mr);
    EXPECT_GE(m.Size(), 0);
    m.Json();
  }
}

}  // namespace
}  // namespace oryx::test
