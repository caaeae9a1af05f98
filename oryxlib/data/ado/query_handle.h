// ADODBConnection: the query handle through which modules and the template
// engine reach a database. It belongs to one ADODBPool, borrows a pooled
// connection for each call and gives it back at once, except while it holds
// a transaction, during which it keeps one connection for all its calls.
// It keeps the description of its last error.
//
// Life: made for a pool (a module handle, or on the stack of a renderer) ->
// calls -> destruction. A handle destroyed inside a transaction rolls the
// transaction back and returns its connection. It keeps its pool alive.
// Thread safety: one thread at a time; renderers on several threads each
// make their own handle and share only the pool.
#ifndef ORYX_DATA_ADO_QUERY_HANDLE_H_
#define ORYX_DATA_ADO_QUERY_HANDLE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "oryxlib/core/list_map.h"

namespace oryx {

class ADODBPages;
class ADODBPool;
class VADOConnection;
struct VXObjectInfo;

// "无法获取连接": commit or rollback without a transaction.
extern const char kNoConnectionText[];

// A shared reference to the pool when it is shared-owned, else a reference
// that does not own it.
std::shared_ptr<ADODBPool> SharePool(ADODBPool* pool);

class ADODBConnection {
 public:
  explicit ADODBConnection(ADODBPool* pool);
  explicit ADODBConnection(std::shared_ptr<ADODBPool> pool);
  ~ADODBConnection();
  ADODBConnection(const ADODBConnection&) = delete;
  ADODBConnection& operator=(const ADODBConnection&) = delete;

  std::string GetError() const { return error_; }
  ADODBPool* GetPool() const { return pool_.get(); }
  const std::shared_ptr<ADODBPool>& SharedPool() const { return pool_; }
  bool InTransaction() const { return in_transaction_; }

  // Every call clears the error text first; without a connection it fails
  // (false, null, 0) with the open failure's description as the error.
  bool Execute(const std::string& sql, const VMap* params, int32_t* affected);
  // A new list of row maps (caller owns), or null without a connection.
  VList* Query(const std::string& sql, int32_t max_rows, const VMap* params, VList* columns);
  // A new pages object (caller owns), or null without a connection.
  ADODBPages* QueryToPages(const std::string& sql, int32_t page_size, const std::string& count_sql,
                           const VMap* params);

  // Saves a record map through its model (VADOConnection::SaveObject);
  // the record's ID, 0 when nothing was saved or no connection could be had.
  int64_t SaveObject(const VXObjectInfo* model, VMap* record);

  // False when a transaction is open already, no connection can be had or
  // the data source refuses. A pool that reads identities with a MAX
  // statement begins at serializable isolation.
  bool BeginTransaction();
  // Commit / rollback give the connection back whatever the outcome;
  // without a transaction: false, error "无法获取连接".
  bool CommitTransaction() { return EndTransaction(true); }
  bool RollbackTransaction() { return EndTransaction(false); }
  // The next query that borrows a connection refreshes the data source's
  // cache first.
  void ForceRefresh() { force_refresh_ = true; }

 private:
  // Runs op on the held connection, or on a borrowed one that goes back
  // afterwards (`refresh`: honour the force-refresh flag). Without a
  // connection, `fail` is returned.
  template <typename T, typename Op>
  T Run(bool refresh, T fail, Op op);
  bool EndTransaction(bool commit);

  std::string error_;
  bool in_transaction_ = false;
  std::shared_ptr<ADODBPool> pool_;
  bool force_refresh_ = false;
  VADOConnection* held_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_QUERY_HANDLE_H_
