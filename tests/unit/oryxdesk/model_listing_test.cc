/*
 * Checks how ModelToScript turns a GBK model description into the object the page lists. The
 * filled model is compared as whole JSON text, so member order and the conversion to UTF-8 count
 * too; the bare one is probed member by member.
 */
#include "oryxdesk/model_listing.h"

#include <gtest/gtest.h>

#include "oryxdesk/script_json.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx {
namespace desk {
namespace {

TEST(ModelListingTest, ModelsAsThePageSeesThem) {
  VXObjectInfo model;
  model.name = "news.v2";
  model.table = "dbo.news";
  VXObjectItem id;
  id.is_id = true;
  id.name = "id";
  id.type_name = "\xD5\xFB\xCA\xFD\xD0\xCD";  // 整数型
  VXObjectItem title;
  title.name = "\xB1\xEA\xCC\xE2";  // 标题
  title.column = "title";
  title.type_name = "Str";
  model.fields = {id, title};
  // The table "dbo.news" gives the nickname "dbo", and the ".v2" of the model name is gone from
  // the result.
  EXPECT_EQ(ScriptValueToJson(ModelToScript(model)),
            R"({"source_name":"news","name":"news","nickname":"dbo","datas":[)"
            R"({"name":"id","nickname":"","otype":"整数型","id":true},)"
            R"({"name":"标题","nickname":"title","otype":"Str","id":false}]})");

  VXObjectInfo bare;
  bare.name = "bare";
  bare.table = "bare";
  const ScriptValue listed = ModelToScript(bare);
  // Find is needed here because Get also answers undefined for a member that does not exist.
  ASSERT_NE(listed.Find("datas"), nullptr) << "the member is there";
  EXPECT_TRUE(listed.Get("datas").IsUndefined()) << "and holds undefined, not []";
}

}  // namespace
}  // namespace desk
}  // namespace oryx
