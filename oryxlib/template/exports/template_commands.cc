/*
 * Answers 0 through the result record; a null record is skipped.
 */
#include "oryxlib/template/exports/template_commands.h"

ORYX_EXPORT void oryx_tplRenderTemplate(oryx::HostArg* result, int32_t /*argc*/, oryx::HostArg* /*args*/) {
  if (result != nullptr) result->value.i32 = 0;
}
