// Module records to maps and back (ObjectMappingCenter's conversions).
#include <algorithm>
#include <cstring>
#include <vector>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx {

// What a conversion is in the middle of: the records being converted and
// the models whose new records are being initialised, outermost first.
struct ObjectMappingCenter::Walk {
  // Records on the current path only: each walk pops its record when done, so two fields may point
  // to the same nested record, and only a record that contains itself is refused.
  std::vector<const void*> records;
  // Models a new record is being made for. A nested field of a listed model gets no new record,
  // which ends the recursion when a model contains itself.
  std::vector<const VXObjectInfo*> initialising;

  bool Converting(const void* record) const {
    return std::find(records.begin(), records.end(), record) != records.end();
  }
  bool Initialising(const VXObjectInfo* model) const {
    return std::find(initialising.begin(), initialising.end(), model) != initialising.end();
  }
};

namespace {

// Slots follow one another by TypeSize with no padding added, so a value may sit at an unaligned
// address; memcpy reads it without the alignment a typed pointer would need.
template <typename T>
T Read(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Write(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The map's value for the field: under its column, its name, then its
// aliases; null when none holds one.
const VXValue* FindFieldValue(const VMap& map, const VXObjectItem& field) {
  if (!field.column.empty()) {
    if (const VXValue* v = map.Find(field.column)) return v;
  }
  if (const VXValue* v = map.Find(field.name)) return v;
  for (const std::string& alias : field.aliases) {
    if (const VXValue* v = map.Find(alias)) return v;
  }
  return nullptr;
}

// A new host byte array of a value's bytes (the text's bytes for a text).
void* HostBytesOf(const VXValue& v) {
  // Values that are neither bytes nor a text fall through to null, which leaves the record's byte
  // array slot empty.
  if (v.tag() == VSTORETYPE_BIN) return v.GetBinAsHostBytes();
  if (v.tag() == VSTORETYPE_STRING && v.GetTextPtr()) {
    return MakeHostBytes(v.GetTextPtr(), static_cast<int64_t>(std::strlen(v.GetTextPtr())));
  }
  return nullptr;
}

// Returns what a record owns to the runtime (texts, byte arrays, nested
// records), then the record itself; `seen` cuts chains that come back.
void ReleaseRecord(const VXObjectInfo* model, void* record, std::vector<const void*>* seen) {
  // Unlike the path in Walk, `seen` is never popped, so a record reachable through two fields is
  // freed once.
  if (!model || !record || std::find(seen->begin(), seen->end(), record) != seen->end()) return;
  seen->push_back(record);
  auto* p = static_cast<unsigned char*>(record);
  for (const VXObjectItem& field : model->fields) {
    switch (field.type) {
      case 6:
      case 8:
      case kValueTypeWideText:
        HostFree(Read<void*>(p));
        break;
      case kValueTypeModel:
        // Nested records go first, because their pointers are stored in the block that is freed at
        // the end.
        ReleaseRecord(field.model, Read<void*>(p), seen);
        break;
      default:
        break;
    }
    p += TypeSize(field.type);
  }
  HostFree(record);
}

}  // namespace

bool ObjectMappingCenter::RecordToMapWalk(const VXObjectInfo* model, const void* record, VMap* map,
                                          bool use_columns, Walk* walk) const {
  // A record already on the path fails the whole conversion: if a points to b and b back to a, the
  // second visit to a returns false and each caller passes that on.
  if (!model || !record || !map || walk->Converting(record)) return false;
  walk->records.push_back(record);
  bool ok = true;
  const auto* p = static_cast<const unsigned char*>(record);
  for (const VXObjectItem& field : model->fields) {
    const unsigned char* slot = p;
    // The offset moves on before the type is looked at, so the `continue` branches below can't
    // leave it behind.
    p += TypeSize(field.type);
    if (field.type == kValueTypeModel) {
      // The nested record's fields join this map; the field has no key.
      const void* nested = Read<const void*>(slot);
      if (nested && !RecordToMapWalk(field.model, nested, map, use_columns, walk)) {
        ok = false;
        break;
      }
      continue;
    }
    VXValue v;
    switch (field.type) {
      case 1:
        v.SetInt(Read<int32_t>(slot));
        break;
      case 2:
        v.SetLong(Read<int64_t>(slot));
        break;
      case 3:
        v.SetDouble(Read<double>(slot));
        break;
      case 4:
        v.SetFloat(Read<float>(slot));
        break;
      case 5:
        // The slot is 32 bits wide, and any nonzero content becomes 1.
        v.SetBool(Read<int32_t>(slot) != 0 ? 1 : 0);
        break;
      case 7:
        v.SetDate(Read<double>(slot));
        break;
      case 6:
      case kValueTypeWideText:
        v.SetString(Read<const char*>(slot));
        break;
      case 8:
        v.SetBin(Read<const void*>(slot));
        break;
      default:
        // A type without a map form adds no entry; its width has been skipped already.
        continue;
    }
    const std::string& key = use_columns ? field.SqlColumn() : field.name;
    // The first value under a key wins. With an outer Id of 1 ahead of a nested record whose Id is
    // 2, the map keeps 1; entries the caller's map held before the call win in the same way.
    if (map->Find(key)) {
      v.Clear();  // the value already there stays
    } else {
      map->Upsert(key) = v;
    }
  }
  walk->records.pop_back();
  return ok;
}

bool ObjectMappingCenter::MapToRecordWalk(const VXObjectInfo* model, const VMap* map, void* record,
                                          Walk* walk) const {
  // A null model, map or record fails before anything is written.
  if (!model || !map || !record || walk->Converting(record)) return false;
  walk->records.push_back(record);
  bool ok = true;
  auto* p = static_cast<unsigned char*>(record);
  for (const VXObjectItem& field : model->fields) {
    unsigned char* slot = p;
    p += TypeSize(field.type);
    // A field the map has no value for isn't left alone: the cases below write 0 or null over its
    // old content.
    const VXValue* v = FindFieldValue(*map, field);
    switch (field.type) {
      case 1:
        Write<int32_t>(slot, v ? v->GetInt() : 0);
        break;
      case 2:
        Write<int64_t>(slot, v ? v->GetLong() : 0);
        break;
      case 3:
        Write<double>(slot, v ? v->GetDouble() : 0);
        break;
      case 4:
        Write<float>(slot, v ? v->GetFloat() : 0);
        break;
      case 5:
        Write<int32_t>(slot, v && v->GetBool() ? 1 : 0);
        break;
      case 7:
        Write<double>(slot, v ? v->GetDate() : 0);
        break;
      case 6:
      case kValueTypeWideText:
        // The old text goes back to the runtime before its pointer is overwritten. The slot must
        // therefore hold null or a host block, so fresh memory has to pass through InitRecordWalk
        // first.
        HostFree(Read<void*>(slot));
        Write<void*>(slot, v ? v->ToHostText() : nullptr);
        break;
      case 8:
        HostFree(Read<void*>(slot));
        Write<void*>(slot, v ? HostBytesOf(*v) : nullptr);
        break;
      case kValueTypeModel: {
        void* nested = Read<void*>(slot);
        if (nested) {
          // The nested record reads from the same flat map, mirroring RecordToMapWalk, which
          // merges nested fields into one map.
          ok = MapToRecordWalk(field.model, map, nested, walk);
        } else if (field.model && !walk->Initialising(field.model)) {
          // An empty slot gets a new record unless its model is already being initialised. If A
          // has a field of model A, MapToRecord on an A with a null slot creates one nested A,
          // whose own slot stays null. A null from NewRecordWalk is stored and doesn't fail the
          // conversion.
          Write<void*>(slot, NewRecordWalk(field.model, map, walk));
        }
        break;
      }
      default:
        break;
    }
    // Stopping here leaves the fields written so far changed and the later ones as they were.
    if (!ok) break;
  }
  walk->records.pop_back();
  return ok;
}

void* ObjectMappingCenter::NewRecordWalk(const VXObjectInfo* model, const VMap* map, Walk* walk) const {
  if (!model || !map || model->record_size == 0) return nullptr;
  void* record = HostAlloc(model->record_size);
  if (!record) return nullptr;
  // InitRecordWalk pushes and pops the model for itself; this entry keeps it listed while
  // MapToRecordWalk runs, which would otherwise create a further record of the same model.
  walk->initialising.push_back(model);
  // Must precede the mapping, which frees the old pointers in text and byte slots and would
  // otherwise act on uninitialised memory.
  InitRecordWalk(model, record, walk);
  const bool ok = MapToRecordWalk(model, map, record, walk);
  walk->initialising.pop_back();
  if (!ok) {
    std::vector<const void*> seen;
    // Every slot was zeroed or filled by now, so the release meets only null or owned pointers.
    ReleaseRecord(model, record, &seen);
    return nullptr;
  }
  return record;
}

void ObjectMappingCenter::InitRecordWalk(const VXObjectInfo* model, void* record, Walk* walk) const {
  if (!model || !record) return;
  walk->initialising.push_back(model);
  auto* p = static_cast<unsigned char*>(record);
  for (const VXObjectItem& field : model->fields) {
    const int32_t width = TypeSize(field.type);
    // Clearing by field width makes numbers 0 and pointers null, and a nested slot stays null when
    // its model is already on the path.
    std::memset(p, 0, static_cast<size_t>(width));
    if (field.type == kValueTypeModel && field.model && field.model->record_size > 0 &&
        !walk->Initialising(field.model)) {
      void* nested = HostAlloc(field.model->record_size);
      if (nested) InitRecordWalk(field.model, nested, walk);
      // A failed allocation stores null, and the remaining fields are still initialised.
      Write<void*>(p, nested);
    }
    p += width;
  }
  walk->initialising.pop_back();
}

// The caller owns the returned map. On failure the partly filled map is discarded and null is
// returned.
VMap* ObjectMappingCenter::RecordToMap(const VXObjectInfo* model, const void* record, bool use_columns) const {
  if (!model) return nullptr;
  auto* map = new VMap(false);
  Walk walk;
  if (RecordToMapWalk(model, record, map, use_columns, &walk)) return map;
  map->Clear();
  delete map;
  return nullptr;
}

bool ObjectMappingCenter::RecordToMapInto(const VXObjectInfo* model, const void* record, VMap* map,
                                          bool use_columns) const {
  Walk walk;
  // After a failure, entries added before it remain in the caller's map.
  return RecordToMapWalk(model, record, map, use_columns, &walk);
}

bool ObjectMappingCenter::MapToRecord(const VXObjectInfo* model, const VMap* map, void* record) const {
  Walk walk;
  return MapToRecordWalk(model, map, record, &walk);
}

void* ObjectMappingCenter::NewRecordFromMap(const VXObjectInfo* model, const VMap* map) const {
  Walk walk;
  return NewRecordWalk(model, map, &walk);
}

void ObjectMappingCenter::InitRecord(const VXObjectInfo* model, void* record) const {
  Walk walk;
  InitRecordWalk(model, record, &walk);
}

}  // namespace oryx
