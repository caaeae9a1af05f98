/*
 * Drives a site's access, general and error logs through real files in a temporary directory and
 * compares the bytes they leave. The fixture supplies a hand-set clock and two callbacks that
 * collect the debugger and system log output, so time stamps are exact and midnight comes when a
 * test moves the clock. Text enters in GBK and is UTF-8 on disk, which is why Read converts back
 * and Raw does not. A test calls Init before it expects lines in files; Init also prunes old
 * archives, and the first write on a new day moves the files to dated names. The tests at the end
 * check level names, level values and date arithmetic without the fixture.
 */
#include "oryxlib/config/site_logs.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/config/log_layout.h"
#include "oryxlib/config/syslog_appender.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/clock.h"

namespace oryx {
namespace {

// GBK level names as they reach the files.
const std::string kInfoName = "\xD0\xC5\xCF\xA2";   // 信息
// Spelled as bytes because this source is UTF-8: a plain literal would hold the wrong encoding for
// comparing with Read.
const std::string kErrorName = "\xB4\xED\xCE\xF3";  // 错误
// The files on disk (UTF-8 names; this source file is UTF-8).
const std::string kAccessFile = "请求日志";
const std::string kGeneralFile = "常规日志";
const std::string kErrorFile = "错误日志";

// Microseconds since 1970 of a local date and time.
int64_t Local(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  // struct tm counts years from 1900 and months from 0, so 2026-12-19 becomes 126, 11, 19. An
  // isdst of -1 lets mktime work out whether summer time applies.
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  // The cast comes before the multiplication so that it is done in 64 bits; 345 ms add 345000.
  return static_cast<int64_t>(mktime(&tm)) * 1000000 + ms * 1000;
}

// Gives each test its own directory tree, clock and output lists. The callbacks in env_ capture
// this, so a VLogs that uses them must not outlive the fixture; the tests keep theirs as locals.
class SiteLogsTest : public ::testing::Test {
 protected:
  SiteLogsTest() {
    char tmpl[] = "/tmp/oryx-logs-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Only root_ exists at this point. The logs directory is left for Init to create, and tests
    // that need older files in it make it first.
    dir_ = root_ + "/logs";
    // A fixed umask makes the file modes independent of the caller's. Under 022 a file created
    // with 0666 would end up as 0644, so the 0640 expected later comes from the log code.
    old_umask_ = umask(022);
    clock_.SetMicros(Local(2026, 12, 19, 10, 11, 12, 345));
    env_.clock = &clock_;
    env_.debug_output = [this](const std::string& text) {
      // Writers on several threads can arrive here together, so mu_ guards both lists.
      std::lock_guard<std::mutex> lock(mu_);
      debug_.push_back(text);
    };
    env_.system_log = [this](int level, const std::string& source, const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      // Level, source and text are joined into one string so that a test can compare the whole
      // list at once.
      syslog_.push_back(std::to_string(level) + "|" + source + "|" + text);
    };
  }
  ~SiteLogsTest() override {
    // The umask belongs to the whole process and would otherwise carry over into later tests.
    umask(old_umask_);
    std::string cmd = "rm -rf '" + root_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }

  std::string File(const std::string& channel, const std::string& date = "") {
    // An empty date names the current file, such as "a.log"; with a date it is the archive, such
    // as "a.2026-12-19.log".
    return dir_ + "/" + channel + (date.empty() ? "" : "." + date) + ".log";
  }
  // The bytes of a file as they are on disk.
  static std::string Raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text of a log file (UTF-8 on disk) in the engine's GBK.
  static std::string Read(const std::string& path) { return ConvertCharset(Raw(path), "UTF-8", "GBK"); }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static void Touch(const std::string& path, const std::string& content = "x") {
    // Opening this way empties an existing file first. The stream is a temporary, so the content
    // is flushed and closed when the statement ends.
    std::ofstream(path, std::ios::binary) << content;
  }
  std::set<std::string> Listing() {
    std::set<std::string> names;
    // A directory that cannot be opened yields an empty set, not a failure.
    if (DIR* d = opendir(dir_.c_str())) {
      while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.insert(e->d_name);
      }
      closedir(d);
    }
    return names;
  }

  std::string root_, dir_;
  mode_t old_umask_;
  ManualClock clock_;
  LogEnvironment env_;
  std::mutex mu_;
  std::vector<std::string> debug_, syslog_;
};

// The files are UTF-8 on disk, the access header too; what a file held
// before is left as it was.
TEST_F(SiteLogsTest, FilesAreUtf8OnDiskAndOlderLinesStay) {
  ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  // GBK bytes in a file that gets UTF-8 from now on: a conversion of the old content would change
  // them and break the comparison below.
  const std::string older = "2026-12-18 09:00:00,000 [\xD0\xC5\xCF\xA2] \xBE\xC9\r\n";  // [信息] 旧, in GBK
  Touch(File(kGeneralFile), older);
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 15, false, false, ""));
  // "[服务器] 服务器启动成功" in GBK.
  EXPECT_TRUE(logs.WriteInfo("[\xB7\xFE\xCE\xF1\xC6\xF7] \xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xB3\xC9\xB9\xA6"));
  logs.WriteAccess("10.0.0.1", "", "\"GET / HTTP/1.1\" 200 5 \"\" \"ua\" ");
  const std::string t = "2026-12-19 10:11:12,345";
  EXPECT_EQ(Raw(File(kGeneralFile)), older + t + " [信息] [服务器] 服务器启动成功\r\n");
  // Only the start of the header is compared. t has 23 bytes, so both sides are cut at 63, which
  // falls inside a three-byte character; that does no harm, as bytes are compared with bytes.
  EXPECT_EQ(Raw(File(kAccessFile)).substr(0, t.size() + 40),
            (t + ": [用户IP]-\"[用户SESSION]\"-\"[请求头]\" [状态码]").substr(0, t.size() + 40));
}

TEST_F(SiteLogsTest, EmptyDirectoryGetsTheThreeFilesAndTheLineForms) {
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 15, false, false, ""));
  EXPECT_TRUE(logs.IsOpen());
  EXPECT_EQ(Listing(),
            (std::set<std::string>{kAccessFile + ".log", kGeneralFile + ".log", kErrorFile + ".log"}));
  for (const std::string& f : {kAccessFile, kGeneralFile, kErrorFile}) {
    struct stat st;
    ASSERT_EQ(stat(File(f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << f;
  }

  const std::string t = "2026-12-19 10:11:12,345";
  EXPECT_TRUE(logs.WriteInfo("started \xD6\xD0"));
  // The percent signs must come out literally: log text is never to be used as a format string.
  EXPECT_TRUE(logs.WriteError("failed: %s%n%d"));
  logs.WriteAccess("10.0.0.1", "", "\"GET / HTTP/1.1\" 200 5 \"\" \"ua\" ");

  // An error line goes to the general file as well as to the error file; an information line goes
  // to the general file alone.
  EXPECT_EQ(Read(File(kGeneralFile)),
            t + " [" + kInfoName + "] started \xD6\xD0\r\n" + t + " [" + kErrorName + "] failed: %s%n%d\r\n");
  EXPECT_EQ(Read(File(kErrorFile)), t + " [" + kErrorName + "] failed: %s%n%d\r\n");
  // The header is written like any access line, with a time stamp before it. An empty session id
  // leaves an empty pair of quotes.
  EXPECT_EQ(Read(File(kAccessFile)), t + ": " + VLogs::kAccessHeader + "\r\n" + t +
                                         ": 10.0.0.1-\"\"-\"GET / HTTP/1.1\" 200 5 \"\" \"ua\" \r\n");
  // GBK header bytes: [用户IP]-"[用户SESSION]"-"[请求头]" ...
  EXPECT_EQ(std::string(VLogs::kAccessHeader).substr(0, 10), "[\xD3\xC3\xBB\xA7IP]-\"");
  // The debugger gets the bare GBK text, with no time stamp or level, and no access lines.
  EXPECT_EQ(debug_, (std::vector<std::string>{"started \xD6\xD0", "failed: %s%n%d"}));
  EXPECT_TRUE(syslog_.empty());
}

TEST_F(SiteLogsTest, AccessLineCarriesADigestOfTheSessionId) {
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 15, false, false, ""));
  const std::string sid = "Zx81-secret-session-id";
  logs.WriteAccess("10.0.0.1", sid, "\"GET /a HTTP/1.1\" 200 1 \"\" \"\" ");
  logs.WriteAccess("10.0.0.1", sid, "\"GET /b HTTP/1.1\" 200 1 \"\" \"\" ");
  logs.WriteAccess("10.0.0.2", "other-id", "\"GET /c HTTP/1.1\" 200 1 \"\" \"\" ");
  const std::string text = Read(File(kAccessFile));
  // The id itself must not reach the file, since whoever reads the log could take over the session
  // with it.
  EXPECT_EQ(text.find(sid), std::string::npos) << text;
  const std::string digest = SessionIdDigest(sid);
  ASSERT_EQ(digest.size(), 16u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(digest, SessionIdDigest(sid)) << "lines of one session belong together";
  EXPECT_NE(digest, SessionIdDigest("other-id"));
  EXPECT_EQ(SessionIdDigest(""), "");
  // Matching from the address to the request ties the digest to its own line, so a digest
  // elsewhere in the file would not do.
  EXPECT_NE(text.find("10.0.0.1-\"" + digest + "\"-\"GET /a"), std::string::npos) << text;
  EXPECT_NE(text.find("10.0.0.1-\"" + digest + "\"-\"GET /b"), std::string::npos) << text;
}

TEST_F(SiteLogsTest, HeaderOnlyForANewOrEmptyAccessFile) {
  struct Case {
    const char* name;
    bool create;
    std::string content;
    bool header;
  } cases[] = {{"missing", false, "", true}, {"empty", true, "", true}, {"filled", true, "old\r\n", false}};
  for (const Case& c : cases) {
    // From the second round on the directory is already there, so the result is not checked;
    // removing the access file is what resets the case.
    mkdir(dir_.c_str(), 0755);
    unlink(File(kAccessFile).c_str());
    if (c.create) Touch(File(kAccessFile), c.content);
    VLogs logs("", env_);
    ASSERT_TRUE(logs.Init(dir_, 15, false, false, "")) << c.name;
    logs.Close();
    const std::string text = Read(File(kAccessFile));
    EXPECT_EQ(text.find(VLogs::kAccessHeader) != std::string::npos, c.header) << c.name << ": " << text;
    // For "filled" this demands that the old line still comes first; with empty content the prefix
    // test holds trivially.
    EXPECT_EQ(text.rfind(c.content, 0), 0u) << c.name << ": appended, not replaced";
  }
}

TEST_F(SiteLogsTest, ClosedLogStillEchoesToTheDebugger) {
  VLogs logs("", env_);
  EXPECT_FALSE(logs.WriteInfo("before init"));
  // Init makes the last directory of the path but not its parents, so it fails here and leaves
  // nothing behind.
  EXPECT_FALSE(logs.Init(root_ + "/missing/parent/logs", 15, false, false, ""));
  EXPECT_FALSE(logs.IsOpen());
  // The return value tells whether the line was logged; the echo to the debugger happens even when
  // it is false.
  EXPECT_FALSE(logs.WriteInfo("info"));
  EXPECT_FALSE(logs.WriteError("error"));
  logs.WriteAccess("1.2.3.4", "s", "r");
  EXPECT_EQ(debug_, (std::vector<std::string>{"before init", "info", "error"}));
  EXPECT_FALSE(Exists(root_ + "/missing"));
}

TEST_F(SiteLogsTest, FirstWriteAfterMidnightArchivesEachFile) {
  clock_.SetMicros(Local(2026, 12, 19, 23, 59, 58, 999));
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 15, false, false, ""));
  EXPECT_TRUE(logs.WriteInfo("late"));
  EXPECT_TRUE(logs.WriteError("late error"));
  logs.WriteAccess("1.1.1.1", "", "r1");
  // Taken before the clock moves, to compare later with the archives byte for byte.
  const std::string old_general = Read(File(kGeneralFile));
  const std::string old_error = Read(File(kErrorFile));
  const std::string old_access = Read(File(kAccessFile));

  clock_.SetMicros(Local(2026, 12, 20, 0, 0, 1, 7));
  EXPECT_FALSE(Exists(File(kGeneralFile, "2026-12-19"))) << "nothing happens before a write";
  // One write to one channel is enough to move all three files. They get the date of the day
  // before, and the new line goes into a new general file.
  EXPECT_TRUE(logs.WriteInfo("early"));
  EXPECT_EQ(Read(File(kGeneralFile, "2026-12-19")), old_general);
  EXPECT_EQ(Read(File(kErrorFile, "2026-12-19")), old_error);
  EXPECT_EQ(Read(File(kAccessFile, "2026-12-19")), old_access);
  EXPECT_EQ(Read(File(kGeneralFile)), "2026-12-20 00:00:01,007 [" + kInfoName + "] early\r\n");
  EXPECT_EQ(Read(File(kErrorFile)), "");
  // The new access file starts with a header stamped with the time of the write that caused the
  // change, although no request was logged yet.
  EXPECT_EQ(Read(File(kAccessFile)),
            "2026-12-20 00:00:01,007: " + std::string(VLogs::kAccessHeader) + "\r\n");

  // The next midnight: the empty error file stays where it is (keep empty
  // files is off) and keeps being written.
  clock_.SetMicros(Local(2026, 12, 21, 0, 0, 0, 0));
  EXPECT_TRUE(logs.WriteError("next"));
  EXPECT_FALSE(Exists(File(kErrorFile, "2026-12-20")));
  EXPECT_EQ(Read(File(kErrorFile)), "2026-12-21 00:00:00,000 [" + kErrorName + "] next\r\n");
  // The general file had a line, so it was moved at the same midnight that left the empty error
  // file in place.
  EXPECT_TRUE(Exists(File(kGeneralFile, "2026-12-20")));
}

TEST_F(SiteLogsTest, KeepEmptyFilesMovesEmptyFilesToo) {
  clock_.SetMicros(Local(2026, 12, 19, 12, 0, 0));
  VLogs logs("", env_);
  // The third argument turns on keeping empty files, so the unused error file gets a dated, empty
  // archive.
  ASSERT_TRUE(logs.Init(dir_, 15, true, false, ""));
  clock_.SetMicros(Local(2026, 12, 20, 12, 0, 0));
  EXPECT_TRUE(logs.WriteInfo("x"));
  EXPECT_TRUE(Exists(File(kErrorFile, "2026-12-19")));
  EXPECT_EQ(Read(File(kErrorFile, "2026-12-19")), "");
  EXPECT_TRUE(Exists(File(kErrorFile)));
}

TEST_F(SiteLogsTest, ArchiveNeverReplacesADatedFile) {
  mkdir(dir_.c_str(), 0755);
  const std::string channel = VLogs::kGeneralChannel;
  Touch(File(kGeneralFile), "current");
  Touch(File(kGeneralFile, "2026-12-19"), "earlier");
  // The dated name is taken, so the move is refused and both files keep their content. Replacing
  // the older one would lose that day's log.
  EXPECT_FALSE(VLogs::ArchiveLogFile(dir_, channel, "2026-12-19", "log", true));
  EXPECT_EQ(Read(File(kGeneralFile)), "current");
  EXPECT_EQ(Read(File(kGeneralFile, "2026-12-19")), "earlier");
  EXPECT_TRUE(VLogs::ArchiveLogFile(dir_, channel, "2026-12-18", "log", false));
  EXPECT_EQ(Read(File(kGeneralFile, "2026-12-18")), "current");
  EXPECT_FALSE(Exists(File(kGeneralFile)));
  EXPECT_FALSE(VLogs::ArchiveLogFile(dir_, channel, "2026-12-17", "log", false)) << "no current file";
}

TEST_F(SiteLogsTest, RetentionDeletesEveryArchiveOlderThanTheKeptDays) {
  struct Case {
    int32_t keep_days;
    // With the clock on 2026-12-19, keeping 15 days makes 12-04 the oldest date that stays, so
    // 12-03 goes; with 16 it stays. Everything before the limit goes, even after a long gap such
    // as 2025-06-30. With -1 nothing is deleted.
    std::set<std::string> deleted_dates;
  } cases[] = {
      {15, {"2025-06-30", "2026-11-30", "2026-12-03"}},
      {16, {"2025-06-30", "2026-11-30"}},
      {-1, {}},
      // A setting of the largest int keeps everything (no overflow in the
      // keep count, no date arithmetic past the calendar).
      {std::numeric_limits<int32_t>::max(), {}},
  };
  const std::vector<std::string> dates = {"2025-06-30", "2026-11-30", "2026-12-03", "2026-12-04",
                                          "2026-12-18"};
  for (const Case& c : cases) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    mkdir(dir_.c_str(), 0755);
    for (const std::string& f : {kAccessFile, kGeneralFile, kErrorFile}) {
      for (const std::string& d : dates) Touch(File(f, d));
    }
    // Names that resemble archives but must survive: another channel, a date that is not all
    // digits, another extension, and a channel name with an extra letter.
    const std::vector<std::string> strangers = {"other.2025-06-30.log", kGeneralFile + ".2025-06-xx.log",
                                                kGeneralFile + ".2025-06-30.txt",
                                                kGeneralFile + "x.2025-06-30.log"};
    for (const std::string& s : strangers) Touch(dir_ + "/" + s);

    clock_.SetMicros(Local(2026, 12, 19, 8, 0, 0));
    VLogs logs("", env_);
    // The pruning happens inside Init; no line has to be written for it.
    ASSERT_TRUE(logs.Init(dir_, c.keep_days, false, false, ""));
    for (const std::string& f : {kAccessFile, kGeneralFile, kErrorFile}) {
      for (const std::string& d : dates) {
        EXPECT_EQ(Exists(File(f, d)), c.deleted_dates.count(d) == 0) << c.keep_days << " " << f << " " << d;
      }
    }
    for (const std::string& s : strangers) EXPECT_TRUE(Exists(dir_ + "/" + s)) << s;
  }
}

TEST_F(SiteLogsTest, KeepZeroDaysDeletesYesterdayBeforeArchivingIt) {
  clock_.SetMicros(Local(2026, 12, 19, 22, 0, 0));
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 0, false, false, ""));
  EXPECT_TRUE(logs.WriteInfo("today"));
  // Placed after Init, so that the pruning at midnight has to remove them. On 12-20 with zero days
  // kept, both dates are too old.
  Touch(File(kGeneralFile, "2026-12-19"), "stale");
  Touch(File(kGeneralFile, "2026-12-10"), "older");
  clock_.SetMicros(Local(2026, 12, 20, 0, 30, 0));
  EXPECT_TRUE(logs.WriteInfo("tomorrow"));
  // This needs the deletion to come before the archiving. The other way round, the stale file
  // would block the move, or the fresh archive would be deleted at once.
  EXPECT_EQ(Read(File(kGeneralFile, "2026-12-19")), "2026-12-19 22:00:00,000 [" + kInfoName + "] today\r\n");
  EXPECT_FALSE(Exists(File(kGeneralFile, "2026-12-10")));
}

TEST_F(SiteLogsTest, TwoLogsInOneProcessKeepToTheirOwnFiles) {
  const std::string dir_a = root_ + "/a", dir_b = root_ + "/b";
  VLogs a("", env_), b("", env_);
  // Both are built with the same empty first argument, yet their prefixes must differ, or the two
  // objects would share categories and write into each other's files.
  EXPECT_NE(a.CategoryPrefix(), b.CategoryPrefix());
  ASSERT_TRUE(a.Init(dir_a, 15, false, false, ""));
  ASSERT_TRUE(b.Init(dir_b, 15, false, false, ""));
  EXPECT_TRUE(a.WriteInfo("for a"));
  EXPECT_TRUE(b.WriteInfo("for b"));
  ASSERT_TRUE(b.Open(false));  // reopening one leaves the other alone
  b.Close();
  EXPECT_TRUE(a.WriteError("still a"));
  // The line must not land in a's files either, though a is still open.
  EXPECT_FALSE(b.WriteInfo("b is closed"));
  const std::string general_a = Read(dir_a + "/" + kGeneralFile + ".log");
  const std::string general_b = Read(dir_b + "/" + kGeneralFile + ".log");
  EXPECT_NE(general_a.find("for a"), std::string::npos);
  EXPECT_NE(general_a.find("still a"), std::string::npos);
  EXPECT_EQ(general_a.find("for b"), std::string::npos);
  EXPECT_NE(general_b.find("for b"), std::string::npos);
  // None of b's own text contains an 'a', so a single one would mean that a line of the other log
  // got in.
  EXPECT_EQ(general_b.find("a"), std::string::npos) << general_b;
}

TEST_F(SiteLogsTest, EventLogGetsInformationAndErrorLinesInUtf8) {
  VLogs logs("", env_);
  // The fourth argument turns on the system log and the fifth names the source, given in GBK.
  ASSERT_TRUE(logs.Init(dir_, 15, false, true, "\xCD\xF8\xD5\xBE"));  // 网站
  EXPECT_TRUE(logs.WriteInfo("hello \xD6\xD0"));                      // 中
  EXPECT_TRUE(logs.WriteError("bad"));
  logs.WriteAccess("1.1.1.1", "", "r");
  const std::string t = "2026-12-19 10:11:12,345";
  // Unlike the debugger, the system log gets the time stamp and level with the text, without the
  // line end, all in UTF-8. The access line does not appear.
  EXPECT_EQ(syslog_, (std::vector<std::string>{std::to_string(LOG_INFO) + "|网站|" + t + " [信息] hello 中",
                                               std::to_string(LOG_ERR) + "|网站|" + t + " [错误] bad"}));
}

TEST_F(SiteLogsTest, LinesFromManyThreadsStayWhole) {
  VLogs logs("", env_);
  ASSERT_TRUE(logs.Init(dir_, 15, false, false, ""));
  constexpr int kThreads = 6, kLines = 200;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it. logs is taken by reference and
    // lives until after the joins.
    threads.emplace_back([&logs, i] {
      for (int j = 0; j < kLines; ++j) {
        const std::string text = "t" + std::to_string(i) + " line " + std::to_string(j);
        if (j % 2) {
          logs.WriteError(text);
        } else {
          logs.WriteInfo(text);
        }
        logs.WriteAccess("1.1.1.1", "s", text);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::istringstream general(Read(File(kGeneralFile)));
  int lines = 0;
  for (std::string line; std::getline(general, line);) {
    ++lines;
    // getline removes the '\n', so a whole line ends in '\r'. Two mixed lines would break this or
    // the time stamp check, which can be exact because the clock stands still.
    ASSERT_EQ(line.back(), '\r') << line;
    ASSERT_EQ(line.rfind("2026-12-19 10:11:12,345 [", 0), 0u) << line;
  }
  // Both levels reach the general file, so 6 * 200 = 1200 lines are expected; the access lines go
  // elsewhere.
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(LogLevels, PriorityNames) {
  struct Case {
    int priority;
    std::string name;
  } cases[] = {
      {300, "\xB4\xED\xCE\xF3"},                  // 错误
      {899, "\xCE\xDE\xBC\xAB"},                  // 无极
      {900, "\xCE\xDE\xBC\xAB"},                  // 无极, never 未知
      {-50, "\xD6\xD8\xB4\xF3\xB4\xED\xCE\xF3"},  // 重大错误
      {-150, "\xCE\xDE\xBC\xAB"},
      {600, "\xD0\xC5\xCF\xA2"},  // 信息
      {99, "\xCC\xE1\xCA\xBE"},   // (99 + 1) / 100 = 1: 提示
      {98, "\xD6\xD8\xB4\xF3\xB4\xED\xCE\xF3"},
      {0, "\xD6\xD8\xB4\xF3\xB4\xED\xCE\xF3"},
      // Ends of the int range: no overflow in priority + 1.
      {std::numeric_limits<int>::max(), "\xCE\xDE\xBC\xAB"},
      {std::numeric_limits<int>::min(), "\xCE\xDE\xBC\xAB"},
  };
  // The index is (priority + 1) / 100, rounded toward zero: 300 gives 3, and -50 gives -49 / 100 =
  // 0, still the first name. -150 gives -1 and 899 gives 9; both lie outside 0 to 8 and fall back
  // to one common name.
  for (const Case& c : cases) EXPECT_EQ(getPriorityName(c.priority), c.name) << c.priority;
  // The table does have an entry 9, although getPriorityName does not return it; getPriorityValue
  // below accepts it as 900.
  EXPECT_EQ(PriorityNames()[9], "\xCE\xB4\xD6\xAA");  // 未知
}

TEST(LogLevels, PriorityValues) {
  // A name's value is its place in the table times 100, so place 4 gives 400.
  EXPECT_EQ(getPriorityValue("\xBE\xAF\xB8\xE6"), 400);  // 警告
  EXPECT_EQ(getPriorityValue("\xCE\xB4\xD6\xAA"), 900);  // 未知
  EXPECT_EQ(getPriorityValue("EMERG"), 0);
  // A decimal number is taken as it is and not rounded to a level.
  EXPECT_EQ(getPriorityValue("250"), 250);
  // A number must consist of digits alone, so "25x" and "-5" are refused. EMERG is accepted, but
  // that does not extend to other English names such as ERROR.
  for (const std::string bad : {"x", "", "25x", "-5", "ERROR"}) {
    try {
      getPriorityValue(bad);
      // Reached only if nothing was thrown.
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unknown priority name: '" + bad + "'");
    }
  }
}

TEST(LogLevels, SyslogLevels) {
  // Hundreds map to the syslog scale, where LOG_ERR is 3 and LOG_INFO is 6. Values beyond either
  // end are held there: -10 gives LOG_EMERG, and 900 gives LOG_DEBUG, which is 7.
  EXPECT_EQ(SyslogLevelOf(300), LOG_ERR);
  EXPECT_EQ(SyslogLevelOf(600), LOG_INFO);
  EXPECT_EQ(SyslogLevelOf(0), LOG_EMERG);
  EXPECT_EQ(SyslogLevelOf(-10), LOG_EMERG);
  EXPECT_EQ(SyslogLevelOf(900), LOG_DEBUG);
}

TEST(LogDays, KeysAndDates) {
  // The arguments follow struct tm: 126 is 2026 and 11 is December. The key is 4536 + 341 + 19 =
  // 4896.
  EXPECT_EQ(VLogs::ComputeDayKey(126, 11, 19), 126 * 36 + 11 * 31 + 19);
  ManualClock clock;
  LogEnvironment env;
  env.clock = &clock;
  env.debug_output = [](const std::string&) {};
  clock.SetMicros(Local(2026, 3, 1, 0, 10, 0));
  VLogs logs("", env);
  EXPECT_EQ(logs.DateString(0), "2026-03-01");
  // Offsets are in calendar days and cross month ends: 2026 is no leap year, so the day before 1
  // March is 28 February, and 16 days before it is 13 February.
  EXPECT_EQ(logs.DateString(-1), "2026-02-28");
  EXPECT_EQ(logs.DateString(-16), "2026-02-13");
  EXPECT_EQ(logs.DateString(31), "2026-04-01");
  // A new object does not report a new day by itself; the date has to change first. The last
  // second of 1 March still counts as the same day, and midnight does not.
  EXPECT_FALSE(logs.IsNewDay());
  clock.SetMicros(Local(2026, 3, 1, 23, 59, 59));
  EXPECT_FALSE(logs.IsNewDay());
  clock.SetMicros(Local(2026, 3, 2, 0, 0, 0));
  EXPECT_TRUE(logs.IsNewDay());
  EXPECT_EQ(VLogs::MakeLogFileName("/var/log/site", "a", "2026-03-01", "log"),
            "/var/log/site/a.2026-03-01.log");
  // A directory that ends in a slash does not get a second one, and an empty date drops its dot
  // too.
  EXPECT_EQ(VLogs::MakeLogFileName("/var/log/site/", "a", "", "log"), "/var/log/site/a.log");
}

}  // namespace
}  // namespace oryx
