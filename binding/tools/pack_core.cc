// pack_core INPUT OUTPUT: packs a core library image into the framing the
// binding reads (u32 5, the five LZMA properties, u32 unpacked size, the
// raw LZMA1 stream) with liblzma: lc 3, lp 0, pb 2 (0x5D) and a 16 MiB
// dictionary. Exit status 1 with a line on standard error on failure.
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>

namespace {

// Byte i holds bits 8i to 8i+7, so the lowest byte goes first whatever the host's byte order: 5
// becomes 05 00 00 00.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int Fail(const std::string& message) {
  std::cerr << "pack_core: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: pack_core INPUT OUTPUT");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size field has 32 bits; after this check the cast that fills it loses nothing.
  if (image.size() > std::numeric_limits<uint32_t>::max()) return Fail("the image is larger than 4 GiB");

  lzma_options_lzma options;
  // The preset fills the whole options struct and returns nonzero on failure. It has to run before
  // the four assignments below, or it would overwrite them.
  if (lzma_lzma_preset(&options, 6) != 0) return Fail("no LZMA preset 6");
  options.dict_size = 1u << 24;
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  uint32_t property_size = 0;
  uint8_t properties[5];
  // The size is compared before encoding, so the encoder cannot write past the five-byte array.
  // The first byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93; the other four hold
  // the dictionary size.
  if (lzma_properties_size(&property_size, &filters[0]) != LZMA_OK || property_size != sizeof properties ||
      lzma_properties_encode(&filters[0], properties) != LZMA_OK) {
    return Fail("cannot encode the LZMA properties");
  }

  std::string out;
  PutU32(&out, property_size);
  out.append(reinterpret_cast<const char*>(properties), property_size);
  PutU32(&out, static_cast<uint32_t>(image.size()));

  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return Fail("cannot start the LZMA encoder");
  strm.next_in = reinterpret_cast<const uint8_t*>(image.data());
  strm.avail_in = image.size();
  uint8_t chunk[1 << 16];
  lzma_ret r = LZMA_OK;
  // The whole input is set up front, so LZMA_FINISH applies from the first call. Each pass appends
  // just the filled part of chunk, also on the pass that ends the stream.
  do {
    strm.next_out = chunk;
    strm.avail_out = sizeof chunk;
    r = lzma_code(&strm, LZMA_FINISH);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - strm.avail_out);
  } while (r == LZMA_OK);
  lzma_end(&strm);
  if (r != LZMA_STREAM_END) return Fail("the LZMA encoder failed");

  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o.write(out.data(), static_cast<std::streamsize>(out.size()));
  o.close();
  // Closing flushes, so this one test covers a failed open, write or flush.
  if (!o) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
