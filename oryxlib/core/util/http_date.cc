#include "oryxlib/core/util/http_date.h"

#include <cstring>

#include "oryxlib/core/util/civil_date.h"

namespace oryx {
namespace {

const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// A cursor over the text; every read either consumes what it matched and
// answers true, or leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(const std::string& text) : text_(text) {}

  bool Literal(const char* s) {
    const size_t n = std::strlen(s);
    if (text_.compare(pos_, n, s) != 0) return false;
    pos_ += n;
    return true;
  }
  bool Char(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` decimal digits.
  bool Digits(size_t n, int* out) {
    if (pos_ + n > text_.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    *out = v;
    return true;
  }
  bool Month(int* out) {
    if (pos_ + 3 > text_.size()) return false;
    for (int m = 0; m < 12; ++m) {
      if (text_.compare(pos_, 3, kMonths + 3 * m, 3) == 0) {
        pos_ += 3;
        *out = m + 1;
        return true;
      }
    }
    return false;
  }
  // A weekday name, long first so that "Sunday" is not read as "Sun".
  bool DayName(bool* long_name) {
    for (const char* d : kLongDays) {
      if (Literal(d)) {
        *long_name = true;
        return true;
      }
    }
    for (const char* d : kShortDays) {
      if (Literal(d)) {
        *long_name = false;
        return true;
      }
    }
    return false;
  }
  // Blanks, then the end or a ";" with anything behind it.
  bool AtEnd() {
    size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    return p == text_.size() || text_[p] == ';';
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool TimeOfDay(Cursor* c, Fields* f) {
  return c->Digits(2, &f->hour) && c->Char(':') && c->Digits(2, &f->minute) && c->Char(':') &&
         c->Digits(2, &f->second);
}

// "DD Mon YYYY" or "DD-Mon-YY(YY)"; *two_digit tells which year form came.
bool DayMonthYear(Cursor* c, Fields* f, bool* two_digit) {
  if (!c->Digits(2, &f->day)) return false;
  char sep = ' ';
  if (!c->Char(' ')) {
    if (!c->Char('-')) return false;
    sep = '-';
  }
  if (!c->Month(&f->month) || !c->Char(sep)) return false;
  *two_digit = false;
  if (c->Digits(4, &f->year)) return true;
  if (sep != '-' || !c->Digits(2, &f->year)) return false;
  *two_digit = true;
  return true;
}

// The civil year of a time in seconds since 1970.
int64_t YearOf(int64_t seconds) {
  return CivilFromDays(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400).year;
}

std::optional<int64_t> ToSeconds(Fields f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  if (f.second == 60) f.second = 59;
  return DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace

std::optional<int64_t> ParseHttpDate(const std::string& text, int64_t now_seconds) {
  Cursor c(text);
  bool long_name = false;
  if (!c.DayName(&long_name)) return std::nullopt;
  Fields f;
  if (c.Char(',')) {
    // IMF-fixdate, RFC 850 or the cookie layout.
    c.Char(' ');
    bool two_digit = false;
    if (!DayMonthYear(&c, &f, &two_digit) || !c.Char(' ') || !TimeOfDay(&c, &f) || !c.Literal(" GMT") ||
        !c.AtEnd()) {
      return std::nullopt;
    }
    if (two_digit) {
      const int64_t limit = YearOf(now_seconds) + 50;
      int64_t year = limit - (limit % 100) + f.year;
      if (year > limit) year -= 100;
      f.year = static_cast<int>(year);
    }
    return ToSeconds(f);
  }
  // asctime: "Sun Nov  6 08:49:37 1994" (the day is two digits or a blank
  // and one digit).
  if (long_name || !c.Char(' ') || !c.Month(&f.month) || !c.Char(' ')) return std::nullopt;
  if (c.Char(' ')) {
    if (!c.Digits(1, &f.day)) return std::nullopt;
  } else if (!c.Digits(2, &f.day)) {
    return std::nullopt;
  }
  if (!c.Char(' ') || !TimeOfDay(&c, &f) || !c.Char(' ') || !c.Digits(4, &f.year) || !c.AtEnd()) {
    return std::nullopt;
  }
  return ToSeconds(f);
}

}  // namespace oryx
