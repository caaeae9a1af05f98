// Modifiers: the transformations a text goes through on its way into the
// output of an expansion («{{name:h}}», «{{name:H=attribute}}», the output of
// an included template), and the built-in escapers.
//
// Modifiers work on bytes: apart from the JavaScript escaper, which reads
// UTF-8 sequences, none decodes characters, and bytes 0x80 and above pass
// unchanged except where an escaper says otherwise. `Modify` never fails and
// keeps its state in locals, so one modifier object serves concurrent
// expansions. The static modifier objects below are built before the
// program's own code runs and never change.
//
// Names, lookup and the auto-escape lists are in modifier_table.h.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_MODIFIERS_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_MODIFIERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_emitter.h"

namespace oryx {
namespace tpl {

class TemplateModifier {
 public:
  virtual ~TemplateModifier() = default;
  // Writes the transformed `in_len` bytes at `in` to `out`. `arg` is the
  // value text the tag gave the modifier (for a valued built-in modifier it
  // begins with '='); `per_expand_data` (may be null) is the expansion's
  // options, which no built-in modifier reads.
  virtual void Modify(const char* in, size_t in_len, const PerExpandData* per_expand_data, ExpandEmitter* out,
                      const std::string& arg) const = 0;
  // Whether `Modify` can change its input; true unless a modifier says so.
  virtual bool MayModify(const PerExpandData* per_expand_data, const std::string& arg) const;
};

#define ORYX_TPL_DECLARE_MODIFIER(Name)                                                                       \
  class Name : public TemplateModifier {                                                                      \
   public:                                                                                                    \
    void Modify(const char* in, size_t in_len, const PerExpandData* per_expand_data, ExpandEmitter* out,      \
                const std::string& arg) const override;                                                       \
  }

// Copies its input unchanged.
ORYX_TPL_DECLARE_MODIFIER(NullModifier);
// HTML text escaping (& " ' < >); control white space 0x09-0x0D becomes a space.
ORYX_TPL_DECLARE_MODIFIER(HtmlEscape);
// HTML escaping (& " ' < >) that keeps white space.
ORYX_TPL_DECLARE_MODIFIER(PreEscape);
// HTML escaping that lets <b>, <i>, <em>, <span dir=ltr|rtl>, <br> and <wbr>
// through and closes at the end every tag it let open.
ORYX_TPL_DECLARE_MODIFIER(SnippetEscape);
// Reduces a text to a safe attribute or tag name ('_' for other bytes).
ORYX_TPL_DECLARE_MODIFIER(CleanseAttribute);
// Keeps only bytes that are safe inside a CSS value; drops the rest.
ORYX_TPL_DECLARE_MODIFIER(CleanseCss);
// Percent-escapes the bytes that could end a CSS url(...).
ORYX_TPL_DECLARE_MODIFIER(CssUrlEscape);
// XML escaping; control bytes other than tab, LF, CR become spaces.
ORYX_TPL_DECLARE_MODIFIER(XmlEscape);
// JavaScript string escaping with the "\x" and "\u" forms.
ORYX_TPL_DECLARE_MODIFIER(JavascriptEscape);
// Passes a JavaScript number or boolean, else writes "null".
ORYX_TPL_DECLARE_MODIFIER(JavascriptNumber);
// Form-style percent-encoding of a URL query value (space as '+').
ORYX_TPL_DECLARE_MODIFIER(UrlQueryEscape);
// JSON string escaping; every control byte comes out escaped, so the output
// is always valid inside a JSON string.
ORYX_TPL_DECLARE_MODIFIER(JsonEscape);
// Writes its argument after every line break (indentation of includes).
ORYX_TPL_DECLARE_MODIFIER(PrefixLine);

#undef ORYX_TPL_DECLARE_MODIFIER

// Replaces a URL with a dangerous scheme by a fixed URL, then runs the
// chained modifier over the result (never with the tag's own argument).
class ValidateUrl : public TemplateModifier {
 public:
  // `chained` and `replacement` (a static text) are not owned.
  constexpr ValidateUrl(const TemplateModifier& chained, const char* replacement)
      : chained_modifier_(chained),
        replacement_(replacement),
        replacement_length_(std::char_traits<char>::length(replacement)) {}
  void Modify(const char* in, size_t in_len, const PerExpandData* per_expand_data, ExpandEmitter* out,
              const std::string& arg) const override;

  // False when, ignoring ASCII case, the URL begins with "http://", "https://"
  // or "ftp://" and has more bytes after that prefix; true otherwise.
  static bool IsUnsafeUrl(const char* url, size_t len);

 private:
  const TemplateModifier& chained_modifier_;
  const char* replacement_;
  const size_t replacement_length_;
};

// Decodes one UTF-8 sequence at `*cursor` (lead bytes 0xC0-0xDF two bytes,
// 0xE0-0xEF three, every other byte alone) and advances past it. A broken or
// cut sequence gives U+FFFD and advances one byte.
uint32_t DecodeUtf8(const char** cursor, const char* end);

// The static modifier objects.
extern const NullModifier null_modifier;
extern const HtmlEscape html_escape;
extern const PreEscape pre_escape;
extern const SnippetEscape snippet_escape;
extern const CleanseAttribute cleanse_attribute;
extern const CleanseCss cleanse_css;
extern const CssUrlEscape css_url_escape;
extern const XmlEscape xml_escape;
extern const JavascriptEscape javascript_escape;
extern const JavascriptNumber javascript_number;
extern const UrlQueryEscape url_query_escape;
extern const JsonEscape json_escape;
extern const PrefixLine prefix_line;
extern const ValidateUrl url_html_escape;            // html_escape, "#"
extern const ValidateUrl url_javascript_escape;      // javascript_escape, "#"
extern const ValidateUrl url_css_escape;             // css_url_escape, "#"
extern const ValidateUrl img_src_html_escape;        // html_escape, "/images/cleardot.gif"
extern const ValidateUrl img_src_javascript_escape;  // javascript_escape, "/images/cleardot.gif"
extern const ValidateUrl img_src_css_escape;         // css_url_escape, "/images/cleardot.gif"

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_MODIFIERS_H_
