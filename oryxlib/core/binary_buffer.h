// The byte-buffer writer and reader that carry every binary serialisation
// of the engine (the binary forms of lists and maps, cached records).
//
// Integers are little-endian at their natural width with no alignment.
// Texts are a signed 32-bit length followed by that many raw bytes (no
// terminating zero). Neither class takes a lock: one thread at a time.
#ifndef ORYX_CORE_BINARY_BUFFER_H_
#define ORYX_CORE_BINARY_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oryx {

// One heap block of a writer's chain. Never resized or moved; the bytes of
// one write never straddle two chunks.
struct VBinaryChunk {
  unsigned char* data = nullptr;  // owned, capacity bytes
  size_t fill = 0;                // bytes used from the start of data
  size_t capacity = 0;
  VBinaryChunk* next = nullptr;
};

// Appends items into a chain of chunks. Mode 1 (measuring) only counts
// bytes; the next first chunk in mode 0 is then sized by the count, so a
// measuring pass followed by a writing pass lands in one exact chunk.
// Every write returns the writer so calls chain. Non-copyable; owns its
// chunks. Allocation failure throws std::bad_alloc.
class VBinaryWriter {
 public:
  enum Mode : int32_t { kWriting = 0, kMeasuring = 1 };

  VBinaryWriter() = default;
  ~VBinaryWriter();
  VBinaryWriter(const VBinaryWriter&) = delete;
  VBinaryWriter& operator=(const VBinaryWriter&) = delete;

  // Stores the mode; measuring also resets the measured size to 0.
  void SetMode(int32_t mode);
  int32_t mode() const { return mode_; }
  // Bytes counted while measuring (0 once a chunk took them over).
  size_t measured_size() const { return measured_; }

  VBinaryWriter& WriteBytes(const void* data, size_t n);
  VBinaryWriter& WriteByte(uint8_t v);
  VBinaryWriter& WriteInt16(int16_t v);
  VBinaryWriter& WriteInt32(int32_t v);
  VBinaryWriter& WriteInt64(int64_t v);
  // int32 length, then the bytes when the length is not 0. Texts longer
  // than INT32_MAX bytes cannot be written (std::length_error).
  VBinaryWriter& WriteString(const std::string& bytes);
  // The same, the length counted up to the terminating zero; null = "".
  VBinaryWriter& WriteCString(const char* text);
  // int32 count, then WriteString of each element.
  VBinaryWriter& WriteStringList(const std::vector<std::string>& list);

  // Sum of the chunks' fill (the measured size is not included).
  size_t GetSize() const;
  // The chunks' used bytes in chain order.
  std::string ToString() const;
  // Frees every chunk; mode and measured size are left as they are.
  void Clear();

  // The chain, for inspection.
  const VBinaryChunk* first_chunk() const { return first_; }

 private:
  void AppendChunk(size_t capacity);

  int32_t mode_ = kWriting;
  size_t measured_ = 0;
  VBinaryChunk* first_ = nullptr;
  VBinaryChunk* last_ = nullptr;
};

// Walks a byte string with a read position; refuses any read that would
// run past the end. Loaded data is an owned copy; attached data is borrowed
// (the caller keeps it alive and unchanged while the reader is used).
class VBinaryReader {
 public:
  VBinaryReader() = default;
  VBinaryReader(const VBinaryReader&) = delete;
  VBinaryReader& operator=(const VBinaryReader&) = delete;

  // Forgets the data (does nothing when the size is 0).
  void Reset();
  // Reads the caller's bytes in place.
  void Attach(const void* data, size_t size);
  // Reads a private copy of bytes.
  void Load(const std::string& bytes);

  size_t position() const { return position_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - position_; }

  // Copies n bytes to dst and advances; false (nothing moved) when fewer
  // than n bytes remain.
  bool ReadBytes(size_t n, void* dst);
  // Fixed-width reads: 0 and nothing consumed when too few bytes remain.
  uint8_t ReadByte();
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  // Checked fixed-width reads for hostile input: false when too few bytes
  // remain.
  bool ReadByte(uint8_t* v) { return ReadBytes(1, v); }
  bool ReadInt32(int32_t* v);
  bool ReadInt64(int64_t* v);

  // int32 length, then that many bytes. A length of 0 or less gives "".
  // A length larger than what remains consumes nothing after the length
  // and gives "" (no allocation for a length the input cannot hold).
  std::string ReadString();
  // Checked form: false (nothing consumed after the length) for a negative
  // length or one larger than what remains.
  bool ReadString(std::string* out);
  // int32 count, then count texts; a count of 0 or less gives an empty
  // list, a count the remaining bytes cannot hold (4 bytes each at least)
  // gives an empty list and consumes nothing after the count.
  std::vector<std::string> ReadStringList();

 private:
  size_t position_ = 0;
  size_t size_ = 0;
  std::string owned_;
  const unsigned char* cursor_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_CORE_BINARY_BUFFER_H_
