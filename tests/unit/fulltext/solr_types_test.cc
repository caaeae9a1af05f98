/*
 * Checks the conversions used for Solr: type codes to names and back, field definitions, dates,
 * query escaping and JSON text. The tests share no state, and several run one function over a
 * table of inputs and expected results, printing the input when a row fails.
 */
#include "oryxlib/data/fulltext/solr_types.h"

#include <gtest/gtest.h>

#include <string>

namespace oryx {
namespace {

// The OLE date of seconds since 1970.
double Ole(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

TEST(SolrTypes, NamesBothWays) {
  // Code 6 is listed under both flags because there the flag picks the name, "string" or
  // "text_cz". Codes outside 1 to 8 give an empty name.
  const struct {
    int32_t code;
    bool analysed;
    const char* name;
  } names[] = {{0, false, ""},          {1, true, "int"},      {2, false, "long"},   {3, true, "double"},
               {4, false, "float"},     {5, true, "boolean"},  {6, false, "string"}, {6, true, "text_cz"},
               {7, false, "date"},      {8, true, "binary"},   {9, false, ""},       {-1, true, ""}};
  for (const auto& n : names) EXPECT_EQ(SolrTypeName(n.code, n.analysed), n.name) << n.code;

  // The prefix "text" is enough to count as text, so "textual" does and "tex" does not. Unknown
  // names such as "pdate" fall back to code 6 without the text flag.
  const struct {
    const char* name;
    int32_t code;
    bool text;
  } table[] = {{"boolean", 5, false}, {"date", 7, false},     {"double", 3, false},      {"float", 4, false},
               {"int", 1, false},     {"long", 2, false},     {"string", 6, false},      {"binary", 8, false},
               {"text", 6, true},     {"text_cz", 6, true},   {"text_general", 6, true}, {"text_ws", 6, true},
               {"pdate", 6, false},   {"textual", 6, true},   {"", 6, false},            {"tex", 6, false}};
  for (const auto& t : table) {
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // the test.
    bool text = !t.text;
    EXPECT_EQ(SolrTypeTable(t.name, &text), t.code) << t.name;
    EXPECT_EQ(text, t.text) << t.name;
  }
}

TEST(SolrTypes, FieldDefinitionHasItsFlagsAsStrings) {
  IVFullTextDocField f;
  f.type = kFullTextText;
  f.name = "title";
  f.analysed = true;
  f.indexed = true;
  Json::Value def;
  SolrFieldDefinition(f, &def);
  EXPECT_EQ(SolrJsonText(def), "{\"indexed\":\"true\",\"name\":\"title\",\"stored\":\"false\",\"type\":\"text_cz\"}\n");
}

TEST(SolrTypes, DatesRoundTrip) {
  const int64_t seconds = 1577934245;  // 2020-01-02 03:04:05 UTC
  EXPECT_EQ(SolrDateText(Ole(seconds)), "2020-01-02T03:04:05Z");
  EXPECT_EQ(SolrDateText(Ole(seconds) + 0.4 / 86400), "2020-01-02T03:04:05Z");  // to the nearest second
  EXPECT_EQ(SolrDateText(Ole(seconds) + 0.6 / 86400), "2020-01-02T03:04:06Z");
  EXPECT_DOUBLE_EQ(SolrDateToValue("2020-01-02T03:04:05Z"), Ole(seconds));
  EXPECT_DOUBLE_EQ(SolrDateToValue("2020-01-02T03:04:05.250Z"), Ole(seconds));
  // Before 1970 the seconds are negative: -299937600 / 86400 is -3471.5, which gives day 22097.5,
  // the half being noon.
  EXPECT_DOUBLE_EQ(SolrDateToValue("1960-06-30T12:00:00Z"), Ole(-299937600));
  // This date is day 0, the same value that unreadable texts give below.
  EXPECT_EQ(SolrDateText(SolrDateToValue("1899-12-30T00:00:00Z")), "1899-12-30T00:00:00Z");
  for (const char* bad : {"", "2020-01-02", "2020-01-02T03:04:05", "2020-01-02T03:04:05+08:00", "soon"}) {
    EXPECT_EQ(SolrDateToValue(bad), 0) << bad;
  }
  EXPECT_EQ(SolrDateToValue(nullptr), 0);
  EXPECT_EQ(SolrDateText(1e10), "");
}

TEST(SolrTypes, QueryTextEscaping) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"news", "news"},
      {"x OR *:*", "x\\ OR\\ \\*\\:\\*"},
      {"a+b-c&&d||e!f(g)h{i}j[k]l^m\"n~o*p?q:r\\s/t", "a\\+b\\-c\\&\\&d\\|\\|e\\!f\\(g\\)h\\{i\\}j\\[k\\]l\\^m\\\"n\\~o\\*p\\?q\\:r\\\\s\\/t"},
      {"tab\there", "tab\\\there"},
      {"\xD0\xC2\xCE\xC5", "\xD0\xC2\xCE\xC5"},             // 新闻: no escapes
      {"\x95\x5C" "a b", "\x95\x5C" "a\\ b"},               // a GBK trail byte 0x5C stays
  };
  // Escaping the blanks around OR keeps the word inside one term, so it cannot act as an operator.
  for (const auto& c : cases) EXPECT_EQ(SolrEscapeQueryText(c.in), c.out) << c.in;
}

TEST(SolrTypes, JsonTextIsCompactSortedAndKeepsGbk) {
  Json::Value v(Json::objectValue);
  // The keys are set out of order on purpose; the expected text has them in byte order, with
  // "_type" first.
  v["title"]["set"] = "\xC8\xAB\xCE\xC4";  // 全文 (GBK)
  v["id"] = "7";
  v["_type"]["set"] = "news";
  Json::Value body(Json::arrayValue);
  body.append(v);
  EXPECT_EQ(SolrJsonText(body), "[{\"_type\":{\"set\":\"news\"},\"id\":\"7\",\"title\":{\"set\":\"\xC8\xAB\xCE\xC4\"}}]\n");
}

}  // namespace
}  // namespace oryx
