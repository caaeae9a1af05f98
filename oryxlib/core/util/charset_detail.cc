/*
 * Resolves an accepted charset name to glibc's spelling and runs iconv over a whole text into a
 * buffer that grows on demand. GlibcCharsetName looks a name up in two constant tables;
 * IconvConvert does no lookup itself and expects names glibc knows. In replace mode a refused
 * character is measured with a second converter, stepped over, and answered with "?" as the target
 * encodes it. Each call opens and closes its own descriptors, so nothing but the constant tables
 * is shared between calls.
 */
#include "oryxlib/core/util/charset_detail.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace oryx {
namespace detail {
namespace {

// The accepted names, each with the name glibc knows it by (nullptr: the
// same spelling).
struct CharsetName {
  const char* name;
  const char* glibc;
};

// A listed name is accepted, which does not mean that glibc can convert it: for a name it lacks
// iconv_open fails and IconvConvert returns false.
constexpr CharsetName kCharsets[] = {
    {"ARMSCII-8", nullptr}, {"ASCII", nullptr}, {"ATARIST", nullptr},
    {"BIG5", nullptr}, {"BIG5-2003", "BIG5"}, {"BIG5-HKSCS", nullptr},
    {"BIG5-HKSCS:1999", "BIG5-HKSCS"}, {"BIG5-HKSCS:2001", "BIG5-HKSCS"},
    {"BIG5-HKSCS:2004", "BIG5-HKSCS"}, {"C99", nullptr}, {"CP1125", nullptr},
    {"CP1131", nullptr}, {"CP1133", nullptr}, {"CP1250", nullptr},
    {"CP1251", nullptr}, {"CP1252", nullptr}, {"CP1253", nullptr},
    {"CP1254", nullptr}, {"CP1255", nullptr}, {"CP1256", nullptr},
    {"CP1257", nullptr}, {"CP1258", nullptr}, {"CP437", nullptr},
    {"CP737", nullptr}, {"CP775", nullptr}, {"CP850", nullptr},
    {"CP852", nullptr}, {"CP853", nullptr}, {"CP855", nullptr},
    {"CP857", nullptr}, {"CP858", nullptr}, {"CP860", nullptr},
    {"CP861", nullptr}, {"CP862", nullptr}, {"CP863", nullptr},
    {"CP864", nullptr}, {"CP865", nullptr}, {"CP866", nullptr},
    {"CP869", nullptr}, {"CP874", nullptr}, {"CP932", nullptr},
    {"CP936", "GB18030"}, {"CP949", nullptr}, {"CP950", nullptr},
    {"EUC-CN", nullptr}, {"EUC-JISX0213", nullptr}, {"EUC-JP", nullptr},
    {"EUC-KR", nullptr}, {"EUC-TW", nullptr}, {"GB18030", nullptr},
    {"GB2312", nullptr}, {"GBK", "GB18030"}, {"Georgian-Academy", nullptr},
    {"Georgian-PS", nullptr}, {"HP-ROMAN8", nullptr}, {"HZ", nullptr},
    {"ISO-2022-CN", nullptr}, {"ISO-2022-CN-EXT", nullptr},
    {"ISO-2022-JP", nullptr}, {"ISO-2022-JP-1", "ISO-2022-JP-2"},
    {"ISO-2022-JP-2", nullptr}, {"ISO-2022-JP-3", nullptr},
    {"ISO-2022-KR", nullptr}, {"ISO-8859-1", nullptr}, {"ISO-8859-10", nullptr},
    {"ISO-8859-11", nullptr}, {"ISO-8859-13", nullptr}, {"ISO-8859-14", nullptr},
    {"ISO-8859-15", nullptr}, {"ISO-8859-16", nullptr}, {"ISO-8859-2", nullptr},
    {"ISO-8859-3", nullptr}, {"ISO-8859-4", nullptr}, {"ISO-8859-5", nullptr},
    {"ISO-8859-6", nullptr}, {"ISO-8859-7", nullptr}, {"ISO-8859-8", nullptr},
    {"ISO-8859-9", nullptr}, {"JAVA", nullptr}, {"JOHAB", nullptr},
    {"KOI8-R", nullptr}, {"KOI8-RU", nullptr}, {"KOI8-T", nullptr},
    {"KOI8-U", nullptr}, {"MacArabic", nullptr},
    {"MacCentralEurope", "MAC-CENTRALEUROPE"}, {"MacCroatian", nullptr},
    {"MacCyrillic", nullptr}, {"MacGreek", nullptr}, {"MacHebrew", nullptr},
    {"MacIceland", "MAC-IS"}, {"MacRoman", "MACINTOSH"},
    {"MacRomania", nullptr}, {"MacThai", nullptr}, {"MacTurkish", nullptr},
    {"MacUkraine", "MAC-UK"}, {"Macintosh", nullptr}, {"MuleLao-1", nullptr},
    {"NEXTSTEP", nullptr}, {"PT154", nullptr}, {"RISCOS-LATIN1", nullptr},
    {"RK1048", nullptr}, {"SHIFT_JIS", nullptr}, {"Shift_JISX0213", nullptr},
    {"TCVN", nullptr}, {"TDS565", nullptr}, {"TIS-620", nullptr},
    {"UCS-2", nullptr}, {"UCS-2-INTERNAL", "UCS-2LE"}, {"UCS-2BE", nullptr},
    {"UCS-2LE", nullptr}, {"UCS-4", nullptr}, {"UCS-4-INTERNAL", "UCS-4LE"},
    {"UCS-4BE", nullptr}, {"UCS-4LE", nullptr}, {"UTF-16", nullptr},
    {"UTF-16BE", nullptr}, {"UTF-16LE", nullptr}, {"UTF-32", nullptr},
    {"UTF-32BE", nullptr}, {"UTF-32LE", nullptr}, {"UTF-7", nullptr},
    {"UTF-8", nullptr}, {"VISCII", nullptr},
};
// Adding or removing a table row stops the build until this count is changed too.
static_assert(sizeof kCharsets / sizeof kCharsets[0] == 124,
              "the charset table has 124 names");

// The second field here is a name to look up in kCharsets, not the final answer.
constexpr CharsetName kAliases[] = {
    {"UTF8", "UTF-8"},   {"UCS2", "UCS-2"},   {"UCS4", "UCS-4"},
    {"UCS16", "UTF-16"}, {"UCS32", "UTF-32"}, {"UTF7", "UTF-7"},
};

// The lengths are compared first because a string_view need not end in a zero byte, and so that
// "UTF-8" does not match a longer name that starts with it.
bool SameNoCase(std::string_view a, const char* b) {
  return std::strlen(b) == a.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

// Closes an iconv descriptor on every path.
class Converter {
 public:
  // iconv_open takes the target before the source, and so does this constructor.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Width of one code unit of a wide charset; 1 for byte charsets.
std::size_t UnitWidth(const char* name) {
  // Prefixes are compared so that the LE and BE forms match as well: "UTF-16LE" gives 2, "UCS-4BE"
  // gives 4.
  if (strncasecmp(name, "UTF-16", 6) == 0 || strncasecmp(name, "UCS-2", 5) == 0)
    return 2;
  if (strncasecmp(name, "UTF-32", 6) == 0 || strncasecmp(name, "UCS-4", 5) == 0)
    return 4;
  return 1;
}

// Bytes of the input character at `p` that the converter refused: the
// length of one character of `from` when `probe` (from -> UTF-32LE) can
// decode it (it is valid but has no place in the target), else one code
// unit of `from`.
std::size_t RefusedCharLength(const char* from, const Converter& probe, const char* p,
                              std::size_t left) {
  std::size_t unit = UnitWidth(from);
  if (probe.ok()) {
    // The probe is reused for later bad characters, so any shift state left by the previous one
    // has to go first.
    iconv(probe.get(), nullptr, nullptr, nullptr, nullptr);  // initial state
    char* ip = const_cast<char*>(p);
    std::size_t il = left;
    // Four bytes hold exactly one UTF-32LE code point, and the LE form writes no byte-order mark.
    // With more input following, iconv stops for lack of room after the first character, so that
    // error is expected and the result is ignored. For GB18030 input D6 D0 41, two bytes are used
    // and 2 is returned.
    char out[4];
    char* op = out;
    std::size_t ol = sizeof out;
    iconv(probe.get(), &ip, &il, &op, &ol);  // stops after one character
    std::size_t used = left - il;
    // A full output buffer proves that one character was decoded; invalid input leaves it empty
    // and falls through to the code unit.
    if (ol == 0 && used > 0) return used;
  }
  // Capped at what is left, so the caller's pointer cannot pass the end of the input.
  return unit < left ? unit : left;
}

// The bytes "?" takes in the target charset, without a byte-order mark or
// shift sequence the target puts at the start of a text.
std::string Replacement(const char* to) {
  auto convert = [to](const char* text, std::string* out) {
    Converter cd(to, "ASCII");
    if (!cd.ok()) return false;
    char buf[64];
    char* ip = const_cast<char*>(text);
    std::size_t il = std::strlen(text);
    char* op = buf;
    std::size_t ol = sizeof buf;
    if (iconv(cd.get(), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1))
      return false;
    out->assign(buf, sizeof buf - ol);
    return true;
  };
  std::string one, two;
  // An empty result makes the caller drop the bad character without putting anything in its place.
  if (!convert("?", &one) || !convert("??", &two) || two.size() <= one.size())
    return std::string();
  return two.substr(one.size());
}

}  // namespace

const char* GlibcCharsetName(std::string_view name) {
  for (const CharsetName& alias : kAliases) {
    if (SameNoCase(name, alias.name)) {
      // The alias is swapped for its table name and the search goes on below: "utf8" becomes
      // "UTF-8", whose entry has no other spelling, so "UTF-8" is returned.
      name = alias.glibc;
      break;
    }
  }
  for (const CharsetName& entry : kCharsets) {
    // Returns a string literal of the table, not the caller's text, so the pointer stays valid for
    // good and ends in a zero byte.
    if (SameNoCase(name, entry.name)) return entry.glibc ? entry.glibc : entry.name;
  }
  return nullptr;
}

// Each round of the loop resumes where iconv stopped: ip and il track the unread input, used the
// finished output. `in` must not view the storage of *out, which is overwritten before the input
// is read.
bool IconvConvert(const char* to, const char* from, std::string_view in,
                  OnBadChar mode, std::string* out) {
  Converter cd(to, from);
  if (!cd.ok()) return false;
  // The 16 extra bytes keep the buffer non-empty for an empty input, so that doubling it later
  // always makes it larger. Three input bytes start with 22.
  out->assign(in.size() * 2 + 16, '\0');
  std::size_t used = 0;
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  std::string replacement;
  bool have_replacement = false;
  std::unique_ptr<Converter> probe;  // made when the first bad character comes
  bool flushing = false;
  for (;;) {
    // Computed anew each round because a resize may have moved the buffer.
    char* op = &(*out)[used];
    std::size_t ol = out->size() - used;
    std::size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &op, &ol)
                             : iconv(cd.get(), &ip, &il, &op, &ol);
    // Saved at once, before another library call can change errno.
    int err = errno;
    // Updated before the result is looked at, since iconv may have converted part of the input
    // before it stopped.
    used = out->size() - ol;
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // let a stateful target return to its initial state
      continue;
    }
    // The output is full. The converted part is kept and the same step, flush included, goes on in
    // the larger buffer, for example 44 bytes after 22.
    if (err == E2BIG) {
      out->resize(out->size() * 2);
      continue;
    }
    // EILSEQ is a character that is invalid or has no place in the target, EINVAL a sequence cut
    // off by the end of the input. Other errors, and a failed flush, end the conversion in either
    // mode.
    if ((err != EILSEQ && err != EINVAL) || mode == OnBadChar::kFail || flushing)
      return false;
    // One character cannot be converted: skip it (an incomplete sequence
    // at the end is one character) and put "?" in its place.
    if (!probe) probe = std::make_unique<Converter>("UTF-32LE", from);
    // A text ending in a lone lead byte D6 gives EINVAL with il = 1, so that byte is skipped and
    // one "?" written. At least one byte is skipped each time, which lets the loop end.
    std::size_t skip = err == EINVAL ? il : RefusedCharLength(from, *probe, ip, il);
    ip += skip;
    il -= skip;
    // Built once per call, at the first bad character, because it opens two more converters.
    if (!have_replacement) {
      replacement = Replacement(to);
      have_replacement = true;
    }
    if (out->size() - used < replacement.size())
      out->resize(out->size() * 2 + replacement.size());
    // Overwrites bytes already inside the buffer, so its size does not change; the check above
    // made the room.
    out->replace(used, replacement.size(), replacement);
    used += replacement.size();
  }
  // Cuts off the unused rest of the buffer.
  out->resize(used);
  return true;
}

}  // namespace detail
}  // namespace oryx
