// DataLink: one connection to a data source as the database code drives
// it - what an ADO Connection with its Command and Recordset objects is to
// the system. OdbcLink is the implementation over unixODBC; tests put
// doubles in through the pool's link factory.
//
// Every failure throws AdoError. Texts are GBK.
//
// Thread safety: one thread at a time per link.
#ifndef ORYX_DATA_ADO_DATA_LINK_H_
#define ORYX_DATA_ADO_DATA_LINK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/data/ado/recordset.h"
#include "oryxlib/data/ado/variant.h"

namespace oryx {

// One positional parameter: its ADO type (3 adInteger, 20 adBigInt, 5
// adDouble, 4 adSingle, 11 adBoolean, 200 adVarChar, 202 adVarWChar, 135
// adDBTimeStamp, 128 adBinary, 0 adEmpty), its size in bytes and its value.
// An empty or null value, or type 0, binds SQL NULL.
struct AdoParameter {
  int32_t type = 0;
  int32_t size = 0;
  AdoVariant value;
};

enum class TxnIsolation { kDefault, kSerializable };

// What a statement gave: its rows (null when it yields none or they were
// not asked for) and the number of rows it changed (-1 when not known).
struct LinkResult {
  std::shared_ptr<Recordset> rows;
  int64_t affected = -1;
};

class DataLink {
 public:
  virtual ~DataLink() = default;

  // Connects with the connection text, user and password (empty: not
  // given). A link that is open is closed first.
  virtual void Open(const std::string& connection, const std::string& user, const std::string& password) = 0;
  // True while connected and not known to be lost.
  virtual bool IsOpen() = 0;
  // Disconnects (an open transaction is rolled back); nothing when closed.
  virtual void Close() = 0;

  // Runs one statement. Without `params` the text is sent as it is; with
  // them every "?" marker is bound in order. With `want_rows` the rows of
  // a statement that yields them are read whole (at most `max_rows` when
  // it is above 0); without, they are discarded.
  virtual LinkResult Run(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                         int32_t max_rows) = 0;

  // Transactions. BeginTrans returns the new nesting level (1 for the
  // outermost; inner levels are savepoints). `isolation` applies to the
  // outermost level only. Commit and rollback end the innermost level.
  virtual int32_t BeginTrans(TxnIsolation isolation) = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
  virtual int32_t TransLevel() const = 0;

  // Drops what the data source caches for this link; nothing here.
  virtual void RefreshCache() {}

  // The name the data source gives its database system ("PostgreSQL",
  // "SQLite", ...; GBK), "" when not known or not open.
  virtual std::string DbmsName() const { return ""; }
};

// Makes the link of a new pooled connection; null when none can be made.
using DataLinkFactory = std::function<std::unique_ptr<DataLink>()>;

}  // namespace oryx

#endif  // ORYX_DATA_ADO_DATA_LINK_H_
