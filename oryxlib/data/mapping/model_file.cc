// Model files and the statements of a model (VXObjectInfo).
#include <set>
#include <string>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/mapping/model_line.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx {
namespace detail {
namespace {

constexpr char kFullWidthColon[] = "\xA3\xBA";  // ：

}  // namespace

// For example, "Name: string << title << [ID]" gives name "Name", word "string" and options
// "title" and "[ID]". After a false result *out may be partly filled, so callers must not use it.
bool ParseModelLine(const std::string& line, ModelLine* out) {
  if (line.empty() || line[0] == '#') return false;
  // A byte search is enough for the ASCII colon, since GBK trail bytes start at 0x40, above 0x3A.
  // The full-width colon is tried only when no ASCII one is found.
  size_t colon = line.find(':');
  size_t after = colon + 1;
  if (colon == std::string::npos) {
    colon = FindGbkChar(line, kFullWidthColon);
    if (colon == std::string::npos) return false;
    // The full-width colon takes two bytes in GBK.
    after = colon + 2;
  }
  // TrimBlanks leaves a text of blanks only as it is: such a piece is empty.
  auto blank = [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; };
  out->name = TrimBlanks(line.substr(0, colon));
  const std::string type_part = TrimBlanks(line.substr(after));
  out->options.clear();
  if (type_part.find("<<") == std::string::npos) {
    out->word = type_part;
  } else {
    std::vector<std::string> pieces = Split(type_part, "<<");
    out->word = TrimBlanks(pieces[0]);
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (!blank(pieces[i])) out->options.push_back(TrimBlanks(pieces[i]));
    }
  }
  return !blank(out->name) && !blank(out->word);
}

std::vector<ModelLine> ReadModelLines(const std::string& path, const FileSource& files) {
  std::vector<ModelLine> lines;
  for (const std::string& text : SplitLines(files.ReadText(path, "GBK"))) {
    ModelLine line;
    if (ParseModelLine(text, &line)) lines.push_back(line);
  }
  return lines;
}

}  // namespace detail

namespace {

bool IsIdMark(const std::string& option) { return option == "[ID]" || option == "[id]" || option == "[Id]"; }

}  // namespace

void VXObjectInfo::Clear() {
  valid = false;
  name.clear();
  table.clear();
  file_id_column.clear();
  record_size = 0;
  fields.clear();
}

// Returns true only if the field sizes add up to more than zero, so a file without accepted lines
// is no model. The old content is gone even when the file does not exist.
bool VXObjectInfo::LoadFile(const std::string& path, const FileSource& files) {
  Clear();
  if (!files.Exists(path)) return false;
  std::set<std::string> seen;
  for (const detail::ModelLine& line : detail::ReadModelLines(path, files)) {
    if (!seen.insert(line.name).second) continue;  // the first line of a name counts
    VXObjectItem item;
    item.name = line.name;
    bool have_column = false;
    for (const std::string& option : line.options) {
      if (IsIdMark(option)) {
        item.is_id = true;
      } else if (!have_column) {
        item.column = option;
        have_column = true;
      } else {
        item.aliases.push_back(option);
      }
    }
    // Done after the option loop so that a column given after the ID mark is already in the item.
    // With several marked fields the last one counts.
    if (item.is_id) file_id_column = item.SqlColumn();
    item.type = ParseTypeName(line.word, kValueTypeModel);
    // For a model field the word is kept as written, because ObjectMappingCenter::Load looks up
    // the referenced model by it.
    item.type_name = item.type == kValueTypeModel ? line.word : TypeName(item.type);
    record_size += static_cast<uint32_t>(TypeSize(item.type));
    fields.push_back(item);
  }
  name = PathGetFileName(path, false);
  // The table is named after the file until the main mapping file gives another name.
  table = name;
  return record_size > 0;
}

// Checks that every model reachable through the fields is linked, and builds the statements on the
// way back. Null for visited starts a new walk.
bool VXObjectInfo::Prepare(std::set<const VXObjectInfo*>* visited) {
  std::set<const VXObjectInfo*> own;
  if (!visited) visited = &own;
  // Marked before the fields are walked, so that models referring to each other end the recursion:
  // with A to B to A, B finds A visited and does not enter it again.
  visited->insert(this);
  bool ok = true;
  for (VXObjectItem& field : fields) {
    if (field.type != kValueTypeModel) continue;
    if (!field.model) {
      ok = false;
      break;
    }
    if (visited->count(field.model) == 0 && !field.model->Prepare(visited)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    BuildSQL();
  } else {
    valid = false;
  }
  return ok;
}

void VXObjectInfo::BuildSQL() {
  std::string columns, values, assignments, id_column, id_type;
  bool first = true;
  for (const VXObjectItem& field : fields) {
    // A model field has no column of its own in the statements.
    if (field.type == kValueTypeModel) continue;
    const std::string& c = field.SqlColumn();
    if (field.is_id) {
      id_column = c;
      id_type = TypeName(field.type);
      // The ID stays out of the common lists, so the plain INSERT omits it and UPDATE uses it only
      // in WHERE.
      continue;
    }
    const std::string marker = "@" + c + ":" + TypeName(field.type);
    if (!first) {
      columns += ", ";
      values += ", ";
      assignments += ", ";
    }
    first = false;
    columns += c;
    values += marker;
    assignments += c + " = " + marker;
  }
  // With no column besides the ID the lists are empty, and a separator would leave a leading
  // comma: the result must be (id), not (, id).
  const std::string s = first ? "" : ", ";
  const std::string id_marker = "@" + id_column + ":" + id_type;
  insert_sql = PrepareSQL("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")");
  insert_with_id_sql =
      PrepareSQL("INSERT INTO " + table + " (" + columns + s + id_column + ") VALUES (" + values + s + id_marker + ")");
  update_sql = PrepareSQL("UPDATE " + table + " SET " + assignments + " WHERE " + id_column + " = " + id_marker);
  delete_sql = PrepareSQL("DELETE FROM " + table + " WHERE " + id_column + " = " + id_marker);
  statement_id_column = id_column;
}

}  // namespace oryx
