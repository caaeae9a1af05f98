// ADODBPool: one data source (connection string, user, password, database
// kind) and the pooled connections to it. It lends open VADOConnections to
// query handles, takes them back, re-opens connections that failed or aged
// (idle over 3600 s), and closes everything when it goes. It also carries
// the settings its connections read: the SQL run on every new connection,
// the SQL that reads back a new record's identity (chosen from the database
// kind), whether text parameters bind as wide text, the owner site that
// receives database error lines, and the object-mapping centre.
//
// Life: made shared (std::make_shared; handles, pages and lent connections
// keep it alive) -> configured -> GetConnection / ReleaseConnection from any
// thread -> the last reference goes: every listed connection is closed.
// An owner site takes the first pool attached to it as its default
// database pool, as a reference that empties when the pool goes.
//
// Thread safety: lending, returning and closing hold the pool's mutex
// (opening a connection happens inside it); the setters are for the time
// before the pool is shared between threads.
#ifndef ORYX_DATA_ADO_ADO_POOL_H_
#define ORYX_DATA_ADO_ADO_POOL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "oryxlib/core/util/clock.h"
#include "oryxlib/data/ado/data_link.h"

namespace oryx {

class ObjectMappingCenter;
class VADOConnection;
namespace http_server {
class VHTTPServerConfig;
}

// Seconds a connection may stay idle and still be lent.
constexpr int64_t kPoolIdleSeconds = 3600;

class ADODBPool : public std::enable_shared_from_this<ADODBPool> {
 public:
  ADODBPool();
  // CloseAll. Lent connections are the borrowers' (they hold the pool, so
  // none is out when the last reference goes).
  ~ADODBPool();
  ADODBPool(const ADODBPool&) = delete;
  ADODBPool& operator=(const ADODBPool&) = delete;

  void SetConnectionString(const std::string& text) { connection_string_ = text; }
  void SetUser(const std::string& text) { user_ = text; }
  void SetPassword(const std::string& text) { password_ = text; }
  void SetInitSQL(const std::string& text) { init_sql_ = text; }
  void SetWideText(bool on) { wide_text_ = on; }
  // The centre used for record queries and saves (not owned; it must be a
  // site's live centre when it is used).
  void SetMappingCenter(ObjectMappingCenter* center) { mapping_center_ = center; }
  // Stores the kind and, only while the identity SQL is empty, chooses it
  // from the identity table by the kind lower-cased (ASCII), the "default"
  // entry for an unknown or empty kind.
  void SetDatabaseType(const std::string& type);
  // Stores the text and sets the placeholder flag: true when it holds
  // "<ID>", "<表>" or "<TABLE>".
  void SetIdentitySQL(const std::string& text);
  // Stores the owner (not null, not owned); when the owner has no default
  // database pool, this pool becomes it.
  void AttachOwner(http_server::VHTTPServerConfig* owner);

  http_server::VHTTPServerConfig* GetOwner() const { return owner_; }
  // The mapping centre when it is a live centre, else null.
  ObjectMappingCenter* GetMappingCenter() const;
  const std::string& GetConnectionString() const { return connection_string_; }
  const std::string& GetDatabaseType() const { return database_type_; }
  const std::string& GetIdentitySQL() const { return identity_sql_; }
  const std::string& GetUser() const { return user_; }
  const std::string& GetPassword() const { return password_; }
  const std::string& GetInitSQL() const { return init_sql_; }
  bool IsWideText() const { return wide_text_; }
  bool HasPlaceholders() const { return placeholder_; }
  // True when the identity SQL reads a MAX (the "default" statement or one
  // like it): new identities are then read at serializable isolation.
  bool UsesMaxIdentity() const;

  // Writes a line to the owner site's error log; false (nothing written)
  // without an owner or when the owner site is gone.
  bool WriteOwnerError(const std::string& text) const;

  // An open connection, lent to the caller until ReleaseConnection; null
  // when none can be opened (`error`, when given, then holds the data
  // source's description and the owner's log has the line).
  VADOConnection* GetConnection(std::string* error);
  // Takes a lent connection back: a failed one (state 3) goes to the
  // closed list, any other becomes the most recently used idle one.
  void ReleaseConnection(VADOConnection* connection);
  // Closes and destroys every idle and closed connection.
  void CloseAll();

  // Test seams: the clock of idle times and last uses (not owned; default
  // the system clock), and the maker of new connections' links (default
  // OdbcLink).
  void SetClock(const Clock* clock) { clock_ = clock ? clock : &SystemClock(); }
  const Clock& clock() const { return *clock_; }
  void SetLinkFactory(DataLinkFactory factory);
  std::unique_ptr<DataLink> MakeLink() const;

  // Connections waiting on each list (for tests and diagnostics).
  size_t IdleCount() const;
  size_t ClosedCount() const;

 private:
  static void Unlink(VADOConnection** head, VADOConnection* c);
  static void PushFront(VADOConnection** head, VADOConnection* c);
  void DestroyList(VADOConnection** head);

  bool placeholder_ = false;
  http_server::VHTTPServerConfig* owner_ = nullptr;
  ObjectMappingCenter* mapping_center_ = nullptr;
  std::string connection_string_;
  std::string database_type_;
  std::string identity_sql_;
  mutable std::mutex mu_;
  VADOConnection* idle_ = nullptr;
  VADOConnection* closed_ = nullptr;
  std::unordered_map<std::string, std::string> identity_table_;
  std::string user_;
  std::string password_;
  bool wide_text_ = false;
  std::string init_sql_;
  const Clock* clock_ = &SystemClock();
  DataLinkFactory link_factory_;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_ADO_POOL_H_
