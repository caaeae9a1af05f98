// ZNTmplOut: the stream into which the template parser writes its parse
// reports (GBK text) while a template is built.
//
// It carries the detected charset of the text being parsed and a converter
// that turns names quoted from the template into GBK. The report text is the
// stream's whole contents; when a parse fails, the template manager uses it
// as the failure's message.
//
// Thread safety: used by the one thread that parses with it.
#ifndef ORYX_TEMPLATE_ENGINE_TMPL_OUT_H_
#define ORYX_TEMPLATE_ENGINE_TMPL_OUT_H_

#include <functional>
#include <sstream>
#include <string>

namespace oryx {
namespace tpl {

class ZNTmplOut : public std::stringstream {
 public:
  // converter(text, charset) -> text in GBK.
  using Converter = std::function<std::string(const std::string& text, const char* charset)>;

  // `charset` (a NUL-terminated name, not owned) must outlive the stream;
  // either may be null/empty, and then names are quoted unchanged.
  ZNTmplOut(const char* charset, Converter converter)
      : charset_(charset), converter_(std::move(converter)) {}
  ~ZNTmplOut() override = default;

  // converter(text, charset) when both are set, else `text` unchanged.
  std::string ConvertText(const std::string& text) const {
    if (charset_ == nullptr || !converter_) return text;
    return converter_(text, charset_);
  }

  const char* charset() const { return charset_; }

 private:
  const char* charset_;
  Converter converter_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TMPL_OUT_H_
