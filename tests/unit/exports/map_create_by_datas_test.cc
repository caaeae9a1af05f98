// CreateByDatas (command 543): a map filled from key/value pairs.
#include <string>

#include "tests/unit/exports/container_fixture.h"

namespace oryx::test {
namespace {

class CreateByDatas : public ContainerTest {
 protected:
  std::string Text(MapHandle& m, const char* key) {
    HostArg r = On(m, "oryx_mapGetString", [key](rt::Args& a) { a.Text(key); });
    return rt::TakeText(r);
  }
};

TEST_F(CreateByDatas, ClearsThenSetsEachPair) {
  MapHandle m;
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("old").Int(1); });
  ListHandle list;
  On(list, "oryx_listAppender", [](rt::Args& a) { a.Text("\xCD\xF8\xD5\xBE"); });  // "网站"
  MapHandle inner;
  On(inner, "oryx_mapSetInt", [](rt::Args& a) { a.Text("n").Int(5); });
  EXPECT_TRUE(Bool(On(m, "oryx_mapCreateByDatas", [&](rt::Args& a) {
    a.Text("s").Text("text").Text("i").Int(7).Text("l").Object(list.cell(), list.word());
    a.Text("m").Object(inner.cell(), inner.word());
  })));
  EXPECT_EQ(Int(On(m, "oryx_mapCount")), 4);
  EXPECT_FALSE(Bool(On(m, "oryx_mapExists", [](rt::Args& a) { a.Text("old"); })));
  EXPECT_EQ(Text(m, "s"), "text");
  EXPECT_EQ(Text(m, "i"), "7");
  // The containers are copies: changing the list afterwards leaves the map's.
  On(list, "oryx_listAppender", [](rt::Args& a) { a.Text("more"); });
  HostArg json = On(m, "oryx_mapToJSON", [](rt::Args& a) { a.Bool(false); });
  EXPECT_EQ(rt::TakeText(json), "{\"i\":7,\"l\":[\"\xCD\xF8\xD5\xBE\"],\"m\":{\"n\":5},\"s\":\"text\"}\r\n");
  // No pairs: an empty map.
  EXPECT_TRUE(Bool(On(m, "oryx_mapCreateByDatas")));
  EXPECT_EQ(Int(On(m, "oryx_mapCount")), 0);
}

TEST_F(CreateByDatas, PairsOfTheWrongFormLeaveTheMap) {
  MapHandle m;
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("keep").Int(1); });
  // A key without its value; a key that is no text.
  EXPECT_FALSE(Bool(On(m, "oryx_mapCreateByDatas", [](rt::Args& a) { a.Text("a").Int(1).Text("b"); })));
  EXPECT_FALSE(Bool(On(m, "oryx_mapCreateByDatas", [](rt::Args& a) { a.Int(3).Int(1); })));
  EXPECT_EQ(Int(On(m, "oryx_mapCount")), 1);
  // A dead cell.
  rt::Cell dead;
  rt::Args a;
  a.Object(dead, kHostObjMap).Text("a").Int(1);
  EXPECT_FALSE(Bool(Run("oryx_mapCreateByDatas", a)));
}

}  // namespace
}  // namespace oryx::test
