// IP location files in the "qqwry.dat" layout, written by the tests from a
// table of ranges: every way a record may hold its country and area.
#ifndef ORYX_TESTS_UNIT_LOGSIFT_IP_FILE_H_
#define ORYX_TESTS_UNIT_LOGSIFT_IP_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace oryx::logsift::test {

enum class CountryForm {
  kInline,            // the country text right after the end address
  kRedirected,        // mode 0x02: a pointer to the country, the area after it
  kBothInline,        // mode 0x01: a pointer to the country text and the area
  kBothCountryPointer,  // mode 0x01 to 0x02: pointers to both texts
};
enum class AreaForm {
  kInline,      // the area text in place
  kRedirected,  // 0x02 and a pointer to the area text
};

struct IpRange {
  uint32_t start;
  uint32_t end;
  std::string country;  // GBK
  std::string area;     // GBK
  CountryForm country_form = CountryForm::kInline;
  AreaForm area_form = AreaForm::kInline;
};

// The file's bytes: the header, the location records (and the texts they
// point to), then the index, sorted as given.
std::string BuildIpFile(const std::vector<IpRange>& ranges);

inline uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

}  // namespace oryx::logsift::test

#endif  // ORYX_TESTS_UNIT_LOGSIFT_IP_FILE_H_
