/*
 * Finds the place of an IPv4 address in a database file held whole in memory, and converts
 * addresses between dotted text and number. A lookup repairs the dotted text, turns it into a
 * number, finds the index entry by binary search and follows that entry's offset to the country
 * and area texts. The byte readers check each offset against the loaded size and report failure,
 * which ends as an empty location. IpLocator puts a lock and a single opening attempt in front of
 * this and cuts the two addresses off the answer.
 */
#include "tools/logsift/ip_location.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "tools/common/program_dir.h"
#include "tools/logsift/access_log_record.h"

namespace oryx::logsift {

// "纯真IP数据库[qqwry.dat]不存在！"
const char kIpDatabaseMissing[] =
    "\xB4\xBF\xD5\xE6IP\xCA\xFD\xBE\xDD\xBF\xE2[qqwry.dat]\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";

namespace {

// A decimal number at the start of the text (sign, digits, fraction),
// read without the locale; 0 when there is none.
double DecimalPrefix(std::string_view s) {
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  double v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  return negative ? -v : v;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; Lookup relies on
// this to count exactly four. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = s.find('.', at);
    parts.push_back(s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts;
}

}  // namespace

std::string IpNumberToText(int64_t number) {
  if (number < 0) return "0.0.0.0";
  std::string out;
  // Takes the address apart from the highest byte down: 3232235777 gives 192, 168, 1 and 1. Only
  // the first quotient can exceed 255, because every later remainder is smaller than the divisor
  // before it.
  for (int64_t divisor : {16777216LL, 65536LL, 256LL, 1LL}) {
    const int64_t part = number / divisor;
    if (part > 255) return "0.0.0.0";
    number -= part * divisor;
    if (!out.empty()) out += '.';
    out += std::to_string(part);
  }
  return out;
}

int64_t IpTextToNumber(std::string_view text) {
  std::string_view parts[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at > text.size()) break;
    const std::size_t dot = i < 3 ? text.find('.', at) : std::string_view::npos;
    parts[i] = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // One past the size marks the text as used up. The size itself is still a valid start, for the
    // empty part after a trailing dot.
    at = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
  }
  int64_t result = 0;
  for (int i = 0; i < 4; ++i) {
    const double v = std::floor(DecimalPrefix(parts[i]));
    if (v >= 256) return 0;
    // The lower bound keeps the cast within int64 for very long negative numbers.
    const int64_t part = static_cast<int64_t>(v < -1e15 ? -1e15 : v);
    // The double remainder brings negative parts into 0..255: -1 becomes 255.
    result = result * 256 + ((part % 256) + 256) % 256;
  }
  return result;
}

// ---- IpLocationDatabase ----------------------------------------------------------------

bool IpLocationDatabase::Open(const std::string& path) {
  Close();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  data_ = std::move(bytes);
  // A file that has content but no usable header still counts as open, with zero entries. Lookups
  // then give empty locations instead of the missing-file text.
  if (U32(0, &first_) && U32(4, &last_) && last_ >= first_ && first_ < data_.size()) {
    const uint64_t stated = (static_cast<uint64_t>(last_) - first_) / 7 + 1;
    const uint64_t present = (data_.size() - first_) / 7;  // whole entries in the file
    // The smallest of the three wins, so a cut-off file is searched only as far as its whole
    // entries reach, and the count fits int32.
    count_ = static_cast<int32_t>(std::min<uint64_t>({stated, present, static_cast<uint64_t>(INT32_MAX)}));
  } else {
    first_ = last_ = 0;
    count_ = 0;
  }
  return true;
}

bool IpLocationDatabase::OpenFirst(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (Open(p)) return true;
  }
  return false;
}

void IpLocationDatabase::Close() {
  data_.clear();
  data_.shrink_to_fit();
  first_ = last_ = 0;
  count_ = 0;
}

bool IpLocationDatabase::U32(uint64_t at, uint32_t* v) const {
  if (!Read(at, 4)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + at);
  *v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

bool IpLocationDatabase::U24(uint64_t at, uint32_t* v) const {
  if (!Read(at, 3)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + at);
  *v = p[0] | (p[1] << 8) | (p[2] << 16);
  return true;
}

bool IpLocationDatabase::TextAt(uint64_t at, std::string* out, uint64_t* end) const {
  if (at >= data_.size()) return false;
  const std::size_t zero = data_.find('\0', static_cast<std::size_t>(at));
  // A text without its zero byte is refused instead of being taken up to the end of the file.
  if (zero == std::string::npos) return false;
  out->assign(data_, static_cast<std::size_t>(at), zero - static_cast<std::size_t>(at));
  // One past the zero byte, where an area text directly after the country begins.
  if (end) *end = zero + 1;
  return true;
}

// Callers must rule out an empty index first: with count_ at 0 the result could be 0, and the
// entry offset computed from it would be wrong.
int32_t IpLocationDatabase::Clamp(int32_t n) const {
  if (n < 1) return 1;
  return n > count_ ? count_ : n;
}

int32_t IpLocationDatabase::FindRecordIndex(int64_t address) const {
  if (count_ <= 0) return -1;
  int32_t lo = 1, hi = count_, found = 0;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int64_t start = StartIpAt(mid);
    if (start == address) return mid;
    if (start < address) {
      // Best entry so far; a later hit can only have a greater start. With starts 10, 20, 30 and
      // address 25, entry 2 is noted, entry 3 is too high, and 2 is returned.
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

int64_t IpLocationDatabase::StartIpAt(int32_t n) const {
  if (count_ <= 0) return 0;
  uint32_t start = 0;
  if (!U32(first_ + static_cast<uint64_t>(Clamp(n) - 1) * 7, &start)) return 0;
  return start;
}

std::string IpLocationDatabase::LocationAt(int32_t n) const {
  if (count_ <= 0) return std::string();
  // Index 0 from FindRecordIndex, an address below every start, is clamped here and reads the
  // first entry.
  const uint64_t entry = first_ + static_cast<uint64_t>(Clamp(n) - 1) * 7;
  uint32_t start = 0, record = 0, end_ip = 0;
  if (!U32(entry, &start) || !U24(entry + 4, &record) || !U32(record, &end_ip) || !Read(record + 4, 1))
    return std::string();
  const auto byte = [this](uint64_t at) { return static_cast<unsigned char>(data_[static_cast<std::size_t>(at)]); };
  std::string country, area;
  uint64_t after = 0;
  uint32_t to = 0;
  bool ok = true;
  // This byte follows the record's 4-byte end address. It is either a redirection mode or already
  // the first byte of the country text.
  switch (byte(record + 4)) {
    case 0x01: {  // country and area redirected
      uint32_t o = 0;
      ok = U24(record + 5, &o) && Read(o, 1);
      // The place redirected to may redirect the country once more. The area then follows that
      // 4-byte redirection (mode and offset), not the country text.
      if (ok && byte(o) == 0x02) {
        ok = U24(o + 1, &to) && TextAt(to, &country, nullptr);
        after = static_cast<uint64_t>(o) + 4;
      } else if (ok) {
        ok = TextAt(o, &country, &after);
      }
      break;
    }
    case 0x02:  // country redirected
      ok = U24(record + 5, &to) && TextAt(to, &country, nullptr);
      // The area comes after 4 bytes of end address, 1 of mode and 3 of offset.
      after = static_cast<uint64_t>(record) + 8;
      break;
    default:
      ok = TextAt(record + 4, &country, &after);
      break;
  }
  if (ok) {
    // The area has its own redirection, whichever way the country was reached.
    if (Read(after, 1) && byte(after) == 0x02) {
      ok = U24(after + 1, &to) && TextAt(to, &area, nullptr);
    } else {
      ok = TextAt(after, &area, nullptr);
    }
  }
  if (!ok) return std::string();
  return IpNumberToText(start) + "|" + IpNumberToText(end_ip) + "|" + country + "|" + area;
}

std::string IpLocationDatabase::Lookup(std::string_view dotted) const {
  if (!IsOpen()) return kIpDatabaseMissing;
  std::vector<std::string_view> raw = SplitDots(dotted);
  if (raw.size() != 4) return std::string();
  std::string parts[4];
  for (int i = 0; i < 4; ++i) parts[i] = std::string(raw[static_cast<std::size_t>(i)]);
  // Repair one part: the first at or below 0 becomes "0"; failing that, the
  // first at or above 255 becomes "255".
  bool repaired = false;
  for (std::string& p : parts) {
    if (LeadingNumber(p) <= 0) {
      p = "0";
      repaired = true;
      break;
    }
  }
  // At most one part is changed per lookup: a part raised from below rules out the upper repair.
  if (!repaired) {
    for (std::string& p : parts) {
      if (LeadingNumber(p) >= 255) {
        p = "255";
        break;
      }
    }
  }
  const int64_t n = IpTextToNumber(parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3]);
  return LocationAt(FindRecordIndex(n));
}

std::string IpLocationDatabase::ConvertIpForm(std::string_view text) {
  if (text.find('.') != std::string_view::npos) return std::to_string(IpTextToNumber(text));
  return IpNumberToText(LeadingNumber(text));
}

// ---- IpLocator -------------------------------------------------------------------------

std::string IpLocator::LookupIpLocation(std::string_view address) {
  // Held through the search as well as the opening, since the database itself has no locking.
  std::lock_guard<std::mutex> lock(mu_);
  if (!tried_) {
    // Set before the attempt, so a missing file is not looked for again at each address.
    tried_ = true;
    db_.OpenFirst(paths_);
  }
  std::string answer = db_.Lookup(address);
  const std::size_t first = answer.find('|');
  const std::size_t second = first == std::string::npos ? std::string::npos : answer.find('|', first + 1);
  return second == std::string::npos ? answer : answer.substr(second + 1);
}

std::vector<std::string> DefaultIpDatabasePaths() {
  return {"qqwry.dat", tools::ProgramDirectory() + "/qqwry.dat"};
}

}  // namespace oryx::logsift
