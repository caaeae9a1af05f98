// The built-in escapers. Each writes every run of unchanged bytes with one
// emitter call and every replacement with one more.
#include "oryxlib/template/engine/template_modifiers.h"

#include <cstring>
#include <strings.h>

namespace oryx {
namespace tpl {

namespace {

// Runs of unchanged bytes between replacements.
class RunWriter {
 public:
  // Only the start of the pending run is kept and no bytes are copied, so a caller must end with
  // `Flush(end)`, or the text after the last replacement is lost.
  RunWriter(const char* in, ExpandEmitter* out) : run_(in), out_(out) {}
  // Writes the run before `at`, then `replacement`; the next run starts at `next`.
  void Replace(const char* at, const char* replacement, size_t length, const char* next) {
    // The pending run has to go out first, or the replacement would land in front of it.
    Flush(at);
    out_->Emit(replacement, length);
    run_ = next;
  }
  void Replace(const char* at, const char* replacement) {
    // This form stands for exactly one input byte; a longer sequence needs the form that takes
    // `next`.
    Replace(at, replacement, std::strlen(replacement), at + 1);
  }
  void Flush(const char* at) {
    // Two replacements side by side leave an empty run between them, which makes no emitter call.
    if (at > run_) out_->Emit(run_, static_cast<size_t>(at - run_));
    run_ = at;
  }
  // After the caller wrote a replacement itself: the next run starts at `next`.
  void SkipTo(const char* next) { run_ = next; }

 private:
  const char* run_;
  ExpandEmitter* out_;
};

// Null means that the byte needs no entity, so callers use the result as the test too.
const char* HtmlEntityFor(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

// Plain ranges keep the answer independent of the locale, and a byte above 0x7F, negative where
// `char` is signed, is simply not matched.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

const char kUpperHex[] = "0123456789ABCDEF";

// The bytes that a URL query value keeps unchanged: a 256-bit table.
struct UrlSafeTable {
  // Byte u lives in word u / 32 at bit u % 32: 'A' (65) is bit 1 of word 2.
  uint32_t bits[8];
  // All bits start at zero, so a byte that is not listed, including NUL and everything above 0x7F,
  // has to be escaped.
  constexpr UrlSafeTable() : bits() {
    const char safe[] = "!()*,-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    for (size_t i = 0; safe[i] != '\0'; ++i) {
      const unsigned char u = static_cast<unsigned char>(safe[i]);
      bits[u >> 5] |= 1u << (u & 31);
    }
  }
  constexpr bool Has(unsigned char u) const { return (bits[u >> 5] >> (u & 31)) & 1u; }
};
constexpr UrlSafeTable kUrlSafe;

// The tags that SnippetEscape has let open, in opening order.
struct SnippetTagSet {
  // One letter per kind of tag: 'b', 'i', 'e' for em and 's' for span. `SnippetTagLength` opens a
  // kind only while it is not open, so at most four are in use.
  char tags[5] = {0, 0, 0, 0, 0};
  int32_t count = 0;

  bool IsOpen(char tag) const { return std::memchr(tags, tag, count) != nullptr; }
  void Open(char tag) { tags[count++] = tag; }
  // The tag must be open, since the search result is used unchecked; `SnippetTagLength` asks
  // `IsOpen` first. Later tags move down one place, so the order survives: closing 'i' in b, i, e
  // leaves b, e.
  void Close(char tag) {
    char* p = static_cast<char*>(std::memchr(tags, tag, count));
    std::memmove(p, p + 1, static_cast<size_t>(tags + count - (p + 1)));
    tags[--count] = '\0';
  }
};

const char* SnippetCloser(char tag) {
  switch (tag) {
    case 'b': return "</b>";
    case 'i': return "</i>";
    case 'e': return "</em>";
    default: return "</span>";
  }
}

// The length of the tag at `lt` (a '<') that SnippetEscape copies unchanged,
// updating the open set; 0 when it is not such a tag.
size_t SnippetTagLength(const char* lt, const char* end, SnippetTagSet* open) {
  // Counts the bytes after the '<'. Each comparison below tests it first, so a tag cut off by the
  // end of the text is never read past it.
  const size_t n = static_cast<size_t>(end - lt - 1);
  const char* s = lt + 1;
  auto is = [&](const char* text) { return n >= std::strlen(text) && std::memcmp(s, text, std::strlen(text)) == 0; };
  // The returned length includes the '<': "b>" is 2 bytes, the tag 3. A second "<b>" while one is
  // open falls through to 0 and is escaped.
  if (is("b>") && !open->IsOpen('b')) return open->Open('b'), 3;
  if (is("i>") && !open->IsOpen('i')) return open->Open('i'), 3;
  if (is("em>") && !open->IsOpen('e')) return open->Open('e'), 4;
  // 13 is 9 bytes of "span dir=" plus 4 of "ltr>" or "rtl>"; with the '<' that makes 14. Only this
  // unquoted, lower-case spelling matches.
  if (n >= 13 && std::memcmp(s, "span dir=", 9) == 0 &&
      (std::memcmp(s + 9, "ltr>", 4) == 0 || std::memcmp(s + 9, "rtl>", 4) == 0) && !open->IsOpen('s')) {
    return open->Open('s'), 14;
  }
  // A closing tag passes only while its kind is open, so a stray "</b>" is escaped. It need not be
  // the tag opened last: "<b><i></b>" passes and leaves 'i' open.
  if (is("/b>") && open->IsOpen('b')) return open->Close('b'), 4;
  if (is("/i>") && open->IsOpen('i')) return open->Close('i'), 4;
  if (is("/em>") && open->IsOpen('e')) return open->Close('e'), 5;
  if (is("/span>") && open->IsOpen('s')) return open->Close('s'), 7;
  // These two have no closing tag, so the open set is not touched.
  if (is("br>")) return 4;
  if (is("wbr>")) return 5;
  return 0;
}

bool StartsWithNoCase(const char* s, size_t len, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // The length test comes first because `s` need not end in NUL and may be shorter than the
  // prefix.
  return len >= n && strncasecmp(s, prefix, n) == 0;
}

}  // namespace

bool TemplateModifier::MayModify(const PerExpandData*, const std::string&) const { return true; }

void NullModifier::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                          const std::string&) const {
  out->Emit(in, in_len);
}

void HtmlEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                        const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  for (const char* p = in; p < end; ++p) {
    if (const char* entity = HtmlEntityFor(*p)) {
      w.Replace(p, entity);
    } else if (*p >= '\t' && *p <= '\r') {
      // Tab, LF, VT, FF and CR each become one space and are not merged: "a\r\nb" gives two spaces
      // between the letters.
      w.Replace(p, " ");
    }
  }
  w.Flush(end);
}

// The same entities as `HtmlEscape`, but tabs and line breaks stay, which preformatted text
// depends on.
void PreEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                       const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  for (const char* p = in; p < end; ++p) {
    if (const char* entity = HtmlEntityFor(*p)) w.Replace(p, entity);
  }
  w.Flush(end);
}

void XmlEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                       const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  for (const char* p = in; p < end; ++p) {
    // The cast is needed for the range test below: where `char` is signed, the bytes of UTF-8 text
    // above 0x7F would be negative, pass as <= 0x08 and turn into spaces.
    const unsigned char u = static_cast<unsigned char>(*p);
    if (const char* entity = HtmlEntityFor(*p)) {
      w.Replace(p, entity);
    } else if (u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F)) {
      // These are the control bytes that XML 1.0 does not allow; tab (0x09), LF (0x0A) and CR
      // (0x0D) are left out of the test and stay. Writing past the `RunWriter` takes a `Flush`
      // before and a `SkipTo` after, or the control byte would be emitted as well.
      w.Flush(p);
      out->Emit(' ');
      w.SkipTo(p + 1);
    }
  }
  w.Flush(end);
}

void SnippetEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                           const std::string&) const {
  SnippetTagSet open;
  RunWriter w(in, out);
  const char* end = in + in_len;
  const char* p = in;
  while (p < end) {
    const char c = *p;
    if (c >= '\t' && c <= '\r') {
      w.Replace(p, " ");
    } else if (c == '"' || c == '\'' || c == '>') {
      w.Replace(p, HtmlEntityFor(c));
    } else if (c == '&') {
      // Other ampersands stay, so entities already in the snippet are not escaped twice: "&lt;"
      // passes unchanged, while "&{" becomes "&amp;{".
      if (p + 1 < end && p[1] == '{') w.Replace(p, "&amp;");
    } else if (c == '<') {
      const size_t tag_length = SnippetTagLength(p, end, &open);
      if (tag_length > 0) {
        p += tag_length;  // copied unchanged as part of the run
        continue;
      }
      w.Replace(p, "&lt;");
    }
    ++p;
  }
  w.Flush(end);
  // Closes what the text left open, the last opened first, once the final run is out: "<b><i>x"
  // becomes "<b><i>x</i></b>".
  for (int i = open.count - 1; i >= 0; --i) out->Emit(SnippetCloser(open.tags[i]));
}

void CleanseAttribute::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                              const std::string&) const {
  for (size_t i = 0; i < in_len; ++i) {
    const char c = in[i];
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == ':') {
      out->Emit(c);
    } else if (c == '=' && i != 0 && i != in_len - 1) {
      // An '=' is kept only between other bytes: "=a=b=" becomes "_a=b_", and a lone "=" becomes
      // "_".
      out->Emit(c);
    } else {
      // Works byte by byte, so a two-byte UTF-8 character turns into two underscores.
      out->Emit('_');
    }
  }
}

void CleanseCss::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                        const std::string&) const {
  for (size_t i = 0; i < in_len; ++i) {
    const char c = in[i];
    // Other bytes are dropped, not replaced: "a;b{c" gives "abc". The NUL test is needed because
    // `strchr` also finds the terminator of its list and would let a NUL byte through.
    if (IsAsciiAlnum(c) || (c != '\0' && std::strchr(" !#%,-._", c) != nullptr)) out->Emit(c);
  }
}

void CssUrlEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                          const std::string&) const {
  for (size_t i = 0; i < in_len; ++i) {
    switch (in[i]) {
      case '\n': out->Emit("%0A", 3); break;
      case '\r': out->Emit("%0D", 3); break;
      case '"': out->Emit("%22", 3); break;
      case '\'': out->Emit("%27", 3); break;
      case '(': out->Emit("%28", 3); break;
      case ')': out->Emit("%29", 3); break;
      case '*': out->Emit("%2A", 3); break;
      case '<': out->Emit("%3C", 3); break;
      case '>': out->Emit("%3E", 3); break;
      case '\\': out->Emit("%5C", 3); break;
      // A '%' passes as it is, so a URL that is already percent-encoded is not encoded twice.
      default: out->Emit(in[i]); break;
    }
  }
}

void UrlQueryEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                            const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  for (const char* p = in; p < end; ++p) {
    const unsigned char u = static_cast<unsigned char>(*p);
    // The byte stays in the pending run and goes out with the next flush.
    if (kUrlSafe.Has(u)) continue;
    w.Flush(p);
    if (u == ' ') {
      // No clash with a plus sign in the input: '+' is not in the table and comes out as "%2B".
      out->Emit('+');
    } else {
      // Each byte is encoded alone, high half first: the UTF-8 bytes C3 A9 give "%C3%A9".
      out->Emit('%');
      out->Emit(kUpperHex[u >> 4]);
      out->Emit(kUpperHex[u & 15]);
    }
    w.SkipTo(p + 1);
  }
  w.Flush(end);
}

// Produces the inside of a JSON string; the surrounding quotes are not added. Bytes from 0x80 up
// are copied unchanged, so UTF-8 text stays UTF-8.
void JsonEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                        const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  for (const char* p = in; p < end; ++p) {
    const unsigned char u = static_cast<unsigned char>(*p);
    switch (u) {
      case 0x08: w.Replace(p, "\\b"); break;
      case '\t': w.Replace(p, "\\t"); break;
      case '\n': w.Replace(p, "\\n"); break;
      case 0x0C: w.Replace(p, "\\f"); break;
      case '\r': w.Replace(p, "\\r"); break;
      case '"': w.Replace(p, "\\\""); break;
      case '/': w.Replace(p, "\\/"); break;
      case '\\': w.Replace(p, "\\\\"); break;
      // A JSON parser turns these three escapes back into the same characters, while the output
      // itself holds no '&', '<' or '>'.
      case '&': w.Replace(p, "\\u0026"); break;
      case '<': w.Replace(p, "\\u003C"); break;
      case '>': w.Replace(p, "\\u003E"); break;
      default:
        if (u < 0x20) {
          // Any other control byte: JSON allows it only escaped.
          const char escaped[] = {'\\', 'u', '0', '0', kUpperHex[u >> 4], kUpperHex[u & 15]};
          w.Replace(p, escaped, sizeof(escaped), p + 1);
        }
        break;
    }
  }
  w.Flush(end);
}

// Decodes one character at `*cursor`, which must be before `end`, and moves the cursor on by 1 to
// 3 bytes. It always advances, so a caller's loop ends on malformed text too.
uint32_t DecodeUtf8(const char** cursor, const char* end) {
  const char* p = *cursor;
  const unsigned char b = static_cast<unsigned char>(*p);
  // Only lead bytes of two- and three-byte sequences change this. Any other byte, a stray
  // continuation byte or the lead of a four-byte sequence included, is returned as its own value,
  // one byte per call.
  int length = 1;
  if (b >= 0xC0 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
  }
  if (length == 1) {
    *cursor = p + 1;
    return b;
  }
  if (end - p < length) {
    *cursor = p + 1;
    // The sequence is cut off by the end of the text: only its lead byte is consumed and U+FFFD
    // stands for it.
    return 0xFFFD;
  }
  // Strips the length marker from the lead byte; each continuation byte then adds 6 bits. E2 80
  // A8: E2 & 1F = 2, then 0x80, then 0x2028.
  uint32_t value = b & (0xFFu >> length);
  for (int i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(p[i]);
    if ((next & 0xC0) != 0x80) {
      *cursor = p + 1;
      // Moving on by just the lead byte lets the byte that broke the sequence be decoded afresh:
      // in C3 followed by '<', the '<' is still seen and escaped.
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  *cursor = p + length;
  return value;
}

void JavascriptEscape::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                              const std::string&) const {
  RunWriter w(in, out);
  const char* end = in + in_len;
  const char* p = in;
  while (p < end) {
    // A replacement may stand for up to three bytes, so the start of the character is kept while
    // `p` moves past it.
    const char* start = p;
    const uint32_t code_point = DecodeUtf8(&p, end);
    const char* replacement = nullptr;
    switch (code_point) {
      case 0x00: replacement = "\\x00"; break;
      case 0x08: replacement = "\\b"; break;
      case 0x09: replacement = "\\t"; break;
      case 0x0A: replacement = "\\n"; break;
      case 0x0B: replacement = "\\x0b"; break;
      case 0x0C: replacement = "\\f"; break;
      case 0x0D: replacement = "\\r"; break;
      case '"': replacement = "\\x22"; break;
      case '&': replacement = "\\x26"; break;
      case '\'': replacement = "\\x27"; break;
      case '<': replacement = "\\x3c"; break;
      case '=': replacement = "\\x3d"; break;
      case '>': replacement = "\\x3e"; break;
      case '\\': replacement = "\\\\"; break;
      // JavaScript treats U+2028 and U+2029 as line terminators; they are the reason this escaper
      // decodes UTF-8 instead of looking at single bytes.
      case 0x2028: replacement = "\\u2028"; break;
      case 0x2029: replacement = "\\u2029"; break;
      default: break;
    }
    // Everything else joins the run as its original bytes, malformed sequences included: the
    // U+FFFD from the decoder is never written.
    if (replacement != nullptr) w.Replace(start, replacement, std::strlen(replacement), p);
  }
  w.Flush(end);
}

void JavascriptNumber::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                              const std::string&) const {
  // Empty input gives empty output, not "null".
  if (in_len == 0) return;
  bool valid = true;
  if ((in_len == 4 && std::memcmp(in, "true", 4) == 0) || (in_len == 5 && std::memcmp(in, "false", 5) == 0)) {
    valid = true;
  } else if (in_len >= 3 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    for (size_t i = 2; i < in_len && valid; ++i) valid = IsHexDigit(in[i]);
  } else {
    // Tests the set of characters, not the grammar of a number: "-1.5e+3" passes, "1,5" and "NaN"
    // do not.
    for (size_t i = 0; i < in_len && valid; ++i) {
      const char c = in[i];
      valid = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }
  }
  if (valid) {
    out->Emit(in, in_len);
  } else {
    // One wrong character replaces the whole value; no part of the input is emitted.
    out->Emit("null", 4);
  }
}

bool ValidateUrl::IsUnsafeUrl(const char* url, size_t len) {
  if (StartsWithNoCase(url, len, "http://") && len > 7) return false;
  if (StartsWithNoCase(url, len, "https://") && len > 8) return false;
  if (StartsWithNoCase(url, len, "ftp://") && len > 6) return false;
  return true;
}

void ValidateUrl::Modify(const char* in, size_t in_len, const PerExpandData* per_expand_data, ExpandEmitter* out,
                         const std::string&) const {
  const char* end = in + in_len;
  const char* slash = static_cast<const char*>(std::memchr(in, '/', in_len));
  if (slash == nullptr) slash = end;
  // A colon counts as the end of a scheme only before the first slash, or anywhere when there is
  // no slash. "javascript:x" has a scheme; "/a:b" and "//host:80/" have none and skip the URL
  // test; "host:80/x" has one and is replaced.
  const bool has_scheme = std::memchr(in, ':', static_cast<size_t>(slash - in)) != nullptr;
  static const std::string kNoArgument;
  if (has_scheme && IsUnsafeUrl(in, in_len)) {
    // The replacement goes through the chained modifier too, so both branches give output escaped
    // in the same way.
    chained_modifier_.Modify(replacement_, replacement_length_, per_expand_data, out, kNoArgument);
  } else {
    chained_modifier_.Modify(in, in_len, per_expand_data, out, kNoArgument);
  }
}

// Puts `arg` after each line break, not before the first line: "a\r\nb\rc" with "> " gives "a\r\n>
// b\r> c". Text that ends in a break ends with `arg`.
void PrefixLine::Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
                        const std::string& arg) const {
  const char* p = in;
  const char* end = in + in_len;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* limit = nl ? nl : end;
    // Searched only up to the next LF, so a CR found here belongs to the current line.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(limit - p)));
    if (nl == nullptr && cr == nullptr) {
      out->Emit(p, static_cast<size_t>(end - p));
      return;
    }
    const char* line_end;
    if (nl != nullptr && cr != nullptr) {
      // A CR not directly before the LF is a break of its own: in "x\ry\n" this round ends after
      // the CR and the next one handles the LF.
      line_end = (nl == cr + 1) ? nl + 1 : cr + 1;  // CR LF is one break
    } else {
      line_end = (nl != nullptr ? nl : cr) + 1;
    }
    out->Emit(p, static_cast<size_t>(line_end - p));
    out->Emit(arg);
    p = line_end;
  }
}

// The static modifier objects.
const NullModifier null_modifier{};
const HtmlEscape html_escape{};
const PreEscape pre_escape{};
const SnippetEscape snippet_escape{};
const CleanseAttribute cleanse_attribute{};
const CleanseCss cleanse_css{};
const CssUrlEscape css_url_escape{};
const XmlEscape xml_escape{};
const JavascriptEscape javascript_escape{};
const JavascriptNumber javascript_number{};
const UrlQueryEscape url_query_escape{};
const JsonEscape json_escape{};
const PrefixLine prefix_line{};
// Keep these below the modifiers they chain to: objects of one source file are initialized in the
// order of their definitions.
const ValidateUrl url_html_escape(html_escape, "#");
const ValidateUrl url_javascript_escape(javascript_escape, "#");
const ValidateUrl url_css_escape(css_url_escape, "#");
// Here a refused URL becomes the path of an image instead of "#", so an image source still names
// an image.
const ValidateUrl img_src_html_escape(html_escape, "/images/cleardot.gif");
const ValidateUrl img_src_javascript_escape(javascript_escape, "/images/cleardot.gif");
const ValidateUrl img_src_css_escape(css_url_escape, "/images/cleardot.gif");

}  // namespace tpl
}  // namespace oryx
