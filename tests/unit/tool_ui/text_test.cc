// Texts between GBK and the terminal, and the paths of a dropped paste.
#include <gtest/gtest.h>

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/dropped_paths.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::ui {
namespace {

// Checks text conversion between UTF-8, GBK and the locale's charset, the cell widths and
// character steps of GBK text, clipped painting on a memory canvas, and the parsing of pasted
// paths. Tests pass literal input straight to the functions and share no state.
TEST(TextCells, WideCharactersTakeTwoCells) {
  struct Case {
    std::string utf8;
    int width;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"总访问次数:8", 12}, {"ＡＢ", 4}, {"a\tb", 3},
  };
  // Wide characters count two cells and the rest one: five Chinese characters plus ":8" give 5 * 2
  // + 2 = 12. A tab counts as one cell, so "a\tb" is 3.
  for (const Case& c : cases) EXPECT_EQ(GbkWidth(Utf8ToGbk(c.utf8)), c.width) << c.utf8;
  // A control character shows as "?".
  EXPECT_EQ(GbkGlyphs("a\x01").back().ch, U'?');
}

TEST(TextCells, CharacterStepsPairLeadBytesOnlyWithTrailBytes) {
  // The literal is split before "b" because b is a hex digit and would otherwise extend the \xD0
  // escape. Offsets: a at 0, the pair at 1 and 2, b at 3.
  const std::string t = "a\xD6\xD0" "b";  // a中b
  EXPECT_EQ(NextCharEnd(t, 0), 1u);
  EXPECT_EQ(NextCharEnd(t, 1), 3u);
  EXPECT_EQ(PrevCharStart(t, 3), 1u);
  EXPECT_EQ(PrevCharStart(t, 4), 3u);
  // A lead byte before a space is a byte of its own.
  const std::string odd = "\x81 x";
  EXPECT_EQ(NextCharEnd(odd, 0), 1u);
  EXPECT_EQ(PrevCharStart(odd, 2), 1u);
}

TEST(TextCells, Utf8DecodingAndTheLocaleCharset) {
  EXPECT_EQ(DecodeUtf8("a\xE4\xB8\xAD"), U"a\u4E2D");
  // Each undecodable byte gives its own U+FFFD: one for \xFF, then two for the cut-off sequence E4
  // B8.
  EXPECT_EQ(DecodeUtf8("\xFF" "a\xE4\xB8"), U"\uFFFDa\uFFFD\uFFFD");
  for (char32_t c : {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'}) EXPECT_EQ(DecodeUtf8(EncodeUtf8(c)), std::u32string(1, c));
  EXPECT_EQ(LocaleToGbk("\xE6\x97\xA5\xE5\xBF\x97.log", "UTF-8"), "\xC8\xD5\xD6\xBE.log");     // 日志.log
  EXPECT_EQ(LocaleToGbk("\xE6\x97\xA5", "ANSI_X3.4-1968"), "\xC8\xD5");                        // the C locale reads UTF-8
  EXPECT_EQ(LocaleToGbk("\xC8\xD5\xD6\xBE", "GB18030"), "\xC8\xD5\xD6\xBE");
}

TEST(Painter, ClipsAtTheEdgeAndSplitsNoWideCharacter) {
  MemoryCanvas canvas(10, 2);
  Painter p(canvas, CellRect{2, 0, 5, 2});
  EXPECT_EQ(p.Text(0, 0, Utf8ToGbk("中文字"), kAttrNone), 5);
  EXPECT_EQ(canvas.Line(0), "  中文");  // the third character has one cell left: a space
  // Sub-rectangles are relative to their parent and clipped by it: column 2 + 3 = 5, and the
  // parent ends before column 7, so two of the six letters fit.
  p.Sub(CellRect{3, 1, 10, 1}).Text(0, 0, "abcdef", kAttrBold);
  EXPECT_EQ(canvas.Line(1), "     ab");
  EXPECT_EQ(canvas.AttrAt(1, 5), kAttrBold);
}

TEST(DroppedPaths, QuotedPlainAndFileUriPaths) {
  struct Case {
    std::string paste;
    std::vector<std::string> paths;
  } cases[] = {
      {"/var/log/a.log", {"/var/log/a.log"}},
      {"'/tmp/my logs/a.log' '/tmp/b.log'", {"/tmp/my logs/a.log", "/tmp/b.log"}},
      {"/tmp/a\\ b.log /tmp/c.log", {"/tmp/a b.log", "/tmp/c.log"}},
      {"\"/tmp/say \\\"hi\\\".log\"", {"/tmp/say \"hi\".log"}},
      {"'/tmp/it'\\''s.log'", {"/tmp/it's.log"}},
      {"file:///tmp/a%20b.log file://localhost/var/x.log", {"/tmp/a b.log", "/var/x.log"}},
      {"file:///tmp/%E6%97%A5.log", {"/tmp/\xE6\x97\xA5.log"}},
      {"/a.log\r/b.log\n\n  /c.log  \r\n", {"/a.log", "/b.log", "/c.log"}},
      {"   \r\n", {}},
      {"file:///tmp/50%.log", {"/tmp/50%.log"}},
  };
  // Outside quotes, blanks and line ends separate paths, and empty pieces are dropped. A "%"
  // without two hex digits after it stays as it is, as in "50%.log".
  for (const Case& c : cases) EXPECT_EQ(ParseDroppedPaths(c.paste), c.paths) << c.paste;
}

TEST(DroppedPaths, AWholeLineThatNamesAFileKeepsItsBlanks) {
  const auto exists = [](const std::string& p) { return p == "/tmp/my logs/a.log"; };
  // The first line satisfies the predicate as a whole, so its blank is kept. The second does not
  // and is split at its blank into two paths.
  EXPECT_EQ(ParseDroppedPaths("/tmp/my logs/a.log\n/tmp/b.log /tmp/c.log", exists),
            (std::vector<std::string>{"/tmp/my logs/a.log", "/tmp/b.log", "/tmp/c.log"}));
  EXPECT_EQ(JoinDroppedPaths({"a", "b"}), "a\r\nb");
  EXPECT_EQ(JoinDroppedPaths({}), "");
}

}  // namespace
}  // namespace oryx::ui
