// Saving a mapped record (VADOConnection::SaveObject).
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx {
namespace {

// 自定义对象没有设置表名映射
const char kNoTable[] =
    "\xD7\xD4\xB6\xA8\xD2\xE5\xB6\xD4\xCF\xF3\xC3\xBB\xD3\xD0\xC9\xE8\xD6\xC3\xB1\xED\xC3\xFB\xD3\xB3\xC9\xE4";
// 自定义对象没有标识ID字段
const char kNoIdField[] = "\xD7\xD4\xB6\xA8\xD2\xE5\xB6\xD4\xCF\xF3\xC3\xBB\xD3\xD0\xB1\xEA\xCA\xB6" "ID" "\xD7\xD6\xB6\xCE";
const char kTablePlaceholderZh[] = "<\xB1\xED>";  // <表>

// The record's ID entry: under the statement ID column, else the file's.
VXValue* IdEntry(const VXObjectInfo& model, VMap* record) {
  VXValue* v = record->Find(model.statement_id_column);
  return v ? v : record->Find(model.file_id_column);
}

// True when `sql` is the database system's own read of the session's last
// new identity (`dbms` as the data source names itself): after a
// successful insert it cannot fail, and no other session's insert can
// change what it gives.
bool ReadsSessionIdentity(const std::string& sql, const std::string& dbms) {
  static const struct {
    const char* dbms;  // lower case, part of the name
    const char* sql;   // lower case
  } kOwn[] = {{"postgresql", "select lastval()"},
              {"sqlite", "select last_insert_rowid()"},
              {"mysql", "select last_insert_id()"},
              {"mariadb", "select last_insert_id()"},
              {"microsoft sql server", "select @@identity"}};
  const std::string text = TrimBlanks(sql);
  for (const auto& own : kOwn) {
    if (strcasestr(dbms.c_str(), own.dbms) && strcasecmp(text.c_str(), own.sql) == 0) return true;
  }
  return false;
}

// True when saving the model saves other models too (those that share its
// ID column).
bool SavesOtherModels(const VXObjectInfo& model) {
  for (const VXObjectItem& field : model.fields) {
    if (field.type == kValueTypeModel && field.model && field.model != &model &&
        field.model->file_id_column == model.file_id_column) {
      return true;
    }
  }
  return false;
}

}  // namespace

int64_t VADOConnection::SaveObject(const VXObjectInfo* model, VMap* record, std::string* error) {
  if (!model || model->table.empty()) {
    pool_->WriteOwnerError(kNoTable);
    return 0;
  }
  if (model->statement_id_column.empty()) {
    pool_->WriteOwnerError(kNoIdField);
    return 0;
  }
  if (!record) return 0;
  VXValue* entry = IdEntry(*model, record);
  const bool is_new = !entry || entry->GetLong() == 0;
  int64_t id = is_new ? 0 : entry->GetLong();

  std::string identity;
  if (is_new) {
    identity = pool_->GetIdentitySQL();
    if (pool_->HasPlaceholders()) {
      ReplaceAll(identity, "<ID>", model->file_id_column);
      ReplaceAll(identity, kTablePlaceholderZh, model->table);
      ReplaceAll(identity, "<TABLE>", model->table);
    }
  }
  bool open = false;
  try {
    DataLink& link = RequireLink();
    // A MAX read of a new identity stays exact only when no other session
    // can insert between the insert and the read: the save's own
    // transaction is serializable. Inside a transaction of the handle the
    // save is a savepoint at that transaction's isolation.
    const bool serializable = is_new && pool_->UsesMaxIdentity() && link.TransLevel() == 0;
    // One statement, with at most the session's own identity read after
    // it, runs in the round trips it needs: a transaction would add only
    // its begin and end. Several models, another identity statement or an
    // open transaction of the handle keep the save's own (savepoint).
    const bool alone = link.TransLevel() == 0 && !serializable && !SavesOtherModels(*model) &&
                       (!is_new || identity.empty() || ReadsSessionIdentity(identity, link.DbmsName()));
    open = !alone && link.BeginTrans(serializable ? TxnIsolation::kSerializable : TxnIsolation::kDefault) >= 0;
    std::vector<const VXObjectInfo*> saving;
    const bool ok = ExecuteSaveStatement(model, record, is_new, is_new ? &identity : nullptr, is_new, &id, &saving);
    if (!ok) {
      if (open) link.RollbackTrans();
      return 0;
    }
    if (open) {
      open = false;
      link.CommitTrans();
    }
    if (is_new) {
      if (entry) entry->SetLong(id);
      return id;
    }
    return entry->GetLong();
  } catch (const AdoError& e) {
    if (error) *error = e.description();
    ReportADOError(pool_->GetOwner(), e);
    if (open) {
      try {
        link_->RollbackTrans();
      } catch (const AdoError& again) {
        if (error) *error = again.description();
        ReportADOError(pool_->GetOwner(), again);
      }
    }
    return 0;
  }
}

bool VADOConnection::ExecuteSaveStatement(const VXObjectInfo* model, VMap* record, bool new_record,
                                          const std::string* identity_sql, bool read_back, int64_t* id,
                                          std::vector<const VXObjectInfo*>* saving) {
  saving->push_back(model);
  const bool reads_back = read_back && new_record && !model->file_id_column.empty() && identity_sql &&
                          !identity_sql->empty();
  // A new record goes in with its ID only when the ID is known (read back
  // for the model that shares it); otherwise the plain insert, so that no
  // ID 0 is ever written.
  const VXValue* known = IdEntry(*model, record);
  const bool with_id = new_record && !reads_back && known && known->GetLong() != 0;
  const PreparedSQL& statement =
      !new_record ? model->update_sql : (with_id ? model->insert_with_id_sql : model->insert_sql);
  std::shared_ptr<Recordset> rows;
  if (!ExecuteCommand(false, &rows, statement.source, record, nullptr)) {
    if (rows && rows->IsOpen()) rows->Close();
    return false;
  }
  if (rows && rows->IsOpen()) rows->Close();

  if (reads_back) {
    // The database's own identity read is kept prepared, as the insert
    // is: the server plans it once. Any other is sent as it is.
    static const std::vector<AdoParameter> kNoParameters;
    DataLink& link = RequireLink();
    const bool own = ReadsSessionIdentity(*identity_sql, link.DbmsName());
    LinkResult read = link.Run(*identity_sql, own ? &kNoParameters : nullptr, true, 1);
    int64_t new_id = 0;
    if (read.rows && !read.rows->IsEOF() && read.rows->FieldCount() > 0) new_id = read.rows->Value(0).ToInt64();
    if (read.rows) read.rows->Close();
    record->Upsert(model->file_id_column).SetLong(new_id);
    record->Upsert(model->statement_id_column).SetLong(new_id);
    *id = new_id;
  }

  for (const VXObjectItem& field : model->fields) {
    const VXObjectInfo* linked = field.model;
    if (field.type != kValueTypeModel || !linked || linked->file_id_column != model->file_id_column) continue;
    // A model already saved in this chain (it refers to itself, or back)
    // is not saved again.
    if (std::find(saving->begin(), saving->end(), linked) != saving->end()) continue;
    if (!ExecuteSaveStatement(linked, record, new_record, nullptr, false, id, saving)) {
      *id = 0;
      return false;
    }
  }
  return true;
}

}  // namespace oryx
