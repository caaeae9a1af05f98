// Tests that run once on a SQLite file and once on the PostgreSQL server:
// each test gets a fresh database and a pool for it (made shared, as the
// exported family makes pools).
#ifndef ORYX_TESTS_ADO_DB_FIXTURE_H_
#define ORYX_TESTS_ADO_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "tests/support/test_database.h"
#include "tests/unit/mapping/gbk.h"

namespace oryx::test {

// Owns a list or map result and clears it.
template <typename C>
struct Owned {
  explicit Owned(C* c = nullptr) : p(c) {}
  ~Owned() {
    if (p) {
      p->Clear();
      delete p;
    }
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  C* operator->() const { return p; }
  C* get() const { return p; }
  C* p;
};

class DbTest : public ::testing::TestWithParam<DbKind> {
 protected:
  void SetUp() override {
    std::string error;
    db_ = TestDatabase::Make(GetParam(), &error);
    ASSERT_TRUE(db_) << error;
    pool_ = MakePool();
  }

  std::shared_ptr<ADODBPool> MakePool() const {
    auto pool = std::make_shared<ADODBPool>();
    pool->SetConnectionString(db_->connection());
    pool->SetUser(db_->user());
    pool->SetPassword(db_->password());
    return pool;
  }

  bool IsPostgres() const { return GetParam() == DbKind::kPostgres; }
  // The binary column type of the database.
  const char* BinaryType() const { return IsPostgres() ? "BYTEA" : "BLOB"; }

  // Runs a statement through a handle of the test's pool; fails the test
  // when it does not run.
  void Exec(const std::string& sql, const VMap* params = nullptr) {
    ADODBConnection handle(pool_);
    EXPECT_TRUE(handle.Execute(sql, params, nullptr)) << sql << ": " << handle.GetError();
  }
  // The rows of a query.
  VList* Rows(const std::string& sql, const VMap* params = nullptr, VList* columns = nullptr) {
    ADODBConnection handle(pool_);
    VList* rows = handle.Query(sql, 0, params, columns);
    EXPECT_NE(rows, nullptr) << handle.GetError();
    return rows ? rows : new VList(false);
  }
  // A single text value of the first row.
  std::string Scalar(const std::string& sql, const std::string& column) {
    Owned<VList> rows(Rows(sql));
    if (rows->Count() == 0) return "<no row>";
    const VXValue* v = (*rows.get())[0].GetMapPtr()->Find(column);
    return v ? v->ToString() : "<absent>";
  }

  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<ADODBPool> pool_;
};

inline std::string DbName(const ::testing::TestParamInfo<DbKind>& info) { return DbKindName(info.param); }

#define ORYX_BOTH_DATABASES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::Values(DbKind::kSqlite, DbKind::kPostgres), DbName)

}  // namespace oryx::test

#endif  // ORYX_TESTS_ADO_DB_FIXTURE_H_
