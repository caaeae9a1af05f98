// The byte-buffer writer's chunking and the reader's bounds.
#include "oryxlib/core/binary_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace {

// Lists the allocated size of the chunks in list order, not the bytes used, so tests can see how
// the writer splits its memory.
std::vector<size_t> Capacities(const VBinaryWriter& w) {
  std::vector<size_t> out;
  for (const VBinaryChunk* c = w.first_chunk(); c; c = c->next) out.push_back(c->capacity);
  return out;
}

TEST(BinaryWriter, LittleEndianIntegersAndTexts) {
  VBinaryWriter w;
  w.WriteInt32(0x01020304).WriteInt16(0x0506).WriteByte(7).WriteInt64(-2).WriteString("").WriteCString("ab");
  // Texts carry a 4-byte length and no terminator, so an empty text is four zero bytes. The total
  // is 4 + 2 + 1 + 8 + 4 + 6 = 25, given explicitly because the expected bytes contain zeros.
  EXPECT_EQ(w.ToString(), std::string("\x04\x03\x02\x01\x06\x05\x07"
                                      "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                                      "\0\0\0\0"
                                      "\x02\0\0\0ab",
                                      25));
}

// The measuring pass only counts. The first chunk then fits the 10 bytes exactly, and the eleventh
// opens one of the fixed size 4096.
TEST(BinaryWriter, MeasuredFirstChunkThenFixedChunks) {
  VBinaryWriter w;
  std::string ten(10, 'x');
  w.SetMode(VBinaryWriter::kMeasuring);
  w.WriteBytes(ten.data(), ten.size());
  EXPECT_EQ(w.GetSize(), 0u);
  EXPECT_EQ(w.measured_size(), 10u);
  w.SetMode(VBinaryWriter::kWriting);
  w.WriteBytes(ten.data(), ten.size());
  EXPECT_EQ(Capacities(w), (std::vector<size_t>{10}));
  w.WriteByte(1);
  EXPECT_EQ(Capacities(w), (std::vector<size_t>{10, 4096}));
  EXPECT_EQ(w.GetSize(), 11u);
}

TEST(BinaryWriter, LargeWriteGetsItsOwnChunk) {
  VBinaryWriter w;
  std::string big(5000, 'y');
  w.WriteBytes(big.data(), big.size());
  w.WriteByte(1);
  EXPECT_EQ(Capacities(w), (std::vector<size_t>{5000, 4096}));
  // 4095 bytes are still free, but a write is not split here: it gets a chunk of its own.
  std::string more(4097, 'z');
  w.WriteBytes(more.data(), more.size());
  EXPECT_EQ(Capacities(w), (std::vector<size_t>{5000, 4096, 4097}));
  EXPECT_EQ(w.ToString(), big + "\x01" + more);
}

// Two 64-bit values measure 16 bytes, which still sizes the first chunk after Clear.
TEST(BinaryWriter, ClearKeepsTheMeasuredSize) {
  VBinaryWriter w;
  w.SetMode(VBinaryWriter::kMeasuring);
  w.WriteInt64(1).WriteInt64(2);
  w.Clear();
  w.SetMode(VBinaryWriter::kWriting);
  w.WriteByte(1);
  EXPECT_EQ(Capacities(w), (std::vector<size_t>{16}));
}

// A failed read leaves the position alone, so the three bytes can still be read. The
// value-returning forms give 0 on failure, just as for a stored zero; the bool forms tell the two
// apart.
TEST(BinaryReader, ShortReadsConsumeNothing) {
  VBinaryReader r;
  r.Load("abc");
  EXPECT_EQ(r.ReadInt32(), 0);
  EXPECT_EQ(r.position(), 0u);
  int32_t v = 99;
  EXPECT_FALSE(r.ReadInt32(&v));
  char buf[3];
  EXPECT_TRUE(r.ReadBytes(3, buf));
  EXPECT_EQ(r.position(), 3u);
  EXPECT_FALSE(r.ReadBytes(1, buf));
  EXPECT_EQ(r.ReadByte(), 0);
}

TEST(BinaryReader, EmptyLoadFailsEveryRead) {
  VBinaryReader r;
  r.Load("");
  char c;
  EXPECT_FALSE(r.ReadBytes(1, &c));
  EXPECT_EQ(r.ReadInt64(), 0);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_TRUE(r.ReadStringList().empty());
}

TEST(BinaryReader, StringListRoundTrip) {
  VBinaryWriter w;
  w.WriteStringList({"one", "", "three"});
  std::string bytes = w.ToString();
  VBinaryReader r;
  r.Attach(bytes.data(), bytes.size());
  EXPECT_EQ(r.ReadStringList(), (std::vector<std::string>{"one", "", "three"}));
  // The whole input is used up, the empty entry's length included.
  EXPECT_EQ(r.position(), r.size());
}

TEST(BinaryReader, StatedLengthsBeyondTheInputAreRefused) {
  // 2 GiB claimed, 4 bytes present.
  std::string bytes(
      "\xFF\xFF\xFF\x7F"
      "abcd",
      8);
  VBinaryReader r;
  r.Load(bytes);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.position(), 4u);  // the length was consumed, nothing after it
  // Loaded again because the failed read had already consumed the length.
  r.Load(bytes);
  std::string out;
  EXPECT_FALSE(r.ReadString(&out));
  // Here the same bytes are an entry count with no entries behind it.
  r.Load(std::string("\xFF\xFF\xFF\x7F", 4));
  EXPECT_TRUE(r.ReadStringList().empty());
  EXPECT_EQ(r.position(), 4u);
  // A negative length is refused like one that is too large.
  r.Load(std::string("\xFE\xFF\xFF\xFF", 4));  // -2
  EXPECT_FALSE(r.ReadString(&out));
}

}  // namespace
}  // namespace oryx
