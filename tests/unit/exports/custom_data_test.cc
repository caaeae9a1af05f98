// oryx_mapConvToCustomData: filling a module record through a definition
// file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/host_heap.h"
#include "tests/unit/exports/container_fixture.h"

namespace oryx::test {
namespace {

// A temporary directory holding one definition file, removed afterwards.
class DefinitionFile {
 public:
  explicit DefinitionFile(const std::string& content) {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/oryx-def-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/record.def";
    FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  ~DefinitionFile() {
    // The file goes first, because rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// GBK type names.
const std::string kText = "\xCE\xC4\xB1\xBE\xD0\xCD";
const std::string kInt = "\xD5\xFB\xCA\xFD\xD0\xCD";
const std::string kLong = "\xB3\xA4\xD5\xFB\xCA\xFD\xD0\xCD";
const std::string kDecimal = "\xD0\xA1\xCA\xFD\xD0\xCD";
// Stands in for the plain colon on one definition line, so both separators are covered.
const std::string kWideColon = "\xA3\xBA";

class CustomData : public ContainerTest {
 protected:
  HostArg Fill(MapHandle& m, const std::string& path, unsigned char* record) {
    return On(m, "oryx_mapConvToCustomData", [&](rt::Args& a) {
      a.Text(path);
      HostArg r{};
      r.value.ptr = record;
      r.type = 0x40000001u;  // a module record type
      a.Raw(r);
    });
  }
};

TEST_F(CustomData, FieldsArePackedInDefinitionOrder) {
  DefinitionFile def("# record fields\r\nname: " + kText + "\r\nage" + kWideColon + kInt +
                     "\r\nid: " + kLong + "\r\nnote: " + kDecimal + "\r\nscore: " + kInt + "\r\n");
  MapHandle m;
  On(m, "oryx_mapSetString", [](rt::Args& a) { a.Text("name").Text("\xD5\xC5\xC8\xFD"); });
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("age").Int(42); });
  On(m, "oryx_mapSetLong", [](rt::Args& a) { a.Text("id").Long(5000000000LL); });
  On(m, "oryx_mapSetString", [](rt::Args& a) { a.Text("score").Text("17"); });
  // The map does hold a value for note, so the missing bytes in the record come from the field's
  // type and not from an absent key.
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("note").Int(99); });

  unsigned char record[32];
  std::memset(record, 0xEE, sizeof record);
  // The fill frees whatever pointer the text field holds, so it must be a runtime block; the 0xEE
  // filler left there would be taken for an address.
  void* old_text = rt::Alloc(4);  // the text the field held: returned to the runtime
  std::memcpy(record, &old_text, sizeof old_text);

  EXPECT_TRUE(Bool(Fill(m, def.path(), record)));
  char* name = nullptr;
  int32_t age = 0, score = 0;
  int64_t id = 0;
  // The fields follow each other without padding: text pointer at 0, int at 8, long at 12, int at
  // 20. The long is therefore not aligned to 8, and memcpy reads it without a misaligned access.
  std::memcpy(&name, record, 8);
  std::memcpy(&age, record + 8, 4);
  std::memcpy(&id, record + 12, 8);
  std::memcpy(&score, record + 20, 4);  // the note line wrote nothing
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(age, 42);
  EXPECT_EQ(id, 5000000000LL);
  // The map holds the text "17"; the field's type in the definition decides the conversion to an
  // int.
  EXPECT_EQ(score, 17);
  for (size_t i = 24; i < sizeof record; ++i) EXPECT_EQ(record[i], 0xEE) << i;
  rt::Free(name);
}

TEST_F(CustomData, MissingKeysWriteNullAndZero) {
  DefinitionFile def("title: " + kText + "\nn: " + kInt + "\nbig: " + kLong + "\n");
  MapHandle m;
  // Exactly the three fields: 8 bytes of pointer, 4 of int and 8 of long.
  unsigned char record[20];
  std::memset(record, 0xEE, sizeof record);
  // Only the pointer is cleared beforehand. The other 12 bytes keep the filler, so finding zeros
  // there proves that the absent keys were written.
  std::memset(record, 0, 8);  // a module's text field holds null or a runtime text
  EXPECT_TRUE(Bool(Fill(m, def.path(), record)));
  unsigned char zero[20] = {};
  EXPECT_EQ(std::memcmp(record, zero, sizeof record), 0);
}

TEST_F(CustomData, UnreadableFileWritesNothing) {
  MapHandle m;
  On(m, "oryx_mapSetInt", [](rt::Args& a) { a.Text("n").Int(1); });
  unsigned char record[8];
  std::memset(record, 0xEE, sizeof record);
  // The result is true even though no definition could be read, so it does not tell a caller that
  // the record was filled.
  EXPECT_TRUE(Bool(Fill(m, "/nonexistent-dir/record.def", record)));
  EXPECT_TRUE(Bool(Fill(m, "", record)));
  for (unsigned char b : record) EXPECT_EQ(b, 0xEE);
}

}  // namespace
}  // namespace oryx::test
