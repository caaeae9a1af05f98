/*
 * Runs SQL over the one data link a connection owns and turns driver exceptions into return
 * values, error text and a log line for the pool's owner site. With a parameter map, a statement
 * goes through ExecuteCommand, which prepares the text, binds the values in marker order and runs
 * it; without one, the text goes straight to the link. Rows arrive as a recordset, which is either
 * converted to a list and closed or handed to a pages object. The state set here later decides
 * which of the pool's lists the connection returns to.
 */
#include "oryxlib/data/ado/ado_connection.h"

#include <utility>
#include <vector>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/ado/value_conversion.h"
#include "oryxlib/data/mapping/prepared_sql.h"
#include "oryxlib/config/site_handle.h"
#include "oryxlib/config/site_settings.h"

namespace oryx {
namespace {

const char kAdoLogPrefix[] = "[ADO\xCA\xFD\xBE\xDD\xBF\xE2] ";                    // [ADO数据库]
const char kMissingParameter[] = "\xC8\xB1\xC9\xD9" "SQL" "\xB2\xCE\xCA\xFD\xA3\xBA";  // 缺少SQL参数：

// The positional parameters of a prepared statement from the map: the
// declared type, else the value's own tag. A name the map lacks fails the
// statement; a value without a type (empty, a map, a list) binds NULL.
std::vector<AdoParameter> BindParameters(const PreparedSQL& sql, const VMap* map, bool wide_text) {
  std::vector<AdoParameter> params;
  params.reserve(sql.params.size());
  for (const PreparedSQLParam& p : sql.params) {
    const VXValue* value = map ? map->Find(p.name) : nullptr;
    // A null map ends here too, at the first marker. The throw comes before the link is asked to
    // run anything, so a statement is not sent with only part of its parameters.
    if (!value) throw EngineAdoError("07002", kMissingParameter + ("@" + p.name));
    const int32_t code = p.type != kValueTypeNone ? p.type : value->tag();
    AdoParameter param;
    param.size = ValueToVariant(*value, code, &param.value, wide_text);
    param.type = ValueTypeToADOType(code, wide_text);
    // Type 0 means the value has no ADO type to bind as, so whatever the conversion stored is
    // replaced by NULL.
    if (param.type == 0) param.value = AdoVariant::Null();
    params.push_back(std::move(param));
  }
  return params;
}

// Fits a 64-bit row count into the 32-bit result: 3000000000 becomes 2147483647, and anything
// below -2147483647 becomes -1. Other values, a plain -1 included, pass unchanged.
int32_t Narrow(int64_t n) {
  if (n > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (n < -0x7FFFFFFF) return -1;
  return static_cast<int32_t>(n);
}

}  // namespace

void ReportADOError(http_server::VHTTPServerConfig* site, const AdoError& e) {
  if (!http_server::IsLiveSite(site)) return;
  site->WriteError(kAdoLogPrefix + e.message() + " >> " + e.description());
}

VADOConnection::VADOConnection(ADODBPool* pool) : pool_(pool) {
  link_ = pool_->MakeLink();
  last_use_ = pool_->clock().NowSeconds();
}

VADOConnection::~VADOConnection() {
  // An exception that leaves a destructor ends the process, so a failing close is swallowed here.
  try {
    if (link_ && link_->IsOpen()) link_->Close();
  } catch (const AdoError&) {
  }
}

// A link factory may return null. Throwing an AdoError for that sends the case down the same catch
// blocks as a driver error, instead of dereferencing null.
DataLink& VADOConnection::RequireLink() {
  if (!link_) throw EngineAdoError("HY000", "Invalid pointer");
  return *link_;
}

// A failed statement alone does not condemn the connection: after a syntax error with the link
// still open the state stays as it was and the pool can lend the connection again. Only a missing
// or closed link sets the failed state.
void VADOConnection::HandleError(const AdoError& e, std::string* error, bool mark_lost) {
  if (error) *error = e.description();
  if (mark_lost && !(link_ && link_->IsOpen())) state_ = kConnectionFailed;
  ReportADOError(pool_->GetOwner(), e);
}

bool VADOConnection::Open(std::string* error) {
  // Failure is assumed until the link is open, so the early return below also leaves the
  // connection in the failed state.
  state_ = kConnectionFailed;
  try {
    DataLink& link = RequireLink();
    link.Open(pool_->GetConnectionString(), pool_->GetUser(), pool_->GetPassword());
    if (!link.IsOpen()) return false;
    state_ = kConnectionOpen;
    // The null error argument keeps an init SQL failure out of the caller's error text, and the
    // ignored result lets opening go on. The link must already be open, since Execute uses it.
    if (!pool_->GetInitSQL().empty()) Execute(pool_->GetInitSQL(), nullptr, nullptr, nullptr);
    last_use_ = pool_->clock().NowSeconds();
    return true;
  } catch (const AdoError& e) {
    if (error) *error = e.description();
    ReportADOError(pool_->GetOwner(), e);
    state_ = kConnectionFailed;
    return false;
  }
}

bool VADOConnection::ExecuteCommand(bool query, std::shared_ptr<Recordset>* holder, const std::string& sql,
                                    const VMap* params, int32_t* affected, int32_t max_rows) {
  DataLink& link = RequireLink();
  const PreparedSQL prepared = PrepareSQL(sql, SqlDialectOf(pool_->GetDatabaseType()));
  // Execute passes query as false even for a SELECT. Switching it here makes the rows reach the
  // holder, where Execute closes them, and leaves the affected count untouched.
  if (!query && prepared.is_select) query = true;
  const std::vector<AdoParameter> bound = BindParameters(prepared, params, pool_->IsWideText());
  // The values in `bound` are positional, so they must stay in the order of the markers in the
  // prepared text. The row limit is sent only for queries; 0 stands for no limit.
  LinkResult result = link.Run(prepared.text, &bound, query, query && max_rows > 0 ? max_rows : 0);
  if (query) {
    if (holder) *holder = std::move(result.rows);
  } else if (affected) {
    *affected = Narrow(result.affected);
  }
  return true;
}

bool VADOConnection::Execute(const std::string& sql, const VMap* params, std::string* error, int32_t* affected) {
  try {
    if (params) {
      std::shared_ptr<Recordset> rows;
      ExecuteCommand(false, &rows, sql, params, affected);
      if (rows) rows->Close();
    } else {
      LinkResult result = RequireLink().Run(sql, nullptr, false, 0);
      if (affected) *affected = Narrow(result.affected);
    }
    return true;
  } catch (const AdoError& e) {
    HandleError(e, error, true);
    return false;
  }
}

VList* VADOConnection::Query(const std::string& sql, int32_t max_rows, const VMap* params, std::string* error,
                             VList* columns) {
  std::shared_ptr<Recordset> rows;
  VList* list = nullptr;
  try {
    if (params) {
      ExecuteCommand(true, &rows, sql, params, nullptr, max_rows);
    } else {
      rows = RequireLink().Run(sql, nullptr, true, max_rows > 0 ? max_rows : 0).rows;
    }
    if (rows) {
      list = RecordsetToList(rows.get(), max_rows, columns);
      rows->Close();
    }
  } catch (const AdoError& e) {
    HandleError(e, error, true);
    if (rows) rows->Close();
  }
  // The list is still null when the query failed or gave no recordset; callers get an empty list
  // then and need no null check.
  return list ? list : new VList(false);
}

ADODBPages* VADOConnection::QueryToPages(const std::string& sql, int32_t page_size, const std::string& count_sql,
                                         const VMap* params, std::string* error) {
  std::shared_ptr<Recordset> rows;
  int32_t total = 0;
  bool use_absolute_page = false;
  // Runs the main query, the count query and a possible second run of the main query with the same
  // parameter map, so markers in the count SQL are looked up in that map too. Errors pass to the
  // catch block below.
  auto open = [&](const std::string& text) {
    std::shared_ptr<Recordset> rs;
    if (params) {
      ExecuteCommand(true, &rs, text, params, nullptr);
    } else {
      rs = RequireLink().Run(text, nullptr, true, 0).rows;
    }
    return rs;
  };
  try {
    rows = open(sql);
    if (rows) {
      total = rows->RecordCount();
      // A count of -1 means the recordset cannot tell its size. Any other count also allows page
      // positioning later; a total found by the two fallbacks below leaves the pages object moving
      // row by row.
      if (total != -1) {
        use_absolute_page = true;
      } else if (!count_sql.empty()) {
        std::shared_ptr<Recordset> counted = open(count_sql);
        if (counted) {
          if (!counted->IsEOF() && counted->FieldCount() > 0) total = counted->Value(0).ToInt32();
          counted->Close();
        }
      }
      // Reached without count SQL, or when it gave no value. Walking the rows finds the total but
      // leaves the cursor at the end, so it has to be brought back to the start.
      if (total == -1) {
        total = 0;
        while (!rows->IsEOF()) {
          ++total;
          rows->MoveNext();
        }
        try {
          // A recordset that cannot move back is closed and the query is run again; the total
          // counted in the first pass is kept.
          rows->MoveFirst();
        } catch (const AdoError&) {
          rows->Close();
          rows = open(sql);
        }
      }
    }
  } catch (const AdoError& e) {
    if (error) *error = e.description();
    ReportADOError(pool_->GetOwner(), e);
  }
  // After an error before any rows were opened, the recordset is null and the total 0, which makes
  // a pages object with no pages.
  return new ADODBPages(SharePool(pool_), rows, use_absolute_page, total, page_size);
}

bool VADOConnection::BeginTrans(std::string* error, TxnIsolation isolation) {
  try {
    return RequireLink().BeginTrans(isolation) >= 0;
  } catch (const AdoError& e) {
    HandleError(e, error, true);
    return false;
  }
}

bool VADOConnection::EndTrans(bool commit, std::string* error) {
  try {
    if (commit) {
      RequireLink().CommitTrans();
    } else {
      RequireLink().RollbackTrans();
    }
    return true;
  } catch (const AdoError& e) {
    HandleError(e, error, true);
    return false;
  }
}

void VADOConnection::RefreshJetCache() {
  try {
    RequireLink().RefreshCache();
  } catch (const AdoError& e) {
    ReportADOError(pool_->GetOwner(), e);
  }
}

}  // namespace oryx
