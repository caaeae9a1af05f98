// Model files, the main file, linking and dropping models, BuildSQL.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "tests/unit/mapping/gbk.h"
#include "tests/unit/mapping/mapping_fixture.h"

namespace oryx::test {
namespace {

// One expected field of a loaded model. Name and column go through G before they are compared, but
// the aliases are compared as they stand, so a row can hold just ASCII aliases.
struct FieldExpect {
  std::string name;  // UTF-8
  // 255 stands for a word that is no type word and is therefore read as a reference to another
  // model, as in "s: Str".
  int32_t type;
  std::string column;  // UTF-8
  bool is_id;
  std::vector<std::string> aliases;
};

// One model file and what LoadFile must make of it. With stored false the row ends after the
// return value, so its other members are not read.
struct ModelCase {
  const char* label;
  std::string text;  // the model file "m.conf", UTF-8
  bool stored;
  // Comes from the last field marked [ID]: its column, or its own name when it has no column. So
  // "a: int << [ID]" followed by "b: long << col_b << [ID]" gives col_b, and "id: 整数型 << [Id]"
  // gives id. Without a mark it is empty.
  std::string file_id_column;
  std::vector<FieldExpect> fields;
};

TEST(ModelFileTest, LineRulesTable) {
  const std::vector<ModelCase> cases = {
      {"ID mark last", "id: 整数型 << user_id << [ID]\nname: text\n", true, "user_id",
       {{"id", 1, "user_id", true, {}}, {"name", 6, "", false, {}}}},
      {"ID mark first, then column and aliases", "id: int << [id] << uid << a1 << a2\n", true, "uid",
       {{"id", 1, "uid", true, {"a1", "a2"}}}},
      {"ID mark without column", "id: 整数型 << [Id]\n", true, "id", {{"id", 1, "", true, {}}}},
      {"last ID mark counts", "a: int << [ID]\nb: long << col_b << [ID]\n", true, "col_b",
       {{"a", 1, "", true, {}}, {"b", 2, "col_b", true, {}}}},
      {"full-width colon", "name：文本型 << user_name\n", true, "", {{"name", 6, "user_name", false, {}}}},
      {"indented hash is a field", "  # note: x\nn: int\n", true, "",
       {{"# note", 255, "", false, {}}, {"n", 1, "", false, {}}}},
      {"comment, blank and colon-less lines", "# c: int\n\nno colon here\nv: int\n", true, "", {{"v", 1, "", false, {}}}},
      {"repeated name keeps the first", "x: int\nx: text\n", true, "", {{"x", 1, "", false, {}}}},
      {"unknown type word is a reference", "s: Str\n", true, "", {{"s", 255, "", false, {}}}},
      {"empty type word and empty options", "e:\nf:  << \nk: int << << kc <<\n", true, "",
       {{"k", 1, "kc", false, {}}}},
      {"CR LF lines and blanks around", "  a  :  double  << ca \r\n", true, "", {{"a", 3, "ca", false, {}}}},
      {"empty file", "", false, "", {}},
      {"only comments", "# a: int\n", false, "", {}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory and a new model for each row, so that no field of an earlier row can be left
    // in the comparison.
    MappingDir dir;
    dir.Write("m.conf", c.text);
    VXObjectInfo model;
    EXPECT_EQ(model.LoadFile(dir.path() + "/m.conf"), c.stored);
    if (!c.stored) continue;
    EXPECT_EQ(model.name, "m");
    EXPECT_EQ(model.table, "m");
    EXPECT_EQ(model.file_id_column, G(c.file_id_column));
    // The loop below indexes both lists, so unequal lengths must stop here. ASSERT leaves the
    // whole test, and the rows after a failing one are then not run.
    ASSERT_EQ(model.fields.size(), c.fields.size());
    uint32_t size = 0;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const VXObjectItem& f = model.fields[i];
      EXPECT_EQ(f.name, G(c.fields[i].name)) << i;
      EXPECT_EQ(f.type, c.fields[i].type) << i;
      EXPECT_EQ(f.column, G(c.fields[i].column)) << i;
      EXPECT_EQ(f.is_id, c.fields[i].is_id) << i;
      EXPECT_EQ(f.aliases, c.fields[i].aliases) << i;
      // Summed from the types that were parsed, so the rows need no size of their own. The first
      // row has an int and a text: 4 + 8 = 12.
      size += static_cast<uint32_t>(TypeSize(f.type));
    }
    EXPECT_EQ(model.record_size, size);
  }
}

// One field of each type, with "all" as the reference. The sum is 68, which is the plain total of
// the field sizes: aligning the long after the first int would add 4 bytes and give 72.
TEST(ModelFileTest, RecordSizeFollowsThe64BitEdge) {
  MappingDir dir;
  dir.Write("all.conf", "a: int\nb: long\nc: double\nd: float\ne: bool\nf: text\ng: Date\nh: Binary\ni: wchar\nj: all\n");
  VXObjectInfo model;
  ASSERT_TRUE(model.LoadFile(dir.path() + "/all.conf"));
  EXPECT_EQ(model.record_size, 4u + 8 + 8 + 4 + 4 + 8 + 8 + 8 + 8 + 8);
  // The file says "int", but a known type word is replaced by its canonical name. That name is
  // what the built statements carry after the colon.
  EXPECT_EQ(model.fields[0].type_name, G("整数型"));
  EXPECT_EQ(model.fields[9].type_name, "all") << "a reference keeps its word as written";
}

// Follows one directory through loading, linking and dropping. Orphan refers to Nowhere, which has
// no file, so it goes, and via_orphan must go after it. User and profile refer to each other, so a
// link back must not count as missing.
TEST(MappingCenterTest, LoadLinksAndDropsModels) {
  MappingDir dir;
  dir.WriteAll({
      {"user.conf", "id: int << uid << [ID]\nname: text << user_name\nprofile: profile\n"},
      {"profile.conf", "uid: int << [ID]\nbio: text\nowner: user\n"},  // refers back: both stay
      {"orphan.conf", "id: int << [ID]\nmissing: Nowhere\n"},
      {"via_orphan.conf", "id: int << [ID]\no: orphan\n"},  // refers to a dropped model
      {"news.conf", "id: int << [ID]\n"},
      {"empty.conf", ""},
      {"object_mapping.conf", "news: Text\nuser: t_user\nghost: t_ghost\norphan: t_orphan\n"},
  });
  ObjectMappingCenter center;
  // The empty second argument leaves the choice of the main file to the centre.
  ASSERT_TRUE(center.Load(dir.path(), ""));
  EXPECT_EQ(center.found_main_file(), "object_mapping.conf");
  EXPECT_EQ(center.main_file(), "object_mapping.conf");
  EXPECT_EQ(center.ModelCount(), 3u) << "user, profile, news";
  EXPECT_EQ(center.FindModel("orphan"), nullptr);
  EXPECT_EQ(center.FindModel("via_orphan"), nullptr) << "a model linking to a dropped one goes too";
  EXPECT_EQ(center.FindModel("t_orphan"), nullptr) << "its table left the index";
  EXPECT_EQ(center.FindModel("empty"), nullptr);
  ASSERT_NE(center.FindModel("news"), nullptr);
  // Text is also a type word. The table stays "Text", so values of the main file must not be
  // turned into canonical type names as field types are.
  EXPECT_EQ(center.FindModel("news")->table, "Text") << "the table as written";
  const VXObjectInfo* user = center.FindModel("t_user");
  ASSERT_NE(user, nullptr) << "found by its table";
  EXPECT_EQ(user->name, "user");
  EXPECT_TRUE(user->valid);
  // The pointers are compared, not the contents: a link must lead to the very object that
  // FindModel returns, in both directions.
  EXPECT_EQ(user->fields[2].model, center.FindModel("profile"));
  EXPECT_EQ(center.FindModel("profile")->fields[2].model, user);
  // The ID field is left out, and so is profile, because a reference has no value of its own to
  // insert. The column user_name also serves as the parameter name, in place of the field name.
  EXPECT_EQ(user->insert_sql.source, "INSERT INTO t_user (user_name) VALUES (@user_name:" + G("文本型") + ")");

  std::unique_ptr<VMap> fields(center.GetModelFieldMap());
  ASSERT_NE(fields->Find("user"), nullptr);
  // The map lists field names, not columns, so it shows name and not user_name. The reference
  // field is listed too, although the statements omit it.
  EXPECT_EQ(fields->Find("user")->ToString(), "[id , name , profile]");
  fields->Clear();

  // A copy links to its own models.
  ObjectMappingCenter copy(center);
  ASSERT_NE(copy.FindModel("user"), nullptr);
  EXPECT_NE(copy.FindModel("user"), user);
  // Links are raw pointers. Copied as they are they would still lead into the first centre, so the
  // copy has to point them at its own models.
  EXPECT_EQ(copy.FindModel("user")->fields[2].model, copy.FindModel("profile"));
  // The index by table must likewise lead to the copy's object, the same one that the name finds.
  EXPECT_EQ(copy.FindModel("t_user"), copy.FindModel("user"));
}

TEST(MappingCenterTest, BothMainFileNames) {
  MappingDir dir;
  dir.WriteAll({{"object_mapping.conf", "a: t_a\n"}, {"对象映射.conf", "b: t_b\n"}, {"a.conf", "id: int << [ID]\n"}});
  ObjectMappingCenter center;
  // LoadFiles, unlike Load, keeps a model whose reference has no target. The second mapping file
  // is read as a model with the field b, whose word t_b names no model here, and Load would drop
  // it.
  ASSERT_TRUE(center.LoadFiles(dir.path(), ""));
  EXPECT_EQ(center.found_main_file(), "object_mapping.conf") << "the first listed is the main file";
  ASSERT_NE(center.FindModel(G("对象映射")), nullptr) << "the other is a model of its own name";
  EXPECT_EQ(center.FindModel(G("对象映射"))->fields[0].name, "b");
  EXPECT_EQ(center.FindModel("t_a"), center.FindModel("a"));

  ObjectMappingCenter named;
  // A name given by the caller decides over the listing order, so the two files change roles.
  ASSERT_TRUE(named.LoadFiles(dir.path(), G("对象映射.conf")));
  EXPECT_EQ(named.found_main_file(), G("对象映射.conf"));
  EXPECT_NE(named.FindModel("object_mapping"), nullptr);
}

// Load must fail when no model results, whether the directory is missing, empty, holds just a main
// file or holds a file without a usable line. One centre takes all four calls, so the final count
// also shows that no failed call left a model behind.
TEST(MappingCenterTest, DirectoriesWithoutModels) {
  ObjectMappingCenter center;
  EXPECT_FALSE(center.Load("/nonexistent/object_mapping", ""));
  MappingDir empty;
  EXPECT_FALSE(center.Load(empty.path(), ""));
  MappingDir only_main;
  only_main.Write("object_mapping.conf", "a: b\n");
  EXPECT_FALSE(center.Load(only_main.path(), ""));
  MappingDir unusable;
  unusable.Write("x.conf", "no colon\n");
  EXPECT_FALSE(center.Load(unusable.path(), ""));
  EXPECT_EQ(center.ModelCount(), 0u);
}

// There is no main file, so each table is named after its model file. The field more refers to its
// own model: that link can be resolved, so user stays, but more appears in no statement.
TEST(BuildSqlTest, TheExampleAndEmptyFields) {
  MappingDir dir;
  dir.WriteAll({{"user.conf", "id: 整数型 << [ID]\nname: 文本型\nage: 整数型\nmore: user\n"},
                {"t.conf", "id: 整数型 << [ID]\n"},
                {"noid.conf", "a: int\n"}});
  ObjectMappingCenter center;
  ASSERT_TRUE(center.Load(dir.path(), ""));
  const VXObjectInfo* user = center.FindModel("user");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->insert_sql.source, G("INSERT INTO user (name, age) VALUES (@name:文本型, @age:整数型)"));
  // The ID is appended after the other fields, not put at its place in the file. Whoever binds
  // values by position has to follow this order.
  EXPECT_EQ(user->insert_with_id_sql.source,
            G("INSERT INTO user (name, age, id) VALUES (@name:文本型, @age:整数型, @id:整数型)"));
  EXPECT_EQ(user->update_sql.source, G("UPDATE user SET name = @name:文本型, age = @age:整数型 WHERE id = @id:整数型"));
  EXPECT_EQ(user->delete_sql.source, G("DELETE FROM user WHERE id = @id:整数型"));
  EXPECT_EQ(user->update_sql.text, "UPDATE user SET name = ?, age = ? WHERE id = ?");
  // Parameters follow the question marks from left to right: name, age, then id from the WHERE
  // part. The types 6 and 1 come from the words after the colons in the source.
  ASSERT_EQ(user->update_sql.params.size(), 3u);
  EXPECT_EQ(user->update_sql.params[0].type, 6);
  EXPECT_EQ(user->update_sql.params[1].type, 1);
  EXPECT_EQ(user->update_sql.params[2].name, "id");
  EXPECT_EQ(user->statement_id_column, "id");

  const VXObjectInfo* t = center.FindModel("t");
  EXPECT_EQ(t->insert_sql.source, "INSERT INTO t () VALUES ()");
  EXPECT_EQ(t->insert_with_id_sql.source, G("INSERT INTO t (id) VALUES (@id:整数型)"));
  EXPECT_EQ(t->update_sql.source, G("UPDATE t SET  WHERE id = @id:整数型"));
  // Without an [ID] mark no field is picked in its place, even if there is just one.
  EXPECT_TRUE(center.FindModel("noid")->statement_id_column.empty());
}

}  // namespace
}  // namespace oryx::test
