/*
 * Writes the text markers that show where parts of a page came from, and picks the annotator an
 * expansion uses. Opening markers carry a value and go through one helper; closing markers are
 * fixed strings. The annotator keeps no state between calls, so correct nesting is up to the
 * caller.
 */
#include "oryxlib/template/engine/annotator.h"

#include "oryxlib/template/engine/per_expand_data.h"

namespace oryx {
namespace tpl {

namespace {

// Emits marker, value and closing braces in that order. The marker must already hold the opening
// braces and the equals sign, so "{{#INC=" with "a.tpl" gives "{{#INC=a.tpl}}".
void Open(ExpandEmitter* out, const char* marker, const std::string& value) {
  out->Emit(marker);
  out->Emit(value);
  out->Emit("}}", 2);
}

}  // namespace

void TextTemplateAnnotator::EmitOpenInclude(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{#INC=", value);
}
void TextTemplateAnnotator::EmitCloseInclude(ExpandEmitter* out) { out->Emit("{{/INC}}"); }
void TextTemplateAnnotator::EmitOpenFile(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{#FILE=", value);
}
void TextTemplateAnnotator::EmitCloseFile(ExpandEmitter* out) { out->Emit("{{/FILE}}"); }
void TextTemplateAnnotator::EmitOpenSection(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{#SEC=", value);
}
void TextTemplateAnnotator::EmitCloseSection(ExpandEmitter* out) { out->Emit("{{/SEC}}"); }
void TextTemplateAnnotator::EmitOpenVariable(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{#VAR=", value);
}
void TextTemplateAnnotator::EmitCloseVariable(ExpandEmitter* out) { out->Emit("{{/VAR}}"); }
// A missing file has no content to enclose, so this marker stands alone, without "#" and without a
// closing partner.
void TextTemplateAnnotator::EmitFileIsMissing(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{MISSING_FILE=", value);
}
void TextTemplateAnnotator::EmitOpenSelect(ExpandEmitter* out, const std::string& value) {
  Open(out, "{{#SELECT=", value);
}
void TextTemplateAnnotator::EmitCloseSelect(ExpandEmitter* out) { out->Emit("{{/SELECT}}"); }

// Shortens a name for display: "/srv/tpl/a.html" with "tpl/" gives "tpl/a.html". A null path, or
// one that does not occur, leaves the name whole.
std::string AnnotationFileName(const std::string& file_name, const char* annotate_path) {
  if (annotate_path == nullptr) return file_name;
  const size_t at = file_name.find(annotate_path);
  return at == std::string::npos ? file_name : file_name.substr(at);
}

// An annotator set on the object wins over the shared default. The returned default is a static
// object, so the caller must not delete it.
TemplateAnnotator* PerExpandData::annotator() const {
  if (annotator_ != nullptr) return annotator_;
  // Made on first use, shared by every thread (it has no state), destroyed
  // at exit.
  static TextTemplateAnnotator default_annotator;
  return &default_annotator;
}

}  // namespace tpl
}  // namespace oryx
