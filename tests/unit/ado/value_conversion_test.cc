/*
 * Runs tables of inputs and expected results through the conversions between ADO type numbers,
 * value type codes, VXValue and AdoVariant, then reads whole recordsets into lists of row maps.
 * The type tables come first because the recordset tests build on them: a column's ADO number
 * settles both the code in the column list and the tag of the values in its rows. The last test
 * covers the day counts that the date conversions rest on, with 1899-12-30 as day zero. Values and
 * lists are cleared explicitly before they go out of scope.
 */
#include "oryxlib/data/ado/value_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oryxlib/data/ado/ole_date.h"
#include "oryxlib/data/ado/recordset.h"
#include "tests/unit/mapping/gbk.h"

namespace oryx::test {
namespace {

// Many ADO numbers fold into one code, so the mapping loses detail: 2, 3, 16, 17 and 18 all become
// 1. The last row pins the fallback, where numbers without a counterpart, such as 999, give 0
// instead of an error.
TEST(ValueConversionTest, AdoTypeToValueTypeTable) {
  const std::vector<std::pair<std::vector<int32_t>, int32_t>> rows = {
      {{2, 3, 16, 17, 18}, 1},  {{19, 20, 21}, 2},         {{5, 6, 14, 131, 139}, 3}, {{4}, 4},
      {{11}, 5},                {{72, 129, 136, 200, 201}, 6}, {{7, 64, 133, 134, 135}, 7},
      {{128, 204, 205}, 8},     {{8, 130, 202, 203}, 96},  {{0, 1, 9, 12, 132, 999}, 0},
  };
  for (const auto& row : rows) {
    for (int32_t t : row.first) EXPECT_EQ(ADOTypeToValueType(t), row.second) << "ADO type " << t;
  }
}

// Going back gives one representative per code, so a round trip need not return the number it
// began with: 16 becomes 1, and 1 becomes 3. The wide flag changes the answer for code 6 alone,
// from 200 to 202; code 96 is wide either way.
TEST(ValueConversionTest, ValueTypeToADOTypeTable) {
  struct Row {
    int32_t code, narrow, wide;
  };
  for (const Row& r : std::vector<Row>{{1, 3, 3}, {2, 20, 20}, {3, 5, 5}, {4, 4, 4}, {5, 11, 11}, {6, 200, 202},
                                       {96, 202, 202}, {7, 135, 135}, {8, 128, 128}, {0, 0, 0}, {255, 0, 0},
                                       {11, 0, 0}}) {
    EXPECT_EQ(ValueTypeToADOType(r.code, false), r.narrow) << r.code;
    EXPECT_EQ(ValueTypeToADOType(r.code, true), r.wide) << r.code;
  }
}

// A value that clears itself.
struct Val {
  VXValue v;
  // Clearing in the destructor covers every way out of the scope, including the early return of a
  // failed ASSERT.
  ~Val() { v.Clear(); }
};

TEST(ValueConversionTest, ValueToVariantTable) {
  // One conversion: value is converted to code, and the resulting variant must match in kind, text
  // and size. A bool code is expected as kInt holding 0 or 1, not as a kind of its own.
  struct Case {
    const char* label;
    VXValue value;
    int32_t code;
    bool wide;
    AdoVariant::Kind kind;
    std::string text;  // the expected variant's text form
    // The number ValueToVariant returns. Wide text counts two bytes a character, so "abc" gives 6,
    // yet empty text gives 1 whether wide or not. An unconvertible value gives 0 together with
    // kEmpty.
    int32_t size;
  };
  DateParts day;
  ParseDateText("2024-03-05 06:07:08", &day);
  // Needed for the case that starts from a value already tagged as a date, which must come out
  // with its time of day intact.
  const double ole = OleDateFromParts(day);
  // Text is read as a number up to the first character that does not fit, so "42abc" gives 42 and
  // "x" gives 0. Date text that fails to parse takes the same route: "2024-02-30" is no real day,
  // so its leading 2024 is taken as a day count, and 2024 days after 1899-12-30 is 1905-07-16. The
  // bool cases show that the match on "TRUE" is case-sensitive.
  std::vector<Case> cases = {
      {"int from text", VXValue("42abc"), 1, false, AdoVariant::Kind::kInt, "42", 4},
      {"int from no number", VXValue("x"), 1, false, AdoVariant::Kind::kInt, "0", 4},
      {"int from double", VXValue(7.9, false), 1, false, AdoVariant::Kind::kInt, "7", 4},
      {"long from text", VXValue("-9000000000"), 2, false, AdoVariant::Kind::kLong, "-9000000000", 8},
      {"double from text", VXValue("2.5e1"), 3, false, AdoVariant::Kind::kDouble, "25", 8},
      {"float from int", VXValue(int32_t{3}), 4, false, AdoVariant::Kind::kFloat, "3", 4},
      {"bool from TRUE", VXValue("TRUE"), 5, false, AdoVariant::Kind::kInt, "1", 4},
      {"bool from True", VXValue("True"), 5, false, AdoVariant::Kind::kInt, "0", 4},
      {"bool from zhen", VXValue(G("真").c_str()), 5, false, AdoVariant::Kind::kInt, "1", 4},
      {"bool from bool", VXValue(true), 5, false, AdoVariant::Kind::kInt, "1", 4},
      {"text", VXValue(G("中文").c_str()), 6, false, AdoVariant::Kind::kText, G("中文"), 4},
      {"empty text", VXValue(""), 6, false, AdoVariant::Kind::kText, "", 1},
      {"text from int", VXValue(int32_t{12}), 6, false, AdoVariant::Kind::kText, "12", 3},
      {"wide text", VXValue(G("中文").c_str()), 6, true, AdoVariant::Kind::kText, G("中文"), 4},
      {"wide text code", VXValue("abc"), 96, false, AdoVariant::Kind::kText, "abc", 6},
      {"empty wide text", VXValue(""), 96, false, AdoVariant::Kind::kText, "", 1},
      {"date from days", VXValue("45356.5"), 7, false, AdoVariant::Kind::kDate, "2024-03-05 12:00:00", 8},
      {"date from date text", VXValue("2024-03-05 06:07:08"), 7, false, AdoVariant::Kind::kDate,
       "2024-03-05 06:07:08", 8},
      {"date from day text", VXValue("2024-03-05"), 7, false, AdoVariant::Kind::kDate, "2024-03-05 00:00:00", 8},
      {"date from bad date text", VXValue("2024-02-30"), 7, false, AdoVariant::Kind::kDate, "1905-07-16 00:00:00", 8},
      {"date from date", VXValue(ole, true), 7, false, AdoVariant::Kind::kDate, "2024-03-05 06:07:08", 8},
      {"bytes from text", VXValue("ab"), 8, false, AdoVariant::Kind::kBytes, "ab", 2},
      {"bytes from int", VXValue(int32_t{5}), 8, false, AdoVariant::Kind::kEmpty, "", 0},
      {"no type", VXValue("x"), 0, false, AdoVariant::Kind::kEmpty, "", 0},
      {"map code", VXValue("x"), 11, false, AdoVariant::Kind::kEmpty, "", 0},
  };
  Val bytes;
  // The explicit length matters because of the zero in the middle: all three bytes must arrive,
  // not just the one before it.
  bytes.v.SetBytes("\x01\x00\x02", 3);
  cases.push_back({"bytes from bytes", bytes.v, 8, false, AdoVariant::Kind::kBytes, std::string("\x01\x00\x02", 3), 3});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    AdoVariant out;
    EXPECT_EQ(ValueToVariant(c.value, c.code, &out, c.wide), c.size);
    EXPECT_EQ(out.kind(), c.kind);
    EXPECT_EQ(out.ToText(), c.text);
    // This case's value was taken from bytes.v, which Val clears at the end of the test, so it
    // must not be cleared here as well.
    if (std::string(c.label) != "bytes from bytes") c.value.Clear();
  }
}

// One column of each normalised type, and a row holding a value for each.
std::unique_ptr<MemoryRecordset> TypedRecordset() {
  // The order of the columns is a contract: AddRow below supplies its values by position, and the
  // expected codes in RecordsetToListTagsAndColumns are listed in the same order.
  auto rs = std::make_unique<MemoryRecordset>(std::vector<RecordsetField>{
      {"small", 2}, {"big", 20}, {"dec", 131}, {"real", 4}, {"flag", 11}, {"when", 135}, {"name", 200},
      {"wname", 202}, {"blob", 205}, {"odd", 0}, {"gone", 3}});
  // 1LL << 40 does not fit in 32 bits, so a long cut down to an int would show. The blob starts
  // with a zero byte and therefore needs its length of 2 spelled out. The final null belongs to
  // "gone".
  rs->AddRow({AdoVariant::Int(-7), AdoVariant::Long(1LL << 40), AdoVariant::Double(1.25), AdoVariant::Float(0.5f),
              AdoVariant::Bool(true), AdoVariant::Date(45356.25), AdoVariant::Text(G("中文")),
              AdoVariant::Text("w"), AdoVariant::Bytes(std::string("\x00\xFF", 2)), AdoVariant::Text("?"),
              AdoVariant::Null()});
  return rs;
}

TEST(ValueConversionTest, RecordsetToListTagsAndColumns) {
  auto rs = TypedRecordset();
  VList columns;
  // The caller owns the returned list. A maximum of 0 sets no limit.
  std::unique_ptr<VList> rows(RecordsetToList(rs.get(), 0, &columns));
  ASSERT_EQ(rows->Count(), 1);
  VMap* row = (*rows)[0].GetMapPtr();
  ASSERT_NE(row, nullptr);
  // Tags describe the stored values, not the columns: "wname" holds a value tagged 6 although its
  // column is listed with code 96 further down. "odd" has no known type but still gets an entry,
  // with tag 0.
  const std::vector<std::pair<std::string, int32_t>> tags = {
      {"small", 1}, {"big", 2}, {"dec", 3}, {"real", 4}, {"flag", 5}, {"when", 7}, {"name", 6}, {"wname", 6},
      {"blob", 8}, {"odd", 0}};
  for (const auto& t : tags) {
    ASSERT_NE(row->Find(t.first), nullptr) << t.first;
    EXPECT_EQ(row->Find(t.first)->tag(), t.second) << t.first;
  }
  EXPECT_EQ(row->Find("gone"), nullptr) << "a NULL field is left out of its row";
  EXPECT_EQ(row->Find("small")->GetInt(), -7);
  EXPECT_EQ(row->Find("big")->GetLong(), 1LL << 40);
  EXPECT_EQ(row->Find("name")->ToString(), G("中文"));
  EXPECT_EQ(row->Find("blob")->GetBinarySize(), 2);
  // The stored date is 45356.25, and a quarter of a day is 06:00.
  EXPECT_EQ(row->Find("when")->ToString(), "2024-03-05 06:00:00");

  ASSERT_EQ(columns.Count(), 11) << "the column list names every column, the NULL one too";
  // One code per column, in column order. The last is 1 because "gone" has ADO type 3: the code
  // comes from the column's type, even where the row holds NULL.
  const std::vector<int32_t> codes = {1, 2, 3, 4, 5, 7, 6, 96, 8, 0, 1};
  for (int32_t i = 0; i < columns.Count(); ++i) {
    VMap* c = columns[static_cast<size_t>(i)].GetMapPtr();
    EXPECT_EQ(c->Find(kColumnTypeKey)->GetInt(), codes[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(columns[10].GetMapPtr()->Find(kColumnNameKey)->ToString(), "gone");
  rows->Clear();
  columns.Clear();
}

TEST(ValueConversionTest, MaximumRowsAndRepeatedNames) {
  MemoryRecordset rs({{"a", 3}, {"a", 200}});
  for (int i = 1; i <= 5; ++i) rs.AddRow({AdoVariant::Int(i), AdoVariant::Text("t" + std::to_string(i))});
  for (int32_t max : {2, 0, -1}) {
    // Rewinds so that each pass starts at the first row, wherever the previous read left the
    // cursor.
    rs.MoveFirst();
    std::unique_ptr<VList> rows(RecordsetToList(&rs, max, nullptr));
    // Only a positive maximum limits the rows; 0 and -1 both return all five.
    EXPECT_EQ(rows->Count(), max == 2 ? 2 : 5) << max;
    EXPECT_EQ((*rows)[0].GetMapPtr()->Find("a")->ToString(), "t1") << "the later column of a name counts";
    rows->Clear();
  }
}

TEST(ValueConversionTest, ReadFieldValueUnknownTypeLeavesTarget) {
  Val target;
  target.v.SetInt(5);
  // Type 0 cannot be read: the call returns false and the 5 set before must survive.
  EXPECT_FALSE(ReadFieldValue(0, AdoVariant::Int(1), &target.v, 0));
  EXPECT_EQ(target.v.GetInt(), 5);
  // The last argument caps the bytes taken, so six bytes shrink to three. The target held an int
  // until now and changes type in place.
  EXPECT_TRUE(ReadFieldValue(128, AdoVariant::Bytes("abcdef"), &target.v, 3));
  EXPECT_EQ(target.v.GetBinarySize(), 3);
  // The field's type decides the tag, not the variant's kind: 8589934597 arrives as a long but is
  // stored as an int because the column type is 3.
  EXPECT_TRUE(ReadFieldValue(3, AdoVariant::Long(1LL << 33 | 5), &target.v, 0));
  EXPECT_EQ(target.v.tag(), VSTORETYPE_INT);
}

TEST(OleDateTest, PartsRoundTrip) {
  DateParts p;
  ASSERT_TRUE(ParseDateText("1899-12-30", &p));
  EXPECT_DOUBLE_EQ(OleDateFromParts(p), 0.0);
  // Combines a leap day in a century year with the last second of a day. 86399/86400 has no exact
  // binary form, so a conversion back that merely truncated could land on second 58.
  ASSERT_TRUE(ParseDateText("2000-02-29 23:59:59", &p));
  DateParts back;
  ASSERT_TRUE(OleDateToParts(OleDateFromParts(p), &back));
  EXPECT_EQ(back.year, 2000);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.second, 59);
  // The parser is strict: 2001 has no 29 February, fields have fixed widths, hour 24 is out of
  // range, and neither a "T" separator nor a leading space is accepted.
  for (const char* bad : {"2001-02-29", "2024-1-05", "2024-01-05 24:00:00", "2024-01-05T01:02:03", " 2024-01-05",
                          "2024-01-05 1:02:03", ""}) {
    EXPECT_FALSE(ParseDateText(bad, &p)) << bad;
  }
  // Negative values run straight back along the time line: -1.5 is -2 days plus half a day, hence
  // noon on the 28th.
  ASSERT_TRUE(OleDateToParts(-1.5, &back));  // before 1899-12-30
  EXPECT_EQ(back.year, 1899);
  EXPECT_EQ(back.day, 28);
  EXPECT_EQ(back.hour, 12);
  // A day count far beyond the calendar must be refused, not wrapped into some valid-looking date.
  EXPECT_FALSE(OleDateToParts(1e12, &back));
}

}  // namespace
}  // namespace oryx::test
