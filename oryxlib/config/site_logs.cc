/*
 * Writes a site's log lines through log4cpp categories and moves to new files when the local date
 * changes. Each line meant for a file first passes CheckDay, which compares today's key with the
 * stored one and on a change runs Open(true) to clean up, archive and attach new outputs. Init
 * supplies the directory and settings that Open works from. CheckDay holds the day lock while Open
 * takes the open lock, so code holding the open lock must never ask for the day lock. The locks
 * are not recursive, which is why Open calls Close before it locks.
 */
#include "oryxlib/config/site_logs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <mutex>

#include "oryxlib/config/log_layout.h"
#include "oryxlib/config/syslog_appender.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/random_bytes.h"
#include "oryxlib/core/util/time_util.h"

namespace oryx {

// GBK: 请求日志, 常规日志, 错误日志.
const char VLogs::kAccessChannel[] = "\xC7\xEB\xC7\xF3\xC8\xD5\xD6\xBE";
const char VLogs::kGeneralChannel[] = "\xB3\xA3\xB9\xE6\xC8\xD5\xD6\xBE";
const char VLogs::kErrorChannel[] = "\xB4\xED\xCE\xF3\xC8\xD5\xD6\xBE";
const char VLogs::kExtension[] = "log";
// GBK: [用户IP]-"[用户SESSION]"-"[请求头]" [状态码] [数据长度] "[来源地址]" "[用户浏览器]"
const char VLogs::kAccessHeader[] =
    "[\xD3\xC3\xBB\xA7IP]-\"[\xD3\xC3\xBB\xA7SESSION]\"-\"[\xC7\xEB\xC7\xF3\xCD\xB7]\" "
    "[\xD7\xB4\xCC\xAC\xC2\xEB] [\xCA\xFD\xBE\xDD\xB3\xA4\xB6\xC8] \"[\xC0\xB4\xD4\xB4\xB5\xD8\xD6\xB7]\" "
    "\"[\xD3\xC3\xBB\xA7\xE4\xAF\xC0\xC0\xC6\xF7]\"";

namespace {

// log4cpp passes a line on when its number is not above the category's; smaller numbers are more
// severe. Each category is set to the number its own lines use, so they pass.
constexpr int kAccessPriority = 600;
constexpr int kInfoPriority = 600;
constexpr int kErrorPriority = 300;
constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kLogDirMode = 0750;

std::atomic<uint64_t> g_log_serial{0};

struct tm LocalTm(const Clock& clock) {
  const time_t s = static_cast<time_t>(clock.NowSeconds());
  struct tm tm;
  localtime_r(&s, &tm);
  return tm;
}

// True for "YYYY-MM-DD".
bool IsIsoDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

log4cpp::Appender* MakeFileAppender(const std::string& name, const std::string& path,
                                    SiteLogLayout::Form form, const Clock& clock) {
  auto* appender = new log4cpp::FileAppender(name, FsName(path), true, kLogFileMode);
  appender->setLayout(new SiteLogLayout(form, clock, /*utf8=*/true));
  return appender;
}

}  // namespace

std::string SessionIdDigest(const std::string& session_id) {
  if (session_id.empty()) return std::string();
  static unsigned char key[32];
  static std::once_flag once;
  // Callers that arrive together wait here until the key is filled, so one session cannot get two
  // digests within a process.
  std::call_once(once, [] {
    if (!FillRandom(key, sizeof key)) {
      // No kernel randomness: a key from the address space and the clock
      // still keeps ids out of the file, only less unpredictably.
      const uint64_t mix = reinterpret_cast<uintptr_t>(&key) ^ static_cast<uint64_t>(time(nullptr));
      memcpy(key, &mix, sizeof mix);
    }
  });
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(session_id.data()),
           session_id.size(), mac, &mac_len) == nullptr) {
    return std::string(16, '0');
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // Eight bytes of the hash give 16 digits, the high half of each byte first: 0xA7 adds "a7".
  for (unsigned int i = 0; i < 8 && i < mac_len; ++i) {
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

VLogs::VLogs(const std::string& name_prefix, LogEnvironment env)
    : name_prefix_(name_prefix), env_(std::move(env)) {
  // Must come before TodayKey below, which reads the clock.
  if (env_.clock == nullptr) env_.clock = &SystemClock();
  if (!env_.debug_output) env_.debug_output = SystemDebugOutput();
  category_prefix_ = name_prefix_ + "VLOGS" + std::to_string(++g_log_serial) + "_";
  day_key_ = TodayKey();
}

VLogs::~VLogs() { Close(); }

bool VLogs::Init(const std::string& log_dir, int32_t keep_days, bool keep_empty_files, bool keep_event_log,
                 const std::string& event_source) {
  Close();
  {
    std::unique_lock<std::shared_mutex> lock(open_lock_);
    log_dir_ = log_dir;
    // A configured count: the largest int must not overflow.
    keep_count_ = keep_days < std::numeric_limits<int32_t>::max() ? keep_days + 1 : keep_days;
    keep_empty_files_ = keep_empty_files;
    keep_event_log_ = keep_event_log;
    event_source_ = event_source;
  }
  return Open(false);
}

bool VLogs::Open(bool new_day) {
  Close();
  std::unique_lock<std::shared_mutex> lock(open_lock_);
  if (!PathIsDir(log_dir_)) {
    // The result is not checked because the directory test after it decides; that also accepts a
    // directory another process has just made.
    mkdir(FsName(log_dir_).c_str(), kLogDirMode);
    if (!PathIsDir(log_dir_)) return false;
  }
  const char* channels[] = {kAccessChannel, kGeneralChannel, kErrorChannel};
  // With keep_days 15 the count is 16: on 2024-05-20 the limit is 2024-05-04, so 05-05 to 05-19
  // remain. Deletion comes before archiving because with keep_days 0 the limit is yesterday, the
  // very date the archived files are about to get.
  if (keep_count_ > 0) {
    const std::string oldest = DateString(-keep_count_);
    for (const char* channel : channels) DeleteDatedFilesUpTo(log_dir_, channel, oldest, kExtension);
  }
  if (new_day) {
    const std::string yesterday = DateString(-1);
    for (const char* channel : channels)
      ArchiveLogFile(log_dir_, channel, yesterday, kExtension, keep_empty_files_);
  }
  const std::string access_path = MakeLogFileName(log_dir_, kAccessChannel, "", kExtension);
  const std::string error_path = MakeLogFileName(log_dir_, kErrorChannel, "", kExtension);
  const std::string general_path = MakeLogFileName(log_dir_, kGeneralChannel, "", kExtension);
  const bool header_needed = !PathFileExists(access_path) || PathGetFileSize(access_path) == 0;

  // The same name always yields the same category, so after a reopening these are the objects used
  // before. Their old appenders must be gone by now, or each line would be written twice.
  access_ = &log4cpp::Category::getInstance(category_prefix_ + "FILE_ACCESS");
  error_ = &log4cpp::Category::getInstance(category_prefix_ + "FILE_ERROR");
  info_ = &log4cpp::Category::getInstance(category_prefix_ + "FILE_INFO");
  const Clock& clock = *env_.clock;
  using Form = SiteLogLayout::Form;
  access_->addAppender(MakeFileAppender(access_->getName() + ".file", access_path, Form::kAccess, clock));
  error_->addAppender(MakeFileAppender(error_->getName() + ".file", error_path, Form::kLevelled, clock));
  error_->addAppender(MakeFileAppender(error_->getName() + ".general", general_path, Form::kLevelled, clock));
  info_->addAppender(MakeFileAppender(info_->getName() + ".general", general_path, Form::kLevelled, clock));
  // Otherwise log4cpp would also hand each line to the appenders of parent categories, such as the
  // root.
  for (log4cpp::Category* c : {access_, error_, info_}) c->setAdditivity(false);
  access_->setPriority(kAccessPriority);
  error_->setPriority(kErrorPriority);
  info_->setPriority(kInfoPriority);
  if (keep_event_log_) {
    for (log4cpp::Category* c : {info_, error_}) {
      auto* appender = new SyslogAppender(c->getName() + ".syslog", event_source_, env_.system_log);
      appender->setLayout(new SiteLogLayout(Form::kLevelled, clock));
      c->addAppender(appender);
    }
  }
  if (header_needed) access_->log(kAccessPriority, std::string(kAccessHeader));
  open_ = true;
  return true;
}

void VLogs::Close() {
  std::unique_lock<std::shared_mutex> lock(open_lock_);
  CloseLocked();
}

void VLogs::CloseLocked() {
  if (!open_) return;
  for (log4cpp::Category* c : {access_, error_, info_}) {
    // The categories own appenders added by pointer, so this deletes them and closes their files.
    if (c != nullptr) c->removeAllAppenders();
  }
  open_ = false;
}

bool VLogs::IsOpen() const {
  std::shared_lock<std::shared_mutex> lock(open_lock_);
  return open_;
}

void VLogs::WriteAccess(const std::string& client, const std::string& session_id,
                        const std::string& request) {
  if (!CheckDay()) return;
  access_->log(kAccessPriority, client + "-\"" + SessionIdDigest(session_id) + "\"-" + request);
}

bool VLogs::WriteInfo(const std::string& text) {
  // Comes before the open check, so the text reaches the debugger output even when the log is
  // closed.
  WriteDebug(text);
  if (!CheckDay()) return false;
  info_->log(kInfoPriority, text);
  return true;
}

bool VLogs::WriteError(const std::string& text) {
  WriteDebug(text);
  if (!CheckDay()) return false;
  error_->log(kErrorPriority, text);
  return true;
}

void VLogs::WriteDebug(const std::string& text) { env_.debug_output(text); }

bool VLogs::CheckDay() {
  if (!IsOpen()) return false;
  if (!IsNewDay()) return IsOpen();
  // Only the first thread to get this lock on a new day still finds the old key and reopens. If
  // that fails, the log stays closed until Init or Open succeeds.
  std::unique_lock<std::shared_mutex> day(day_lock_);
  const int32_t today = TodayKey();
  // Another thread may have moved to the new day while we waited.
  if (today != day_key_) {
    day_key_ = today;
    if (IsOpen()) Open(true);
  }
  return IsOpen();
}

bool VLogs::IsNewDay() {
  std::shared_lock<std::shared_mutex> day(day_lock_);
  return TodayKey() != day_key_;
}

int32_t VLogs::TodayKey() const {
  const struct tm tm = LocalTm(*env_.clock);
  return ComputeDayKey(tm.tm_year, tm.tm_mon, tm.tm_mday);
}

// Fit only for testing whether the day changed, not for ordering dates: 31 December 2024 gives 124
// * 36 + 11 * 31 + 31 = 4836, and the next day 125 * 36 + 0 + 1 = 4501.
int32_t VLogs::ComputeDayKey(int years, int month, int day) { return years * 36 + month * 31 + day; }

std::string VLogs::DateString(int days) const {
  // Calendar arithmetic at noon, so days of 23 or 25 hours count as one.
  struct tm tm = LocalTm(*env_.clock);
  // The day may leave the month's range, since mktime normalizes it: 1 March 2024 with -1 becomes
  // day 0, which is 29 February.
  tm.tm_mday += days;
  tm.tm_hour = 12;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return FormatLocalTime("%Y-%m-%d", mktime(&tm));
}

std::string VLogs::MakeLogFileName(const std::string& dir, const std::string& channel,
                                   const std::string& date, const std::string& ext) {
  return PathJoin(dir, date.empty() ? channel + "." + ext : channel + "." + date + "." + ext);
}

bool VLogs::DeleteDatedFile(const std::string& dir, const std::string& channel, const std::string& date,
                            const std::string& ext) {
  const std::string path = MakeLogFileName(dir, channel, date, ext);
  if (!PathFileExists(path)) return true;
  return unlink(FsName(path).c_str()) == 0;
}

void VLogs::DeleteDatedFilesUpTo(const std::string& dir, const std::string& channel, const std::string& date,
                                 const std::string& ext) {
  const std::string head = channel + ".";
  const std::string tail = "." + ext;
  for (const std::string& name : PathGetFileList(dir, ext)) {
    // The exact length guarantees ten characters between head and tail, so the substr below cannot
    // run into either.
    if (name.size() != head.size() + 10 + tail.size()) continue;
    if (name.compare(0, head.size(), head) != 0) continue;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string file_date = name.substr(head.size(), 10);
    // Dates of this fixed form sort as text in calendar order, so a string comparison is enough.
    if (IsIsoDate(file_date) && file_date <= date) DeleteDatedFile(dir, channel, file_date, ext);
  }
}

bool VLogs::ArchiveLogFile(const std::string& dir, const std::string& channel, const std::string& date,
                           const std::string& ext, bool keep_empty) {
  const std::string current = MakeLogFileName(dir, channel, "", ext);
  const std::string dated = MakeLogFileName(dir, channel, date, ext);
  if (!keep_empty) {
    struct stat st;
    if (stat(FsName(current).c_str(), &st) != 0 || st.st_size == 0) return false;
  }
  // The kernel checks for an existing target and renames in one step, so no file can slip in
  // between and be overwritten. Outputs must be detached first, since an open file keeps receiving
  // lines under its new name.
  return renameat2(AT_FDCWD, FsName(current).c_str(), AT_FDCWD, FsName(dated).c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace oryx
