// The pre-scan of a template text: one pass over its bytes that inlines
// include tags («{{>name}}») and collects every tag name as a label, before
// the text is handed to the parser.
//
// Tags are recognised by "{{" and "}}" only, whatever delimiters the
// template sets. A name is what follows "{{" (after blanks and one of the
// markers ! # / ? >) up to the next blank, "!", "=", "?" or "}", so a label
// keeps what the tag puts after the name («name:h», «n>3»). An include tag
// is replaced by " " + the included text + " "; an include that cannot be
// had disappears from the text. In a double-byte page charset (GBK,
// GB2312, GB18030, BIG5) a byte of 0x80 or more outside a tag takes the
// next byte with it, so a trail byte "{" starts nothing; in any other
// charset (UTF-8 among them) every "{" counts.
//
// Thread safety: pure functions; the callback runs on the calling thread.
#ifndef ORYX_TEMPLATE_TEMPLATE_PRESCAN_H_
#define ORYX_TEMPLATE_TEMPLATE_PRESCAN_H_

#include <functional>
#include <set>
#include <string>

namespace oryx {

// True for GBK, GB2312, GB18030 and BIG5 (any case; "BIG5-HKSCS" too).
bool IsDoubleByteCharset(const std::string& charset);

// Called with an include tag's name as written (bytes between the marker
// and the terminator). Stores the included template's processed text in
// `*text`, adds its labels to `*labels` and answers true; false leaves the
// tag out. May throw; the exception leaves the scan.
using PreScanInclude = std::function<bool(const std::string& name, std::string* text,
                                          std::set<std::string>* labels)>;

// The text with every include tag replaced. Each tag name, converted from
// `charset` to GBK, is added to `*labels`.
std::string PreScanTemplate(const std::string& text, const std::string& charset, const PreScanInclude& include,
                            std::set<std::string>* labels);

// `text` converted from `charset` to GBK; unchanged for an empty charset or
// a GBK one (GBK, GB2312, GB18030: GBK is read as GB18030).
std::string TemplateTextToGbk(const std::string& text, const std::string& charset);
// `text` converted from GBK to `charset`; unchanged for those same names.
std::string GbkToTemplateText(const std::string& text, const std::string& charset);

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_PRESCAN_H_
