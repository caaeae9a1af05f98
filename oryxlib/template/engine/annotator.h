// The annotator: marks in the output of an expansion where each template
// file, include, section and variable begins and ends, so that a tool can
// trace every byte of a page back to its source. It takes part only when the
// caller's `PerExpandData` has an annotation path (`SetAnnotateOutput`).
//
// Thread safety: the text annotator has no state; the default one is shared
// by all threads.
#ifndef ORYX_TEMPLATE_ENGINE_ANNOTATOR_H_
#define ORYX_TEMPLATE_ENGINE_ANNOTATOR_H_

#include <string>

#include "oryxlib/template/engine/template_emitter.h"

namespace oryx {
namespace tpl {

class TemplateAnnotator {
 public:
  virtual ~TemplateAnnotator() = default;
  virtual void EmitOpenInclude(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitCloseInclude(ExpandEmitter* out) = 0;
  virtual void EmitOpenFile(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitCloseFile(ExpandEmitter* out) = 0;
  virtual void EmitOpenSection(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitCloseSection(ExpandEmitter* out) = 0;
  virtual void EmitOpenVariable(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitCloseVariable(ExpandEmitter* out) = 0;
  virtual void EmitFileIsMissing(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitOpenSelect(ExpandEmitter* out, const std::string& value) = 0;
  virtual void EmitCloseSelect(ExpandEmitter* out) = 0;
};

// Writes "{{#INC=value}}", "{{/INC}}", "{{#FILE=value}}", "{{/FILE}}",
// "{{#SEC=value}}", "{{/SEC}}", "{{#VAR=value}}", "{{/VAR}}",
// "{{MISSING_FILE=value}}", "{{#SELECT=value}}", "{{/SELECT}}"; values are
// written unchanged.
class TextTemplateAnnotator : public TemplateAnnotator {
 public:
  void EmitOpenInclude(ExpandEmitter* out, const std::string& value) override;
  void EmitCloseInclude(ExpandEmitter* out) override;
  void EmitOpenFile(ExpandEmitter* out, const std::string& value) override;
  void EmitCloseFile(ExpandEmitter* out) override;
  void EmitOpenSection(ExpandEmitter* out, const std::string& value) override;
  void EmitCloseSection(ExpandEmitter* out) override;
  void EmitOpenVariable(ExpandEmitter* out, const std::string& value) override;
  void EmitCloseVariable(ExpandEmitter* out) override;
  void EmitFileIsMissing(ExpandEmitter* out, const std::string& value) override;
  void EmitOpenSelect(ExpandEmitter* out, const std::string& value) override;
  void EmitCloseSelect(ExpandEmitter* out) override;
};

// `file_name` cut to begin at the first occurrence of `annotate_path` (the
// whole name when it does not occur).
std::string AnnotationFileName(const std::string& file_name, const char* annotate_path);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_ANNOTATOR_H_
