#include "tools/logsift/access_log_record.h"

#include <ctime>
#include <limits>

#include "oryxlib/core/util/civil_date.h"

namespace oryx::logsift {
namespace {

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// The cursor of the parser: a view of the rest of the line.
class Cursor {
 public:
  explicit Cursor(std::string_view line) : rest_(line) {}
  std::string_view rest() const { return rest_; }
  // Moves n bytes right, at most to the end of the line.
  void Advance(int64_t n) {
    if (n <= 0) return;
    rest_.remove_prefix(static_cast<std::size_t>(n) < rest_.size() ? static_cast<std::size_t>(n) : rest_.size());
  }
  // TakeUntil on the rest; on success the cursor stands after the
  // delimiter.
  bool Take(std::string_view delimiter, std::string* part) {
    int64_t pos;
    if (!TakeUntil(rest_, delimiter, part, &pos)) return false;
    Advance(pos + static_cast<int64_t>(delimiter.size()) - 1);
    return true;
  }
  bool StartsWith(char c) const { return !rest_.empty() && rest_.front() == c; }

 private:
  std::string_view rest_;
};

// The offset of a "+hhmm" / "-hhmm" zone in seconds; false for anything
// else.
bool ZoneOffset(std::string_view zone, int64_t* seconds) {
  if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return false;
  for (int i = 1; i < 5; ++i) {
    if (zone[i] < '0' || zone[i] > '9') return false;
  }
  const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
  const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
  if (hours > 23 || minutes > 59) return false;
  *seconds = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  std::size_t i = 0;
  while (i + needle.size() <= text.size()) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    const auto c = static_cast<unsigned char>(text[i]);
    i += IsLead(c) && i + 1 < text.size() && IsTrail(static_cast<unsigned char>(text[i + 1])) ? 2 : 1;
  }
  return std::string_view::npos;
}

bool TakeUntil(std::string_view text, std::string_view delimiter, std::string* part, int64_t* position) {
  const std::size_t at = FindText(text, delimiter);
  if (at == std::string_view::npos) {
    *position = -1;
    return false;
  }
  *position = static_cast<int64_t>(at) + 1;
  part->assign(text.substr(0, at));
  return true;
}

int MonthFromName(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (text.substr(0, 3) == kMonths[i]) return i + 1;
  }
  return -1;
}

int64_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) saturated = true;
    if (!saturated) value = value * 10 + digit;
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return negative ? -value : value;
}

int64_t ParseLogTime(std::string_view text) {
  int64_t fields[6] = {0, 0, 0, 0, 0, 0};  // day, month, year, hour, minute, second
  int closed = 0;
  std::size_t start = 0;
  std::string_view zone;
  for (std::size_t i = 0; i < text.size() && closed < 6; ++i) {
    const char c = text[i];
    if (c != '/' && c != ':' && c != ' ') continue;
    const std::string_view field = text.substr(start, i - start);
    fields[closed] = closed == 1 ? MonthFromName(field) : LeadingNumber(field);
    ++closed;
    start = i + 1;
    if (closed == 6) zone = text.substr(start);
  }
  const int64_t day = fields[0], month = fields[1], year = fields[2];
  const int64_t hour = fields[3], minute = fields[4], second = fields[5];
  if (month < 1 || day < 1 || day > 31 || year < 1 || year > 9999 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return 0;
  const int64_t as_utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  int64_t offset;
  if (ZoneOffset(zone, &offset)) return as_utc - offset;
  // No zone: the fields are local time.
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? as_utc : static_cast<int64_t>(t);
}

bool ParseAccessLogLine(std::string_view line, AccessLogRecord* r) {
  Cursor c(line);
  std::string text;
  if (!c.Take(" ", &r->ip)) return false;
  if (!c.Take(" ", &r->ident)) return false;
  // The authuser runs to its space and the time's "[" must follow, so a
  // named user does not shift the fields behind it.
  if (!c.Take(" ", &text) || !c.StartsWith('[')) return false;
  c.Advance(1);
  if (!c.Take("]", &text)) return false;
  r->time = ParseLogTime(text);
  c.Advance(2);  // the space and the request's opening quote
  if (!c.Take("\"", &r->request)) return false;
  c.Advance(1);  // the space after the closing quote
  if (!c.Take(" ", &text)) return false;
  const int64_t status = LeadingNumber(text);
  r->status = status >= std::numeric_limits<int16_t>::min() && status <= std::numeric_limits<int16_t>::max()
                  ? static_cast<int16_t>(status)
                  : 0;
  if (!c.Take(" ", &text)) return false;
  r->bytes = LeadingNumber(text);
  if (c.rest() == "- -") {
    r->referrer.clear();
    r->userAgent.clear();
    return true;
  }
  if (c.StartsWith('"')) {
    c.Advance(1);
    if (c.Take("\"", &r->referrer)) {
      c.Advance(2);  // the space and the user agent's opening quote
    } else {
      r->referrer.assign(c.rest());  // no closing quote: the rest
      c.Advance(static_cast<int64_t>(c.rest().size()));
    }
  } else if (c.StartsWith('-')) {
    c.Advance(3);  // the dash, the space and the user agent's opening quote
  }
  std::string_view agent = c.rest();
  if (!agent.empty() && agent.back() == '"') agent.remove_suffix(1);
  r->userAgent.assign(agent);
  return true;
}

}  // namespace oryx::logsift
