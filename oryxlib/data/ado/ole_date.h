// OLE automation dates (days since 1899-12-30, the fraction the time of
// day) to and from calendar parts, for the database boundary. No time
// zone is applied: the parts are the wall time the date stands for.
#ifndef ORYX_DATA_ADO_OLE_DATE_H_
#define ORYX_DATA_ADO_OLE_DATE_H_

#include <cstdint>
#include <string>

namespace oryx {

struct DateParts {
  int32_t year = 1899, month = 12, day = 30;
  int32_t hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;
};

double OleDateFromParts(const DateParts& parts);
// The parts of an OLE date rounded to the nearest second; false (parts
// untouched) for a date outside the years 1 to 9999.
bool OleDateToParts(double date, DateParts* parts);

// Reads "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (a valid calendar date and
// time, nothing before or after); false for any other text.
bool ParseDateText(const std::string& text, DateParts* parts);

}  // namespace oryx

#endif  // ORYX_DATA_ADO_OLE_DATE_H_
