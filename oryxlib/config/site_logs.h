// A site's three log files, written through log4cpp.
//
// In the log directory (names GBK in the engine, UTF-8 on disk):
//   请求日志.log  access lines      "<time>: <message>"
//   常规日志.log  information and error lines  "<time> [<level>] <message>"
//   错误日志.log  error lines       "<time> [<level>] <message>"
// with CR LF line ends (log_layout.h), files opened for appending and
// created with mode 0640. The lines are UTF-8 on disk (converted from the
// engine's GBK as they are written), so a terminal's tail, grep and less
// read them; lines that a file got before are left as they are. A new or
// empty access file first gets a header line. On the first write of a new local day each current file is moved
// to "<channel>.<YYYY-MM-DD>.log" (the day it was written) and the dated
// files that fell out of the kept days are deleted. Information and error
// lines may also go to the system log; every information and error text
// goes to the debugger output.
//
// An access line carries, in the place of the session id (a bearer
// secret), its digest: 16 hex digits of a keyed hash with a key drawn at
// random once per process, so the lines of one session still belong
// together but the id cannot be read back.
//
// Every VLogs has back-end categories of its own (the name prefix and a
// serial number of the process), so two logs in one process never write
// into each other's files.
//
// Thread safety: every operation may be called from any thread. The open
// lock guards the open state and the outputs, the day lock the day key;
// the day lock is taken before the open lock.
#ifndef ORYX_CONFIG_SITE_LOGS_H_
#define ORYX_CONFIG_SITE_LOGS_H_

#include <cstdint>
#include <shared_mutex>
#include <string>

#include "oryxlib/config/log_environment.h"

namespace log4cpp {
class Category;
}

namespace oryx {

class VLogs {
 public:
  // The channel names (GBK) and the file extension.
  static const char kAccessChannel[];   // 请求日志
  static const char kGeneralChannel[];  // 常规日志
  static const char kErrorChannel[];    // 错误日志
  static const char kExtension[];       // log
  // The access file's header line message.
  static const char kAccessHeader[];

  // Closed. The day key is today's (by the environment's clock). The
  // environment's members that are empty stand for the system ones; the
  // clock is borrowed and must outlive the log.
  explicit VLogs(const std::string& name_prefix, LogEnvironment env = LogEnvironment());
  VLogs(const VLogs&) = delete;
  VLogs& operator=(const VLogs&) = delete;
  // Closes the log.
  virtual ~VLogs();

  // Closes, stores the settings (keep count = keep_days + 1; keep_days -1
  // or less keeps every day) and opens. False when the log directory cannot
  // be created: the log then stays closed.
  bool Init(const std::string& log_dir, int32_t keep_days, bool keep_empty_files, bool keep_event_log,
            const std::string& event_source);
  // (Re)opens the files: creates the directory (one level), deletes the
  // dated files of the day that leaves the kept range and every older one,
  // with new_day archives the current files under yesterday's date, then
  // opens the three files and writes the access header where needed.
  // False (log closed) when the directory does not exist and cannot be
  // made.
  bool Open(bool new_day);
  // Detaches and closes the outputs; no effect when closed.
  void Close();
  bool IsOpen() const;

  // One access line: client + "-\"" + digest of the session id (empty for
  // no session) + "\"-" + request part. Dropped when the log is closed.
  void WriteAccess(const std::string& client, const std::string& session_id, const std::string& request);
  // Sends the text to the debugger output, then writes it as one
  // information (error) line; false when the log is closed.
  bool WriteInfo(const std::string& text);
  bool WriteError(const std::string& text);
  // The text to this log's debugger output only.
  void WriteDebug(const std::string& text);

  // Whether the log is open, reopening it first (new day) when the local
  // day changed since the last check.
  bool CheckDay();
  bool IsNewDay();
  int32_t TodayKey() const;
  // years since 1900 * 36 + month (0..11) * 31 + day of month.
  static int32_t ComputeDayKey(int years, int month, int day);
  // The local date `days` calendar days from today, "YYYY-MM-DD".
  std::string DateString(int days) const;

  // PathJoin(dir, channel + "." + date + "." + ext), or channel + "." + ext
  // for an empty date.
  static std::string MakeLogFileName(const std::string& dir, const std::string& channel,
                                     const std::string& date, const std::string& ext);
  // Deletes the dated file when it exists; true when it is gone.
  static bool DeleteDatedFile(const std::string& dir, const std::string& channel, const std::string& date,
                              const std::string& ext);
  // Deletes every dated file of the channel whose date is `date` or older;
  // files of other names are left alone.
  static void DeleteDatedFilesUpTo(const std::string& dir, const std::string& channel,
                                   const std::string& date, const std::string& ext);
  // Moves the current file to the dated name, never replacing a file.
  // False (nothing moved) when the dated file exists, the move fails, or
  // keep_empty is false and the current file is empty or unreadable.
  static bool ArchiveLogFile(const std::string& dir, const std::string& channel, const std::string& date,
                             const std::string& ext, bool keep_empty);

  // The prefix of this log's back-end category names.
  const std::string& CategoryPrefix() const { return category_prefix_; }

 private:
  void CloseLocked();

  const std::string name_prefix_;
  std::string category_prefix_;
  LogEnvironment env_;
  std::string log_dir_;
  int32_t keep_count_ = 0;
  bool keep_empty_files_ = false;
  bool keep_event_log_ = false;
  std::string event_source_;
  bool open_ = false;
  mutable std::shared_mutex open_lock_;
  log4cpp::Category* error_ = nullptr;
  log4cpp::Category* info_ = nullptr;
  log4cpp::Category* access_ = nullptr;
  int32_t day_key_;
  std::shared_mutex day_lock_;
};

// 16 lower-case hex digits: a keyed hash (HMAC-SHA256, key random per
// process) of the session id; "" for an empty id. Any thread.
std::string SessionIdDigest(const std::string& session_id);

}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_LOGS_H_
