// Saving mapped records and reading results into records, through the
// commands, on both databases; and saves racing on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "runtime/host_records.h"
#include "tests/unit/ado/commands_fixture.h"
#include "tests/unit/ado/counting_link.h"
#include "tests/unit/ado/db_fixture.h"
#include "tests/unit/mapping/mapping_fixture.h"

namespace oryx::test {
namespace {

#pragma pack(push, 1)
// The record structs are packed, so a field starts where the one before it ends: the pointer here
// sits at offset 4, not 8. That matches the slots of 4 and 8 bytes given to the layouts in
// SaveTest::SetUp; a field added or reordered here must change there too.
struct Profile {
  int32_t uid;
  char* bio;
};
// Four fields in 24 packed bytes, in the order of the slots of user_. The profile pointer is a
// nested record, described by the fourth slot's link to profile_.
struct User {
  int32_t id;
  char* name;
  int32_t age;
  Profile* profile;
};
struct Plain {
  int32_t id;
  char* name;
};
// SaveTest registers no layout for this record; the test that saves it passes type word 13
// directly.
struct Order {
  int32_t oid;
  char* what;
  User* buyer;
};
#pragma pack(pop)

// The word tells a command which registered layout a record argument has. SetUp registers user_
// and plain_ under these two words, and Save passes one of them along with the record's address.
constexpr uint32_t kUserWord = rt::RecordTypeWord(11);
constexpr uint32_t kPlainWord = rt::RecordTypeWord(12);

// The site's models: a user with a profile sharing its ID column, a plain
// model, and one without an ID field.
const std::map<std::string, std::string> kModels = {
    {"conf/object_mapping/user.conf", "id: 整数型 << uid << [ID]\nname: 文本型 << user_name\nage: 整数型\nprofile: profile\n"},
    {"conf/object_mapping/profile.conf", "uid: 整数型 << [ID]\nbio: 文本型\n"},
    {"conf/object_mapping/plain.conf", "id: 整数型 << [ID]\nname: 文本型\n"},
    {"conf/object_mapping/noid.conf", "name: 文本型\n"},
    {"conf/object_mapping/order.conf", "oid: 整数型 << [ID]\nwhat: 文本型\nbuyer: user\n"},
    {"conf/object_mapping/object_mapping.conf",
     "user: t_user\nprofile: t_profile\nplain: t_plain\nnoid: t_noid\norder: t_order\n"},
};

// t_profile gets no generated key, so its uid has to come from the user row saved before it. Its
// CHECK gives the tests a way to fail the second insert of a user save on demand: a bio of 'bad'
// passes t_user and is refused here.
std::vector<std::string> Schema(bool postgres) {
  const std::string serial = postgres ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  return {"CREATE TABLE t_user (uid " + serial + ", user_name TEXT, age INTEGER)",
          "CREATE TABLE t_profile (uid INTEGER PRIMARY KEY, bio TEXT CHECK (bio <> 'bad'))",
          "CREATE TABLE t_plain (id " + serial + ", name TEXT)", "CREATE TABLE t_noid (name TEXT)",
          "CREATE TABLE t_other (n INTEGER)", "CREATE TABLE t_order (oid " + serial + ", what TEXT)"};
}

// Runs saves and reads through the host commands. A test calls Open first to get a pool of the
// kind it needs, a handle and the tables, then builds records with NewUser and passes them to
// Save.
class SaveTest : public CommandsTest {
 protected:
  std::map<std::string, std::string> SiteFiles() const override { return kModels; }

  void SetUp() override {
    CommandsTest::SetUp();
    profile_.slots = {{rt::RecordSlot::kValue, 4}, {rt::RecordSlot::kText, 8}};
    // The fourth slot points at profile_, so profile_ has to live as long as user_ is in use.
    user_.slots = {{rt::RecordSlot::kValue, 4}, {rt::RecordSlot::kText, 8}, {rt::RecordSlot::kValue, 4},
                   {rt::RecordSlot::kRecord, 8, &profile_}};
    plain_.slots = {{rt::RecordSlot::kValue, 4}, {rt::RecordSlot::kText, 8}};
    rt::RegisterRecordLayout(kUserWord, &user_);
    rt::RegisterRecordLayout(kPlainWord, &plain_);
  }
  void TearDown() override {
    // Frees what NewUser allocated, through the layout, so a test must leave its records in a
    // state that can be freed: a text it replaces is freed and set again with host memory.
    for (User* u : users_) rt::FreeRecord(user_, u);
    rt::UnregisterRecordLayout(kUserWord);
    rt::UnregisterRecordLayout(kPlainWord);
    CommandsTest::TearDown();
  }

  // A pool of the kind (and identity SQL), its handle and the tables.
  void Open(const std::string& kind, const std::string& identity = "") {
    // The pool already in pool_ is released first, as the create call below puts the new one in
    // the same variable. This also lets a test call Open more than once.
    Release(oryx_adopoolCreator, pool_, kHostObjAdoPool);
    rt::Args a;
    a.Object(pool_, kHostObjAdoPool).Object(site_, kHostObjHttpServer).Text(db_->connection()).Text(kind);
    a.Omitted().Text(db_->user()).Text(db_->password()).Omitted().Text("").Text(identity);
    ASSERT_TRUE(rt::Call(oryx_adopoolCreatePool, a).value.i32);
    GetConn(pool_, handle_);
    // The statements have no IF NOT EXISTS, so a second Open on the same database needs the tables
    // dropped before it.
    for (const std::string& sql : Schema(IsPostgres())) ASSERT_TRUE(Execute(handle_, sql)) << sql;
  }

  // Builds a user with its profile in host memory and keeps it in users_ for TearDown to free. The
  // default ID of 0 makes a save insert; the ID goes into both the user and the profile, which
  // share the key.
  User* NewUser(const std::string& name, int32_t age, const std::string& bio, int32_t id = 0) {
    auto* u = static_cast<User*>(rt::Alloc(sizeof(User)));
    // Clears the fields before they are filled, so no pointer in the record is left undefined.
    std::memset(u, 0, sizeof *u);
    u->id = id;
    u->name = HostDupText(name.c_str());
    u->age = age;
    u->profile = static_cast<Profile*>(rt::Alloc(sizeof(Profile)));
    u->profile->uid = id;
    u->profile->bio = HostDupText(bio.c_str());
    users_.push_back(u);
    return u;
  }
  // Passes the record by address, so that a save can write the new ID back into the caller's
  // struct. The model may be given by its name or by its table's name.
  bool Save(const char* model, void* record, uint32_t word) {
    rt::Args a;
    a.Object(handle_, kHostObjAdoConnection).Text(model).RecordAt(record, word);
    return rt::Call(oryx_adoconnSaveObject, a).value.i32 != 0;
  }
  // Gives the count as text, which is why the tests compare it with "2" and not 2.
  std::string Count(const std::string& table) { return db_->ReadBack("SELECT COUNT(*) FROM " + table); }

  // These are members because the layouts are registered by address and must outlive the test
  // body.
  rt::RecordLayout profile_, user_, plain_;
  std::vector<User*> users_;
};

// Follows a user through insert and update, then an order with a reference that is not followed,
// then a save that fails halfway.
TEST_P(SaveTest, NewRecordGetsItsIdAndRelatedRowsFollow) {
  Open(IsPostgres() ? "postgresql" : "sqlite");
  User* first = NewUser(G("张三"), 30, "first bio");
  ASSERT_TRUE(Save("user", first, kUserWord)) << Error(handle_);
  EXPECT_GT(first->id, 0) << "the module's record receives the new ID";
  // Both models map their ID field to the column uid, so the ID read back for t_user also fills
  // the profile before its row is written.
  EXPECT_EQ(first->profile->uid, first->id) << "under the shared ID key too";
  User* second = NewUser("b", 5, "second bio");
  ASSERT_TRUE(Save("t_user", second, kUserWord)) << "by table name";
  // Both inserts draw from the same generator of a fresh table with nothing else writing, so the
  // IDs are consecutive.
  EXPECT_EQ(second->id, first->id + 1);
  EXPECT_EQ(db_->ReadBack("SELECT user_name FROM t_user WHERE uid = " + std::to_string(first->id)), "张三");
  EXPECT_EQ(db_->ReadBack("SELECT bio FROM t_profile WHERE uid = " + std::to_string(second->id)), "second bio");

  // A record with an ID is updated, its profile too.
  HostFree(first->name);
  // The old text is freed first and the new one comes from the host's allocator, because TearDown
  // frees whatever the field then holds.
  first->name = HostDupText("renamed");
  HostFree(first->profile->bio);
  first->profile->bio = HostDupText("new bio");
  const int32_t id = first->id;
  ASSERT_TRUE(Save("user", first, kUserWord)) << Error(handle_);
  EXPECT_EQ(first->id, id);
  EXPECT_EQ(db_->ReadBack("SELECT user_name FROM t_user WHERE uid = " + std::to_string(id)), "renamed");
  EXPECT_EQ(db_->ReadBack("SELECT bio FROM t_profile WHERE uid = " + std::to_string(id)), "new bio");
  // Still two rows: the third save changed the first user and did not insert another.
  EXPECT_EQ(Count("t_user"), "2");

  // A reference to a model of another ID column writes the main row only.
  Order order{0, HostDupText("book"), nullptr};
  // The order's key column is oid and the user's is uid, so the two share no ID and t_user keeps
  // its two rows.
  ASSERT_TRUE(Save("order", &order, rt::RecordTypeWord(13))) << Error(handle_);
  EXPECT_GT(order.oid, 0);
  EXPECT_EQ(Count("t_order"), "1");
  EXPECT_EQ(Count("t_user"), "2");
  HostFree(order.what);
  rt::FreeRecord(user_, order.buyer);  // the write-back gave the null slot a record

  // A failing second insert leaves neither row.
  User* bad = NewUser("bad", 1, "bad");
  // The t_user insert succeeds, then the bio 'bad' breaks the CHECK on t_profile. The save is
  // undone as a whole, so the counts stay at 2 and the record keeps ID 0.
  EXPECT_FALSE(Save("user", bad, kUserWord));
  EXPECT_FALSE(Error(handle_).empty());
  EXPECT_EQ(bad->id, 0);
  EXPECT_EQ(Count("t_user"), "2");
  EXPECT_EQ(Count("t_profile"), "2");
}

TEST_P(SaveTest, ModelsThatCannotBeSaved) {
  Open(IsPostgres() ? "postgresql" : "sqlite");
  char* noid = HostDupText("x");  // the whole record of "noid": one text
  // The model has one text field, so a record of it is a single pointer and the address of the
  // variable serves as the record's address.
  EXPECT_FALSE(Save("noid", &noid, kPlainWord));
  HostFree(noid);
  Plain p{0, HostDupText("x")};
  EXPECT_EQ(Count("t_noid"), "0") << "nothing written";
  // The log is UTF-8 on disk.
  const std::string log =
      ReadFileToString(VLogs::MakeLogFileName(dir_.Path("log"), VLogs::kErrorChannel, "", VLogs::kExtension));
  // The log must name the reason, that the object has no ID field, besides the false result.
  EXPECT_NE(log.find("自定义对象没有标识ID字段"), std::string::npos) << log;
  EXPECT_FALSE(Save("nobody", &p, kPlainWord));
  rt::Args not_record;
  // The same address as a plain integer carries no record type, so the command refuses it even
  // though the model exists.
  not_record.Object(handle_, kHostObjAdoConnection).Text("plain").Long(reinterpret_cast<intptr_t>(&p));
  EXPECT_FALSE(rt::Call(oryx_adoconnSaveObject, not_record).value.i32) << "a record needs the record class";
  HostFree(p.name);
}

TEST_P(SaveTest, ResultsIntoRecords) {
  Open(IsPostgres() ? "postgresql" : "sqlite");
  // Five rows in a fresh table get the IDs 1 to 5, so 'c' is 3 and, in the pages below, 'e' is
  // alone on the last page.
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t_plain (name) VALUES ('a'), ('b'), ('c'), ('d'), ('e')"));
  Plain one{0, nullptr};
  rt::Args first;
  first.Object(handle_, kHostObjAdoConnection).Text("SELECT id, name FROM t_plain WHERE name = 'c'").Omitted();
  first.Text("plain").RecordAt(&one, kPlainWord);
  ASSERT_TRUE(rt::Call(oryx_adoconnQueryFirstToUserData, first).value.i32);
  EXPECT_EQ(one.id, 3);
  EXPECT_STREQ(one.name, "c");
  // The text read into the caller's record belongs to the caller, who frees it.
  HostFree(one.name);

  void* array = nullptr;
  rt::Args all;
  // The limit of 4 is below the five rows in the table, so the result shows that it is applied.
  all.Object(handle_, kHostObjAdoConnection).Text("SELECT id, name FROM t_plain ORDER BY id").Omitted().Int(4);
  all.Text("plain").RecordArrayRef(&array, kPlainWord);
  EXPECT_EQ(rt::Call(oryx_adoconnQueryToUserData, all).value.i32, 4);
  int32_t count = 0;
  // The array's elements are pointers to records, not the records themselves.
  auto** rows = static_cast<Plain**>(GetHostArrayElements(array, &count));
  ASSERT_EQ(count, 4);
  // The unary plus passes the pointer's value, not a reference to a field of a packed struct.
  EXPECT_STREQ(+rows[3]->name, "d");

  rt::Cell pages;
  rt::Args q;
  // Pages of 2 over five rows hold 2, 2 and 1, so page 3 has one row.
  q.Object(handle_, kHostObjAdoConnection).Text("SELECT id, name FROM t_plain ORDER BY id").Omitted().Int(2);
  HostArg r = rt::Call(oryx_adoconnQueryToPages, q);
  pages.set(rt::TakeObject(r));
  rt::Args page;
  // The variable still holds the array of four from the query above; the call replaces it with an
  // array of one.
  page.Object(pages, kHostObjAdoPages).Int(3).Text("plain").RecordArrayRef(&array, kPlainWord);
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageDatasToUserData, page).value.i32, 1) << "the old array went back";
  rows = static_cast<Plain**>(GetHostArrayElements(array, &count));
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(+rows[0]->name, "e");
  rt::Args no_model;
  no_model.Object(pages, kHostObjAdoPages).Int(1).Text("nobody").RecordArrayRef(&array, kPlainWord);
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageDatasToUserData, no_model).value.i32, 0);
  // With an unknown model the call returns 0 and must not touch the caller's array, so the first
  // element is still the same record.
  EXPECT_EQ(static_cast<Plain**>(GetHostArrayElements(array, &count))[0], rows[0]) << "left alone";
  Release(oryx_adopagesRelease, pages, kHostObjAdoPages);
  // The flag turns the record's type word into that of an array of such records.
  rt::FreeArray(kPlainWord | rt::kRecordArrayFlag, array);
}

// A save inside an open transaction must undo its own work and nothing else. On PostgreSQL a
// failed statement blocks the rest of a transaction until a rollback to a savepoint, so the insert
// of 2 below would fail without one.
TEST_P(SaveTest, SaveInsideAHandlesTransactionIsASavepoint) {
  Open(IsPostgres() ? "postgresql" : "sqlite");
  ASSERT_TRUE(Bool(oryx_adoconnBeginTransation, handle_, kHostObjAdoConnection));
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t_other VALUES (1)"));
  User* bad = NewUser("bad", 1, "bad");
  EXPECT_FALSE(Save("user", bad, kUserWord)) << "its second insert fails";
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t_other VALUES (2)")) << "the module's transaction stays open";
  User* good = NewUser("good", 2, "fine");
  ASSERT_TRUE(Save("user", good, kUserWord)) << Error(handle_);
  ASSERT_TRUE(Bool(oryx_adoconnCommitTransation, handle_, kHostObjAdoConnection));
  EXPECT_EQ(Count("t_other"), "2");
  // The row of the failed save is gone while both rows of t_other, written before and after it,
  // are committed.
  EXPECT_EQ(Count("t_user"), "1");
  EXPECT_EQ(db_->ReadBack("SELECT user_name FROM t_user"), "good");
}

TEST_P(SaveTest, KindsAndIdentityStatements) {
  if (IsPostgres()) GTEST_SKIP() << "the kinds are checked on SQLite";
  struct Case {
    const char* kind;
    const char* identity;
    bool saves;
  };
  // "MySQL" alone fails on SQLite, yet the same kind saves once it is given SQLite's own
  // LAST_INSERT_ROWID(): a given statement takes the place of the kind's.
  for (const Case& c : {Case{"MySQL", "", false}, Case{"mysql5", "", true}, Case{"", "", true},
                        Case{"MySQL", "SELECT LAST_INSERT_ROWID()", true}}) {
    SCOPED_TRACE(std::string(c.kind) + " / " + c.identity);
    Open(c.kind, c.identity);
    const std::string before = Count("t_user");
    User* u = NewUser("k", 1, "kind");
    EXPECT_EQ(Save("user", u, kUserWord), c.saves);
    EXPECT_EQ(u->id > 0, c.saves);
    // Compares two booleans: the count is unchanged exactly when the save was expected to fail.
    EXPECT_EQ(Count("t_user") == before, !c.saves) << "a failed save leaves no row";
    // The next round's Open creates the same tables again, so they are dropped here, before the
    // handle is released.
    for (const char* t : {"t_user", "t_profile", "t_plain", "t_noid", "t_other", "t_order"}) {
      Execute(handle_, std::string("DROP TABLE ") + t);
    }
    Release(oryx_adoconnRelease, handle_, kHostObjAdoConnection);
  }
}

TEST_P(SaveTest, NewRecordWithoutReadBackRunsThePlainInsert) {
  // No kind: no identity statement, so the new ID cannot be read.
  Release(oryx_adopoolCreator, pool_, kHostObjAdoPool);
  rt::Args a;
  // The kind is a null text here, unlike the empty text that Open passes for "", with which a save
  // does read its ID back.
  a.Object(pool_, kHostObjAdoPool).Object(site_, kHostObjHttpServer).Text(db_->connection()).NullText();
  a.Omitted().Text(db_->user()).Text(db_->password()).Omitted().Text("").Text("");
  ASSERT_TRUE(rt::Call(oryx_adopoolCreatePool, a).value.i32);
  GetConn(pool_, handle_);
  for (const std::string& sql : Schema(IsPostgres())) ASSERT_TRUE(Execute(handle_, sql));
  Plain p{0, HostDupText("no read-back")};
  EXPECT_FALSE(Save("plain", &p, kPlainWord)) << "saved, but the ID is not known";
  EXPECT_EQ(p.id, 0);
  // The row stays although the save reported failure: not knowing the ID does not undo the insert.
  EXPECT_EQ(Count("t_plain"), "1");
  EXPECT_NE(db_->ReadBack("SELECT id FROM t_plain"), "0") << "the row has its own ID, not 0";
  HostFree(p.name);
}

ORYX_COMMANDS_ON_BOTH_DATABASES(SaveTest);

// ---- saves racing on PostgreSQL --------------------------------------------------

class SaveConcurrentTest : public DbTest {
 protected:
  // The skip ends the test before the models and the table are set up, so the code below it is for
  // PostgreSQL alone.
  void SetUp() override {
    DbTest::SetUp();
    if (!IsPostgres()) GTEST_SKIP() << "SQLite serialises writers itself";
    dir_.WriteAll({{"plain.conf", "id: int << [ID]\nname: text\n"}, {"object_mapping.conf", "plain: t_plain\n"}});
    ASSERT_TRUE(center_.Load(dir_.path(), ""));
    pool_->SetMappingCenter(&center_);
    Exec("CREATE TABLE t_plain (id SERIAL PRIMARY KEY, name TEXT)");
  }

  // Two threads save 200 records each; returns the saves that reported
  // success, after checking that each one's ID is its own row.
  int Race(const std::string& kind) {
    // The kind under test has to choose the identity statement, so no explicit one may be in
    // force.
    pool_->SetIdentitySQL("");
    pool_->SetDatabaseType(kind);
    const VXObjectInfo* model = center_.FindModel("plain");
    // Shared by both threads, hence atomic; they are read after the join.
    std::atomic<int> saved{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        // Each thread has its own handle on the shared pool, so the two saves can overlap on
        // different connections.
        ADODBConnection handle(pool_);
        for (int i = 0; i < 200; ++i) {
          VMap record;
          // Unique within a run, such as "postgresql/1/57", so the name alone tells whose row an
          // ID leads to.
          const std::string name = kind + "/" + std::to_string(t) + "/" + std::to_string(i);
          record.Upsert("name").SetStdString(name);
          // A save that loses the race may fail; it is then left out of the count and is not an
          // error by itself.
          const int64_t id = handle.SaveObject(model, &record);
          if (id > 0) {
            ++saved;
            VMap key;
            key.Upsert("id").SetLong(id);
            Owned<VList> rows(handle.Query("SELECT name FROM t_plain WHERE id = @id", 0, &key, nullptr));
            // The ID must lead to exactly one row with the name just saved. A name from the other
            // thread would mean that the save reported a neighbour's ID.
            if (rows->Count() != 1 || (*rows.get())[0].GetMapPtr()->Find("name")->ToString() != name) ++wrong;
            key.Clear();
          }
          record.Clear();
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, 0) << kind << ": a save reported an ID of a row it did not insert";
    return saved;
  }

  MappingDir dir_;
  ObjectMappingCenter center_;
};

// The MAX statement may lose saves to conflicts, so the test asks for at least one success and not
// for 400. The row count must equal the successes, or a failed save would have left its row
// behind.
TEST_P(SaveConcurrentTest, MaxStatementNeverGivesAnotherRowsId) {
  const int saved = Race("");
  EXPECT_GT(saved, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS c FROM t_plain", "c"), std::to_string(saved))
      << "a failed save left no row";
}

// PostgreSQL's lastval() is kept per session, so the threads cannot disturb each other and 2 times
// 200 saves must succeed.
TEST_P(SaveConcurrentTest, LastvalGivesEverySaveItsOwnId) { EXPECT_EQ(Race("postgresql"), 400); }

// Either transaction may fail on a conflict, and which one is left open. The test checks that
// whatever was committed is exactly what the saves reported.
TEST_P(SaveConcurrentTest, HandlesInTransactionsKeepTheIdsExact) {
  pool_->SetDatabaseType("");  // the MAX statement
  const VXObjectInfo* model = center_.FindModel("plain");
  ADODBConnection a(pool_), b(pool_);
  ASSERT_TRUE(a.BeginTransaction());
  ASSERT_TRUE(b.BeginTransaction());
  Owned<VList> level(a.Query("SHOW transaction_isolation", 0, nullptr, nullptr));
  EXPECT_EQ((*level.get())[0].GetMapPtr()->Find("transaction_isolation")->ToString(), "serializable");
  // Overlapping transactions, each saving; b commits in between.
  struct Saved {
    std::string name;
    int64_t id;
  };
  std::vector<Saved> a_saved, b_saved;
  // Notes a save only if it reported an ID; whether that ID counts is settled by the commit.
  auto save = [&](ADODBConnection& h, const std::string& name, std::vector<Saved>* out) {
    VMap record;
    record.Upsert("name").SetStdString(name);
    const int64_t id = h.SaveObject(model, &record);
    if (id > 0) out->push_back({name, id});
    record.Clear();
  };
  save(a, "a1", &a_saved);
  save(b, "b1", &b_saved);
  save(a, "a2", &a_saved);
  const bool b_done = b.CommitTransaction();
  save(a, "a3", &a_saved);
  const bool a_done = a.CommitTransaction();
  // A failed commit takes its rows with it, so the IDs reported inside that transaction no longer
  // stand for anything.
  if (!a_done) a_saved.clear();
  if (!b_done) b_saved.clear();
  int64_t kept = 0;
  for (const auto* list : {&a_saved, &b_saved}) {
    for (const Saved& s : *list) {
      EXPECT_EQ(Scalar("SELECT name FROM t_plain WHERE id = " + std::to_string(s.id), "name"), s.name)
          << "an ID is its own row's";
      ++kept;
    }
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS c FROM t_plain", "c"), std::to_string(kept)) << "what failed left nothing";
  // Without this the checks above would also pass if both transactions had failed.
  EXPECT_GT(kept, 0);
}

ORYX_BOTH_DATABASES(SaveConcurrentTest);

// ---- the transaction a save needs --------------------------------------------

class SaveTransactionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    dir_.WriteAll({{"plain.conf", "id: int << [ID]\nname: text\n"},
                   {"user.conf", "id: int << uid << [ID]\nname: text << user_name\nprofile: profile\n"},
                   {"profile.conf", "uid: int << [ID]\nbio: text\n"},
                   {"object_mapping.conf", "plain: t_plain\nuser: t_user\nprofile: t_profile\n"}});
    ASSERT_TRUE(center_.Load(dir_.path(), ""));
    pool_->SetMappingCenter(&center_);
    // The links made for the pool count their begins in counters_, which the test reads after a
    // save.
    pool_->SetLinkFactory(CountingLinks(&counters_));
    const std::string serial = IsPostgres() ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    Exec("CREATE TABLE t_plain (id " + serial + ", name TEXT)");
    Exec("CREATE TABLE t_user (uid " + serial + ", user_name TEXT)");
    // The NOT NULL on bio is what fails the second model: the test's record has a name and no bio.
    Exec("CREATE TABLE t_profile (uid INTEGER PRIMARY KEY, bio TEXT NOT NULL)");
  }

  MappingDir dir_;
  ObjectMappingCenter center_;
  // The links hold its address, so it stays in place for the whole test; the test sets begins to
  // zero before each save.
  LinkCounters counters_;
};

// One statement with the database's own identity read runs without a
// transaction of its own; several models, a MAX read, an identity
// statement of another database or the handle's transaction keep one.
TEST_P(SaveTransactionTest, OnlySavesThatNeedATransactionOpenOne) {
  const std::string own_kind = IsPostgres() ? "postgresql" : "sqlite";
  struct Case {
    const char* label;
    std::string kind, identity, model;
    int64_t id;        // the record's ID before the save
    bool in_handle_transaction;
    int begins;        // transactions and savepoints the save begins
    bool saves;
    const char* rows;  // rows of the model's table afterwards
  };
  // The cases share one database and their order matters: the first inserts the row with ID 1, the
  // second updates it, the third adds a second row, the fourth leaves 2 and the fifth makes 3. The
  // last one counts t_user instead.
  const std::vector<Case> cases = {
      {"new, own identity", own_kind, "", "plain", 0, false, 0, true, "1"},
      {"update", own_kind, "", "plain", 1, false, 0, true, "1"},
      {"new, MAX identity", "", "", "plain", 0, false, 1, true, "2"},
      {"another database's identity", own_kind, "SELECT LAST_INSERT_ID()", "plain", 0, false, 1, false, "2"},
      {"in the handle's transaction", own_kind, "", "plain", 0, true, 1, true, "3"},
      {"two models, the second failing", own_kind, "", "user", 0, false, 1, false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pool_->SetIdentitySQL(c.identity);
    // With an explicit statement the case's kind is not applied, so that statement is the one the
    // save uses.
    if (c.identity.empty()) pool_->SetDatabaseType(c.kind);
    ADODBConnection handle(pool_);
    if (c.in_handle_transaction) {
      // Begun before the counter is cleared, so the one begin expected in this case is the
      // savepoint of the save.
      ASSERT_TRUE(handle.BeginTransaction()) << handle.GetError();
    }
    VMap record;
    record.Upsert("name").SetStdString(c.label);
    if (c.id) record.Upsert("id").SetLong(c.id);
    counters_.begins = 0;
    const int64_t id = handle.SaveObject(center_.FindModel(c.model), &record);
    EXPECT_EQ(counters_.begins, c.begins);
    EXPECT_EQ(id > 0, c.saves) << handle.GetError();
    if (c.in_handle_transaction) {
      // Committed before the count below, so that the row is there to be seen from outside the
      // handle.
      EXPECT_TRUE(handle.CommitTransaction()) << handle.GetError();
    }
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) AS n FROM ") + (c.model == "user" ? "t_user" : "t_plain"), "n"),
              c.rows);
    record.Clear();
  }
  // The second case saved its label as the name of row 1, and the cases after it must not have
  // changed that row.
  EXPECT_EQ(Scalar("SELECT name FROM t_plain WHERE id = 1", "name"), "update");
}

ORYX_BOTH_DATABASES(SaveTransactionTest);

}  // namespace
}  // namespace oryx::test
