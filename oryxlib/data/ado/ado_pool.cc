/*
 * Lends database connections and keeps the returned ones on two linked lists, one for reusable
 * connections and one for those that must be opened again. A request takes the most recently used
 * idle connection, moves stale ones to the closed list, and opens a closed or new connection when
 * no idle one is left. A lent connection is on neither list, so its borrower has to give it back
 * through ReleaseConnection. The lists change only under the mutex, which the list helpers expect
 * their caller to hold.
 */
#include "oryxlib/data/ado/ado_pool.h"

#include "oryxlib/core/live_objects.h"
#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/odbc_link.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "oryxlib/config/site_handle.h"
#include "oryxlib/config/site_settings.h"

namespace oryx {
namespace {

const char kDefaultKind[] = "default";
const char kTablePlaceholderZh[] = "<\xB1\xED>";  // <表>

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

ADODBPool::ADODBPool()
    : identity_table_{
          {"sqlite", "SELECT LAST_INSERT_ROWID()"},
          {"mssql", "SELECT @@IDENTITY"},
          {"mysql", "SELECT LAST_INSERT_ID()"},
          {"postgresql", "SELECT lastval()"},
          {kDefaultKind, "SELECT MAX(<ID>) FROM <\xB1\xED>"},  // SELECT MAX(<ID>) FROM <表>
      } {}

ADODBPool::~ADODBPool() { CloseAll(); }

void ADODBPool::SetDatabaseType(const std::string& type) {
  database_type_ = type;
  // Identity SQL that is already set wins, whether it came from SetIdentitySQL or an earlier call
  // here. A later change of kind therefore keeps the old statement.
  if (!identity_sql_.empty()) return;
  auto it = identity_table_.find(AsciiLower(type));
  if (it == identity_table_.end()) it = identity_table_.find(kDefaultKind);
  SetIdentitySQL(it->second);
}

void ADODBPool::SetIdentitySQL(const std::string& text) {
  identity_sql_ = text;
  placeholder_ = text.find("<ID>") != std::string::npos || text.find(kTablePlaceholderZh) != std::string::npos ||
                 text.find("<TABLE>") != std::string::npos;
}

bool ADODBPool::UsesMaxIdentity() const {
  // The match is on the text "max(" in any ASCII case, so a space before the bracket is not
  // recognised.
  return AsciiLower(identity_sql_).find("max(") != std::string::npos;
}

void ADODBPool::AttachOwner(http_server::VHTTPServerConfig* owner) {
  owner_ = owner;
  // weak_from_this gives a usable reference only when a shared_ptr already owns the pool, so a
  // pool must be attached after it is made shared, not from its constructor.
  if (owner && !owner->default_pool()) owner->set_default_pool(weak_from_this());
}

ObjectMappingCenter* ADODBPool::GetMappingCenter() const {
  return mapping_center_ && IsLiveObject(mapping_center_, kHostObjMappingCenter) ? mapping_center_ : nullptr;
}

bool ADODBPool::WriteOwnerError(const std::string& text) const {
  if (!http_server::IsLiveSite(owner_)) return false;
  return owner_->WriteError(text);
}

void ADODBPool::SetLinkFactory(DataLinkFactory factory) { link_factory_ = std::move(factory); }

std::unique_ptr<DataLink> ADODBPool::MakeLink() const { return link_factory_ ? link_factory_() : MakeOdbcLink(); }

void ADODBPool::Unlink(VADOConnection** head, VADOConnection* c) {
  // Without a previous node, c is either the head, which then moves on, or on no list. Both links
  // are cleared at the end so that c can be pushed onto another list.
  if (c->prev_) {
    c->prev_->next_ = c->next_;
  } else if (*head == c) {
    *head = c->next_;
  }
  if (c->next_) c->next_->prev_ = c->prev_;
  c->next_ = c->prev_ = nullptr;
}

void ADODBPool::PushFront(VADOConnection** head, VADOConnection* c) {
  c->prev_ = nullptr;
  c->next_ = *head;
  if (*head) (*head)->prev_ = c;
  *head = c;
}

VADOConnection* ADODBPool::GetConnection(std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  const int64_t now = clock_->NowSeconds();
  while (idle_) {
    VADOConnection* c = idle_;
    const bool open = c->link_ && c->link_->IsOpen();
    const int64_t idle = now - c->last_use_;
    Unlink(&idle_, c);
    // With the clock at 10000, a last use at 6400 gives 3600 seconds and is still lent; one at
    // 6399 gives 3601 and is closed.
    if (open && idle <= kPoolIdleSeconds) return c;  // a negative idle time (clock set back) counts as fresh
    if (open) {
      try {
        c->link_->Close();
      } catch (const AdoError&) {
      }
    }
    // The object is kept for reopening rather than deleted. Each turn takes one node off the idle
    // list, so the loop ends.
    PushFront(&closed_, c);
  }
  VADOConnection* c = closed_;
  const bool from_closed = c != nullptr;
  if (!c) c = new VADOConnection(this);
  // A connection from the closed list stays linked while it opens and leaves the list only on
  // success. A new one joins the list only on failure. Either way it ends up lent or on one list,
  // never both.
  if (c->Open(error)) {
    if (from_closed) Unlink(&closed_, c);
    return c;
  }
  if (!from_closed) PushFront(&closed_, c);
  return nullptr;
}

void ADODBPool::ReleaseConnection(VADOConnection* c) {
  if (!c) return;
  // A transaction its borrower left open does not pass to the next one.
  if (c->GetState() != kConnectionFailed && c->link_ && c->link_->TransLevel() > 0) {
    // The loop unwinds every nested level. It runs before the mutex is taken, so a slow rollback
    // does not hold up other borrowers. If it fails, the failed state sends the connection to the
    // closed list below.
    try {
      while (c->link_->TransLevel() > 0) c->link_->RollbackTrans();
    } catch (const AdoError&) {
      c->SetState(kConnectionFailed);
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (c->GetState() == kConnectionFailed) {
    PushFront(&closed_, c);
    return;
  }
  // Idle time is counted from the return, not from when the connection was lent, so a long loan
  // does not make it stale.
  c->last_use_ = clock_->NowSeconds();
  PushFront(&idle_, c);
}

void ADODBPool::DestroyList(VADOConnection** head) {
  // The head moves to the next node before the current one is deleted, since its next pointer is
  // gone afterwards.
  while (VADOConnection* c = *head) {
    *head = c->next_;
    try {
      if (c->link_ && c->link_->IsOpen()) c->link_->Close();
    } catch (const AdoError&) {
    }
    delete c;
  }
}

void ADODBPool::CloseAll() {
  std::lock_guard<std::mutex> lock(mu_);
  DestroyList(&idle_);
  DestroyList(&closed_);
}

size_t ADODBPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (VADOConnection* c = idle_; c; c = c->next_) ++n;
  return n;
}

size_t ADODBPool::ClosedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (VADOConnection* c = closed_; c; c = c->next_) ++n;
  return n;
}

}  // namespace oryx
