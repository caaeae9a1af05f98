// Fuzz target for template texts: each input is parsed in every strip mode
// and expanded with a small dictionary (variables with markup and GBK,
// a section of two rows with a nested section, a section shown once, a
// hidden one, an empty value).
//
// Same-name nested sections multiply their rows at every level, so an
// expansion is given a budget: a silent annotator counts every section and
// variable the expansion enters and the emitter counts the bytes; past the
// budget the expansion is abandoned. Invariant: an expansion within the
// budget gives the same bytes with that annotator as without it.
#include <cstdint>
#include <memory>
#include <string>

#include "oryxlib/template/engine/annotator.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"
#include "oryxlib/template/engine/tmpl_out.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace oryx::tpl;
using oryx::fuzz::Check;

constexpr size_t kOutputBudget = 1 << 20;
constexpr size_t kStepBudget = 100000;

struct OverBudget {};

class BudgetEmitter : public ExpandEmitter {
 public:
  void Emit(const char* text, size_t length) override { Add(text, length); }
  void Emit(const char* text) override { Add(text, std::char_traits<char>::length(text)); }
  void Emit(const std::string& text) override { Add(text.data(), text.size()); }
  void Emit(char c) override { Add(&c, 1); }
  const std::string& text() const { return text_; }

 private:
  void Add(const char* text, size_t length) {
    if (text_.size() + length > kOutputBudget) throw OverBudget();
    text_.append(text, length);
  }
  std::string text_;
};

// Writes nothing; counts what the expansion enters.
class CountingAnnotator : public TemplateAnnotator {
 public:
  void EmitOpenInclude(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitCloseInclude(ExpandEmitter*) override {}
  void EmitOpenFile(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitCloseFile(ExpandEmitter*) override {}
  void EmitOpenSection(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitCloseSection(ExpandEmitter*) override {}
  void EmitOpenVariable(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitCloseVariable(ExpandEmitter*) override {}
  void EmitFileIsMissing(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitOpenSelect(ExpandEmitter*, const std::string&) override { Step(); }
  void EmitCloseSelect(ExpandEmitter*) override {}

 private:
  void Step() {
    if (++steps_ > kStepBudget) throw OverBudget();
  }
  size_t steps_ = 0;
};

void Fill(TemplateDictionary* dict) {
  dict->SetValue("NAME", "<b>x</b> & \"y\" 'z'");
  dict->SetValue("GBK", "\xD6\xD0\xCE\xC4");  // 中文
  dict->SetValue("EMPTY", "");
  dict->SetIntValue("NUM", 42);
  dict->SetValue("URL", "http://h/a b?c=d&e=<f>");
  for (int i = 0; i < 2; ++i) {
    TemplateDictionary* row = dict->AddSectionDictionary("ROWS");
    row->SetIntValue("ROW", i);
    row->SetValue("NAME", i == 0 ? "first" : "</script>");
    row->AddSectionDictionary("INNER")->SetValue("DEEP", "d");
  }
  dict->ShowSection("ONE");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TemplateDictionary dict("fuzz");
  Fill(&dict);
  for (int32_t strip : {DO_NOT_STRIP, STRIP_BLANK_LINES, STRIP_WHITESPACE}) {
    ZNTmplOut report(nullptr, nullptr);
    std::unique_ptr<Template> tmpl(Template::StringToTemplate(text, strip, report));
    if (!tmpl) continue;
    CountingAnnotator counter;
    PerExpandData counted;
    counted.SetAnnotateOutput("");
    counted.SetAnnotator(&counter);
    BudgetEmitter bounded;
    bool within = true;
    try {
      tmpl->ExpandWithDataAndCache(&bounded, &dict, &counted, nullptr);
    } catch (const OverBudget&) {
      within = false;
    }
    if (!within) continue;
    BudgetEmitter plain;
    PerExpandData none;
    tmpl->ExpandWithDataAndCache(&plain, &dict, &none, nullptr);
    Check(plain.text() == bounded.text(), "the annotator's counting changes no byte of the expansion");
  }
  return 0;
}
