/*
 * Turns a finished QR symbol into an image or text buffer and writes it to a stream or a file. The
 * public writers for each format share WriteSingle, which checks the arguments, builds the raster
 * and hands it to the format's encoder. A table indexed by format number lets qrRenderSymbol pick
 * a writer at run time. Saving opens the file in SaveWith, renders through qrWriteSymbol and ends
 * in WriteBuffer. Errors are recorded on the symbol, and callers see a null buffer or -1.
 */
#include "oryxlib/helper/qr/qr_image.h"

#include <cerrno>
#include <string>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/helper/qr/qr_raster.h"

namespace oryx {

using namespace qr;  // NOLINT: the writers' own inside

namespace {

using RasterWriter = QRBuffer (*)(QRSymbol*, const Raster&, const char*, int*);

// Common path of the single-symbol writers. A null symbol returns null with size untouched; a
// failed check or lack of memory returns null with size set to -1. The name goes along for error
// reports.
QRBuffer WriteSingle(QRSymbol* s, int separator, int magnification, int* size, const char* name, RasterWriter write) {
  if (!s) return nullptr;
  if (!CheckWriter(s, name, separator, magnification)) {
    if (size) *size = -1;
    return nullptr;
  }
  try {
    return write(s, SingleRaster(s, separator, magnification), name, size);
  } catch (const std::bad_alloc&) {
    // Turns the exception into an error on the symbol, so bad_alloc from the raster or the encoder
    // does not reach the caller.
    SetSystemError(s, name, ENOMEM);
    if (size) *size = -1;
    return nullptr;
  }
}

QRBuffer JsonWriter(QRSymbol* s, const Raster& r, const char* name, int* size) {
  // The lambda holds the raster by reference, so it may run only while this call lasts.
  return BuildText(s, name, size, [&r](std::string* out) { AppendJSON(out, r); });
}

QRBuffer DigitWriter(QRSymbol* s, const Raster& r, const char* name, int* size) {
  return BuildText(s, name, size, [&r](std::string* out) { AppendDigit(out, r); });
}

// Builds a complete SVG document: header, the symbol moved in by the margin on both axes, then the
// closing tag.
QRBuffer SvgWriter(QRSymbol* s, const Raster& r, const char* name, int* size) {
  return BuildText(s, name, size, [s, &r](std::string* out) {
    AppendSvgHeader(out, r.width, r.height, s->version, s->level, std::string());
    AppendSvgSymbol(out, s, r.margin, r.margin, r.magnification);
    out->append("</svg>\n");
  });
}

struct FormatRow {
  QRBuffer (*writer)(QRSymbol*, int, int, int*);
  const char* mime;
  const char* extension;
};

// The row index is the format number, so the order must match the format constants. A missing row
// would leave a null writer.
const FormatRow kFormats[kQrFormatCount] = {
    {qrSymbolToPNG, "image/png", "png"},
    {qrSymbolToBMP, "image/bmp", "bmp"},
    {qrSymbolToTIFF, "image/tiff", "tiff"},
    {qrSymbolToPBM, "image/x-portable-bitmap", "pbm"},
    {qrSymbolToSVG, "image/svg+xml", "svg"},
    {qrSymbolToJSON, "application/json", "json"},
    {qrSymbolToDigit, "text/plain", "txt"},
    {qrSymbolToASCII, "text/plain", "txt"},
};

}  // namespace

// This and the seven writers below differ only in the encoder and the name they pass to
// WriteSingle.
QRBuffer qrSymbolToPNG(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToPNG", RasterToPNG);
}
QRBuffer qrSymbolToBMP(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToBMP", RasterToBMP);
}
QRBuffer qrSymbolToTIFF(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToTIFF", RasterToTIFF);
}
QRBuffer qrSymbolToPBM(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToPBM", RasterToPBM);
}
QRBuffer qrSymbolToSVG(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToSVG", SvgWriter);
}
QRBuffer qrSymbolToJSON(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToJSON", JsonWriter);
}
QRBuffer qrSymbolToDigit(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToDigit", DigitWriter);
}
QRBuffer qrSymbolToASCII(QRSymbol* s, int sep, int mag, int* size) {
  return WriteSingle(s, sep, mag, size, "qrSymbolToASCII", RasterToASCII);
}

QRBuffer qrRenderSymbol(QRSymbol* symbol, int format, int separator, int magnification, int* size) {
  if (!symbol) return nullptr;
  // Checked before the table is indexed; the error goes on the symbol.
  if (format < 0 || format >= kQrFormatCount) {
    SetError(symbol, kQrErrInvalidFormat);
    return nullptr;
  }
  int bytes = 0;
  QRBuffer buffer = kFormats[format].writer(symbol, separator, magnification, &bytes);
  // The caller's size changes on success alone; the -1 a failing writer sets stays in the local
  // variable.
  if (buffer && size) *size = bytes;
  return buffer;
}

namespace qr {

// Returns the byte count, or -1 on failure. A null buffer adds no error of its own, so the one
// from rendering stands; a null stream means stdout.
int WriteBuffer(QRSymbol* owner, std::FILE* stream, const QRBuffer& buffer, int size) {
  if (!buffer) return -1;
  if (!stream) stream = stdout;
  // Cleared so that a stale value is not reported; if fwrite fails without setting errno, EIO
  // stands in.
  errno = 0;
  if (size > 0 && std::fwrite(buffer.get(), static_cast<size_t>(size), 1, stream) != 1) {
    SetSystemError(owner, nullptr, errno ? errno : EIO);
    return -1;
  }
  // Flushing brings out errors that buffering had hidden until now.
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    SetError(owner, kQrErrWriteData);
    return -1;
  }
  return size;
}

// Opens the file, lets the callback write and closes it on either outcome. The callback's result
// is passed on unless closing fails.
int SaveWith(QRSymbol* owner, const char* path, int (*write)(std::FILE*, void*), void* context) {
  if (!path || !*path) {
    SetError(owner, kQrErrParameterRequired, "(empty pathname)");
    return -1;
  }
  std::FILE* f = std::fopen(FsName(path).c_str(), "wb");
  if (!f) {
    SetSystemError(owner, path, errno);
    return -1;
  }
  const int written = write(f, context);
  // Closing can fail too, but its error is recorded only if writing succeeded, so an earlier error
  // is not overwritten.
  if (std::fclose(f) != 0 && written >= 0) {
    SetError(owner, kQrErrWriteData);
    return -1;
  }
  return written;
}

}  // namespace qr

int qrWriteSymbol(QRSymbol* symbol, std::FILE* stream, int format, int separator, int magnification) {
  if (!symbol) return -1;
  int size = 0;
  QRBuffer buffer = qrRenderSymbol(symbol, format, separator, magnification, &size);
  return WriteBuffer(symbol, stream, buffer, size);
}

int qrSaveSymbol(QRSymbol* symbol, const char* path, int format, int separator, int magnification) {
  if (!symbol) return -1;
  // SaveWith takes a plain function pointer, which a capturing lambda can't become, so the
  // arguments travel through the context pointer. They can live on the stack because the callback
  // runs before SaveWith returns.
  struct Args {
    QRSymbol* symbol;
    int format, separator, magnification;
  } args{symbol, format, separator, magnification};
  return SaveWith(symbol, path, [](std::FILE* f, void* p) {
    auto* a = static_cast<Args*>(p);
    return qrWriteSymbol(a->symbol, f, a->format, a->separator, a->magnification);
  }, &args);
}

// Null for a number outside the table. The string is a constant and must not be freed.
const char* qrMimeTypeOf(int format) {
  return format >= 0 && format < kQrFormatCount ? kFormats[format].mime : nullptr;
}

// The extension comes without a dot; digit and ASCII output share "txt", so it does not identify
// the format.
const char* qrExtensionOf(int format) {
  return format >= 0 && format < kQrFormatCount ? kFormats[format].extension : nullptr;
}

}  // namespace oryx
