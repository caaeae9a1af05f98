/*
 * Turns module calls into QR symbols, captcha pictures and captcha texts. A command reads its
 * arguments with defaults for omitted ones, hands them to the qr/ or captcha/ code, and stores the
 * outcome through PutBytes or PutText. Failure has no error channel here: it ends as an empty
 * block or text.
 */
#include "oryxlib/helper/exports/image_commands.h"

#include <new>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/helper/captcha/captcha_image.h"
#include "oryxlib/helper/captcha/captcha_text.h"
#include "oryxlib/helper/qr/qr_image.h"
#include "oryxlib/helper/qr/qr_symbol.h"

namespace oryx {
namespace {

int32_t IntOr(int32_t argc, const HostArg* args, int32_t i, int32_t fallback) {
  return HasArg(argc, args, i) ? args[i].value.i32 : fallback;
}

// The blur is a 4-byte float; a module that passes a double is read as one.
float FloatOr(int32_t argc, const HostArg* args, int32_t i, float fallback) {
  if (!HasArg(argc, args, i)) return fallback;
  return args[i].type == kHostDouble ? static_cast<float>(args[i].value.f64) : args[i].value.f32;
}

// Limits are inclusive: with 1 and 16, a magnification of 40 becomes 16 and 0 becomes 1.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// The old block is freed before the new one is made, so data must not point into the block
// standing in r.
void PutBytes(HostArg* r, const void* data, int64_t length) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostBytes(data, length));
}

void PutText(HostArg* r, const std::string& text) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostText(text));
}

}  // namespace
}  // namespace oryx

using namespace oryx;  // NOLINT: the command bodies

ORYX_EXPORT void oryx_globalhelperCreateQRCode(HostArg* r, int32_t argc, HostArg* args) {
  int32_t length = 0;
  const unsigned char* data = HasArg(argc, args, 0) ? ArgBytes(args[0], &length) : nullptr;
  if (!data || length <= 0) return PutBytes(r, nullptr, 0);
  int32_t format = IntOr(argc, args, 1, kQrFormatPNG);
  if (format < kQrFormatPNG || format > kQrFormatJSON) format = kQrFormatPNG;
  const int32_t magnification = Clamp(IntOr(argc, args, 2, 5), 1, 16);
  const int32_t margin = Clamp(IntOr(argc, args, 3, 1), 1, 16);
  const int32_t version = Clamp(IntOr(argc, args, 4, 10), 1, 40);
  int32_t mode = IntOr(argc, args, 5, kQrMode8Bit);
  // Automatic lies outside the numeric to kanji range, so it needs its own test; without it a
  // request for automatic would turn into 8-bit.
  if (mode != kQrModeAuto && (mode < kQrModeNumeric || mode > kQrModeKanji)) mode = kQrMode8Bit;
  int32_t level = IntOr(argc, args, 6, kQrLevelQ);
  if (level < kQrLevelL || level > kQrLevelH) level = kQrLevelQ;
  int32_t mask = IntOr(argc, args, 7, kQrMaskAuto);
  // Here automatic is itself the lower bound: -1 to 7 pass, and 8 falls back to -1.
  if (mask < kQrMaskAuto || mask > 7) mask = kQrMaskAuto;

  QRSymbolPtr symbol(qrCreate(version, mode, level, mask, nullptr));
  int size = 0;
  QRBuffer image;
  // The order matters: data goes in before the symbol is finished, and a failed step stops the
  // chain, leaving image null.
  if (symbol && qrAddData(symbol.get(), data, length) && qrFinishSymbol(symbol.get())) {
    image = qrRenderSymbol(symbol.get(), format, margin, magnification, &size);
  }
  PutBytes(r, image.get(), image ? size : 0);
}

ORYX_EXPORT void oryx_globalhelperCreateCaptha(HostArg* r, int32_t argc, HostArg* args) {
  const std::string text = HasArg(argc, args, 0) ? ArgText(args[0]) : "";
  if (text.empty()) return PutBytes(r, nullptr, 0);
  const std::string jpeg = RenderCaptchaImage(text, IntOr(argc, args, 1, 256), IntOr(argc, args, 2, 60),
                                              IntOr(argc, args, 3, 40), IntOr(argc, args, 4, 36),
                                              FloatOr(argc, args, 5, 0.0f), IntOr(argc, args, 6, 75));
  PutBytes(r, jpeg.data(), static_cast<int64_t>(jpeg.size()));
}

ORYX_EXPORT void oryx_globalhelperCreateCapthaText(HostArg* r, int32_t argc, HostArg* args) {
  const int32_t length = IntOr(argc, args, 0, 6);
  const std::string charset = HasArg(argc, args, 1) ? ArgText(args[1]) : "";
  std::string text;
  // A failed draw must not hand out a partly built text, so it is emptied first.
  if (!MakeCaptchaText(length, charset, &text)) text.clear();
  PutText(r, text);
}
