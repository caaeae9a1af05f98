/*
 * Loads the object mappings of a folder and turns them into script values for the page.
 * GetObjectMapping sorts the loaded models and passes each through ModelToScript, which adds one
 * entry per field; a failed load gives a result that carries the formatted folder path instead of
 * a list.
 */
#include "oryxdesk/model_listing.h"

#include <algorithm>
#include <vector>

#include "oryxdesk/site_data_files.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx {
namespace desk {
namespace {

const char kNoMapping[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xD3\xB3\xC9\xE4\xCE\xC4\xBC\xFE";  // 未找到映射文件
const char kGotMapping[] = "\xBB\xF1\xC8\xA1\xB3\xC9\xB9\xA6";                      // 获取成功

ScriptValue FieldToScript(const VXObjectItem& field) {
  ScriptValue item = ScriptValue::NewObject();
  item.Set("name", AnsiText(field.name));
  item.Set("nickname", AnsiText(field.column));
  item.Set("otype", AnsiText(field.type_name));
  item.Set("id", ScriptValue::Bool(field.is_id));
  return item;
}

}  // namespace

ScriptValue ModelToScript(const VXObjectInfo& model) {
  const ScriptValue name = AnsiText(PathGetFileName(model.name, false));
  ScriptValue item = ScriptValue::NewObject();
  item.Set("source_name", name);
  item.Set("name", name);
  item.Set("nickname", AnsiText(PathGetFileName(model.table, false)));
  // Not made an array up front: the first Append turns it into one, so a model without fields
  // keeps it undefined.
  ScriptValue datas;
  for (const VXObjectItem& field : model.fields) datas.Append(FieldToScript(field));
  item.Set("datas", std::move(datas));
  return item;
}

ScriptValue GetObjectMapping(const std::string& directory) {
  const std::string folder = PathFormat(directory);
  ObjectMappingCenter centre;
  if (!centre.LoadFiles(folder, std::string())) return MakeScriptResult(false, kNoMapping, AnsiText(folder));
  // The centre keeps its models in no order; the page gets them by name.
  std::vector<const VXObjectInfo*> models;
  // The pointers lead into centre's own map, so centre must stay alive and unchanged until the
  // list is built.
  for (const auto& entry : centre.models()) models.push_back(&entry.second);
  // Compares whole names by byte, before ModelToScript shortens them: "a-b.x" comes before "a.x"
  // because "-" is below ".".
  std::sort(models.begin(), models.end(),
            [](const VXObjectInfo* a, const VXObjectInfo* b) { return a->name < b->name; });
  ScriptValue list = ScriptValue::NewArray();
  for (const VXObjectInfo* model : models) list.Append(ModelToScript(*model));
  return MakeScriptResult(true, kGotMapping, std::move(list));
}

}  // namespace desk
}  // namespace oryx
