// VADOConnection: one pooled connection to the data source of an ADODBPool.
// It wraps one data-access link and offers what the query handles borrow
// it for: opening with the pool's settings, executing a statement, running
// a statement with named parameters, reading results as lists of row maps,
// opening a paged query, and transactions. Every operation catches the
// data-access errors, keeps the error's description in the caller's error
// text, marks the connection failed (state 3) when its link is lost, and
// writes one "[ADO数据库] " line to the owner site's error log.
//
// SQL and result texts are GBK. A statement with a parameter map binds each
// «@name» marker, in order, to the map's value of that name; a marker whose
// name the map lacks fails the statement before it runs.
//
// Life: made and destroyed only by its pool; lent to one borrower at a time.
// Thread safety: used by one thread at a time (the borrower's); no lock.
#ifndef ORYX_DATA_ADO_ADO_CONNECTION_H_
#define ORYX_DATA_ADO_ADO_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/ado_error.h"
#include "oryxlib/data/ado/data_link.h"

namespace oryx {

class ADODBPool;
class ADODBPages;
struct VXObjectInfo;
namespace http_server {
class VHTTPServerConfig;
}

// Connection states.
enum : int32_t { kConnectionNew = 0, kConnectionOpen = 1, kConnectionFailed = 3 };

class VADOConnection {
 public:
  // A new connection of the pool (state 0, last use now); its link comes
  // from the pool's link factory (none: every operation fails).
  explicit VADOConnection(ADODBPool* pool);
  // Closes the link when it is open; errors are ignored.
  virtual ~VADOConnection();
  VADOConnection(const VADOConnection&) = delete;
  VADOConnection& operator=(const VADOConnection&) = delete;

  // Opens with the pool's connection string, user and password, then runs
  // the pool's init SQL (its failure is only logged). True, state 1, on
  // success; false, state 3, otherwise.
  bool Open(std::string* error);

  // Runs a statement. Without a parameter map the text is sent unchanged;
  // with one it is prepared and bound (a SELECT then only opens and closes
  // its rows). `affected` (may be null) receives the changed-row count,
  // untouched for a SELECT with a map.
  bool Execute(const std::string& sql, const VMap* params, std::string* error, int32_t* affected);

  // Prepares `sql`, binds its parameters from `params` and runs it; a
  // SELECT always runs as a query. A query's rows go to *holder; other
  // statements set *affected (may be null). A query reads at most
  // `max_rows` rows when that is above 0. Throws AdoError.
  bool ExecuteCommand(bool query, std::shared_ptr<Recordset>* holder, const std::string& sql, const VMap* params,
                      int32_t* affected, int32_t max_rows = 0);

  // The rows of a query (at most `max_rows` when above 0) as a new list of
  // row maps, never null (empty after an error); `columns` (may be null)
  // gets the column list.
  VList* Query(const std::string& sql, int32_t max_rows, const VMap* params, std::string* error, VList* columns);

  // The rows of a query as a new pages object, never null (empty after an
  // error). `count_sql` counts the rows when the result does not say.
  ADODBPages* QueryToPages(const std::string& sql, int32_t page_size, const std::string& count_sql,
                           const VMap* params, std::string* error);

  bool BeginTrans(std::string* error, TxnIsolation isolation = TxnIsolation::kDefault);
  bool CommitTrans(std::string* error) { return EndTrans(true, error); }
  bool RollbackTrans(std::string* error) { return EndTrans(false, error); }
  // Nothing to refresh on this platform; kept for the callers.
  void RefreshJetCache();

  // Saves a record through its model: the map (made with RecordToMap and
  // use columns) is inserted when it has no ID (or ID 0), else updated,
  // together with every referenced model that shares the record's ID
  // column, in one transaction (a savepoint inside an open one). A save of
  // one statement, with at most the database's own read of the session's
  // new identity after it, runs without a transaction of its own. After an
  // insert the new ID is read back with the pool's identity SQL and put
  // into the map under both ID keys. An identity read with a MAX statement
  // runs at serializable isolation, so a concurrent insert fails the save
  // instead of giving it another row's ID. Returns the record's ID; 0 when
  // nothing was saved or the new ID is not known (a model without table or
  // ID field logs why and runs nothing).
  int64_t SaveObject(const VXObjectInfo* model, VMap* record, std::string* error);
  // One model's statement of a save (and those of its same-ID models);
  // throws AdoError. `saving` holds the models of the save so far.
  bool ExecuteSaveStatement(const VXObjectInfo* model, VMap* record, bool new_record, const std::string* identity_sql,
                            bool read_back, int64_t* id, std::vector<const VXObjectInfo*>* saving);

  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  int64_t last_use() const { return last_use_; }
  void set_last_use(int64_t seconds) { last_use_ = seconds; }
  ADODBPool* pool() const { return pool_; }
  DataLink* link() const { return link_.get(); }

  // The error path of an operation: the description into `error`, state 3
  // when `mark_lost` and the link is no longer open, the owner's log line.
  void HandleError(const AdoError& e, std::string* error, bool mark_lost);

 private:
  friend class ADODBPool;

  DataLink& RequireLink();
  bool EndTrans(bool commit, std::string* error);

  VADOConnection* next_ = nullptr;
  VADOConnection* prev_ = nullptr;
  std::unique_ptr<DataLink> link_;
  int64_t last_use_ = 0;
  int32_t state_ = kConnectionNew;
  ADODBPool* pool_;
};

// Writes "[ADO数据库] " + message + " >> " + description to the site's
// error log; nothing when the site is null or gone.
void ReportADOError(http_server::VHTTPServerConfig* site, const AdoError& e);

}  // namespace oryx

#endif  // ORYX_DATA_ADO_ADO_CONNECTION_H_
