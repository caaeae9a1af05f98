// OdbcLink: DataLink over unixODBC.
//
// One ODBC 3 environment serves the whole process. A link connects with
// SQLDriverConnect on the module's connection string; a user and password,
// when given, go first as UID=...;PWD={...} (a '}' doubled; the user in
// braces only when it holds ';', '{', '}', '=' or edge blanks) and are
// never logged. Texts cross as UTF-16 (the W functions), converted
// from and to GBK. Login time-out 15 s, statement time-out 30 s.
// Parameters are bound with SQLBindParameter after their ADO types; result
// columns report their SQL types as ADO DataTypeEnum codes. A result is
// read whole when its statement runs; one that needs more than
// kResultMemoryLimit bytes in memory fails with an error naming the limit.
// A statement with parameters stays prepared for its text (the sixteen
// most recently used per link), so running it again binds and executes
// only; texts without parameters share one kept statement handle. Transactions switch autocommit off and end with SQLEndTran; inner
// levels are savepoints. The link counts as lost after an error of SQLSTATE class
// 08 or when the driver reports the connection dead.
//
// Thread safety: one thread at a time per link; the environment is shared
// safely.
#ifndef ORYX_DATA_ADO_ODBC_LINK_H_
#define ORYX_DATA_ADO_ODBC_LINK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/data/ado/data_link.h"

namespace oryx {

namespace detail {
class Statement;
}

constexpr int32_t kLoginTimeoutSeconds = 15;
constexpr int32_t kQueryTimeoutSeconds = 30;
constexpr int64_t kResultMemoryLimit = int64_t{256} << 20;

class OdbcLink : public DataLink {
 public:
  OdbcLink();
  ~OdbcLink() override;
  OdbcLink(const OdbcLink&) = delete;
  OdbcLink& operator=(const OdbcLink&) = delete;

  void Open(const std::string& connection, const std::string& user, const std::string& password) override;
  bool IsOpen() override;
  void Close() override;
  LinkResult Run(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                 int32_t max_rows) override;
  int32_t BeginTrans(TxnIsolation isolation) override;
  void CommitTrans() override;
  void RollbackTrans() override;
  int32_t TransLevel() const override { return level_; }
  std::string DbmsName() const override;

  // The ADO DataTypeEnum code for an ODBC SQL data type (unsigned for the
  // integer types); 0 for a type without one.
  static int32_t AdoTypeOfSqlType(int sql_type, bool is_unsigned);

  // "UID=user;PWD={password};" + connection (see above); the connection
  // alone when both are empty.
  static std::string ConnectionText(const std::string& connection, const std::string& user,
                                    const std::string& password);

 private:
  struct Impl;
  LinkResult RunOnce(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                     int32_t max_rows, std::unique_ptr<detail::Statement> prepared);

  std::unique_ptr<Impl> impl_;
  int32_t level_ = 0;
};

// The default link factory: a new OdbcLink.
std::unique_ptr<DataLink> MakeOdbcLink();

}  // namespace oryx

#endif  // ORYX_DATA_ADO_ODBC_LINK_H_
