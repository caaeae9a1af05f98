/*
 * Each call goes through Run, which uses the connection held by a transaction or borrows one from
 * the pool for that call alone. BeginTransaction keeps the borrowed connection in held_, and
 * EndTransaction or the destructor returns it. Between calls, held_ is therefore set exactly while
 * in_transaction_ is true. The pool and connection write their failures into error_, which each of
 * these operations clears on entry.
 */
#include "oryxlib/data/ado/query_handle.h"

#include <utility>

#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"

namespace oryx {

const char kNoConnectionText[] = "\xCE\xDE\xB7\xA8\xBB\xF1\xC8\xA1\xC1\xAC\xBD\xD3";  // 无法获取连接

std::shared_ptr<ADODBPool> SharePool(ADODBPool* pool) {
  if (!pool) return nullptr;
  // Locking the weak reference joins the existing owners; it yields null when no shared_ptr owns
  // the pool.
  if (std::shared_ptr<ADODBPool> shared = pool->weak_from_this().lock()) return shared;
  // The aliasing constructor with an empty owner gives a non-null pointer that deletes nothing, so
  // the caller must keep such a pool alive longer than the handle.
  return std::shared_ptr<ADODBPool>(std::shared_ptr<ADODBPool>(), pool);
}

ADODBConnection::ADODBConnection(ADODBPool* pool) : pool_(SharePool(pool)) {}

ADODBConnection::ADODBConnection(std::shared_ptr<ADODBPool> pool) : pool_(std::move(pool)) {}

ADODBConnection::~ADODBConnection() {
  if (!held_) return;
  if (in_transaction_) {
    // A destructor has nobody to report to, so the rollback's error text is dropped.
    std::string ignored;
    held_->RollbackTrans(&ignored);
  }
  pool_->ReleaseConnection(held_);
}

template <typename T, typename Op>
T ADODBConnection::Run(bool refresh, T fail, Op op) {
  error_.clear();
  // Inside a transaction the connection is neither released nor refreshed; a pending force-refresh
  // flag stays set for a later borrowed query.
  if (held_) return op(held_);
  if (!pool_) {
    error_ = kNoConnectionText;
    return fail;
  }
  VADOConnection* c = pool_->GetConnection(&error_);
  if (!c) return fail;
  // Gives the connection back on every way out.
  struct Lend {
    ADODBConnection* self;
    VADOConnection* c;
    // Runs after op's result is built, and also when op or the refresh throws, so the borrowed
    // connection is not leaked and held_ does not dangle.
    ~Lend() {
      self->pool_->ReleaseConnection(c);
      self->held_ = nullptr;
    }
  } lend{this, c};
  held_ = c;
  // Only Query and QueryToPages pass refresh as true, so Execute and SaveObject leave the flag
  // pending.
  if (refresh && force_refresh_) {
    c->RefreshJetCache();
    force_refresh_ = false;
  }
  return op(c);
}

bool ADODBConnection::Execute(const std::string& sql, const VMap* params, int32_t* affected) {
  return Run(false, false, [&](VADOConnection* c) { return c->Execute(sql, params, &error_, affected); });
}

VList* ADODBConnection::Query(const std::string& sql, int32_t max_rows, const VMap* params, VList* columns) {
  return Run(true, static_cast<VList*>(nullptr),
             [&](VADOConnection* c) { return c->Query(sql, max_rows, params, &error_, columns); });
}

int64_t ADODBConnection::SaveObject(const VXObjectInfo* model, VMap* record) {
  return Run(false, int64_t{0}, [&](VADOConnection* c) { return c->SaveObject(model, record, &error_); });
}

ADODBPages* ADODBConnection::QueryToPages(const std::string& sql, int32_t page_size, const std::string& count_sql,
                                          const VMap* params) {
  return Run(true, static_cast<ADODBPages*>(nullptr),
             [&](VADOConnection* c) { return c->QueryToPages(sql, page_size, count_sql, params, &error_); });
}

bool ADODBConnection::BeginTransaction() {
  error_.clear();
  // Nested transactions are refused here with an empty error text, unlike the failures below.
  if (in_transaction_) return false;
  if (!pool_) {
    error_ = kNoConnectionText;
    return false;
  }
  if (!held_) {
    held_ = pool_->GetConnection(&error_);
    if (!held_) return false;
  }
  // A pool that reads identities with a MAX statement runs transactions at
  // serializable isolation, so that saves inside them stay exact.
  const TxnIsolation isolation = pool_->UsesMaxIdentity() ? TxnIsolation::kSerializable : TxnIsolation::kDefault;
  if (!held_->BeginTrans(&error_, isolation)) {
    // Without this return, held_ would stay set outside a transaction, and later calls would keep
    // using that connection.
    pool_->ReleaseConnection(held_);
    held_ = nullptr;
    return false;
  }
  in_transaction_ = true;
  return true;
}

bool ADODBConnection::EndTransaction(bool commit) {
  error_.clear();
  if (!held_) {
    error_ = kNoConnectionText;
    return false;
  }
  // The outcome is read before the release, and the connection goes back even if the commit fails,
  // so a failed commit cannot be retried through this handle.
  const bool ok = commit ? held_->CommitTrans(&error_) : held_->RollbackTrans(&error_);
  pool_->ReleaseConnection(held_);
  held_ = nullptr;
  in_transaction_ = false;
  return ok;
}

}  // namespace oryx
