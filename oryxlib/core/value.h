// The tagged value: the one value type that lists, maps, request
// parameters, sessions, caches and the module command families exchange.
//
// A VXValue is a plain record (tag + payload) without virtual operations.
// It owns what its payload points to (text, bytes, nested map or list), but
// copying the record does not duplicate those blocks and destroying it does
// not free them: deep copies are made only by CopyTo, payloads are freed
// only by Clear. Containers move values as records and clear each once.
//
// In memory the record is 24 bytes (tag, then a 16-byte payload that can
// hold a 64-bit length and a pointer); the binary form keeps its fixed 12
// payload bytes on the wire. Texts are GBK byte strings.
//
// Thread safety: none; a value and what it owns are used by one thread at
// a time.
#ifndef ORYX_CORE_VALUE_H_
#define ORYX_CORE_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "oryxlib/core/host_record.h"

namespace Json {
class Value;
}

namespace oryx {

class VList;
class VMap;
class VBinaryWriter;
class VBinaryReader;

// Value tags, as modules also see them.
enum : int32_t {
  VSTORETYPE_NULL = 0,
  VSTORETYPE_INT = 1,
  VSTORETYPE_LONG = 2,
  VSTORETYPE_DOUBLE = 3,
  VSTORETYPE_FLOAT = 4,
  VSTORETYPE_BOOL = 5,
  VSTORETYPE_STRING = 6,
  VSTORETYPE_DATE = 7,
  VSTORETYPE_BIN = 8,
  VSTORETYPE_MAP = 11,
  VSTORETYPE_LIST = 12,
};

// Largest byte payload a value holds (the host byte array and the binary
// form count bytes in an int32).
constexpr int64_t kMaxValueBytes = 0x7FFFFFFF;

// The byte payload: a 64-bit length and the owned bytes. The length is
// never negative and equals the allocated size.
struct ValueBytes {
  int64_t length;
  unsigned char* data;

  // Frees the old bytes, then copies length bytes into a new heap block
  // (null for length 0). A negative length, a length above
  // kMaxValueBytes, or null data with a positive length store the empty
  // payload and return false; otherwise true.
  bool Assign(const void* bytes, int64_t length);
  // Frees the bytes; leaves length 0 and a null pointer.
  void Free();
};

class VXValue {
 public:
  // Tag 0, payload zero.
  VXValue();
  // Tag 6 holding a copy of the text (null = "").
  explicit VXValue(const char* text);
  explicit VXValue(int32_t v);  // tag 1
  explicit VXValue(float v);    // tag 4
  explicit VXValue(bool v);     // tag 5
  // Tag 7 when is_date, else tag 3.
  VXValue(double v, bool is_date);
  // From a JSON value (FromJsonValue).
  explicit VXValue(const Json::Value& json);
  // Does nothing: the owner calls Clear when the payload must go.
  ~VXValue() = default;
  VXValue(const VXValue&) = default;
  VXValue& operator=(const VXValue&) = default;

  static VXValue FromInt64(int64_t v);        // tag 2
  static VXValue FromText(const char* text);  // tag 6, own copy

  // Sets the tag and zeroes the payload; a given pointer is stored as the
  // first payload word (takes over an already built map or list).
  void Reset(int32_t tag, void* ptr = nullptr);

  // Frees the payload by tag; the tag is kept. False only for a text, map
  // or list value whose pointer is already null.
  bool Clear();

  int32_t tag() const { return tag_; }

  // Setters: Clear, then the tag and its payload.
  void SetInt(int32_t v);
  void SetLong(int64_t v);
  void SetDouble(double v);
  void SetFloat(float v);
  void SetBool(uint8_t v);
  // A new heap copy of the text; null is stored as "". The text may be
  // this value's own text.
  void SetString(const char* text);
  // The string's characters up to its first NUL.
  void SetStdString(const std::string& text);
  void SetDate(double v);
  // Bytes of a host byte array {1, length, bytes}; null = no bytes.
  void SetBin(const void* host_bytes);
  // Copies of raw bytes (ValueBytes::Assign rules).
  void SetBytes(const void* data, int64_t length);
  // A new container (shared flag clear) filled by CopyFrom; null = empty.
  // The source may be this value's own container.
  void SetMap(const VMap* map);
  void SetList(const VList* list);

  // Conversions from every tag (see the getter table of the value model):
  // texts read as decimal numbers (strtod), doubles truncate toward zero
  // and saturate at the integer range (NaN gives 0), int64 to int32 keeps
  // the low 32 bits.
  int32_t GetInt() const;
  int64_t GetLong() const;
  double GetDouble() const;
  double GetDate() const { return GetDouble(); }
  float GetFloat() const;
  bool GetBool() const;

  // First payload word as a text / container pointer; the tag is not
  // tested (callers test it).
  const char* GetTextPtr() const { return p_.text; }
  void* GetObjectPtr() const { return p_.ptr; }
  VMap* GetMapPtr() const { return tag_ == VSTORETYPE_MAP ? p_.map : nullptr; }
  VList* GetListPtr() const { return tag_ == VSTORETYPE_LIST ? p_.list : nullptr; }
  // Byte payload (tag 8 only; other tags give 0 / null).
  int64_t GetBinarySize() const { return tag_ == VSTORETYPE_BIN ? p_.bin.length : 0; }
  const unsigned char* GetBinaryData() const { return tag_ == VSTORETYPE_BIN ? p_.bin.data : nullptr; }
  // A host byte array of the bytes; null for no bytes or another tag.
  void* GetBinAsHostBytes() const;

  // The list itself when it is shared; else a new deep copy (shared flag
  // clear), or a new empty list when the value holds none. The caller owns
  // the result unless it is the shared list. GetMapCopy likewise.
  VList* GetListCopy() const;
  VMap* GetMapCopy() const;

  // A new value with the same tag and a deep copy of the payload.
  VXValue CopyTo() const;

  // Text form of the value (level = map nesting level).
  std::string ToString(int level = 0) const;
  // MakeHostTextC of ToString(0): the empty text becomes null.
  char* ToHostText() const;

  // Host argument records.
  static VXValue FromHostArg(const HostArg& arg);
  // Sets this value from a record; false (value unchanged) for an
  // unsupported data-type word.
  bool AssignHostArg(const HostArg& arg);
  // Writes an any-type result: a block standing in the record's value is
  // returned to the runtime first. False (word 0x80000000, value 0) for
  // tags without a host form (0, 9, 10, 11, 12).
  bool ToHostResult(HostArg* result) const;

  // Binary form (value forms). WriteBinary always succeeds. ReadBinary
  // clears this value, then reads one value; false on a bad tag, input
  // that ends early, a stated length larger than what is left, a nesting
  // deeper than kMaxNestingDepth or a failing nested container. depth is
  // the nesting level of this value (0 at the top).
  bool WriteBinary(VBinaryWriter& writer) const;
  bool ReadBinary(VBinaryReader& reader, int depth = 0);

  // JSON form. FromJsonValue clears this value first; false for JSON null
  // (the value stays empty) or a nested container that fails.
  void ToJsonValue(Json::Value* out) const;
  bool FromJsonValue(const Json::Value& json, int depth = 0);

 private:
  union Payload {
    int32_t i32;
    int64_t i64;
    double f64;
    float f32;
    uint8_t b;
    char* text;
    VMap* map;
    VList* list;
    void* ptr;
    ValueBytes bin;
  };

  int32_t tag_;
  Payload p_;
};

static_assert(sizeof(VXValue) == 24, "a value is 24 bytes in memory");

// Deepest nesting of containers that readers of outside input accept.
constexpr int kMaxNestingDepth = 128;

// The process-wide empty value (tag 0) that answers for a missing element.
const VXValue& EmptyValue();

// An OLE automation date written with a strftime format, "%Y-%m-%d
// %H:%M:%S" by default (UTC, no time-zone shift); seconds are rounded with
// floor(x + 0.5). "" for a date outside the range the C library can
// express.
std::string OleDateToText(double date, const char* format = "%Y-%m-%d %H:%M:%S");

// Each byte as "%2X" (two uppercase hex digits, a space before values
// below 16), joined by " ": the text form of byte strings.
std::string BytesToHexText(const unsigned char* data, size_t n);

// True for the eight basic words a value can hold and library types 4, 5.
bool IsStorableHostType(uint32_t word);
// Text form of a host record by its data-type word ("" for others).
std::string HostArgToString(const HostArg& arg);

}  // namespace oryx

#endif  // ORYX_CORE_VALUE_H_
