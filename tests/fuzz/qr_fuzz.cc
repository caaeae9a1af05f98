// Fuzz target for the QR encoder. Control bytes choose the version (or
// automatic), level, mask (or automatic) and a mode per segment; the rest
// of the input is cut into up to four segments added one after another.
//
// Invariants: a failed addition leaves the symbol as it was (the same
// remaining bits); a finished symbol has a version of 1 to 40 (the one
// asked for, when one was), the level asked for, a mask of 0 to 7 (the one
// asked for) and a width of 17 + 4 x version modules, answers for every
// module inside and false outside; its digit image has one character per
// module and a line per row.
#include <cstdint>
#include <string>

#include "oryxlib/helper/qr/qr_image.h"
#include "oryxlib/helper/qr/qr_symbol.h"
#include "tests/fuzz/fuzz_support.h"

using namespace oryx;
using oryx::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int version_byte = in.Byte() % 41;
  const int version = version_byte == 0 ? kQrVersionAuto : version_byte;
  const int level = in.Byte() % 4;
  const int mask = static_cast<int>(in.Byte() % 9) - 1;
  const int segments = 1 + in.Byte() % 4;
  int error = 0;
  QRSymbolPtr symbol(qrCreate(version, kQrModeAuto, level, mask, &error));
  Check(symbol != nullptr, "every version, level and mask in range makes a symbol");
  for (int i = 0; i < segments; ++i) {
    const int mode = static_cast<int>(in.Byte() % 5) - 1;
    const std::string piece = in.Bytes(i + 1 == segments ? size : in.Byte());
    const int before = qrRemainingBits(symbol.get());
    const int added = qrAddData2(symbol.get(), reinterpret_cast<const uint8_t*>(piece.data()),
                                 static_cast<int>(piece.size()), mode);
    if (added == 0) Check(qrRemainingBits(symbol.get()) == before, "a failed addition changes nothing");
  }
  if (qrFinishSymbol(symbol.get()) == 0) return 0;
  const int v = qrVersion(symbol.get());
  const int width = qrWidth(symbol.get());
  Check(v >= 1 && v <= 40, "version 1 to 40");
  Check(version == kQrVersionAuto || v == version, "the version asked for");
  Check(width == 17 + 4 * v, "width = 17 + 4 x version");
  Check(qrLevel(symbol.get()) == level, "the level asked for");
  Check(qrMask(symbol.get()) >= 0 && qrMask(symbol.get()) <= 7, "mask 0 to 7");
  Check(mask == kQrMaskAuto || qrMask(symbol.get()) == mask, "the mask asked for");
  Check(!qrIsDark(symbol.get(), -1, 0) && !qrIsDark(symbol.get(), 0, width) && !qrIsDark(symbol.get(), width, 0),
        "nothing outside the matrix");
  // The finder pattern's corner is dark in every symbol.
  Check(qrIsDark(symbol.get(), 0, 0) && qrIsDark(symbol.get(), width - 1, 0), "finder corners");
  int bytes = 0;
  QRBuffer digits = qrRenderSymbol(symbol.get(), kQrFormatDigit, 0, 1, &bytes);
  Check(digits != nullptr && bytes == width * (width + 1) - 1, "one digit per module, a line per row");
  return 0;
}
