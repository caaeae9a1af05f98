#include "oryxlib/template/template_prescan.h"

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsGbkFamily(const std::string& charset) {
  return CompareNoCase(charset, "GBK") == 0 || CompareNoCase(charset, "GB2312") == 0 ||
         CompareNoCase(charset, "GB18030") == 0;
}

// States of the scan.
enum State {
  kText,         // outside a tag
  kBrace,        // after one "{"
  kOpen,         // after "{{"
  kMarker,       // after a marker (! # / ? >)
  kIncludeName,  // inside an include's name
  kTagName,      // inside a tag's name
  kIncludeTail,  // after an include's name, up to "}}"
};

}  // namespace

bool IsDoubleByteCharset(const std::string& charset) {
  return IsGbkFamily(charset) || CompareNoCase(charset.substr(0, 4), "BIG5") == 0;
}

std::string TemplateTextToGbk(const std::string& text, const std::string& charset) {
  if (charset.empty() || IsGbkFamily(charset)) return text;
  return ConvertCharset(text, charset, "GBK");
}

std::string GbkToTemplateText(const std::string& text, const std::string& charset) {
  if (charset.empty() || IsGbkFamily(charset)) return text;
  return ConvertCharset(text, "GBK", charset);
}

std::string PreScanTemplate(const std::string& text, const std::string& charset, const PreScanInclude& include,
                            std::set<std::string>* labels) {
  const bool skip_trail_bytes = IsDoubleByteCharset(charset);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;      // text before this is in `out` (or left out)
  size_t name_start = 0;  // start of the current name
  State state = kText;
  State after_marker = kTagName;
  unsigned char prev = 0;  // the byte before, after an include's name
  std::string included;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (state) {
      case kText:
        if (c == '{') {
          state = kBrace;
        } else if (c >= 0x80 && skip_trail_bytes) {
          ++i;  // the trail byte of a double-byte character
        }
        break;
      case kBrace:
        if (c == '{') {
          // The tag is copied later with the text after it, unless it is an
          // include.
          out.append(text, copied, i - 1 - copied);
          copied = i - 1;
          state = kOpen;
        } else {
          state = kText;
        }
        break;
      case kOpen:
        if (IsBlank(c)) break;
        if (c == '!' || c == '#' || c == '/' || c == '?') {
          after_marker = kTagName;
          state = kMarker;
        } else if (c == '>') {
          after_marker = kIncludeName;
          state = kMarker;
        } else if (c == '}') {
          state = kText;
        } else {
          name_start = i;
          state = kTagName;
        }
        break;
      case kMarker:
        if (IsBlank(c) || c == '!' || c == '?') break;
        if (c == '}') {
          state = kText;
        } else {
          name_start = i;
          state = after_marker;
        }
        break;
      case kIncludeName:
        if (IsBlank(c) || c == '}') {
          included.clear();
          if (include(text.substr(name_start, i - name_start), &included, labels)) {
            out += ' ';
            out += included;
            out += ' ';
          }
          prev = c;
          state = kIncludeTail;
        }
        break;
      case kTagName:
        if (IsBlank(c) || c == '!' || c == '=' || c == '?' || c == '}') {
          labels->insert(TemplateTextToGbk(text.substr(name_start, i - name_start), charset));
          state = kText;
        }
        break;
      case kIncludeTail:
        if (c == '}' && prev == '}') {
          copied = i + 1;  // the include tag itself is left out
          state = kText;
        } else {
          prev = c;
        }
        break;
    }
  }
  if (copied < n) out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace oryx
