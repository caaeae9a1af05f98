/*
 * Builds an IP location file in memory, writing texts before the records that point to them and
 * the index after both, so that each offset is known when it is needed. BuildIpFile collects the
 * record offsets on the way, uses them for the index and fills in the header last. Numbers are
 * little-endian, and pointers take three bytes, which limits them to offsets below 16 MiB.
 */
#include "tests/unit/logsift/ip_file.h"

namespace oryx::logsift::test {
namespace {

void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
void Put24(std::string* out, uint32_t v) {
  for (int i = 0; i < 3; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
// Returns the offset at which the text begins, for use as a pointer to it.
uint32_t Text(std::string* out, const std::string& text) {
  const auto at = static_cast<uint32_t>(out->size());
  *out += text;
  out->push_back('\0');
  return at;
}
void Area(std::string* out, const IpRange& r, uint32_t area_text) {
  if (r.area_form == AreaForm::kRedirected) {
    out->push_back('\x02');
    Put24(out, area_text);
  } else {
    Text(out, r.area);
  }
}

}  // namespace

std::string BuildIpFile(const std::vector<IpRange>& ranges) {
  // The first 8 bytes are held free for the two index offsets, which are known only at the end.
  std::string out(8, '\0');
  std::vector<uint32_t> records;
  for (const IpRange& r : ranges) {
    // Texts that the record points to come first.
    const uint32_t country_text = Text(&out, r.country);
    // Both texts are written for every range, even where the form keeps them inline and nothing
    // points to these copies.
    const uint32_t area_text = Text(&out, r.area);
    uint32_t target = 0;
    if (r.country_form == CountryForm::kBothInline) {
      target = static_cast<uint32_t>(out.size());
      Text(&out, r.country);
      Area(&out, r, area_text);
    } else if (r.country_form == CountryForm::kBothCountryPointer) {
      target = static_cast<uint32_t>(out.size());
      out.push_back('\x02');
      Put24(&out, country_text);
      Area(&out, r, area_text);
    }
    // Taken after the target block is written, so the index leads to the record itself, which
    // begins with the end address.
    records.push_back(static_cast<uint32_t>(out.size()));
    Put32(&out, r.end);
    switch (r.country_form) {
      case CountryForm::kInline:
        Text(&out, r.country);
        Area(&out, r, area_text);
        break;
      case CountryForm::kRedirected:
        out.push_back('\x02');
        Put24(&out, country_text);
        Area(&out, r, area_text);
        break;
      case CountryForm::kBothInline:
      case CountryForm::kBothCountryPointer:
        out.push_back('\x01');
        Put24(&out, target);
        break;
    }
  }
  const auto first = static_cast<uint32_t>(out.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    Put32(&out, ranges[i].start);
    Put24(&out, records[i]);
  }
  // The offset of the last entry, not the end of the index: with three 7-byte entries from 100 it
  // is 114. Without ranges the subtraction would wrap, so first is used.
  const uint32_t last = ranges.empty() ? first : first + 7 * static_cast<uint32_t>(ranges.size() - 1);
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(first >> (8 * i));
    out[static_cast<std::size_t>(4 + i)] = static_cast<char>(last >> (8 * i));
  }
  return out;
}

}  // namespace oryx::logsift::test
