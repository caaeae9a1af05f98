// The engine's two containers: VList (an ordered sequence of values) and
// VMap (a hash map from byte-string keys to values), with their deep copy,
// merge, positional rules and their binary, JSON and text forms.
//
// Both own their values deeply: Clear clears every value, CopyFrom copies
// every nested text, byte string, map and list. The shared flag marks a
// container that an engine object owns and only lends to modules:
// releasing a module handle to it does not free it.
//
// A map's order is the hash map's own (neither sorted nor insertion
// order); every walk (keys, binary form, text form) follows it.
//
// Every live container is registered as a live object (types 4 and 5) so
// that stale module handles can be told apart.
//
// Thread safety: none; one thread at a time. Modules that share one guard
// it with a shared lock.
#ifndef ORYX_CORE_LIST_MAP_H_
#define ORYX_CORE_LIST_MAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/core/value.h"

namespace oryx {

class VList {
 public:
  using Values = std::vector<VXValue>;

  explicit VList(bool shared = false);
  // Copies the value records as they are (payloads shared with the source,
  // not duplicated) and the shared flag: only for a temporary view that is
  // destroyed without Clear.
  VList(const VList& other);
  VList& operator=(const VList&) = delete;
  // Frees the container's own storage; values are not cleared.
  virtual ~VList();

  bool IsShared() const { return shared_; }
  void SetShared(bool shared) { shared_ = shared; }

  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  bool Empty() const { return values_.empty(); }
  // 0-based access.
  VXValue& operator[](size_t i) { return values_[i]; }
  const VXValue& operator[](size_t i) const { return values_[i]; }
  Values::iterator begin() { return values_.begin(); }
  Values::iterator end() { return values_.end(); }
  Values::const_iterator begin() const { return values_.begin(); }
  Values::const_iterator end() const { return values_.end(); }

  // Clears every value, then empties the list.
  void Clear();
  // Clear, then deep copies of the other list's values in order. A copy
  // into itself ends empty.
  void CopyFrom(const VList& other);
  // Appends deep copies of the other list's values (taken first, so a list
  // appended to itself gains one copy of its former content).
  void AppendList(const VList& other);

  // Takes over the value record.
  void Append(const VXValue& v) { values_.push_back(v); }

  // The value at 1-based position p (1 <= p <= count); null otherwise.
  VXValue* At(int32_t p);
  const VXValue* At(int32_t p) const;
  // Inserts the records at 1-based position p in the given order: q = p-1;
  // q < -1 becomes q + count + 1; allowed for 0 <= q <= count. False (and
  // the records are not taken) otherwise.
  bool Insert(int32_t p, const std::vector<VXValue>& values);
  // Deletes n values at position p (n = -1: to the end): q = p-1; q < -1
  // becomes q + count + 1; allowed for 0 <= q < count, n >= 0,
  // q + n <= count. Removed values are cleared. False, nothing removed,
  // otherwise.
  bool Delete(int32_t p, int32_t n = 1);

  // Binary form: magic 10100, int32 count, the values.
  bool WriteBinary(VBinaryWriter& writer) const;
  // Reads one list form, appending to this list. False for a wrong magic,
  // a failing value or truncated input; depth as VXValue::ReadBinary.
  bool ReadBinary(VBinaryReader& reader, int depth = 0);
  // The whole binary form, written in two passes into one buffer.
  std::string ToBinaryString() const;
  // Clear, then read from the bytes (borrowed for the call). On failure
  // the list is left empty.
  bool FromBinary(const void* data, size_t size);
  bool FromBinaryString(const std::string& bytes);

  // JSON form. ToJSON writes styled (indented, several lines, final line
  // break) or compact (one line and a line break) text; every "\n" then
  // becomes "\r\n". Texts pass through as their GBK bytes.
  void ToJsonValue(Json::Value* out) const;
  std::string ToJSON(bool styled) const;
  // Empties the list, then parses text; false (list empty) for a parse
  // error or a root that is neither an array nor null.
  bool FromJSON(const std::string& text);
  bool FromJsonValue(const Json::Value& json, int depth = 0);

  // "[" values joined by " , " "]".
  std::string ToString(int level = 0) const;

 private:
  Values values_;
  bool shared_;
};

class VMap {
 public:
  using Entries = std::unordered_map<std::string, VXValue>;

  explicit VMap(bool shared = false);
  VMap(const VMap&) = delete;
  VMap& operator=(const VMap&) = delete;
  // Frees the container's own storage; values are not cleared.
  virtual ~VMap();

  bool IsShared() const { return shared_; }
  void SetShared(bool shared) { shared_ = shared; }

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  Entries::iterator begin() { return entries_.begin(); }
  Entries::iterator end() { return entries_.end(); }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

  void Clear();
  // Clear, then deep copies of every entry of the other map.
  void CopyFrom(const VMap& other);
  // Inserts deep copies of the other map's entries whose keys this map
  // lacks (taken first); present keys keep their values.
  void Merge(const VMap& other);

  // The key's value, or null.
  VXValue* Find(const std::string& key);
  const VXValue* Find(const std::string& key) const;
  // The key's value, inserted empty when absent.
  VXValue& Upsert(const std::string& key) { return entries_[key]; }
  // Clears the key's value and removes the entry; false when absent.
  bool Delete(const std::string& key);

  // Binary form: magic 10101, int32 count, entries (int32 key length, key
  // bytes, value). A repeated key is read again into the same value.
  bool WriteBinary(VBinaryWriter& writer) const;
  bool ReadBinary(VBinaryReader& reader, int depth = 0);
  std::string ToBinaryString() const;
  bool FromBinary(const void* data, size_t size);
  bool FromBinaryString(const std::string& bytes);

  // JSON form, as for lists with an object root (members ordered by name
  // when written).
  void ToJsonValue(Json::Value* out) const;
  std::string ToJSON(bool styled) const;
  bool FromJSON(const std::string& text);
  bool FromJsonValue(const Json::Value& json, int depth = 0);

  // "{ }" when empty; else "{\r\n", one line per entry indented by
  // 2*level+2 spaces ("key: value\r\n"), then 2*level spaces and "}".
  std::string ToString(int level = 0) const;

 private:
  Entries entries_;
  bool shared_;
};

// Release of a module handle: when the cell holds a live container of the
// given type whose shared flag is clear, Clear and delete it; in every case
// the cell is set to 0. A null cell is ignored.
void ReleaseListHandle(HostCell* cell);
void ReleaseMapHandle(HostCell* cell);

}  // namespace oryx

#endif  // ORYX_CORE_LIST_MAP_H_
