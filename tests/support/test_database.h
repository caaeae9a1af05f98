// A fresh database for one test: a SQLite file in a new temporary
// directory (driver "SQLite3"), or a new database on the program's
// PostgreSQL server (driver "PostgreSQL Unicode"). Both are removed when
// the object goes. ReadBack reads a value with the database's own client
// (Python's sqlite3 module, psql), as UTF-8 bytes.
#ifndef ORYX_TESTS_SUPPORT_TEST_DATABASE_H_
#define ORYX_TESTS_SUPPORT_TEST_DATABASE_H_

#include <memory>
#include <string>

namespace oryx::test {

enum class DbKind { kSqlite, kPostgres };

// "sqlite" / "postgres", for test names.
const char* DbKindName(DbKind kind);

class TestDatabase {
 public:
  // Null with *error set when the database cannot be made.
  static std::unique_ptr<TestDatabase> Make(DbKind kind, std::string* error);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  DbKind kind() const { return kind_; }
  // The ODBC connection string; user and password are separate (empty
  // for SQLite).
  const std::string& connection() const { return connection_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The SQLite file, or the PostgreSQL database name.
  const std::string& name() const { return name_; }
  // The temporary directory of the test (SQLite's file lies in it).
  const std::string& dir() const { return dir_; }

  // The first column of the first row of `sql` as UTF-8 text read by the
  // database's own client ("" when there is none); *ok tells whether the
  // client succeeded. Binary values come back as lower-case hex.
  std::string ReadBack(const std::string& sql, bool* ok = nullptr) const;
  // Runs SQL through the database's own client; true on success.
  bool Run(const std::string& sql) const;

 private:
  TestDatabase() = default;

  DbKind kind_ = DbKind::kSqlite;
  std::string dir_;
  std::string name_;
  std::string connection_;
  std::string user_;
  std::string password_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_SUPPORT_TEST_DATABASE_H_
