#include "tools/logsift/access_log_record.h"

#include <ctime>
#include <limits>

#include "oryxlib/core/util/charset.h"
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

// The instant of a local date and time; the fields as UTC when the zone
// has no such time.
int64_t LocalInstant(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t != static_cast<std::time_t>(-1)) return static_cast<int64_t>(t);
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

bool InRange(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 9999 && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text begins like `shape`, where "0" stands for any digit.
bool BeginsLike(std::string_view text, std::string_view shape) {
  if (text.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '0' ? !IsDigit(text[i]) : text[i] != shape[i]) return false;
  }
  return true;
}

// The engine's line start "YYYY-MM-DD HH:MM:SS,mmm: ".
constexpr std::string_view kEngineStamp = "0000-00-00 00:00:00,000: ";
constexpr std::size_t kEngineStampSize = kEngineStamp.size();
bool HasEngineStamp(std::string_view line) { return BeginsLike(line, kEngineStamp); }

// GBK "[用户IP]-", the start of the engine's header message.
constexpr std::string_view kEngineHeaderStart = "[\xD3\xC3\xBB\xA7IP]-";
constexpr std::string_view kUtf8EngineHeaderStart = "[\xE7\x94\xA8\xE6\x88\xB7IP]-";

// The fields both layouts share, from the request's opening quote on:
// "request" status bytes, then the referrer and the user agent.
bool ParseRequestTail(Cursor& c, AccessLogRecord* r) {
  std::string text;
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

// A combined line, from its first byte.
bool ParseCombinedLine(std::string_view line, AccessLogRecord* r) {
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
  return ParseRequestTail(c, r);
}

// An engine line (GBK), its time stamp included.
bool ParseEngineLine(std::string_view line, AccessLogRecord* r) {
  r->time = ParseEngineLogTime(line.substr(0, kEngineStampSize - 2));
  std::string_view message = line.substr(kEngineStampSize);
  // The message ends in a space after the user agent's quote.
  if (!message.empty() && message.back() == ' ') message.remove_suffix(1);
  Cursor c(message);
  if (!c.Take("-\"", &r->ip)) return false;
  if (!c.Take("\"-", &r->session)) return false;
  if (!c.StartsWith('"')) return false;
  c.Advance(1);
  r->ident = "-";
  if (!ParseRequestTail(c, r)) return false;
  // "GET /a 1.1": the version as the combined format writes it.
  const std::size_t space = r->request.rfind(' ');
  if (space != std::string::npos && space + 1 < r->request.size() && IsDigit(r->request[space + 1]))
    r->request.insert(space + 1, "HTTP/");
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
  if (!InRange(year, month, day, hour, minute, second)) return 0;
  const int64_t as_utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  int64_t offset;
  if (ZoneOffset(zone, &offset)) return as_utc - offset;
  return LocalInstant(year, month, day, hour, minute, second);  // no zone: the fields are local time
}

int64_t ParseEngineLogTime(std::string_view text) {
  if (!BeginsLike(text, "0000-00-00 00:00:00")) return 0;
  auto num = [&](std::size_t at, std::size_t n) { return LeadingNumber(text.substr(at, n)); };
  const int64_t year = num(0, 4), month = num(5, 2), day = num(8, 2);
  const int64_t hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  if (!InRange(year, month, day, hour, minute, second)) return 0;
  return LocalInstant(year, month, day, hour, minute, second);
}

bool IsAccessLogHeader(std::string_view line) {
  if (!HasEngineStamp(line)) return false;
  const std::string_view message = line.substr(kEngineStampSize);
  return message.substr(0, kUtf8EngineHeaderStart.size()) == kUtf8EngineHeaderStart ||
         message.substr(0, kEngineHeaderStart.size()) == kEngineHeaderStart;
}

bool ParseAccessLogLine(std::string_view line, AccessLogRecord* r) {
  if (!HasEngineStamp(line)) return ParseCombinedLine(line, r);
  // The engine writes UTF-8; a line that is no UTF-8 is taken as it is.
  if (!IsValidUtf8(line.data(), line.size())) return ParseEngineLine(line, r);
  return ParseEngineLine(ConvertCharset(std::string(line), "UTF-8", "GBK"), r);
}

}  // namespace oryx::logsift
