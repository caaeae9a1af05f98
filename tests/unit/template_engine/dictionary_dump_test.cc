// The dictionary dump, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/template_dictionary_dump.h"

namespace oryx {
namespace tpl {
namespace {

// The global block at level `indent` (this test program sets no global values).
std::string GlobalBlock(const std::string& pad, const std::string& inner) {
  // The value of BI_NEWLINE is a real line break, so its closing "<" stands in column zero
  // whatever the padding. Callers must pass matching strings, with inner two spaces longer than a
  // non-empty pad, or three spaces when pad is empty.
  return pad + "global dictionary {\n" + inner + "BI_NEWLINE: >\n<\n" + inner + "BI_SPACE: > <\n" + pad + "};\n";
}

std::string Dump(const TemplateDictionary& d, int indent = 0) {
  std::string out;
  d.DumpToString(&out, indent);
  return out;
}

TEST(DictionaryDump, ExampleByteForByte) {
  TemplateDictionary page("page");
  page.SetValue("title", "Hi");
  page.AddSectionDictionary("row")->SetValue("n", "1");
  // The expected widths are 0, 3, 5 and 7 spaces. They fit levels 0, 2, 4 and 6 with one extra
  // space on every line that is indented at all, which is also why a start of 4 gives 5 further
  // down.
  const std::string expected =
      "global dictionary {\n"
      "   BI_NEWLINE: >\n"
      "<\n"
      "   BI_SPACE: > <\n"
      "};\n"
      "dictionary 'page' {\n"
      "   title: >Hi<\n"
      "   section row (dict 1 of 1) -->\n"
      "     dictionary 'page/row#1' {\n"
      "       n: >1<\n"
      "     }\n"
      "}\n";
  EXPECT_EQ(Dump(page), expected);

  // With indent 4 every line moves: 5, 7, 9 spaces by level.
  const std::string indented =
      GlobalBlock("     ", "       ") +
      "     dictionary 'page' {\n"
      "       title: >Hi<\n"
      "       section row (dict 1 of 1) -->\n"
      "         dictionary 'page/row#1' {\n"
      "           n: >1<\n"
      "         }\n"
      "     }\n";
  // The starting indentation moves the global block as well as the dictionary, so both parts of
  // the expected text carry the wider padding.
  EXPECT_EQ(Dump(page, 4), indented);

  // DumpToString appends.
  std::string out = "kept:";
  page.DumpToString(&out, 0);
  EXPECT_EQ(out, "kept:" + expected);
}

TEST(DictionaryDump, Cases) {
  const std::string globals = GlobalBlock("", "   ");
  {
    // With nothing set, the braces enclose no lines, and no template dictionary block appears.
    TemplateDictionary empty("e");
    EXPECT_EQ(Dump(empty), globals + "dictionary 'e' {\n}\n");
  }
  {
    TemplateDictionary d("d");
    // The names are set as b, then a, but come out as a, then b, so the dump does not follow
    // insertion order. The second line of the value gets no padding, because line breaks inside a
    // value are copied as they are.
    d.SetValue("b", "two\nlines");
    d.SetValue("a", "first");
    EXPECT_EQ(Dump(d), globals + "dictionary 'd' {\n   a: >first<\n   b: >two\nlines<\n}\n");
  }
  {
    TemplateDictionary d("d");
    // Both the "dict 1 of 2" counter and the "#1" in the name start at one and follow the order of
    // adding.
    d.AddSectionDictionary("s")->SetValue("i", "1");
    d.AddSectionDictionary("s")->SetValue("i", "2");
    EXPECT_EQ(Dump(d), globals +
                           "dictionary 'd' {\n"
                           "   section s (dict 1 of 2) -->\n"
                           "     dictionary 'd/s#1' {\n"
                           "       i: >1<\n"
                           "     }\n"
                           "   section s (dict 2 of 2) -->\n"
                           "     dictionary 'd/s#2' {\n"
                           "       i: >2<\n"
                           "     }\n"
                           "}\n");
  }
  {
    TemplateDictionary d("d");
    d.SetFilename("page.tpl");
    // This include never gets a file name, which the dump reports in its heading. Each include
    // prints the global block again at its own depth, whereas section dictionaries do not.
    d.AddIncludeDictionary("inc");
    d.AddIncludeDictionary("inc")->SetFilename("part.tpl");
    EXPECT_EQ(Dump(d), globals +
                           "dictionary 'd (intended for page.tpl)' {\n"
                           "   include-template inc (dict 1 of 2, **NO FILENAME SET; THIS DICT WILL BE IGNORED**) -->\n" +
                           GlobalBlock("     ", "       ") +
                           "     dictionary 'd/inc#1' {\n"
                           "     }\n"
                           "   include-template inc (dict 2 of 2, from part.tpl) -->\n" +
                           GlobalBlock("     ", "       ") +
                           "     dictionary 'd/inc#2 (intended for part.tpl)' {\n"
                           "     }\n"
                           "}\n");
  }
  {
    TemplateDictionary d("d");
    // Sections shown for the whole tree are printed in their own block between the globals and the
    // dictionary. The section holds one entry, named 'empty dictionary', and the block for 'd'
    // stays empty.
    d.ShowTemplateGlobalSection("shown");
    EXPECT_EQ(Dump(d), globals +
                           "template dictionary {\n"
                           "   section shown (dict 1 of 1) -->\n"
                           "     dictionary 'empty dictionary' {\n"
                           "     }\n"
                           "};\n"
                           "dictionary 'd' {\n"
                           "}\n");
  }
}

TEST(IndentedWriter, IndentsLineStartsOnly) {
  std::string out;
  {
    IndentedWriter w(&out, 0);
    w.Write("a", "", "b", "\n");
    w.Indent();
    // Padding is added once per Write, and only if the output is at the start of a line. One call
    // with "x\ny\n" therefore pads x with three spaces and leaves y at column zero.
    w.Write("x\ny\n");
    w.Indent();
    w.Write("deep\n");
    w.Outdent();
    w.Outdent();
  }
  EXPECT_EQ(out, "ab\n   x\ny\n     deep\n");
  // The text "mid" has no line break, so the writer is still inside a line, and changing the
  // indentation there fails a check. EXPECT_EXIT runs the block in a child process and matches the
  // message on its error output.
  EXPECT_EXIT(
      {
        std::string s;
        IndentedWriter w(&s, 0);
        w.Write("mid");
        w.Indent();
      },
      ::testing::ExitedWithCode(1), "Check failed: line_state_ == AT_BEGINNING");
  // The indentation given at construction is the floor. Starting at 2, an Outdent without an
  // earlier Indent would go below it and ends the process.
  EXPECT_EXIT(
      {
        std::string s;
        IndentedWriter w(&s, 2);
        w.Outdent();
      },
      ::testing::ExitedWithCode(1), "Check failed: current_indentation_ >= original_indentation_");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
