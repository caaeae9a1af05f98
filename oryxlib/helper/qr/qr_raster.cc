/*
 * Turns symbols placed at pixel positions on a light background into PNG, BMP, TIFF, PBM or ASCII
 * bytes, and appends JSON, digit and SVG text to a caller's string. Apart from SVG, which reads
 * the modules directly, the writers take each pixel row from RowMaker as packed bits with dark as
 * 1 and rearrange them for the format. Finished output is gathered in a std::string and copied by
 * TakeBuffer into a block the caller owns. PNG and TIFF compress through Deflater, which also ends
 * its stream on early returns and exceptions. Drawing checks neither state nor sizes, so
 * CheckWriter's conditions must already hold.
 */
#include "oryxlib/helper/qr/qr_raster.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace oryx::qr {
namespace {

constexpr int kArea = 8192;  // input area of PNG batches and TIFF strips

// Bits of v above the low 16 are dropped by the casts: 0x1234 becomes the bytes 0x12, 0x34.
void PutU16BE(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}
void PutU32BE(std::string* out, uint32_t v) {
  PutU16BE(out, v >> 16);
  PutU16BE(out, v & 0xFFFF);
}
void PutU16LE(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v));
  out->push_back(static_cast<char>(v >> 8));
}
void PutU32LE(std::string* out, uint32_t v) {
  PutU16LE(out, v & 0xFFFF);
  PutU16LE(out, v >> 16);
}
// Overwrites four bytes that are already in the string and does not extend it, so at + 4 must not
// pass the end. PNG uses it to fill in a length that was unknown when its place was reserved.
void SetU32BE(std::string* out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*out)[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// zlib failures: code 64 named with zlib's message, else `call`; names
// are cut at 127 characters.
void SetZlibError(QRSymbol* s, const z_stream& z, const char* call) {
  char name[128];
  std::snprintf(name, sizeof name, "%s", z.msg ? z.msg : call);
  SetError(s, kQrErrDeflate, name);
}

QRBuffer Fail(int* size) {
  if (size) *size = -1;
  return nullptr;
}

// A started deflate stream, ended on every path.
class Deflater {
 public:
  // The zeroed stream makes zlib use its default allocator, and keeps msg null so that
  // SetZlibError can read it even when deflateInit fails.
  Deflater() { std::memset(&z_, 0, sizeof z_); }
  ~Deflater() {
    if (started_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // started_ becomes true only when deflateInit succeeds, so the destructor does not call
  // deflateEnd on a stream that was never set up.
  bool Start() { return started_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  // deflateEnd's answer; the stream is ended either way.
  bool End() {
    // Cleared before the call, whatever its answer, so that the destructor does not end the same
    // stream twice.
    started_ = false;
    return deflateEnd(&z_) == Z_OK;
  }
  z_stream& z() { return z_; }

  // Compresses `n` bytes, appending what comes out to `out`; with Z_FINISH
  // until the stream ends. False on a zlib error.
  bool Feed(const uint8_t* in, size_t n, int flush, std::string* out) {
    unsigned char chunk[kArea];
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      const int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is not fatal in zlib: it only says that this call could make no progress,
      // which the two tests below sort out.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
      out->append(reinterpret_cast<char*>(chunk), sizeof chunk - z_.avail_out);
      // Without Z_FINISH, a completely filled chunk may mean that more output is waiting, so the
      // loop goes round again even when the input is used up. If nothing was waiting, the next
      // call leaves the chunk empty and the loop ends here.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return true;
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) return false;  // no progress possible
    }
  }

 private:
  z_stream z_;
  bool started_ = false;
};

// The length field counts only the data, while the CRC covers the type and the data. That is why
// start is taken after the length has been written. An empty data string, as for IEND, gives
// length 0.
void AppendPngChunk(std::string* out, const char* type, const std::string& data) {
  PutU32BE(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->append(type, 4);
  out->append(data);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out->data() + start), static_cast<uInt>(out->size() - start));
  PutU32BE(out, static_cast<uint32_t>(crc));
}

}  // namespace

// For a symbol of 21 modules with separator -1 and magnification 3, the margin is 12 pixels and
// the side is 21 * 3 + 2 * 12 = 87.
Raster SingleRaster(const QRSymbol* symbol, int separator, int magnification) {
  Raster r;
  r.magnification = magnification;
  r.margin = MarginPixels(separator, magnification);
  r.width = r.height = symbol->width * magnification + 2 * r.margin;
  r.cells.push_back(RasterCell{symbol, r.margin, r.margin});
  return r;
}

// Only a reference to the raster is kept, so the raster must outlive the RowMaker and must not
// change while rows are drawn.
RowMaker::RowMaker(const Raster& raster) : raster_(raster), row_(static_cast<size_t>((raster.width + 7) / 8)) {}

// Returns a pointer into the one internal row buffer, so its content holds only until a later call
// rebuilds it; callers copy or consume it at once. The cache key comes from the first cell that
// crosses y, so cells that share pixel rows must start at the same y, or a stale row would be
// returned.
const uint8_t* RowMaker::Row(int y, bool* covered) {
  const int m = raster_.magnification;
  int64_t key = -1;
  for (const RasterCell& cell : raster_.cells) {
    const int side = cell.symbol->width * m;
    if (y >= cell.y && y < cell.y + side) {
      // The cell's top goes above bit 16 and the module row below it. With cell.y = 12 and m = 3,
      // pixel rows 12 to 14 share one key and row 15 starts the next. Margin rows keep -1, which
      // differs from the initial key_ of -2, so the first call builds a row.
      key = static_cast<int64_t>(cell.y) << 16 | ((y - cell.y) / m);
      break;
    }
  }
  if (key != key_) {
    key_ = key;
    covered_ = key >= 0;
    std::fill(row_.begin(), row_.end(), 0);
    // Each cell crossing this pixel row is drawn, not just the one that gave the key, so symbols
    // side by side in a grid land in the same row.
    for (const RasterCell& cell : raster_.cells) {
      const QRSymbol* s = cell.symbol;
      const int side = s->width * m;
      if (y < cell.y || y >= cell.y + side) continue;
      const uint8_t* modules = s->rows[(y - cell.y) / m];
      for (int c = 0; c < s->width; ++c) {
        if (!(modules[c] & kModuleDark)) continue;
        // Sets m pixels for one dark module. Pixel x = 10 is bit 0x20 of byte 1, since bit 7 is
        // the leftmost pixel of a byte.
        for (int x = cell.x + c * m, end = x + m; x < end; ++x) row_[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  if (covered) *covered = covered_;
  return row_.data();
}

// The state is tested first because the rows that RowMaker and the SVG code read belong to a
// finished symbol.
bool CheckWriter(QRSymbol* s, const char* name, int separator, int magnification) {
  if (s->state != kStateFinished) {
    SetError(s, kQrErrState, name);
    return false;
  }
  return CheckSizes(s, separator, magnification);
}

// Also keeps the arithmetic sound further on: RowMaker divides by the magnification, so zero must
// be stopped here.
bool CheckSizes(QRSymbol* s, int separator, int magnification) {
  if (separator < -1 || separator > 16) {
    SetErrorDetail(s, kQrErrInvalidSeparator, ": %d", separator);
    return false;
  }
  if (magnification < 1 || magnification > 16) {
    SetErrorDetail(s, kQrErrInvalidMagnification, ": %d", magnification);
    return false;
  }
  return true;
}

QRBuffer TakeBuffer(QRSymbol* owner, const std::string& bytes, bool text, const char* name, int* size) {
  // The memory comes from malloc because QRBuffer releases it with free. The extra byte for empty
  // input avoids malloc(0), whose null answer would look like a lack of memory.
  QRBuffer buffer(static_cast<unsigned char*>(std::malloc(bytes.size() + (text ? 1 : 0) + (bytes.empty() ? 1 : 0))));
  if (!buffer) {
    SetSystemError(owner, name, ENOMEM);
    return Fail(size);
  }
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  if (text) buffer[bytes.size()] = 0;
  if (size) *size = static_cast<int>(bytes.size());
  return buffer;
}

// Rows are gathered in an area of 8192 bytes and compressed one full area at a time, which keeps
// the number of zlib calls low. Any failure returns null with the error set on the owner, and the
// partial output is dropped.
QRBuffer RasterToPNG(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  // The added byte is the filter type that precedes each PNG row. A width of 87 gives 11 + 1 = 12
  // bytes, so a batch holds 682 rows. A batch of 0 means that one row alone exceeds the area.
  const int row_bytes = (r.width + 7) / 8 + 1;
  const int batch = kArea / row_bytes;
  if (batch == 0) {
    SetError(owner, kQrErrImageTooWide);
    return Fail(size);
  }
  try {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutU32BE(&ihdr, static_cast<uint32_t>(r.width));
    PutU32BE(&ihdr, static_cast<uint32_t>(r.height));
    ihdr.append("\x01\x00\x00\x00\x00", 5);  // bit depth 1, greyscale, deflate, filter 0, no interlace
    AppendPngChunk(&out, "IHDR", ihdr);

    // The IDAT chunk's data streams into the output; its length and CRC
    // are written once the compressor is done.
    const size_t idat = out.size();
    out.append("\0\0\0\0IDAT", 8);
    Deflater deflater;
    if (!deflater.Start()) {
      SetZlibError(owner, deflater.z(), "deflateInit()");
      return Fail(size);
    }
    std::vector<uint8_t> area(kArea);
    const int tail_bits = r.width % 8;
    // Covers the used bits of the last byte. For a width of 87, seven bits are used and the mask
    // is 0xFE.
    const uint8_t tail_mask = tail_bits ? static_cast<uint8_t>(0xFF << (8 - tail_bits)) : 0xFF;
    RowMaker rows(r);
    int filled = 0;
    for (int y = 0; y < r.height; ++y) {
      bool covered = false;
      const uint8_t* dark = rows.Row(y, &covered);
      uint8_t* dst = area.data() + static_cast<size_t>(filled) * row_bytes;
      dst[0] = 0;  // filter type none
      if (!covered) {
        std::memset(dst + 1, 0xFF, row_bytes - 1);
      } else {
        // In greyscale PNG 0 is black, so the dark bits are inverted. That also turns the zero
        // padding after the last pixel into ones, which the mask then clears.
        for (int i = 0; i < row_bytes - 1; ++i) dst[1 + i] = static_cast<uint8_t>(~dark[i]);
        dst[row_bytes - 1] &= tail_mask;
      }
      if (++filled == batch) {
        if (!deflater.Feed(area.data(), static_cast<size_t>(filled) * row_bytes, Z_NO_FLUSH, &out)) {
          SetZlibError(owner, deflater.z(), "deflate()");
          return Fail(size);
        }
        filled = 0;
      }
    }
    // Runs even when filled is 0, because Z_FINISH is what makes zlib write out its pending data
    // and close the stream.
    if (!deflater.Feed(area.data(), static_cast<size_t>(filled) * row_bytes, Z_FINISH, &out)) {
      SetZlibError(owner, deflater.z(), "deflate()");
      return Fail(size);
    }
    if (!deflater.End()) {
      SetError(owner, kQrErrDeflate, "deflateEnd()");
      return Fail(size);
    }
    // The 8 bytes taken off are the length field and the type. The CRC below skips only the length
    // field, so it starts at idat + 4.
    SetU32BE(&out, idat, static_cast<uint32_t>(out.size() - idat - 8));
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + idat + 4),
                            static_cast<uInt>(out.size() - idat - 4));
    PutU32BE(&out, static_cast<uint32_t>(crc));
    AppendPngChunk(&out, "IEND", std::string());
    return TakeBuffer(owner, out, false, name, size);
  } catch (const std::bad_alloc&) {
    SetSystemError(owner, name, ENOMEM);
    return Fail(size);
  }
}

QRBuffer RasterToBMP(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  try {
    const int packed = (r.width + 7) / 8;
    // BMP rows are padded to a multiple of four bytes. A width of 87 packs into 11 bytes and takes
    // 12, so 87 rows make 1044 bytes of image and a file of 1106.
    const int row_bytes = (packed + 3) / 4 * 4;
    const uint32_t image = static_cast<uint32_t>(row_bytes) * static_cast<uint32_t>(r.height);
    std::string out("BM", 2);
    out.reserve(62 + image);
    PutU32LE(&out, 62 + image);
    PutU32LE(&out, 0);
    // The pixel data starts after the 14-byte file header, the 40-byte info header and two palette
    // entries of four bytes: 14 + 40 + 8 = 62. A change to any of these must change the 62 here,
    // in the file size and in the reserve.
    PutU32LE(&out, 62);
    PutU32LE(&out, 40);
    PutU32LE(&out, static_cast<uint32_t>(r.width));
    PutU32LE(&out, static_cast<uint32_t>(r.height));
    PutU16LE(&out, 1);
    PutU16LE(&out, 1);
    PutU32LE(&out, 0);
    PutU32LE(&out, image);
    PutU32LE(&out, 3780);
    PutU32LE(&out, 3780);
    PutU32LE(&out, 2);
    PutU32LE(&out, 2);
    out.append("\xff\xff\xff\x00\x00\x00\x00\x00", 8);  // palette: 0 white, 1 black
    RowMaker rows(r);
    const std::string padding(static_cast<size_t>(row_bytes - packed), '\0');
    // A positive height in the header means that the bottom row comes first, hence the downward
    // loop. The bits need no inversion, because palette entry 1 is black.
    for (int y = r.height - 1; y >= 0; --y) {
      out.append(reinterpret_cast<const char*>(rows.Row(y)), static_cast<size_t>(packed));
      out.append(padding);
    }
    return TakeBuffer(owner, out, false, name, size);
  } catch (const std::bad_alloc&) {
    SetSystemError(owner, name, ENOMEM);
    return Fail(size);
  }
}

// Splits the image into strips of at most 8192 raw bytes, builds their data first and then writes
// header, directory, strip tables and data in that order. For a width and height of 2960, a row
// takes 370 bytes, a strip holds 22 rows, and there are 135 strips with 12 rows in the last.
QRBuffer RasterToTIFF(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  const int row_bytes = (r.width + 7) / 8;
  int strip_rows = kArea / row_bytes;
  if (strip_rows == 0) {
    SetError(owner, kQrErrImageTooWide);
    return Fail(size);
  }
  strip_rows = std::min(strip_rows, r.height);
  const int strips = (r.height + strip_rows - 1) / strip_rows;
  const bool compress = r.magnification != 1;
  try {
    Deflater deflater;
    if (compress && !deflater.Start()) {
      SetZlibError(owner, deflater.z(), "deflateInit()");
      return Fail(size);
    }
    // Strip data first, so the directory can hold its counts.
    std::string data;
    std::vector<uint32_t> counts;
    std::vector<uint8_t> area(kArea);
    // Sized by deflateBound for a full strip, so that a single deflate call with Z_FINISH can hold
    // the whole result. The stream must be started before deflateBound is asked, and it is not
    // asked at magnification 1, where no stream exists.
    std::vector<uint8_t> packed(compress ? deflateBound(&deflater.z(), kArea) : 0);
    RowMaker rows(r);
    for (int strip = 0; strip < strips; ++strip) {
      const int first = strip * strip_rows;
      const int n = std::min(strip_rows, r.height - first);
      for (int k = 0; k < n; ++k) {
        std::memcpy(area.data() + static_cast<size_t>(k) * row_bytes, rows.Row(first + k), row_bytes);
      }
      const size_t raw = static_cast<size_t>(n) * row_bytes;
      if (!compress) {
        data.append(reinterpret_cast<char*>(area.data()), raw);
        counts.push_back(static_cast<uint32_t>(raw));
        continue;
      }
      z_stream& z = deflater.z();
      // Every strip is a complete zlib stream of its own, as TIFF readers decode strips
      // separately. The reset starts a new one without allocating the compressor's memory again.
      if (deflateReset(&z) != Z_OK) {
        SetZlibError(owner, z, "deflateReset()");
        return Fail(size);
      }
      z.next_in = area.data();
      z.avail_in = static_cast<uInt>(raw);
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        SetZlibError(owner, z, "deflate()");
        return Fail(size);
      }
      const size_t length = packed.size() - z.avail_out;
      data.append(reinterpret_cast<char*>(packed.data()), length);
      counts.push_back(static_cast<uint32_t>(length));
    }
    if (compress && !deflater.End()) {
      SetError(owner, kQrErrDeflate, "deflateEnd()");
      return Fail(size);
    }

    constexpr uint32_t kFixed = 172;
    // A single strip has its offset and count inside the directory entries. Two or more need a
    // table of four-byte offsets and one of four-byte counts: 135 strips take 1080 bytes, and the
    // data then starts at 172 + 1080 = 1252.
    const uint32_t arrays = strips >= 2 ? 8u * static_cast<uint32_t>(strips) : 0u;
    std::string out("MM", 2);
    out.reserve(kFixed + arrays + data.size());
    PutU16BE(&out, 42);
    PutU32BE(&out, 8);
    PutU16BE(&out, 12);
    // Writes one 12-byte directory entry. A single short sits in the first two bytes of the value
    // field in big-endian files, so zeros follow it; other values fill all four bytes, as a number
    // or as a file offset. TIFF wants the entries in ascending tag order, and their number must
    // match the 12 written above.
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
      PutU16BE(&out, tag);
      PutU16BE(&out, type);
      PutU32BE(&out, count);
      if (type == 3 && count == 1) {
        PutU16BE(&out, value);
        PutU16BE(&out, 0);
      } else {
        PutU32BE(&out, value);
      }
    };
    constexpr uint32_t kShort = 3, kLong = 4, kRational = 5;
    const uint32_t n = static_cast<uint32_t>(strips);
    entry(256, kLong, 1, static_cast<uint32_t>(r.width));
    entry(257, kLong, 1, static_cast<uint32_t>(r.height));
    entry(258, kShort, 1, 1);
    entry(259, kShort, 1, compress ? 8 : 1);
    // Photometric value 0 means that zero is white, so RowMaker's rows go in without inversion.
    entry(262, kShort, 1, 0);
    // kFixed serves both cases: with one strip it is the offset of the data itself, with more it
    // is the offset of the table of offsets, which stands in the same place.
    entry(273, kLong, n, kFixed);
    entry(278, kLong, 1, static_cast<uint32_t>(strip_rows));
    entry(279, kLong, n, n == 1 ? counts[0] : kFixed + 4 * n);
    entry(282, kRational, 1, 156);
    entry(283, kRational, 1, 164);
    entry(296, kShort, 1, 2);
    entry(320, kShort, 6, 0);
    // Bytes 154-157: the next directory's offset (0); 156-163 and 164-171:
    // the resolutions 150/1, the first sharing two zero bytes with it.
    PutU16BE(&out, 0);
    PutU32BE(&out, 150);
    PutU32BE(&out, 1);
    PutU32BE(&out, 150);
    PutU32BE(&out, 1);
    if (strips >= 2) {
      // Strips follow each other without gaps, so each offset is the previous one plus that
      // strip's stored, possibly compressed, length.
      uint32_t offset = kFixed + arrays;
      for (uint32_t count : counts) {
        PutU32BE(&out, offset);
        offset += count;
      }
      for (uint32_t count : counts) PutU32BE(&out, count);
    }
    out.append(data);
    return TakeBuffer(owner, out, false, name, size);
  } catch (const std::bad_alloc&) {
    SetSystemError(owner, name, ENOMEM);
    return Fail(size);
  }
}

QRBuffer RasterToPBM(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  return BuildText(owner, name, size, [&r](std::string* out) {
    char header[64];
    std::snprintf(header, sizeof header, "P1\n%d %d\n", r.width, r.height);
    // Each pixel takes a space and a digit, and each row a line feed. In PBM 1 is black, which
    // matches RowMaker's dark bit.
    out->reserve(std::strlen(header) + (2 * static_cast<size_t>(r.width) + 1) * r.height);
    out->append(header);
    RowMaker rows(r);
    for (int y = 0; y < r.height; ++y) {
      const uint8_t* row = rows.Row(y);
      for (int x = 0; x < r.width; ++x) out->append(RowMaker::Dark(row, x) ? " 1" : " 0", 2);
      out->push_back('\n');
    }
  });
}

QRBuffer RasterToASCII(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  return BuildText(owner, name, size, [&r](std::string* out) {
    out->reserve((2 * static_cast<size_t>(r.width) + 2) * r.height);
    RowMaker rows(r);
    for (int y = 0; y < r.height; ++y) {
      const uint8_t* row = rows.Row(y);
      for (int x = 0; x < r.width; ++x) out->append(RowMaker::Dark(row, x) ? "XX" : "  ", 2);
      out->append("\r\n", 2);
    }
  });
}

void AppendJSON(std::string* out, const Raster& r) {
  // The reserve is exact: a row has W digits, W - 1 commas and two brackets, the rows are joined
  // by H - 1 commas, and two outer brackets are added. For 29 x 29 that is 60 * 29 + 1 = 1741
  // bytes.
  out->reserve(out->size() + (2 * static_cast<size_t>(r.width) + 2) * r.height + 1);
  out->push_back('[');
  RowMaker rows(r);
  for (int y = 0; y < r.height; ++y) {
    if (y) out->push_back(',');
    out->push_back('[');
    const uint8_t* row = rows.Row(y);
    for (int x = 0; x < r.width; ++x) {
      if (x) out->push_back(',');
      out->push_back(RowMaker::Dark(row, x) ? '1' : '0');
    }
    out->push_back(']');
  }
  out->push_back(']');
}

// Appends after whatever the string already holds. Like AppendJSON it lets std::bad_alloc pass to
// the caller, which BuildText turns into an error.
void AppendDigit(std::string* out, const Raster& r) {
  out->reserve(out->size() + static_cast<size_t>(r.width + 1) * r.height);
  RowMaker rows(r);
  for (int y = 0; y < r.height; ++y) {
    if (y) out->push_back(' ');
    const uint8_t* row = rows.Row(y);
    for (int x = 0; x < r.width; ++x) out->push_back(RowMaker::Dark(row, x) ? '1' : '0');
  }
}

// Defines "m", one dark module, and "p", a finder pattern, in units of one module; the scale in
// AppendSvgSymbol turns them into pixels. The text in extra goes in unchanged and must be short,
// since the line is cut at 255 characters.
void AppendSvgHeader(std::string* out, int width, int height, int version, int level, const std::string& extra) {
  char line[256];
  out->append(
      "<?xml version=\"1.0\" standalone=\"no\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
      "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n");
  std::snprintf(line, sizeof line, "<svg width=\"%d\" height=\"%d\" version=\"1.1\"\n", width, height);
  out->append(line);
  out->append(
      "  xmlns=\"http://www.w3.org/2000/svg\"\n"
      "  xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n");
  std::snprintf(line, sizeof line, " <desc>QR Code (version=%d, ecl=%s%s)</desc>\n", version, LevelLetter(level),
                extra.c_str());
  out->append(line);
  out->append(
      " <defs>\n"
      "  <rect id=\"m\" width=\"1\" height=\"1\" fill=\"black\"/>\n"
      "  <g id=\"p\">\n"
      "   <rect x=\"0\" y=\"0\" width=\"7\" height=\"7\" fill=\"black\"/>\n"
      "   <rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill=\"white\"/>\n"
      "   <rect x=\"2\" y=\"2\" width=\"3\" height=\"3\" fill=\"black\"/>\n"
      "  </g>\n"
      " </defs>\n");
  std::snprintf(line, sizeof line, " <rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"white\"/>\n", width,
                height);
  out->append(line);
}

void AppendSvgSymbol(std::string* out, const QRSymbol* s, int x, int y, int magnification) {
  char line[128];
  const int n = s->width;
  std::snprintf(line, sizeof line, " <g transform=\"translate(%d, %d) scale(%d)\">\n", x, y, magnification);
  out->append(line);
  out->append("  <use xlink:href=\"#p\"/>\n");
  // The other two finders start 7 modules before the far edge: at 14 for a symbol of 21 modules.
  std::snprintf(line, sizeof line, "  <use xlink:href=\"#p\" transform=\"translate(%d, 0)\"/>\n", n - 7);
  out->append(line);
  std::snprintf(line, sizeof line, "  <use xlink:href=\"#p\" transform=\"translate(0, %d)\"/>\n", n - 7);
  out->append(line);
  for (int row = 0; row < n; ++row) {
    // The three 8 x 8 finder corners are drawn by the pattern "p".
    const int first = row < 8 || row >= n - 8 ? 8 : 0;
    const int last = row < 8 ? n - 9 : n - 1;
    for (int column = first; column <= last; ++column) {
      if (!(s->rows[row][column] & kModuleDark)) continue;
      std::snprintf(line, sizeof line, "  <use xlink:href=\"#m\" x=\"%d\" y=\"%d\"/>\n", column, row);
      out->append(line);
    }
  }
  out->append(" </g>\n");
}

}  // namespace oryx::qr
