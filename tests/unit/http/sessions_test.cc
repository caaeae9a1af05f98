// Session pool against a real site configuration: the local store with and
// without session files, a real memcached server, expiry by an injected
// clock, and the request side (unknown ids replaced, odd cookie ids
// ignored).
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include <memory>

#include <gtest/gtest.h>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/site/session_pool.h"
#include "tests/unit/cache/memcached_process.h"
#include "tests/unit/http/request_test_site.h"
#include "tests/unit/http/site_dir_fixture.h"

namespace oryx {
namespace http_server {
namespace {

const char kIdA[] = "3f2c1a9e-7b6d-4c5e-8f90-a1b2c3d4e5f6";
const char kIdB[] = "ab000000-0000-4000-8000-000000000001";

// A loaded site configuration with its logs open and a pool on a manual
// clock; Restart makes a fresh pool as a new start of the site would.
class SessionsTest : public ::testing::Test {
 protected:
  void StartSite(std::map<std::string, std::string> settings) {
    dir_.WriteConfig(std::move(settings));
    site_ = std::make_unique<VHTTPServerConfig>();
    ASSERT_TRUE(site_->Load(dir_.root().c_str(), nullptr, false));
    const VHTTPServerSettings& t = site_->typed();
    ASSERT_TRUE(site_->logs()->Init(t.log_dir, t.log_store_days, t.log_store_empty_file, false, ""));
    site_->set_logs_in_use(site_->logs());
    Restart();
  }
  void Restart() {
    pool_ = std::make_unique<HTTPSessionPoolV2>();
    pool_->set_clock(&clock_);
    init_result_ = pool_->Init(site_.get());
  }
  static void SaveValues(HTTPSessionPoolV2& pool, const std::string& id,
                         const std::map<std::string, std::string>& values) {
    VMap map;
    for (const auto& kv : values) map.Upsert(kv.first).SetStdString(kv.second);
    const bool saved = pool.Save(id, map);
    map.Clear();
    ASSERT_TRUE(saved);
  }
  static std::string LoadValue(HTTPSessionPoolV2& pool, const std::string& id, const std::string& key,
                               bool* found = nullptr) {
    VMap map;
    const bool ok = pool.Load(id, &map);
    if (found) *found = ok;
    const VXValue* v = map.Find(key);
    const std::string text = v ? v->ToString() : std::string("<none>");
    map.Clear();
    return text;
  }
  std::string SessionFile(const std::string& id) const {
    return dir_.Path("temp/sessions/" + id.substr(0, 2) + "/" + id + ".oxsess");
  }
  void SetFileTime(const std::string& path, int64_t seconds) {
    struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }

  test::SiteDir dir_;
  // Starts at the time the files written by the test carry.
  ManualClock clock_{SystemClock().NowSeconds() * 1000000};
  std::unique_ptr<VHTTPServerConfig> site_;
  std::unique_ptr<HTTPSessionPoolV2> pool_;
  bool init_result_ = false;
};

TEST_F(SessionsTest, LimitedMemoryStoreKeepsValuesUntilRestartWithoutFiles) {
  StartSite({{"session-memory-max-size", "8"}, {"session-time", "600"}});
  EXPECT_TRUE(init_result_);
  EXPECT_EQ(pool_->key_prefix(), "VXOXSESSID::");
  EXPECT_EQ(pool_->lifetime(), 600);
  SaveValues(*pool_, kIdA, {{"user", "alice"}, {"empty", ""}});
  EXPECT_EQ(LoadValue(*pool_, kIdA, "user"), "alice");
  EXPECT_EQ(LoadValue(*pool_, kIdA, "empty"), "");
  // No sessions directory in this mode: nothing reaches the disk.
  EXPECT_FALSE(PathFileExists(dir_.Path("temp/sessions")));
  Restart();
  bool found = true;
  EXPECT_EQ(LoadValue(*pool_, kIdA, "user", &found), "<none>");
  EXPECT_FALSE(found);
  const std::string log = dir_.GeneralLog();
  EXPECT_NE(log.find("[Session\xCF\xB5\xCD\xB3] \xB3\xF5\xCA\xBC\xBB\xAF\xC4\xDA\xB4\xE6\xCE\xC4\xBC\xFE"
                     "\xB4\xE6\xB4\xA2\xCF\xB5\xCD\xB3\xA3\xBA[\xC4\xDA\xB4\xE6\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7] 8 MB"),
            std::string::npos)
      << log;
}

TEST_F(SessionsTest, SessionFilesSurviveARestartInTheBinaryMapForm) {
  StartSite({{"session-memory-max-size", "0"}, {"session-time", "600"}});
  EXPECT_TRUE(pool_->persistent());
  EXPECT_TRUE(PathIsDir(dir_.Path("temp/sessions")));
  // 创建Session目录成功
  EXPECT_NE(dir_.GeneralLog().find("\xB4\xB4\xBD\xA8Session\xC4\xBF\xC2\xBC\xB3\xC9\xB9\xA6"), std::string::npos);

  SaveValues(*pool_, kIdA, {{"cart", "3 items"}});
  const std::string file = dir_.ReadFile("temp/sessions/3f/" + std::string(kIdA) + ".oxsess");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(file.substr(0, 4), std::string("\x75\x27\x00\x00", 4));  // 10101
  VMap decoded;
  ASSERT_TRUE(decoded.FromBinaryString(file));
  EXPECT_EQ(decoded.Find("cart")->ToString(), "3 items");
  decoded.Clear();

  Restart();
  // 总共加载Session数据文件 1个
  EXPECT_NE(dir_.GeneralLog().find("\xD7\xDC\xB9\xB2\xBC\xD3\xD4\xD8Session\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE 1\xB8\xF6"),
            std::string::npos);
  EXPECT_EQ(LoadValue(*pool_, kIdA, "cart"), "3 items");
  EXPECT_TRUE(pool_->Remove(kIdA));
  EXPECT_FALSE(PathFileExists(SessionFile(kIdA)));
}

// Whoever reads a session file takes the session over by its id: files
// are the owner's alone whatever the umask, and a start tightens what it
// finds and removes the temporary files of writes a killed run left.
TEST_F(SessionsTest, SessionFilesAreTheOwnersAloneAndKilledWritesLeaveNothing) {
  const mode_t umask_before = ::umask(022);
  StartSite({{"session-memory-max-size", "0"}, {"session-time", "600"}});
  SaveValues(*pool_, kIdA, {{"cart", "3 items"}});
  const std::string dir = dir_.Path("temp/sessions");
  const std::string sub = dir + "/3f";
  auto mode = [](const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  EXPECT_EQ(mode(dir), 0700);
  EXPECT_EQ(mode(sub), 0700);
  EXPECT_EQ(mode(SessionFile(kIdA)), 0600);

  // As an earlier run left them: loose modes and interrupted writes.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(SessionFile(kIdA).c_str(), 0644), 0);
  const std::string hex(32, 'a');
  const struct {
    std::string name;
    bool removed;
  } names[] = {
      {"." + std::string(kIdA) + ".oxsess.tmp-" + hex, true},
      {".3f000000-0000-4000-8000-000000000009.oxsess.tmp-0123456789abcdef0123456789abcdef", true},
      {".notes.txt.tmp-" + hex, false},                            // not a session's
      {"." + std::string(kIdA) + ".oxsess.tmp-", false},  // not the writer's form
      {"." + std::string(kIdA) + ".oxsess.tmp-" + std::string(32, 'A'), false},
      {std::string(kIdA) + ".oxsess.tmp-" + hex, false},
      {"keep.txt", false},
  };
  for (const auto& n : names) dir_.WriteFile("temp/sessions/3f/" + n.name, "partial");
  Restart();
  EXPECT_EQ(mode(dir), 0700);
  EXPECT_EQ(mode(sub), 0700);
  EXPECT_EQ(mode(SessionFile(kIdA)), 0600);
  for (const auto& n : names) EXPECT_EQ(PathFileExists(sub + "/" + n.name), !n.removed) << n.name;
  EXPECT_EQ(LoadValue(*pool_, kIdA, "cart"), "3 items");
  ::umask(umask_before);
}

TEST_F(SessionsTest, AStartDeletesTheTemporaryFilesOfWritesAKilledServerLeft) {
  StartSite({{"session-memory-max-size", "0"}, {"session-time", "600"}});
  SaveValues(*pool_, kIdA, {{"n", "7"}});
  // A server killed inside the atomic write of a session file leaves its
  // temporary file beside the whole one, or alone in a subdirectory.
  const std::string beside = "temp/sessions/3f/." + std::string(kIdA) + ".oxsess.tmp-0123abcd";
  const std::string alone = "temp/sessions/ab/." + std::string(kIdB) + ".oxsess.tmp-89ef4567";
  dir_.MakeDir("temp/sessions/ab");
  for (const std::string& rel : {beside, alone}) dir_.WriteFile(rel, "half");
  const std::string other = "temp/sessions/3f/keep.txt";  // not the pool's: left alone
  dir_.WriteFile(other, "x");

  Restart();
  EXPECT_EQ(LoadValue(*pool_, kIdA, "n"), "7");
  EXPECT_FALSE(PathFileExists(dir_.Path(beside)));
  EXPECT_FALSE(PathFileExists(dir_.Path(alone)));
  EXPECT_FALSE(PathFileExists(dir_.Path("temp/sessions/ab")));
  EXPECT_TRUE(PathFileExists(dir_.Path(other)));
}

TEST_F(SessionsTest, SessionsExpireAfterTheSessionTime) {
  StartSite({{"session-memory-max-size", "0"}, {"session-time", "100"}});
  const int64_t t0 = clock_.NowSeconds();
  SaveValues(*pool_, kIdA, {{"k", "v"}});
  SaveValues(*pool_, kIdB, {{"k", "w"}});
  SetFileTime(SessionFile(kIdA), t0);
  SetFileTime(SessionFile(kIdB), t0);

  // In the cache: alive at the lifetime's end, gone after it.
  clock_.SetSeconds(t0 + 100);
  EXPECT_EQ(LoadValue(*pool_, kIdA, "k"), "v");

  // A file exactly `session-time` old is still valid; the restart reads it.
  Restart();
  EXPECT_TRUE(PathFileExists(SessionFile(kIdA)));
  EXPECT_EQ(LoadValue(*pool_, kIdA, "k"), "v");
  // The cached copy carries only the remaining lifetime.
  clock_.SetSeconds(t0 + 102);
  VMap map;
  int64_t saved = 0;
  EXPECT_FALSE(pool_->ReadSessionFile(SessionFile(kIdB), &map, &saved, 0));
  EXPECT_FALSE(PathFileExists(SessionFile(kIdB)));  // deleted on sight
  bool found = true;
  LoadValue(*pool_, kIdA, "k", &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(PathFileExists(SessionFile(kIdA)));

  // One second past the lifetime at start-up: nothing is preloaded, the
  // emptied subdirectory goes.
  SaveValues(*pool_, kIdA, {{"k", "v"}});
  SetFileTime(SessionFile(kIdA), t0);
  Restart();
  EXPECT_FALSE(PathFileExists(SessionFile(kIdA)));
  EXPECT_FALSE(PathFileExists(dir_.Path("temp/sessions/3f")));
  EXPECT_NE(dir_.GeneralLog().find("\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD"), std::string::npos);  // 没有找到...
}

TEST_F(SessionsTest, UnknownIdsAreNotStoredAndOddIdsNeverReachTheDisk) {
  StartSite({{"session-memory-max-size", "0"}});
  bool found = true;
  LoadValue(*pool_, kIdA, "k", &found);
  EXPECT_FALSE(found);
  LoadValue(*pool_, kIdA, "k", &found);
  EXPECT_FALSE(found) << "a miss must not make the id a session";
  EXPECT_TRUE(pool_->Issue(kIdB));
  LoadValue(*pool_, kIdB, "k", &found);
  EXPECT_TRUE(found);

  struct Case {
    const char* id;
    bool has_path;
  } cases[] = {{"../../etc/passwd", false}, {"a/b", false}, {"..", false}, {"", false},
               {"ab\xB3\xA3", false},      {"x", true},    {kIdA, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(!pool_->SessionFilePath(c.id, false).empty(), c.has_path) << c.id;
  }
  // Saving under an odd id keeps it in the cache only.
  SaveValues(*pool_, "../evil", {{"k", "v"}});
  EXPECT_EQ(LoadValue(*pool_, "../evil", "k"), "v");
  EXPECT_FALSE(PathFileExists(dir_.Path("temp/evil.oxsess")));
  EXPECT_EQ(PathGetDirList(dir_.Path("temp/sessions")).size(), 0u);
}

TEST_F(SessionsTest, EmptyMemcachedListFallsBackToTheLocalStore) {
  StartSite({{"session-storage-type", "1"}, {"session-memory-max-size", "0"}});
  EXPECT_TRUE(init_result_);
  const std::string log = dir_.GeneralLog();
  // Memcached配置项不正确！改为文件内存式Session管理, then the local-store lines.
  const size_t fallback = log.find("Memcached\xC5\xE4\xD6\xC3\xCF\xEE\xB2\xBB\xD5\xFD\xC8\xB7");
  ASSERT_NE(fallback, std::string::npos) << log;
  EXPECT_NE(log.find("\xCE\xDE\xCF\xDE\xD6\xC6", fallback), std::string::npos);  // 无限制
  SaveValues(*pool_, kIdA, {{"k", "v"}});
  EXPECT_TRUE(PathFileExists(SessionFile(kIdA)));
}

TEST_F(SessionsTest, MemcachedSessionsLiveInTheServerAcrossRestarts) {
  oryx::test::MemcachedProcess server;
  ASSERT_TRUE(server.Start()) << server.error();
  StartSite({{"session-storage-type", "1"},
             {"global-memcached-servers", server.address()},
             {"session-memory-max-size", "0"}});
  ASSERT_TRUE(init_result_);
  EXPECT_FALSE(pool_->persistent());
  SaveValues(*pool_, kIdA, {{"user", "bob"}});
  Restart();
  EXPECT_EQ(LoadValue(*pool_, kIdA, "user"), "bob");
  // No session file is read or written with memcached.
  EXPECT_FALSE(PathFileExists(dir_.Path("temp/sessions")));
  EXPECT_TRUE(pool_->Remove(kIdA));
  bool found = true;
  LoadValue(*pool_, kIdA, "user", &found);
  EXPECT_FALSE(found);
}

// The request side: a cookie id the store does not know is replaced.
class PoolSite : public test::TestSite {
 public:
  explicit PoolSite(HTTPSessionPoolV2* pool) : pool_(pool) {}
  std::string NewSessionId() override { return ids_[next_++ % 2]; }
  HttpSessionStore* Sessions() override { return pool_; }

 private:
  HTTPSessionPoolV2* pool_;
  const char* ids_[2] = {kIdB, "cd000000-0000-4000-8000-000000000002"};
  int next_ = 0;
};

TEST_F(SessionsTest, RequestsReplaceIdsTheServerDidNotIssue) {
  StartSite({{"session-memory-max-size", "8"}});
  PoolSite site(pool_.get());
  {
    // A forged, well-formed id: the first touch gives a new id.
    IZNHTTPRequest r(&site, "", 0);
    r.ParseCookies(std::string("VXOXSESSID=") + kIdA);
    EXPECT_TRUE(r.session_from_cookie());
    r.SetSessionValue("role", "admin");
    EXPECT_TRUE(r.SaveSession());
    EXPECT_TRUE(r.session_renewed());
    EXPECT_EQ(r.session_id(), kIdB);
  }
  bool found = true;
  LoadValue(*pool_, kIdA, "role", &found);
  EXPECT_FALSE(found) << "the forged id must not become a session";
  {
    // The issued id is kept across requests.
    IZNHTTPRequest r(&site, "", 0);
    r.ParseCookies(std::string("VXOXSESSID=") + kIdB);
    EXPECT_EQ(r.GetSessionValue("role"), "admin");
    EXPECT_FALSE(r.session_renewed());
    EXPECT_EQ(r.session_id(), kIdB);
  }
  {
    // A clear as the first touch does not store under a forged id either.
    IZNHTTPRequest r(&site, "", 0);
    r.ParseCookies(std::string("VXOXSESSID=") + kIdA);
    r.ClearSessionValues();
    EXPECT_TRUE(r.SaveSession());
    EXPECT_TRUE(r.session_renewed());
    EXPECT_NE(r.session_id(), kIdA);
  }
  for (const char* odd : {"../x", "abc", "3f2c1a9e-7b6d-4c5e-8f90-a1b2c3d4e5f", "3f2c1a9e_7b6d_4c5e_8f90_a1b2c3d4e5f6"}) {
    IZNHTTPRequest r(&site, "", 0);
    r.ParseCookies(std::string("VXOXSESSID=") + odd);
    EXPECT_FALSE(r.session_from_cookie()) << odd;
    EXPECT_TRUE(r.session_id().empty()) << odd;
  }
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
