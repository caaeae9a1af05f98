// Texts between the tools' GBK and the terminal: GBK to the characters a
// terminal shows (Unicode, each one or two cells wide) and back, and GBK
// character boundaries for editing.
//
// Every function is pure and may run on any thread.
#ifndef ORYX_TOOLS_COMMON_UI_TEXT_CELLS_H_
#define ORYX_TOOLS_COMMON_UI_TEXT_CELLS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace oryx::ui {

// One character on the screen: a Unicode code point and its cells (1 or
// 2). Control characters come as "?".
struct Glyph {
  char32_t ch = U' ';
  int width = 1;
};

// Cells a character takes: 2 for East Asian wide and full-width ones, 0
// for combining marks, else 1.
int CharWidth(char32_t ch);

// The glyphs of a GBK text (bytes that are no GBK character show as "?").
std::vector<Glyph> GbkGlyphs(std::string_view gbk);
// Cells the text takes.
int GbkWidth(std::string_view gbk);

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
// The GBK bytes of one character ("?" for none).
std::string CharToGbk(char32_t ch);
// UTF-8 decoding and encoding; a malformed byte decodes as U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(char32_t ch);

// Bytes of a text in the charset `codeset` (nl_langinfo(CODESET), e.g.
// "UTF-8", "GB18030"; the C locale's "ANSI_X3.4-1968" is read as UTF-8)
// converted to GBK.
std::string LocaleToGbk(std::string_view text, std::string_view codeset);

// GBK character steps: the byte after the character that starts at pos,
// and the start of the character before pos (a lead byte 0x81-0xFE pairs
// only with a trail byte 0x40-0xFE other than 0x7F).
std::size_t NextCharEnd(std::string_view gbk, std::size_t pos);
std::size_t PrevCharStart(std::string_view gbk, std::size_t pos);

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_TEXT_CELLS_H_
