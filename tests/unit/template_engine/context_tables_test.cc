// Every row of the two context machines' state tables, written down as the
// table of the state machine's documentation reads, checked byte by byte
// against the generated tables.
#include "oryxlib/template/engine/context_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace oryx {
namespace tpl {
namespace {

// "# name context other | SET->next SET->next ..."; SET is a comma list of
// WS, NAME, ATTR, FF (0xFF), BS (backslash), LF or literal bytes.
const char* const kHtmlRows[] = {
    "0 text 0 text | <->tag_start",
    "1 tag_start 1 text | !->declaration_start NAME->tag_name <->tag_start ?->pi",
    "2 tag_name 1 error | WS->tag_space NAME->tag_name >->tag_close FF->text",
    "3 declaration_start 0 declaration_body | -->comment_open >,FF->text",
    "4 declaration_body 0 declaration_body | >,FF->text",
    "5 comment_open 0 text | -->comment_body",
    "6 comment_body 4 comment_body | -->comment_dash FF->text",
    "7 comment_dash 4 comment_body | -->comment_dash_dash FF->text",
    "8 comment_dash_dash 4 comment_body | -->comment_dash_dash >,FF->text",
    "9 pi 0 pi | ?->pi_may_end FF->text",
    "10 pi_may_end 0 pi | >,FF->text",
    "11 tag_space 1 error | WS,/->tag_space ATTR->attr >->tag_close FF->text",
    "12 tag_close 0 text | <->tag_start",
    "13 attr 2 error | WS->attr_space ATTR->attr /->tag_space =->value >->tag_close FF->text",
    "14 attr_space 2 error | WS->attr_space ATTR->attr /->tag_space =->value >->tag_close FF->text",
    "15 value 3 value_text | WS->value \"->value_dq_start '->value_q_start >->tag_close FF->text",
    "16 value_text 3 value_text | WS->tag_space >->tag_close FF->text",
    "17 value_q_start 3 value_q | '->tag_space FF->text",
    "18 value_q 3 value_q | '->tag_space FF->text",
    "19 value_dq_start 3 value_dq | \"->tag_space FF->text",
    "20 value_dq 3 value_dq | \"->tag_space FF->text",
    "21 cdata_comment_start 0 cdata_text | -->cdata_comment_start_dash FF->text",
    "22 cdata_comment_start_dash 0 cdata_text | -->cdata_comment_body FF->text",
    "23 cdata_comment_body 0 cdata_comment_body | -->cdata_comment_dash FF->text",
    "24 cdata_comment_dash 0 cdata_comment_body | -->cdata_comment_dash_dash FF->text",
    "25 cdata_comment_dash_dash 0 cdata_comment_body | -->cdata_comment_dash_dash >->cdata_text FF->text",
    "26 cdata_text 0 cdata_text | <->cdata_lt FF->text",
    "27 cdata_lt 0 cdata_text | !->cdata_comment_start /->cdata_may_close FF->text",
    "28 cdata_may_close 0 cdata_text | WS->tag_space NAME->cdata_may_close >,FF->text",
    "29 js_file 5 js_file | FF->text",
    "30 css_file 6 css_file | FF->text",
};

// Row 6 spans two adjacent literals that the compiler joins, so this array holds 15 entries. A
// dropped comma elsewhere would merge two rows in the same way, and the count given to
// CheckMachine is typed by hand, so it must follow the array length.
const char* const kJsRows[] = {
    "0 js_text 0 js_text | \"->js_dq '->js_q /->js_slash",
    "1 js_q 1 js_q | ',FF->js_text BS->js_q_e",
    "2 js_q_e 1 js_q | FF->js_text",
    "3 js_dq 2 js_dq | \",FF->js_text BS->js_dq_e",
    "4 js_dq_e 2 js_dq | FF->js_text",
    "5 js_slash 0 js_text | *->js_comment_ml /->js_comment_ln",
    "6 js_regexp_slash 0 js_regexp | *->js_comment_ml /->js_comment_ln [->js_regexp_bracket BS->js_regexp_e "
    "FF->js_text",
    "7 js_regexp 3 js_regexp | /,FF->js_text [->js_regexp_bracket BS->js_regexp_e",
    "8 js_regexp_bracket 3 js_regexp_bracket | BS->js_regexp_bracket_e ]->js_regexp FF->js_text",
    "9 js_regexp_bracket_e 3 js_regexp_bracket | FF->js_text",
    "10 js_regexp_e 3 js_regexp | FF->js_text",
    "11 js_comment_ln 4 js_comment_ln | LF->js_comment_after FF->js_text",
    "12 js_comment_ml 4 js_comment_ml | *->js_comment_ml_close FF->js_text",
    "13 js_comment_ml_close 4 js_comment_ml | /->js_comment_after FF->js_text",
    "14 js_comment_after 0 js_text | \"->js_dq '->js_q /->js_slash",
};

// Turns the part of an exception before its arrow into byte values. "WS,/" gives five bytes: tab,
// line feed, carriage return, space and slash. A comma separates items, so it cannot itself be
// listed as a literal byte.
std::set<int> ExpandSet(const std::string& spec) {
  std::set<int> bytes;
  auto add_all = [&](const std::string& chars) {
    // The cast keeps bytes from 0x80 up positive where char is signed. The caller uses these
    // numbers as indexes into a 256-entry vector.
    for (char c : chars) bytes.insert(static_cast<unsigned char>(c));
  };
  const std::string attr = "-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  std::stringstream parts(spec);
  std::string part;
  while (std::getline(parts, part, ',')) {
    if (part == "WS") {
      add_all("\t\n\r ");
    } else if (part == "NAME") {
      // NAME is ATTR plus the slash. That is why tag_name keeps a slash inside the name, while the
      // attr row can send it to tag_space without clashing with ATTR.
      add_all(attr + "/");
    } else if (part == "ATTR") {
      add_all(attr);
    } else if (part == "FF") {
      bytes.insert(0xFF);
    } else if (part == "BS") {
      bytes.insert('\\');
    } else if (part == "LF") {
      bytes.insert('\n');
    } else {
      // Whatever is not a keyword is added character by character, so a mistyped keyword would
      // count as its own letters.
      add_all(part);
    }
  }
  return bytes;
}

// Rebuilds all 256 transitions of each row from its text and compares them with the generated
// table. The ASSERT macros leave only this function, so the calling test still runs its remaining
// checks.
void CheckMachine(const ContextMachineTables& tables, const char* const* rows, int num_rows) {
  std::map<std::string, int> state_of;
  for (int s = 0; s < num_rows; ++s) state_of[tables.names[s]] = s;
  // The error target has no row of its own, so its name is added by hand. A name that is neither
  // here nor among the first num_rows states fails the lookups below.
  state_of["error"] = STATE_ERROR;
  for (int r = 0; r < num_rows; ++r) {
    SCOPED_TRACE(rows[r]);
    std::stringstream in(rows[r]);
    int number, context;
    std::string name, other, bar;
    in >> number >> name >> context >> other >> bar;
    // The row's position is used as the state number in every table lookup, so the written number
    // has to agree with it.
    ASSERT_EQ(number, r);
    ASSERT_EQ(bar, "|");
    EXPECT_STREQ(tables.names[r], name.c_str());
    EXPECT_EQ(tables.contexts[r], context);
    ASSERT_TRUE(state_of.count(other));
    // The default target fills the whole row first and the exceptions then overwrite it. For
    // comment_open every byte starts as text, then only the dash is changed to comment_body.
    std::vector<int> expected(256, state_of[other]);
    std::string exception;
    while (in >> exception) {
      // The last arrow is the separator, so the set may contain dashes and angle brackets. In
      // "-->comment_open" it is found at index 1, leaving "-" as the set and the text from index 3
      // as the target.
      const size_t arrow = exception.rfind("->");
      ASSERT_NE(arrow, std::string::npos) << exception;
      const std::string target = exception.substr(arrow + 2);
      ASSERT_TRUE(state_of.count(target)) << target;
      // Exceptions apply from left to right, so with overlapping sets the later one would win.
      for (int b : ExpandSet(exception.substr(0, arrow))) expected[b] = state_of[target];
    }
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(tables.transitions[r][b], expected[b]) << "byte 0x" << std::hex << b;
    }
  }
}

TEST(ContextTables, HtmlRowsMatchTheTable) {
  const ContextMachineTables& tables = HtmlMachineTables();
  // The table has two more states than there are rows. State 31 is checked separately below.
  ASSERT_EQ(tables.num_states, 33);
  CheckMachine(tables, kHtmlRows, 31);
  // State 31 has a name but nothing leads to it; it reports text.
  EXPECT_STREQ(tables.names[31], "null");
  EXPECT_EQ(tables.contexts[31], 0);
  for (int s = 0; s < 31; ++s) {
    for (int b = 0; b < 256; ++b) EXPECT_NE(tables.transitions[s][b], 31);
  }
}

TEST(ContextTables, JavascriptRowsMatchTheTable) {
  const ContextMachineTables& tables = JsMachineTables();
  ASSERT_EQ(tables.num_states, 16);
  CheckMachine(tables, kJsRows, 15);
  EXPECT_EQ(tables.contexts[15], 0);
  // Unlike the HTML machine, where tag_name and the attribute states fall back to error, this one
  // has no transition to the error state. The loop includes state 15, which has no row.
  for (int s = 0; s < 16; ++s) {
    for (int b = 0; b < 256; ++b) EXPECT_NE(tables.transitions[s][b], STATE_ERROR) << s;
  }
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
