// The IP location file "qqwry.dat" (纯真IP数据库) and its reader: the file
// is read whole into memory once and searched in place. Every offset and
// text is checked against the file's size, so a damaged file gives empty
// locations, never a read outside it.
//
// File layout (little-endian): the offsets of the first and the last index
// entry; index entries of 7 bytes (start address, 3-byte offset of a
// location record) sorted by start address; a location record holds the
// range's end address and then the country and area texts (GBK, ending in
// a zero byte), directly or through 3-byte redirections (mode bytes 0x01
// and 0x02).
//
// IpLocationDatabase is not thread-safe; IpLocator wraps one for the
// program: it opens the file once, under its lock, and may be used from
// any thread.
#ifndef ORYX_TOOLS_LOGSIFT_IP_LOCATION_H_
#define ORYX_TOOLS_LOGSIFT_IP_LOCATION_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace oryx::logsift {

// The location text when the file is missing: "纯真IP数据库[qqwry.dat]不存在！" (GBK).
extern const char kIpDatabaseMissing[];

// The dotted text of an address number; "0.0.0.0" for a negative number or
// one above 255.255.255.255.
std::string IpNumberToText(int64_t number);
// The number of a dotted text: cut into four parts at the first three
// dots, each read as a decimal number (fraction dropped towards minus
// infinity); a part of 256 or more makes it 0.
int64_t IpTextToNumber(std::string_view text);

class IpLocationDatabase {
 public:
  // Closes, then reads the file at `path` (GBK names are not converted:
  // the path is the file system's). False, closed, for a missing or empty
  // file.
  bool Open(const std::string& path);
  // Tries each path in turn; true at the first that opens.
  bool OpenFirst(const std::vector<std::string>& paths);
  void Close();
  bool IsOpen() const { return !data_.empty(); }
  int32_t record_count() const { return count_; }

  // "start|end|country|area" of a dotted IPv4 text; the missing-file text
  // when not open; empty for anything but four dotted parts.
  std::string Lookup(std::string_view dotted) const;
  // A text with "." gives the decimal number; any other the dotted text of
  // its number.
  static std::string ConvertIpForm(std::string_view text);
  // 1-based index of the entry with the greatest start address not above
  // `address`; 0 when every start is above it; -1 without entries.
  int32_t FindRecordIndex(int64_t address) const;
  // Start address of entry n (0 read as 1, past the end as the last); 0
  // without entries or when the entry lies outside the file.
  int64_t StartIpAt(int32_t n) const;
  // "start|end|country|area" of entry n, clamped as StartIpAt; a damaged
  // entry gives empty texts where its data falls outside the file.
  std::string LocationAt(int32_t n) const;

 private:
  bool Read(uint64_t at, uint64_t n) const { return at <= data_.size() && n <= data_.size() - at; }
  bool U32(uint64_t at, uint32_t* v) const;
  bool U24(uint64_t at, uint32_t* v) const;
  // The zero-ended text at `at`; false when it runs past the file.
  bool TextAt(uint64_t at, std::string* out, uint64_t* end) const;
  std::string AreaAt(uint64_t at) const;
  int32_t Clamp(int32_t n) const;

  std::string data_;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
  int32_t count_ = 0;
};

// The program's location lookup (LookupIpLocation): the database is opened
// from the first of `paths` that exists, at the first lookup, once.
class IpLocator {
 public:
  explicit IpLocator(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  // The text after the second "|" of the database's answer (country "|"
  // area), or the answer itself when it has fewer (the missing-file text,
  // or an empty text).
  std::string LookupIpLocation(std::string_view address);

 private:
  std::mutex mu_;
  bool tried_ = false;
  std::vector<std::string> paths_;
  IpLocationDatabase db_;
};

// "qqwry.dat" in the working directory, then beside the program.
std::vector<std::string> DefaultIpDatabasePaths();

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_IP_LOCATION_H_
