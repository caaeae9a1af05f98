/*
 * Holds the engine's ordered list and string-keyed map of values, and releases the module handles
 * that name them. Constructors enter each container in the live-object registry and destructors
 * take it out, which lets ReleaseHandle tell a live container from a stale cell. Destructors do
 * not clear values, so an owner must call Clear before delete, as ReleaseHandle does. CopyFrom,
 * AppendList and Merge duplicate values through CopyTo, while Insert stores the given records as
 * they are.
 */
#include "oryxlib/core/list_map.h"

#include "oryxlib/core/live_objects.h"

namespace oryx {

// ---- VList ------------------------------------------------------------------

VList::VList(bool shared) : shared_(shared) { RegisterLiveObject(this, kHostObjList); }

VList::VList(const VList& other) : values_(other.values_), shared_(other.shared_) {
  // The copy lives at its own address and needs its own entry; its destructor then removes that
  // entry and leaves the source's in place.
  RegisterLiveObject(this, kHostObjList);
}

VList::~VList() { UnregisterLiveObject(this); }

void VList::Clear() {
  for (VXValue& v : values_) v.Clear();
  values_.clear();
}

void VList::CopyFrom(const VList& other) {
  Clear();
  values_.reserve(other.values_.size());
  for (const VXValue& v : other.values_) values_.push_back(v.CopyTo());
}

void VList::AppendList(const VList& other) {
  // Growing values_ while walking it would invalidate the loop's iterators when other is this same
  // list.
  std::vector<VXValue> copies;
  copies.reserve(other.values_.size());
  for (const VXValue& v : other.values_) copies.push_back(v.CopyTo());
  values_.insert(values_.end(), copies.begin(), copies.end());
}

VXValue* VList::At(int32_t p) {
  if (p < 1 || p > Count()) return nullptr;
  return &values_[static_cast<size_t>(p - 1)];
}

const VXValue* VList::At(int32_t p) const {
  if (p < 1 || p > Count()) return nullptr;
  return &values_[static_cast<size_t>(p - 1)];
}

bool VList::Insert(int32_t p, const std::vector<VXValue>& values) {
  int64_t count = Count();
  int64_t q = static_cast<int64_t>(p) - 1;
  // With 3 values, p = 1 gives q = 0 (front), p = 4 gives q = 3 (append), and p = -1 gives -2 + 4
  // = 2, just before the last value. p = 0 stays at q = -1 and is refused.
  if (q < -1) q += count + 1;
  if (q < 0 || q > count) return false;
  values_.insert(values_.begin() + q, values.begin(), values.end());
  return true;
}

bool VList::Delete(int32_t p, int32_t n) {
  int64_t count = Count();
  int64_t q = static_cast<int64_t>(p) - 1;
  if (q < -1) q += count + 1;
  int64_t m = n;
  // With 5 values, p = -2 and n = -1 give q = 3 and m = 2, so the last two go. The 64-bit
  // arithmetic keeps q + m from overflowing.
  if (m == -1) m = count - q;
  if (q < 0 || q >= count || m < 0 || q + m > count) return false;
  for (int64_t i = q; i < q + m; ++i) values_[static_cast<size_t>(i)].Clear();
  values_.erase(values_.begin() + q, values_.begin() + q + m);
  return true;
}

std::string VList::ToString(int /*level*/) const {
  std::string out = "[";
  bool first = true;
  for (const VXValue& v : values_) {
    if (!first) out += " , ";
    first = false;
    out += v.ToString(0);
  }
  out += "]";
  return out;
}

// ---- VMap -------------------------------------------------------------------

VMap::VMap(bool shared) : shared_(shared) { RegisterLiveObject(this, kHostObjMap); }

VMap::~VMap() { UnregisterLiveObject(this); }

void VMap::Clear() {
  for (auto& e : entries_) e.second.Clear();
  entries_.clear();
}

void VMap::CopyFrom(const VMap& other) {
  Clear();
  entries_.reserve(other.entries_.size());
  for (const auto& e : other.entries_) entries_.emplace(e.first, e.second.CopyTo());
}

void VMap::Merge(const VMap& other) {
  std::vector<std::pair<std::string, VXValue>> copies;
  copies.reserve(other.entries_.size());
  for (const auto& e : other.entries_) {
    // Skipping present keys here means no deep copy is made that emplace would then drop without a
    // Clear.
    if (entries_.count(e.first) == 0) copies.emplace_back(e.first, e.second.CopyTo());
  }
  for (auto& c : copies) entries_.emplace(std::move(c.first), c.second);
}

VXValue* VMap::Find(const std::string& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const VXValue* VMap::Find(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool VMap::Delete(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  it->second.Clear();
  entries_.erase(it);
  return true;
}

std::string VMap::ToString(int level) const {
  if (entries_.empty()) return "{ }";
  // A negative level would become a huge size_t in the space counts below.
  if (level < 0) level = 0;
  std::string out = "{\r\n";
  std::string indent(static_cast<size_t>(2 * level + 2), ' ');
  for (const auto& e : entries_) {
    out += indent;
    out += e.first;
    out += ": ";
    out += e.second.ToString(level);
    out += "\r\n";
  }
  out.append(static_cast<size_t>(2 * level), ' ');
  out += "}";
  return out;
}

// ---- handles ----------------------------------------------------------------

namespace {

// Frees the live non-shared container of type C in the cell; empties the cell.
template <class C>
void ReleaseHandle(HostCell* cell, uint32_t type) {
  if (!cell) return;
  // The lookup compares only the address, so a stale pointer is not dereferenced. The type must be
  // the one C registers with, because the cast relies on it.
  if (IsLiveObject(*cell, type)) {
    auto* c = static_cast<C*>(*cell);
    if (!c->IsShared()) {
      c->Clear();
      delete c;
    }
  }
  *cell = nullptr;
}

}  // namespace

void ReleaseListHandle(HostCell* cell) { ReleaseHandle<VList>(cell, kHostObjList); }

void ReleaseMapHandle(HostCell* cell) { ReleaseHandle<VMap>(cell, kHostObjMap); }

}  // namespace oryx
