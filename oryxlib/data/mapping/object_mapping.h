// Object mapping: a module's user-defined record, a VMap of named values
// and a table row, tied together by models.
//
// A site owns one ObjectMappingCenter, loaded from its object-mapping
// directory ("object_mapping" or "对象映射" in the configuration
// directory): one ".conf" model file per model and a main file
// ("对象映射.conf" or "object_mapping.conf") naming each model's table. A
// model file has one field per line:
//   name: type                       name: type << column << alias << alias
//   id: 整数型 << user_id << [ID]    the ID mark may stand in any option place
// A line that is empty or starts with '#' is skipped (no trimming first); a
// full-width colon '：' works like ':'; a repeated name keeps its first
// line; a type word that is no type word makes the field a reference to
// the model (or table) of that name, whose record it embeds by pointer.
// Models whose references cannot be resolved, directly or through other
// models, are dropped at load; the others get their SQL statements.
//
// Module records are contiguous blocks of host memory (allocated through
// the runtime), fields in model order with no gaps: int32, float and bool
// 4 bytes; int64, double and date 8 bytes; text, wide text, byte array and
// reference slots one pointer (kRecordPointerWidth). Slots are read and
// written with memcpy, so records need no alignment.
//
// Life: built with its site -> Load at site load -> read by requests ->
// copied with the site (the copy relinks itself) -> destroyed with the site.
// A centre is a live object of type 7 while it lives.
// Thread safety: none while loading; after that the conversions only read
// the models and write the caller's map or record, from any thread.
#ifndef ORYX_DATA_MAPPING_OBJECT_MAPPING_H_
#define ORYX_DATA_MAPPING_OBJECT_MAPPING_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/core/util/file_source.h"
#include "oryxlib/data/mapping/prepared_sql.h"

namespace oryx {

class VMap;

// Library type number of a mapping centre handed to modules; a site's
// centre is a live object of this type while its site lives.
constexpr uint32_t kHostObjMappingCenter = 7;

namespace http_server {
class VServerLog;
}

struct VXObjectInfo;

// One field of a model.
struct VXObjectItem {
  bool is_id = false;
  int32_t type = kValueTypeNone;  // 1 .. 8, 96, or 255 for a model reference
  std::string name;
  std::string column;     // as the model file gave it; "" when none
  std::string type_name;  // TypeName(type), or the referenced name as written
  std::vector<std::string> aliases;
  VXObjectInfo* model = nullptr;  // the referenced model once linked (not owned)

  // The column, or the field name when the file gave none.
  const std::string& SqlColumn() const { return column.empty() ? name : column; }
};

// One model.
struct VXObjectInfo {
  bool valid = false;
  std::string name;   // the model file's name without its extension
  std::string table;  // the model name unless the main file sets another
  std::string file_id_column;       // column (or name) of the last ID-marked line
  std::string statement_id_column;  // set by BuildSQL
  uint32_t record_size = 0;         // bytes of a record
  std::vector<VXObjectItem> fields;
  PreparedSQL insert_sql;          // without the ID column
  PreparedSQL insert_with_id_sql;
  PreparedSQL update_sql;
  PreparedSQL delete_sql;

  // Reads one model file (GBK after conversion); true when it gave at
  // least one field. The model's name is the file's name without its
  // extension, its table the same name.
  bool LoadFile(const std::string& path, const FileSource& files = DiskFiles());
  // Checks that every reference field is linked and its model passes too
  // (a model already in `visited` passes, so models may refer to each
  // other); on success BuildSQL runs, on failure the model becomes invalid.
  // Null `visited`: a fresh set.
  bool Prepare(std::set<const VXObjectInfo*>* visited = nullptr);
  // The four statements and the statement ID column, from the table and
  // the fields in order (reference fields skipped, the ID-marked field as
  // the ID column):
  //   INSERT INTO t (a, b) VALUES (@a:整数型, @b:文本型)
  //   INSERT INTO t (a, b, id) VALUES (@a:整数型, @b:文本型, @id:整数型)
  //   UPDATE t SET a = @a:整数型, b = @b:文本型 WHERE id = @id:整数型
  //   DELETE FROM t WHERE id = @id:整数型
  void BuildSQL();
  // valid false, name, table and file ID column empty, size 0, no fields.
  void Clear();
};

class ObjectMappingCenter {
 public:
  ObjectMappingCenter();
  ~ObjectMappingCenter();
  // Member-wise copy; the copy relinks its references and rebuilds its
  // table index over its own models.
  ObjectMappingCenter(const ObjectMappingCenter& other);
  ObjectMappingCenter& operator=(const ObjectMappingCenter& other);

  // LoadFiles, then links the references, drops the models that cannot be
  // prepared and prepares the others. False only when LoadFiles fails.
  // The files are read from `files`.
  bool Load(const std::string& directory, const std::string& main_file, const FileSource& files = DiskFiles());
  // Reads the model files and the main file, without linking. False when
  // the directory does not exist, holds no ".conf" file, or no model could
  // be read. `main_file` empty: the first of "对象映射.conf" and
  // "object_mapping.conf" listed is the main file (the other one is read
  // as a model).
  bool LoadFiles(const std::string& directory, const std::string& main_file, const FileSource& files = DiskFiles());

  // The model of that name, else the model of that table; null for none.
  VXObjectInfo* FindModel(const std::string& name);
  const VXObjectInfo* FindModel(const std::string& name) const;
  // The model mapped to `table` by the main file (or the rebuilt index),
  // or null.
  const VXObjectInfo* FindByTable(const std::string& table) const;

  // Record conversions. Keys are the fields' columns (or names) with
  // `use_columns`, else their names. A referenced record's fields go into
  // the same map (flattened); a key already in the map keeps its value.
  // A record chain that comes back to a record already being converted
  // fails the conversion (false / null); fields converted before stay.
  // RecordToMap: a new map (caller owns), or null.
  VMap* RecordToMap(const VXObjectInfo* model, const void* record, bool use_columns) const;
  bool RecordToMapInto(const VXObjectInfo* model, const void* record, VMap* map, bool use_columns) const;
  // Writes every field of an existing record from the map (looked up by
  // column, then name, then aliases; a missing value writes 0 or null).
  // Old texts and byte arrays go back to the runtime; a null reference
  // slot gets a new record from the same map.
  bool MapToRecord(const VXObjectInfo* model, const VMap* map, void* record) const;
  // A new record (runtime memory, caller owns) initialised and filled from
  // the map; null when the allocation or the filling fails.
  void* NewRecordFromMap(const VXObjectInfo* model, const VMap* map) const;
  // Empty values in every slot; a reference slot gets a new initialised
  // record of its model, except when that model is already being
  // initialised further up (the slot stays null, which cuts a chain of
  // models that contain themselves).
  void InitRecord(const VXObjectInfo* model, void* record) const;

  // A new map (caller owns): model name -> list of its field names.
  VMap* GetModelFieldMap() const;
  // Rebuilds the table index from every model's table and relinks every
  // reference field to this centre's own models.
  void RebuildTableIndex();
  // Empties the models and the table index.
  void Clear();

  // The log of the site (not owned; may be null).
  void SetLog(http_server::VServerLog* log) { log_ = log; }
  http_server::VServerLog* log() const { return log_; }

  const std::string& root_dir() const { return root_dir_; }
  const std::string& main_file() const { return main_file_; }
  const std::string& found_main_file() const { return found_main_file_; }
  size_t ModelCount() const { return models_.size(); }
  const std::unordered_map<std::string, VXObjectInfo>& models() const { return models_; }

 private:
  struct Walk;
  bool RecordToMapWalk(const VXObjectInfo* model, const void* record, VMap* map, bool use_columns, Walk* walk) const;
  bool MapToRecordWalk(const VXObjectInfo* model, const VMap* map, void* record, Walk* walk) const;
  void* NewRecordWalk(const VXObjectInfo* model, const VMap* map, Walk* walk) const;
  void InitRecordWalk(const VXObjectInfo* model, void* record, Walk* walk) const;

  std::string root_dir_;
  std::string main_file_;
  std::string found_main_file_;
  std::unordered_map<std::string, VXObjectInfo> models_;
  std::map<std::string, VXObjectInfo*> table_index_;
  http_server::VServerLog* log_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_DATA_MAPPING_OBJECT_MAPPING_H_
