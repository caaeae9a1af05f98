// The PostgreSQL server of a test program: the one ctest started for the
// test run (its line "DIR PORT PASSWORD" in the fixture's info file, or
// the file ORYX_PG_INFO names) when it answers, else a private one started
// on first use through tests/support/pg_server.py and stopped when the
// program ends.
//
// Each test that needs a clean database makes its own with
// CreateDatabase; psql answers read-back queries.
#ifndef ORYX_TESTS_SUPPORT_PG_TEST_SERVER_H_
#define ORYX_TESTS_SUPPORT_PG_TEST_SERVER_H_

#include <memory>
#include <string>
#include <vector>

namespace oryx::test {

// Runs argv[0] (a path, or a name looked up in PATH) with extra
// environment entries "NAME=value" and returns its standard output without
// the final line breaks; *ok (may be null) tells whether it exited 0.
std::string RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool* ok);

class PgTestServer {
 public:
  // The program's server, started when needed; check ok().
  static PgTestServer& Shared();
  // A server of the caller's own on the given loopback port with the given
  // password, stopped when the object goes; check ok().
  static std::unique_ptr<PgTestServer> StartOnPort(int port, const std::string& password);
  // A loopback port nothing listens on at the moment of the call.
  static int FreePort();

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=N;Database=NAME;
  // BoolsAsChar=0;" (no user or password: the pool gives them).
  std::string ConnectionString(const std::string& database) const;

  // A new empty database named after the prefix, the process and a
  // counter; "" when it cannot be made.
  std::string CreateDatabase(const std::string& prefix);
  void DropDatabase(const std::string& name);

  // Runs one SQL text with psql (unaligned, tuples only, UTF-8 client) and
  // returns its output without the final line break; *ok tells whether
  // psql succeeded.
  std::string Psql(const std::string& database, const std::string& sql, bool* ok = nullptr) const;

  ~PgTestServer();

 private:
  PgTestServer();
  bool Start(int port = 0, const std::string& password = std::string());

  std::string dir_;
  std::string user_ = "postgres";
  std::string password_;
  int port_ = 0;
  bool owned_ = false;
  std::string error_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_SUPPORT_PG_TEST_SERVER_H_
