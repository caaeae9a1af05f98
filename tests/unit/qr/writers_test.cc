// The image writers: geometry, the byte layouts of every format, argument
// checks and the stream and file operations. Pixels are compared, never
// compressed bytes.
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_image.h"
#include "tests/unit/qr/qr_test_util.h"

namespace oryx::test {
namespace {

// Renders finished symbols in each output format and decodes the bytes again with small readers
// written here, so that every pixel can be checked against qrIsDark through ExpectedDark. Render
// is the common entry and turns the returned buffer into a string of the reported size; the U32BE
// family reads header fields, Inflate unpacks zlib data, and PngPixels combines them for PNG. The
// other binary formats are decoded within their tests, while text formats are compared with
// strings built pixel by pixel. Argument errors and output to streams and files come last.
std::string Render(QRSymbol* s, int format, int separator, int magnification) {
  int size = -5;
  QRBuffer b = qrRenderSymbol(s, format, separator, magnification, &size);
  EXPECT_TRUE(b) << qrErrorMessage(s);
  if (!b) return std::string();
  // The formats from kQrFormatPBM upwards are text. The NUL sits at b[size], so the reported size
  // does not include it.
  if (format >= kQrFormatPBM) {
    EXPECT_EQ(b[size], 0) << "text formats end in a NUL";
  }
  return std::string(reinterpret_cast<char*>(b.get()), static_cast<size_t>(size));
}

uint32_t U32BE(const std::string& s, size_t at) {
  // Going through uint8_t stops bytes such as 0x89 from being sign-extended where char is signed.
  // The top byte is widened to 32 bits before the shift, since an int could overflow into its sign
  // bit.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}
uint32_t U16BE(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8 | static_cast<uint8_t>(s[at + 1]);
}
uint32_t U32LE(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

std::string Inflate(const std::string& data) {
  z_stream z;
  // Zeroed allocator fields make zlib use its default memory functions, and inflateInit also looks
  // at the input fields, so this must come first.
  std::memset(&z, 0, sizeof z);
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int rc = Z_OK;
  // Anything but Z_OK ends the loop. Truncated input cannot hang it, because inflate returns
  // Z_BUF_ERROR once it can make no progress, and the check below then fails.
  while (rc == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END) << "not one whole zlib stream";
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
  inflateEnd(&z);
  return out;
}

// Whether pixel (x, y) of a W-pixel image of the symbol is dark.
bool ExpectedDark(const QRSymbol* s, int margin, int m, int x, int y) {
  // The left and top margins must be ruled out before dividing: integer division rounds toward
  // zero, so with m = 2 the offset -1 would land in module 0. On the right and bottom the index
  // runs past the symbol's width and is left to qrIsDark.
  if (x < margin || y < margin) return false;
  const int column = (x - margin) / m;
  const int row = (y - margin) / m;
  return qrIsDark(s, row, column);
}

// Pixel rows of a PNG: checks the chunks and their CRCs, inflates IDAT.
std::vector<std::vector<bool>> PngPixels(const std::string& png, int* width) {
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  size_t at = 8;
  std::vector<std::string> types;
  // A chunk without data is 12 bytes: length, type and CRC of four bytes each. Stopping at less
  // than that leaves any stray tail for the comparison of at with the file size.
  while (at + 12 <= png.size()) {
    const uint32_t length = U32BE(png, at);
    const std::string type = png.substr(at + 4, 4);
    types.push_back(type);
    // The CRC covers the type and the data but not the length field, hence length + 4 bytes
    // starting at the type.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(U32BE(png, at + 8 + length), crc) << type;
    if (type == "IHDR") {
      *width = static_cast<int>(U32BE(png, at + 8));
      EXPECT_EQ(U32BE(png, at + 12), static_cast<uint32_t>(*width));
      // These five bytes are bit depth 1, greyscale, and zero for compression, filter and
      // interlace. The explicit length is needed because the literal contains NUL bytes.
      EXPECT_EQ(png.substr(at + 16, 5), std::string("\x01\x00\x00\x00\x00", 5));
    }
    if (type == "IDAT") idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  // The image data must be in a single IDAT chunk, however large the image is.
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  const std::string raw = Inflate(idat);
  // Each row is packed eight pixels to a byte behind one filter byte; 29 pixels take 4 + 1 = 5
  // bytes.
  const int row_bytes = (*width + 7) / 8 + 1;
  EXPECT_EQ(raw.size(), static_cast<size_t>(row_bytes) * *width);
  std::vector<std::vector<bool>> dark(*width, std::vector<bool>(*width));
  // A failed EXPECT does not stop the function, so the size is tested again here to keep the
  // indexing inside raw.
  for (int y = 0; y < *width && raw.size() == static_cast<size_t>(row_bytes) * *width; ++y) {
    EXPECT_EQ(raw[static_cast<size_t>(y) * row_bytes], 0) << "filter byte";
    for (int x = 0; x < *width; ++x) {
      const uint8_t byte = static_cast<uint8_t>(raw[static_cast<size_t>(y) * row_bytes + 1 + x / 8]);
      dark[y][x] = !((byte >> (7 - x % 8)) & 1);  // 1 is light
    }
  }
  return dark;
}

TEST(QrWriters, ImageWidthOfEveryFormat) {
  QRSymbolPtr s = Finished("W", 1, kQrLevelL);
  // Version 1, magnification 1, the standard quiet zone: 29 pixels.
  const int w = 29;
  const std::string png = Render(s.get(), kQrFormatPNG, -1, 1);
  EXPECT_EQ(U32BE(png, 16), 29u);
  const std::string bmp = Render(s.get(), kQrFormatBMP, -1, 1);
  EXPECT_EQ(U32LE(bmp, 18), 29u);
  const std::string tiff = Render(s.get(), kQrFormatTIFF, -1, 1);
  // The TIFF width is the value field of the first directory entry: 8 bytes of header, 2 of entry
  // count, then 8 into the entry.
  EXPECT_EQ(U32BE(tiff, 18), 29u);
  const std::string pbm = Render(s.get(), kQrFormatPBM, -1, 1);
  EXPECT_EQ(pbm.substr(0, 9), "P1\n29 29\n");
  EXPECT_EQ(pbm.size(), 9u + (2 * w + 1) * w);
  const std::string svg = Render(s.get(), kQrFormatSVG, -1, 1);
  EXPECT_NE(svg.find("<svg width=\"29\" height=\"29\" version=\"1.1\"\n"), std::string::npos);
  // A row has w digits, w - 1 commas and two brackets; with w - 1 commas between rows and the
  // outer brackets this makes 60 * 29 + 1 = 1741 characters.
  EXPECT_EQ(Render(s.get(), kQrFormatJSON, -1, 1).size(), static_cast<size_t>((2 * w + 2) * w + 1));
  // Rows are parted by one character with none after the last, so 29 rows give 29 * 30 - 1 = 869.
  EXPECT_EQ(Render(s.get(), kQrFormatDigit, -1, 1).size(), static_cast<size_t>(w * (w + 1) - 1));
  EXPECT_EQ(Render(s.get(), kQrFormatASCII, -1, 1).size(), static_cast<size_t>((2 * w + 2) * w));
  // The defaults of the helper command: version 10, separator 1, magnification 5.
  QRSymbolPtr d = Finished("defaults", 10, kQrLevelQ, kQrMode8Bit);
  // Version 10 is 57 modules wide: (57 + 2 * 1) * 5 = 295.
  EXPECT_EQ(U32BE(Render(d.get(), kQrFormatPNG, 1, 5), 16), 295u);
  // The digit text of version 1, magnification 1, no border.
  const std::string digit = Render(s.get(), kQrFormatDigit, 0, 1);
  EXPECT_EQ(digit.size(), 461u);
  // The top row starts with the seven dark modules of the finder pattern and the light separator
  // next to it.
  EXPECT_EQ(digit.substr(0, 8), "11111110");
}

TEST(QrWriters, PngPixelsAreTheModules) {
  struct Case {
    int version, separator, magnification;
  } cases[] = {{1, -1, 1}, {2, 0, 3}, {10, 1, 5}, {40, 16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " mag " << c.magnification);
    QRSymbolPtr s = Finished(std::string(5, 'p'), c.version, kQrLevelH);
    const std::string png = Render(s.get(), kQrFormatPNG, c.separator, c.magnification);
    if (c.version == 40) {
      EXPECT_GT(png.size(), 8192u) << "compressed data beyond one 8 KB area";
    }
    int width = 0;
    const auto dark = PngPixels(png, &width);
    // A separator of -1 stands for the standard quiet zone of 4 modules. The margin scales with
    // the magnification, so version 10 with separator 1 at 5 has 5 pixels on each side.
    const int margin = (c.separator == -1 ? 4 : c.separator) * c.magnification;
    ASSERT_EQ(width, qrWidth(s.get()) * c.magnification + 2 * margin);
    int wrong = 0;
    for (int y = 0; y < width; ++y) {
      // Mismatches are counted rather than expected one by one, as the largest case has 3344 *
      // 3344 pixels and could flood the log.
      for (int x = 0; x < width; ++x) wrong += dark[y][x] != ExpectedDark(s.get(), margin, c.magnification, x, y);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QrWriters, BmpLayout) {
  QRSymbolPtr s = Finished("BMP", 2, kQrLevelM);
  const int m = 2, margin = 2 * m;
  const int w = 25 * m + 2 * margin;  // 58
  const int row_bytes = 8;            // 8 bytes of bits, already a multiple of 4
  const std::string bmp = Render(s.get(), kQrFormatBMP, 2, m);
  // The pixels start after 62 bytes: a 14-byte file header, a 40-byte info header and two palette
  // entries of 4 bytes. The whole file is 62 + 8 * 58 = 526 bytes.
  ASSERT_EQ(bmp.size(), static_cast<size_t>(62 + row_bytes * w));
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Offsets 54 and 58 are the palette, with white as colour 0 and black as colour 1. A set bit is
  // therefore dark here, the reverse of the PNG.
  struct Field {
    size_t at;
    uint32_t value;
  } fields[] = {{2, static_cast<uint32_t>(62 + row_bytes * w)}, {6, 0}, {10, 62}, {14, 40}, {18, 58}, {22, 58},
                {30, 0}, {34, static_cast<uint32_t>(row_bytes * w)}, {38, 3780}, {42, 3780}, {46, 2}, {50, 2},
                {54, 0x00FFFFFF}, {58, 0}};
  for (const Field& f : fields) EXPECT_EQ(U32LE(bmp, f.at), f.value) << "offset " << f.at;
  EXPECT_EQ(bmp[26], 1);
  EXPECT_EQ(bmp[28], 1);
  int wrong = 0;
  for (int stored = 0; stored < w; ++stored) {
    const int y = w - 1 - stored;  // rows are stored bottom-up
    // The loop runs over all 64 bits of a row, so the six padding bits after pixel 57 are checked
    // to be zero as well.
    for (int x = 0; x < row_bytes * 8; ++x) {
      const uint8_t byte = static_cast<uint8_t>(bmp[62 + static_cast<size_t>(stored) * row_bytes + x / 8]);
      const bool bit = (byte >> (7 - x % 8)) & 1;
      wrong += bit != (x < w && ExpectedDark(s.get(), margin, m, x, y));
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The TIFF's fixed part, its entries and its strips (one or several,
// uncompressed or each an independent zlib stream).
TEST(QrWriters, TiffLayout) {
  struct Case {
    int version, separator, magnification;
    int strips;
  } cases[] = {{1, -1, 1, 1}, {3, 1, 2, 1}, {40, 1, 16, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " mag " << c.magnification);
    QRSymbolPtr s = Finished("TIFF", c.version, kQrLevelL);
    const std::string tiff = Render(s.get(), kQrFormatTIFF, c.separator, c.magnification);
    const int margin = (c.separator == -1 ? 4 : c.separator) * c.magnification;
    const int w = qrWidth(s.get()) * c.magnification + 2 * margin;
    const int row_bytes = (w + 7) / 8;
    // A strip holds as many whole rows as fit in 8192 bytes, at most the full image. For version
    // 40 the width is 179 * 16 = 2864 and a row is 358 bytes, so 22 rows fit and 2864 rows need
    // 131 strips.
    const int strip_rows = std::min(8192 / row_bytes, w);
    ASSERT_EQ((w + strip_rows - 1) / strip_rows, c.strips);
    EXPECT_EQ(tiff.substr(0, 4), std::string("MM\0*", 4));
    EXPECT_EQ(U32BE(tiff, 4), 8u);
    EXPECT_EQ(U16BE(tiff, 8), 12u);
    // Images at magnification 1 are stored uncompressed, code 1; larger ones use code 8,
    // zlib-wrapped deflate.
    const uint32_t compression = c.magnification == 1 ? 1 : 8;
    struct Entry {
      // A single 16-bit value (type 3) fills the upper half of the big-endian four-byte field,
      // which is why such values are shifted by 16: compression 8 reads as 0x00080000.
      uint32_t tag, type, count, value;
    } entries[] = {
        {256, 4, 1, static_cast<uint32_t>(w)},
        {257, 4, 1, static_cast<uint32_t>(w)},
        {258, 3, 1, 1u << 16},
        {259, 3, 1, compression << 16},
        {262, 3, 1, 0},
        {273, 4, static_cast<uint32_t>(c.strips), 172},
        {278, 4, 1, static_cast<uint32_t>(strip_rows)},
        {279, 4, static_cast<uint32_t>(c.strips), 0 /* checked below */},
        {282, 5, 1, 156},
        {283, 5, 1, 164},
        {296, 3, 1, 2u << 16},
        {320, 3, 6, 0},
    };
    for (int i = 0; i < 12; ++i) {
      const size_t at = 10 + 12 * static_cast<size_t>(i);
      EXPECT_EQ(U16BE(tiff, at), entries[i].tag);
      EXPECT_EQ(U16BE(tiff, at + 2), entries[i].type) << entries[i].tag;
      EXPECT_EQ(U32BE(tiff, at + 4), entries[i].count) << entries[i].tag;
      // Tag 279 holds the strip's byte count or the position of a table of counts, so it is
      // checked separately once the layout is known.
      if (entries[i].tag != 279) {
        EXPECT_EQ(U32BE(tiff, at + 8), entries[i].value) << entries[i].tag;
      }
    }
    EXPECT_EQ(U32BE(tiff, 154), 0u) << "no next directory";
    EXPECT_EQ(U32BE(tiff, 156), 150u);
    EXPECT_EQ(U32BE(tiff, 160), 1u);
    EXPECT_EQ(U32BE(tiff, 164), 150u);
    EXPECT_EQ(U32BE(tiff, 168), 1u);
    std::vector<uint32_t> offsets, counts;
    // A lone offset and count fit in their entries directly. Index 7 is tag 279, so its value
    // field is at 10 + 84 + 8 = 102.
    if (c.strips == 1) {
      offsets.push_back(172);
      counts.push_back(U32BE(tiff, 10 + 12 * 7 + 8));
    } else {
      // With several strips, the entries point to two tables instead: offsets at 172, counts right
      // behind them, then the data. For 131 strips these start at 172, 696 and 1220.
      EXPECT_EQ(U32BE(tiff, 10 + 12 * 7 + 8), 172u + 4 * c.strips);
      for (int i = 0; i < c.strips; ++i) {
        offsets.push_back(U32BE(tiff, 172 + 4 * static_cast<size_t>(i)));
        counts.push_back(U32BE(tiff, 172 + 4 * static_cast<size_t>(c.strips + i)));
      }
      EXPECT_EQ(offsets[0], 172u + 8 * c.strips);
    }
    std::string rows;
    for (int i = 0; i < c.strips; ++i) {
      if (i > 0) {
        EXPECT_EQ(offsets[i], offsets[i - 1] + counts[i - 1]);
      }
      const std::string strip = tiff.substr(offsets[i], counts[i]);
      // Each strip is inflated by itself, so Inflate's checks for a complete stream and no
      // leftover bytes apply to every strip.
      rows += compression == 8 ? Inflate(strip) : strip;
    }
    EXPECT_EQ(offsets.back() + counts.back(), tiff.size());
    ASSERT_EQ(rows.size(), static_cast<size_t>(row_bytes) * w);
    int wrong = 0;
    for (int y = 0; y < w; ++y) {
      for (int x = 0; x < row_bytes * 8; ++x) {
        const bool bit = (static_cast<uint8_t>(rows[static_cast<size_t>(y) * row_bytes + x / 8]) >> (7 - x % 8)) & 1;
        wrong += bit != (x < w && ExpectedDark(s.get(), margin, c.magnification, x, y));
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QrWriters, TextFormats) {
  QRSymbolPtr s = Finished("text", 1, kQrLevelM);
  const int m = 2, margin = 2;  // separator 1
  const int w = 21 * m + 2 * margin;
  const std::string pbm = Render(s.get(), kQrFormatPBM, 1, m);
  const std::string json = Render(s.get(), kQrFormatJSON, 1, m);
  const std::string digit = Render(s.get(), kQrFormatDigit, 1, m);
  const std::string ascii = Render(s.get(), kQrFormatASCII, 1, m);
  std::string pbm_want = "P1\n46 46\n", json_want = "[", digit_want, ascii_want;
  // One pass builds all four texts, so they share the same pixels and differ only in separators:
  // JSON and digit put theirs before every row but the first, while PBM and ASCII end every row,
  // ASCII with CR LF.
  for (int y = 0; y < w; ++y) {
    json_want += y ? ",[" : "[";
    if (y) digit_want += ' ';
    for (int x = 0; x < w; ++x) {
      const bool d = ExpectedDark(s.get(), margin, m, x, y);
      pbm_want += d ? " 1" : " 0";
      json_want += std::string(x ? "," : "") + (d ? "1" : "0");
      digit_want += d ? '1' : '0';
      ascii_want += d ? "XX" : "  ";
    }
    pbm_want += '\n';
    json_want += ']';
    ascii_want += "\r\n";
  }
  json_want += ']';
  EXPECT_EQ(pbm, pbm_want);
  EXPECT_EQ(json, json_want);
  EXPECT_EQ(digit, digit_want);
  EXPECT_EQ(ascii, ascii_want);
}

TEST(QrWriters, SvgLines) {
  QRSymbolPtr s = Finished("svg", 2, kQrLevelQ);
  const std::string svg = Render(s.get(), kQrFormatSVG, 1, 3);
  const int n = 25;
  const char* head =
      "<?xml version=\"1.0\" standalone=\"no\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
      "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "<svg width=\"81\" height=\"81\" version=\"1.1\"\n"
      "  xmlns=\"http://www.w3.org/2000/svg\"\n"
      "  xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
      " <desc>QR Code (version=2, ecl=Q)</desc>\n"
      " <defs>\n"
      "  <rect id=\"m\" width=\"1\" height=\"1\" fill=\"black\"/>\n"
      "  <g id=\"p\">\n"
      "   <rect x=\"0\" y=\"0\" width=\"7\" height=\"7\" fill=\"black\"/>\n"
      "   <rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill=\"white\"/>\n"
      "   <rect x=\"2\" y=\"2\" width=\"3\" height=\"3\" fill=\"black\"/>\n"
      "  </g>\n"
      " </defs>\n"
      " <rect x=\"0\" y=\"0\" width=\"81\" height=\"81\" fill=\"white\"/>\n"
      " <g transform=\"translate(3, 3) scale(3)\">\n"
      "  <use xlink:href=\"#p\"/>\n"
      "  <use xlink:href=\"#p\" transform=\"translate(18, 0)\"/>\n"
      "  <use xlink:href=\"#p\" transform=\"translate(0, 18)\"/>\n";
  std::string want = head;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // The 8 by 8 corners are the finder patterns with their light separators. The finders are
      // drawn through the shared pattern, placed at 25 - 7 = 18 for the far corners, so their
      // modules must not appear as single squares.
      const bool corner = (r < 8 && c < 8) || (r < 8 && c >= n - 8) || (r >= n - 8 && c < 8);
      if (corner || !qrIsDark(s.get(), r, c)) continue;
      want += "  <use xlink:href=\"#m\" x=\"" + std::to_string(c) + "\" y=\"" + std::to_string(r) + "\"/>\n";
    }
  }
  want += " </g>\n</svg>\n";
  EXPECT_EQ(svg, want);
}

TEST(QrWriters, ArgumentChecks) {
  QRSymbolPtr unfinished = NewSymbol(1, -1, 0, -1);
  // The entries must stay in the numeric order of the formats, since the format number indexes
  // this array to find the writer named in the message.
  const char* names[] = {"qrSymbolToPNG",  "qrSymbolToBMP",  "qrSymbolToTIFF",  "qrSymbolToPBM",
                         "qrSymbolToSVG",  "qrSymbolToJSON", "qrSymbolToDigit", "qrSymbolToASCII"};
  for (int format = 0; format < kQrFormatCount; ++format) {
    int size = 42;
    EXPECT_FALSE(qrRenderSymbol(unfinished.get(), format, 1, 1, &size));
    EXPECT_EQ(size, 42) << "left as it was";
    EXPECT_EQ(qrErrorMessage(unfinished.get()), std::string(names[format]) + ": Not allowed in the current state");
  }
  QRSymbolPtr s = Finished("args", 1, kQrLevelL);
  struct Case {
    int format, separator, magnification;
    const char* message;
  } cases[] = {
      {8, 1, 1, "Invalid output format"},
      {-1, 1, 1, "Invalid output format"},
      {0, 17, 1, "Invalid separator width: 17"},
      {3, -3, 1, "Invalid separator width: -3"},
      {5, 1, 0, "Invalid pixel magnifying ratio: 0"},
      {7, 1, 17, "Invalid pixel magnifying ratio: 17"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(qrRenderSymbol(s.get(), c.format, c.separator, c.magnification, nullptr));
    EXPECT_STREQ(qrErrorMessage(s.get()), c.message);
  }
  int size = 0;
  // Called directly, the writer overwrites size on failure, unlike the refusals through
  // qrRenderSymbol above, which left 42 in place.
  QRBuffer direct = qrSymbolToBMP(s.get(), 1, 0, &size);
  EXPECT_FALSE(direct);
  EXPECT_EQ(size, -1) << "a failing writer stores -1";
  // The limits themselves are accepted: separator 16 with magnification 16, and 0 with 1. The size
  // pointer may be null.
  EXPECT_TRUE(qrRenderSymbol(s.get(), 0, 16, 16, nullptr));
  EXPECT_TRUE(qrRenderSymbol(s.get(), 0, 0, 1, nullptr));
}

TEST(QrWriters, MimeTypesAndExtensions) {
  const char* mimes[] = {"image/png",        "image/bmp",  "image/tiff", "image/x-portable-bitmap",
                         "image/svg+xml",    "application/json", "text/plain", "text/plain"};
  const char* extensions[] = {"png", "bmp", "tiff", "pbm", "svg", "json", "txt", "txt"};
  for (int f = 0; f < kQrFormatCount; ++f) {
    EXPECT_STREQ(qrMimeTypeOf(f), mimes[f]);
    EXPECT_STREQ(qrExtensionOf(f), extensions[f]);
  }
  // Numbers just outside the range give null instead of a string, so a caller has to test the
  // result.
  EXPECT_EQ(qrMimeTypeOf(8), nullptr);
  EXPECT_EQ(qrExtensionOf(-1), nullptr);
}

TEST(QrWriters, StreamAndFile) {
  QRSymbolPtr s = Finished("file", 1, kQrLevelL);
  const std::string png = Render(s.get(), kQrFormatPNG, 1, 2);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qrWriteSymbol(s.get(), f, kQrFormatPNG, 1, 2), static_cast<int>(png.size()));
  // A stream opened for update has to be repositioned between writing and reading; this also goes
  // back to the first byte.
  std::rewind(f);
  // Ten spare bytes let surplus output show up as a longer string; a buffer of the exact size
  // would hide it.
  std::string back(png.size() + 10, '\0');
  back.resize(std::fread(&back[0], 1, back.size(), f));
  std::fclose(f);
  EXPECT_EQ(back, png);

  // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/qrsaveXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/\xb6\xfe\xce\xac\xc2\xeb.png";  // GBK "二维码"
  EXPECT_EQ(qrSaveSymbol(s.get(), path.c_str(), kQrFormatPNG, 1, 2), static_cast<int>(png.size()));
  const std::string on_disk = std::string(dir) + "/二维码.png";
  std::FILE* saved = std::fopen(on_disk.c_str(), "rb");
  ASSERT_NE(saved, nullptr) << "the file name is converted to UTF-8";
  std::string file(png.size() + 10, '\0');
  file.resize(std::fread(&file[0], 1, file.size(), saved));
  std::fclose(saved);
  EXPECT_EQ(file, png);
  // The file has to go first, because rmdir refuses a directory that is not empty.
  std::remove(on_disk.c_str());
  rmdir(dir);

  EXPECT_EQ(qrSaveSymbol(s.get(), "", kQrFormatPNG, 1, 2), -1);
  EXPECT_STREQ(qrErrorMessage(s.get()), "(empty pathname): Parameter required");
  EXPECT_EQ(qrSaveSymbol(s.get(), nullptr, kQrFormatPNG, 1, 2), -1);
  EXPECT_EQ(qrErrorCode(s.get()), 15);
  EXPECT_EQ(qrSaveSymbol(s.get(), "/nonexistent-dir/x.png", kQrFormatPNG, 1, 2), -1);
  EXPECT_STREQ(qrErrorMessage(s.get()), "/nonexistent-dir/x.png: No such file or directory");
  // Both the stream and the format are bad here, and the format's error, 9, is the one reported.
  EXPECT_EQ(qrWriteSymbol(s.get(), nullptr, 9, 1, 2), -1);
  EXPECT_EQ(qrErrorCode(s.get()), 9);
}

}  // namespace
}  // namespace oryx::test
