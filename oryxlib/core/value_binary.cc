// The binary form of values, lists and maps.
//
// Readers take the bytes as hostile: every stated length is checked
// against the bytes left before anything is allocated, nesting is capped,
// and any failure (bad tag, early end, nested failure) fails the read.
#include <cstring>
#include <limits>

#include "oryxlib/core/binary_buffer.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/value.h"

namespace oryx {
namespace {

constexpr int32_t kListMagic = 10100;
constexpr int32_t kMapMagic = 10101;
constexpr size_t kScalarBytes = 12;  // fixed payload width on the wire

// The smallest form of one value is its 4-byte tag.
constexpr size_t kMinValueBytes = 4;
// The smallest map entry is a key length and a tag.
constexpr size_t kMinEntryBytes = 8;

template <typename Container>
std::string TwoPassBinary(const Container& c) {
  VBinaryWriter writer;
  writer.SetMode(VBinaryWriter::kMeasuring);
  c.WriteBinary(writer);
  writer.SetMode(VBinaryWriter::kWriting);
  if (!c.WriteBinary(writer)) return std::string();
  return writer.ToString();
}

template <typename Container>
bool ReadWhole(Container* c, const void* data, size_t size) {
  c->Clear();
  VBinaryReader reader;
  reader.Attach(data, size);
  if (c->ReadBinary(reader, 0)) return true;
  c->Clear();
  return false;
}

// Reads from a private copy: the bytes may belong to the container.
template <typename Container>
bool ReadWholeCopy(Container* c, const std::string& bytes) {
  const std::string copy = bytes;
  return ReadWhole(c, copy.data(), copy.size());
}

// Reads a container's magic and item count. False for another magic, an
// early end, or a count the bytes left cannot hold at min_item bytes an
// item; a count of 0 or below reads as no items.
bool ReadContainerHead(VBinaryReader& r, int32_t magic, size_t min_item, int32_t* count) {
  int32_t found = 0;
  *count = 0;
  if (!r.ReadInt32(&found) || found != magic) return false;
  if (!r.ReadInt32(count)) return false;
  if (*count <= 0) {
    *count = 0;
    return true;
  }
  return static_cast<size_t>(*count) <= r.remaining() / min_item;
}

// A nested container: a presence byte, then its form when present.
template <typename Container>
void WriteNested(VBinaryWriter& w, const Container* c) {
  w.WriteByte(c ? 1 : 0);
  if (c) c->WriteBinary(w);
}

}  // namespace

// ---- values -----------------------------------------------------------------

bool VXValue::WriteBinary(VBinaryWriter& w) const {
  w.WriteInt32(tag_);
  switch (tag_) {
    case VSTORETYPE_INT:
    case VSTORETYPE_LONG:
    case VSTORETYPE_DOUBLE:
    case VSTORETYPE_FLOAT:
    case VSTORETYPE_BOOL:
    case VSTORETYPE_DATE: {
      unsigned char b[kScalarBytes] = {};
      // The scalar sits in the first 8 payload bytes in host (little-endian)
      // order; the last 4 wire bytes are padding.
      std::memcpy(b, &p_, 8);
      if (tag_ == VSTORETYPE_INT || tag_ == VSTORETYPE_FLOAT) std::memset(b + 4, 0, 4);
      if (tag_ == VSTORETYPE_BOOL) std::memset(b + 1, 0, 7);
      w.WriteBytes(b, sizeof b);
      break;
    }
    case VSTORETYPE_STRING:
      w.WriteCString(p_.text);
      break;
    case VSTORETYPE_BIN:
      w.WriteInt32(static_cast<int32_t>(p_.bin.length));
      if (p_.bin.length > 0) w.WriteBytes(p_.bin.data, static_cast<size_t>(p_.bin.length));
      break;
    case VSTORETYPE_MAP:
      WriteNested(w, p_.map);
      break;
    case VSTORETYPE_LIST:
      WriteNested(w, p_.list);
      break;
    default:
      break;
  }
  return true;
}

bool VXValue::ReadBinary(VBinaryReader& r, int depth) {
  Clear();
  Reset(VSTORETYPE_NULL);
  int32_t tag = 0;
  if (!r.ReadInt32(&tag)) return false;
  if (tag < 0 || tag > VSTORETYPE_LIST || tag == 9 || tag == 10) return false;
  tag_ = tag;
  switch (tag) {
    case VSTORETYPE_NULL:
      return true;
    case VSTORETYPE_INT:
    case VSTORETYPE_LONG:
    case VSTORETYPE_DOUBLE:
    case VSTORETYPE_FLOAT:
    case VSTORETYPE_BOOL:
    case VSTORETYPE_DATE: {
      unsigned char b[kScalarBytes];
      if (!r.ReadBytes(sizeof b, b)) return false;
      std::memcpy(&p_, b, 8);
      return true;
    }
    case VSTORETYPE_STRING: {
      std::string text;
      if (!r.ReadString(&text)) return false;
      SetStdString(text);
      return true;
    }
    case VSTORETYPE_BIN: {
      int32_t n = 0;
      if (!r.ReadInt32(&n) || n < 0 || static_cast<size_t>(n) > r.remaining()) return false;
      std::string bytes(static_cast<size_t>(n), '\0');
      if (n > 0 && !r.ReadBytes(bytes.size(), &bytes[0])) return false;
      SetBytes(bytes.data(), n);
      return true;
    }
    case VSTORETYPE_MAP:
    case VSTORETYPE_LIST: {
      if (tag == VSTORETYPE_MAP) {
        Reset(tag, new VMap(false));
      } else {
        Reset(tag, new VList(false));
      }
      uint8_t present = 0;
      if (!r.ReadByte(&present)) return false;
      if (present == 0) return true;
      if (depth >= kMaxNestingDepth) return false;
      return tag == VSTORETYPE_MAP ? p_.map->ReadBinary(r, depth + 1) : p_.list->ReadBinary(r, depth + 1);
    }
    default:
      return false;
  }
}

// ---- lists ------------------------------------------------------------------

bool VList::WriteBinary(VBinaryWriter& w) const {
  w.WriteInt32(kListMagic);
  w.WriteInt32(Count());
  for (const VXValue& v : values_) v.WriteBinary(w);
  return true;
}

bool VList::ReadBinary(VBinaryReader& r, int depth) {
  int32_t count = 0;
  if (!ReadContainerHead(r, kListMagic, kMinValueBytes, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    values_.emplace_back();
    if (!values_.back().ReadBinary(r, depth)) return false;
  }
  return true;
}

std::string VList::ToBinaryString() const { return TwoPassBinary(*this); }

bool VList::FromBinary(const void* data, size_t size) { return ReadWhole(this, data, size); }

bool VList::FromBinaryString(const std::string& bytes) { return ReadWholeCopy(this, bytes); }

// ---- maps -------------------------------------------------------------------

bool VMap::WriteBinary(VBinaryWriter& w) const {
  w.WriteInt32(kMapMagic);
  w.WriteInt32(Count());
  for (const auto& e : entries_) {
    w.WriteString(e.first);
    e.second.WriteBinary(w);
  }
  return true;
}

bool VMap::ReadBinary(VBinaryReader& r, int depth) {
  int32_t count = 0;
  if (!ReadContainerHead(r, kMapMagic, kMinEntryBytes, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string key;
    if (!r.ReadString(&key)) return false;
    if (!entries_[key].ReadBinary(r, depth)) return false;
  }
  return true;
}

std::string VMap::ToBinaryString() const { return TwoPassBinary(*this); }

bool VMap::FromBinary(const void* data, size_t size) { return ReadWhole(this, data, size); }

bool VMap::FromBinaryString(const std::string& bytes) { return ReadWholeCopy(this, bytes); }

}  // namespace oryx
