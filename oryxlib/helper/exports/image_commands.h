// The image commands of the helper family: QR codes and captchas, called
// by modules in the module command form. Texts are GBK; an omitted argument
// (data-type word 0) takes its default; no result is a null pointer.
//
//   oryx_globalhelperCreateQRCode(bytes data, [format 0], [magnification 5],
//       [margin 1], [version 10], [mode 2], [level 2], [mask -1]) -> bytes:
//       one symbol of a fixed version as PNG (0), BMP, TIFF, PBM, SVG or
//       JSON (5). Format, mode (-1 automatic), level and mask (-1 automatic)
//       out of range take their defaults; magnification and margin are
//       clamped to 1 to 16 and the version to 1 to 40. No result for no
//       data or data that does not fit the version.
//   oryx_globalhelperCreateCaptha(text, [width 256], [height 60],
//       [offset 40], [font size 36], [blur 0.0, float], [quality 75])
//       -> bytes: the captcha as JPEG; no result for an empty text, a side
//       below 1 or more than 16,777,216 pixels.
//   oryx_globalhelperCreateCapthaText([length 6], [character set
//       "0123456789"]) -> text of that many bytes drawn from the kernel's
//       generator; a length below 1 gives 6.
//
// Thread safety: any thread; the commands keep no state.
#ifndef ORYX_HELPER_EXPORTS_IMAGE_COMMANDS_H_
#define ORYX_HELPER_EXPORTS_IMAGE_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

ORYX_EXPORT void oryx_globalhelperCreateQRCode(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_globalhelperCreateCaptha(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_globalhelperCreateCapthaText(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);

#endif  // ORYX_HELPER_EXPORTS_IMAGE_COMMANDS_H_
