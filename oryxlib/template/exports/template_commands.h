// The exported template command family.
//
//   oryx_tplRenderTemplate   renders nothing: the low 32 bits of the
//                            result record's value become 0, the rest of
//                            the record and the arguments are untouched.
//                            Modules render through the response family
//                            (oryx_httpresponseRender).
#ifndef ORYX_TEMPLATE_EXPORTS_TEMPLATE_COMMANDS_H_
#define ORYX_TEMPLATE_EXPORTS_TEMPLATE_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

ORYX_EXPORT void oryx_tplRenderTemplate(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);

#endif  // ORYX_TEMPLATE_EXPORTS_TEMPLATE_COMMANDS_H_
