/*
 * Serialises integers and length-prefixed texts into a linked list of chunks and reads them back
 * from one flat byte range. Integers are little-endian whatever the host. The typed writes end in
 * WriteBytes and the typed reads in ReadBytes, so growth and bounds checks each live in one place.
 * A caller may first run its writes in measuring mode, which only adds up sizes; after the mode is
 * changed, the first real write into an empty writer allocates a chunk for that total.
 */
#include "oryxlib/core/binary_buffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace oryx {
namespace {

constexpr size_t kChunkSize = 4096;

template <typename T>
void StoreLittle(T v, unsigned char* out) {
  using U = std::make_unsigned_t<T>;
  // Unsigned, so that shifting a negative value is well defined; 258 as an int32 gives the bytes
  // 02 01 00 00.
  U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

template <typename T>
T LoadLittle(const unsigned char* in) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(in[i]) << (8 * i)));
  return static_cast<T>(u);
}

}  // namespace

VBinaryWriter::~VBinaryWriter() { Clear(); }

void VBinaryWriter::SetMode(int32_t mode) {
  mode_ = mode;
  // Entering measuring starts a new total; leaving it keeps the total for the first chunk.
  if (mode == kMeasuring) measured_ = 0;
}

void VBinaryWriter::AppendChunk(size_t capacity) {
  auto* chunk = new VBinaryChunk;
  // Allocated without throwing so that the node can be freed before bad_alloc leaves; the list is
  // unchanged then.
  chunk->data = new (std::nothrow) unsigned char[capacity];
  if (!chunk->data) {
    delete chunk;
    throw std::bad_alloc();
  }
  chunk->capacity = capacity;
  if (last_) {
    last_->next = chunk;
  } else {
    first_ = chunk;
  }
  last_ = chunk;
}

VBinaryWriter& VBinaryWriter::WriteBytes(const void* data, size_t n) {
  if (mode_ == kMeasuring) {
    measured_ += n;
    return *this;
  }
  size_t fresh = n <= kChunkSize ? kChunkSize : n;
  if (last_ == nullptr) {
    if (measured_ != 0) {
      // After measuring 10000 bytes, a first write of 4 allocates 10000, so the writes that follow
      // fit without another chunk. The total is used once.
      fresh = measured_ > n ? measured_ : n;
      measured_ = 0;
    }
    AppendChunk(fresh);
  } else if (last_->capacity - last_->fill < n) {
    // A write is not split over chunks: with 4090 of 4096 bytes filled, 10 more start a new chunk
    // and the 6 spare bytes stay unused.
    AppendChunk(fresh);
  }
  if (n) std::memcpy(last_->data + last_->fill, data, n);
  last_->fill += n;
  return *this;
}

VBinaryWriter& VBinaryWriter::WriteByte(uint8_t v) { return WriteBytes(&v, 1); }

VBinaryWriter& VBinaryWriter::WriteInt16(int16_t v) {
  unsigned char b[2];
  StoreLittle(v, b);
  return WriteBytes(b, sizeof b);
}

VBinaryWriter& VBinaryWriter::WriteInt32(int32_t v) {
  unsigned char b[4];
  StoreLittle(v, b);
  return WriteBytes(b, sizeof b);
}

VBinaryWriter& VBinaryWriter::WriteInt64(int64_t v) {
  unsigned char b[8];
  StoreLittle(v, b);
  return WriteBytes(b, sizeof b);
}

VBinaryWriter& VBinaryWriter::WriteString(const std::string& bytes) {
  // Tested before the length goes out, so a refused text leaves nothing half written.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("binary text longer than INT32_MAX bytes");
  }
  WriteInt32(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) WriteBytes(bytes.data(), bytes.size());
  return *this;
}

VBinaryWriter& VBinaryWriter::WriteCString(const char* text) {
  // Null is written like an empty text: a zero length and no bytes.
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("binary text longer than INT32_MAX bytes");
  }
  WriteInt32(static_cast<int32_t>(n));
  if (n) WriteBytes(text, n);
  return *this;
}

VBinaryWriter& VBinaryWriter::WriteStringList(const std::vector<std::string>& list) {
  WriteInt32(static_cast<int32_t>(list.size()));
  for (const auto& s : list) WriteString(s);
  return *this;
}

size_t VBinaryWriter::GetSize() const {
  size_t n = 0;
  for (const VBinaryChunk* c = first_; c; c = c->next) n += c->fill;
  return n;
}

std::string VBinaryWriter::ToString() const {
  std::string out;
  out.reserve(GetSize());
  for (const VBinaryChunk* c = first_; c; c = c->next) {
    out.append(reinterpret_cast<const char*>(c->data), c->fill);
  }
  return out;
}

void VBinaryWriter::Clear() {
  VBinaryChunk* c = first_;
  while (c) {
    VBinaryChunk* next = c->next;
    delete[] c->data;
    delete c;
    c = next;
  }
  first_ = last_ = nullptr;
}

void VBinaryReader::Reset() {
  if (size_ == 0) return;
  owned_.clear();
  position_ = size_ = 0;
  cursor_ = nullptr;
}

void VBinaryReader::Attach(const void* data, size_t size) {
  Reset();
  owned_.clear();
  position_ = 0;
  size_ = data ? size : 0;
  // The bytes are borrowed, not copied, so they must stay valid while the reader uses them; Load
  // keeps its own copy.
  cursor_ = size_ ? static_cast<const unsigned char*>(data) : nullptr;
}

void VBinaryReader::Load(const std::string& bytes) {
  Reset();
  owned_ = bytes;
  position_ = 0;
  size_ = owned_.size();
  cursor_ = size_ ? reinterpret_cast<const unsigned char*>(owned_.data()) : nullptr;
}

bool VBinaryReader::ReadBytes(size_t n, void* dst) {
  // position_ never exceeds size_, so the subtraction cannot wrap, whereas position_ + n could. A
  // refused read moves nothing.
  if (n > size_ - position_) return false;
  if (n) {
    std::memcpy(dst, cursor_, n);
    cursor_ += n;
    position_ += n;
  }
  return true;
}

uint8_t VBinaryReader::ReadByte() {
  uint8_t v = 0;
  ReadBytes(1, &v);
  return v;
}

int16_t VBinaryReader::ReadInt16() {
  unsigned char b[2];
  return ReadBytes(sizeof b, b) ? LoadLittle<int16_t>(b) : 0;
}

// Gives 0 for a stored 0 and for exhausted input alike; the pointer overload tells them apart.
int32_t VBinaryReader::ReadInt32() {
  int32_t v = 0;
  ReadInt32(&v);
  return v;
}

int64_t VBinaryReader::ReadInt64() {
  int64_t v = 0;
  ReadInt64(&v);
  return v;
}

bool VBinaryReader::ReadInt32(int32_t* v) {
  unsigned char b[4];
  if (!ReadBytes(sizeof b, b)) return false;
  *v = LoadLittle<int32_t>(b);
  return true;
}

bool VBinaryReader::ReadInt64(int64_t* v) {
  unsigned char b[8];
  if (!ReadBytes(sizeof b, b)) return false;
  *v = LoadLittle<int64_t>(b);
  return true;
}

std::string VBinaryReader::ReadString() {
  std::string out;
  int32_t n = ReadInt32();
  // A bad length gives an empty text with the four length bytes already consumed.
  if (n <= 0 || static_cast<size_t>(n) > remaining()) return out;
  out.resize(static_cast<size_t>(n));
  ReadBytes(out.size(), &out[0]);
  return out;
}

bool VBinaryReader::ReadString(std::string* out) {
  out->clear();
  int32_t n = 0;
  if (!ReadInt32(&n) || n < 0 || static_cast<size_t>(n) > remaining()) return false;
  if (n == 0) return true;
  out->resize(static_cast<size_t>(n));
  return ReadBytes(out->size(), &(*out)[0]);
}

std::vector<std::string> VBinaryReader::ReadStringList() {
  std::vector<std::string> out;
  int32_t n = ReadInt32();
  // Each entry takes at least its four length bytes, so 20 remaining bytes hold at most 5 entries;
  // a larger count is refused before reserve can ask for huge memory.
  if (n <= 0 || static_cast<size_t>(n) > remaining() / 4) return out;
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out.push_back(ReadString());
  return out;
}

}  // namespace oryx
