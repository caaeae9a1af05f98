// The packed-core framing and its decoder, against streams made here with
// liblzma's raw LZMA1 encoder.
#include <lzma.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "binding/core_resource.h"

namespace oryx::binding {
namespace {

// Builds framed LZMA resources and checks how the unpacker takes whole, shortened and malformed
// ones. Encode returns the property bytes and the raw stream, and Frame joins them as a length of
// 5, the properties, the stated size and the stream, which puts 13 bytes ahead of the stream.
// Numbers are stored low byte first, so 5 becomes 05 00 00 00. The later tests unpack the packed
// core, compare it with the stripped one and try images that must be refused.
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

struct Packed {
  std::string properties;
  std::string stream;
};

Packed Encode(const std::string& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 20;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[5];
  EXPECT_EQ(lzma_properties_encode(&filters[0], props), LZMA_OK);
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
  // The stream is finished in a single lzma_code call, which reports LZMA_STREAM_END only if all
  // output fits. The extra 1024 bytes leave room for input that does not shrink, such as the three
  // bytes of "abc".
  std::string out(data.size() + 1024, '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(data.data());
  strm.avail_in = data.size();
  strm.next_out = reinterpret_cast<uint8_t*>(out.data());
  strm.avail_out = out.size();
  EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  // avail_out is what the encoder left unused, so the difference is the length of the stream.
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return Packed{std::string(reinterpret_cast<char*>(props), 5), out};
}

std::string Frame(const Packed& p, uint32_t stated) { return U32(5) + p.properties + U32(stated) + p.stream; }

std::string Sample() {
  std::string s;
  // The numbers run 0, 919, 838 and so on, and repeat after 1000 lines, which gives varied text
  // that still compresses well.
  for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return s;
}

TEST(UnpackLzmaResourceTest, FramingEdgeCases) {
  const std::string data = Sample();
  const Packed p = Encode(data);
  const std::string whole = Frame(p, static_cast<uint32_t>(data.size()));
  // The stated size acts as an upper limit: 10 yields the first ten bytes, and 100 too many still
  // yields all the data because the stream ends properly. A stream that breaks off halfway is a
  // failure.
  struct Case {
    const char* name;
    std::string input;
    bool ok;
    std::string out;
  } cases[] = {
      {"three bytes", std::string("\x05\x00\x00", 3), false, ""},
      {"properties longer than the data", U32(200) + "abc", false, ""},
      {"no room for the stated size", U32(5) + p.properties + "ab", false, ""},
      {"whole", whole, true, data},
      {"stream ends before the stated size", Frame(p, static_cast<uint32_t>(data.size() + 100)), true, data},
      {"stated size cuts the stream", Frame(p, 10), true, data.substr(0, 10)},
      {"stated size 0", Frame(p, 0), true, ""},
      {"stream cut off", whole.substr(0, whole.size() / 2), false, ""},
      {"bad properties", U32(5) + std::string("\xFF\x00\x00\x10\x00", 5) + U32(10) + p.stream, false, ""},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that a decoder that appends, or leaves the string alone on success, is
    // noticed. After a failure the content is not checked.
    std::string out = "stale";
    const bool ok = UnpackLzmaResource(c.input.data(), c.input.size(), &out);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
}

TEST(UnpackLzmaResourceTest, EmptyInputDependsOnTheRevision) {
  std::string out = "stale";
  EXPECT_TRUE(UnpackLzmaResource("", 0, &out));  // the current revision
  EXPECT_EQ(out, "");
  EXPECT_TRUE(UnpackLzmaResourceAs("", 0, &out, true));
  EXPECT_FALSE(UnpackLzmaResourceAs("", 0, &out, false));  // the earlier one refuses it
}

TEST(UnpackLzmaResourceTest, StatedSizeOfAFraming) {
  const Packed p = Encode("abc");
  const std::string f = Frame(p, 1234);
  EXPECT_EQ(StatedSize(f.data(), f.size()), 1234u);
  // Eight bytes end inside the properties, before the size field at offset 9, and the answer is
  // then 0.
  EXPECT_EQ(StatedSize(f.data(), 8), 0u);
}

TEST(CoreResourceTest, TheShippedPackingUnpacksToTheStrippedCore) {
  auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string packed = read(ORYX_PACKED_CORE);
  const std::string stripped = read(ORYX_STRIPPED_CORE);
  ASSERT_GT(packed.size(), 13u);
  // 5 property bytes: lc 3, lp 0, pb 2 and a 16 MiB dictionary.
  EXPECT_EQ(packed.substr(0, 9), U32(5) + std::string("\x5D\x00\x00\x00\x01", 5));
  EXPECT_EQ(StatedSize(packed.data(), packed.size()), stripped.size());
  std::string out;
  ASSERT_TRUE(UnpackLzmaResource(packed.data(), packed.size(), &out));
  // Compared as a plain truth value so that a mismatch does not print two whole library images.
  EXPECT_TRUE(out == stripped);
  EXPECT_TRUE(IsLoadableImage(out));
  EXPECT_LT(packed.size(), stripped.size() / 2);
}

TEST(CoreResourceTest, LoadableImages) {
  std::string elf32(64, '\0');
  // The fifth byte marks a 32-bit ELF file, which must be refused despite the correct magic. The
  // literal is split because E is a hex digit and would be read as part of \x7F.
  elf32.replace(0, 5, "\x7F" "ELF\x01");
  EXPECT_FALSE(IsLoadableImage(elf32));
  EXPECT_FALSE(IsLoadableImage("\x7F" "ELF"));
  EXPECT_FALSE(IsLoadableImage(std::string(4096, 'x')));
}

TEST(CoreResourceTest, AProgramWithoutAResourceHasNone) {
  std::string out;
  bool whole = false;
  EXPECT_FALSE(ReadCoreResource(&out, &whole));
}

}  // namespace
}  // namespace oryx::binding
