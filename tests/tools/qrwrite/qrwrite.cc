// qrwrite: builds one QR symbol (or a structured-append set) from the
// command line and writes the rendered image to standard output.
//
//   qrwrite [--version N] [--level L|M|Q|H] [--mode N] [--mask N]
//           [--format N] [--mag N] [--sep N] [--set MAX [--arrange A]]
//           [--info] (--hex HEX | TEXT)
//
// Defaults: automatic version (-1), level M, automatic mode (-1) and mask
// (-1), format 0 (PNG), magnification 3, separator 4. TEXT is taken byte for
// byte; --hex gives the data as hexadecimal digits. --set MAX spreads the
// data over at most MAX symbols (a fixed version is needed) drawn with
// arrangement A (default 0). --info prints "version=V ecl=X mask=M" for
// each finished symbol instead of the image.
//
// Exit codes: 0 done; 1 the encoder failed (its message is printed as one
// line on standard error); 2 usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oryxlib/helper/qr/qr_image.h"
#include "oryxlib/helper/qr/qr_symbol.h"
#include "oryxlib/helper/qr/qr_symbol_set.h"

namespace {

struct Options {
  int version = -1;
  int level = 1;
  int mode = -1;
  int mask = -1;
  int format = 0;
  int magnification = 3;
  int separator = 4;
  int set_maximum = 0;
  int arrangement = 0;
  bool info = false;
  std::string data;
  bool have_data = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: qrwrite [--version N] [--level L|M|Q|H] [--mode N] [--mask N] [--format N]\n"
               "               [--mag N] [--sep N] [--set MAX [--arrange A]] [--info] (--hex HEX | TEXT)\n");
  return 2;
}

bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -100000 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseHex(const char* text, std::string* out) {
  const size_t n = std::strlen(text);
  if (n % 2) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

bool ParseLevel(const char* text, int* out) {
  static const char kLetters[] = "LMQH";
  if (std::strlen(text) != 1 || !std::strchr(kLetters, text[0])) return false;
  *out = static_cast<int>(std::strchr(kLetters, text[0]) - kLetters);
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    auto int_option = [&](int* out) { return has_value && ParseInt(argv[++i], out); };
    bool ok = true;
    if (arg == "--version") ok = int_option(&o->version);
    else if (arg == "--level") ok = has_value && ParseLevel(argv[++i], &o->level);
    else if (arg == "--mode") ok = int_option(&o->mode);
    else if (arg == "--mask") ok = int_option(&o->mask);
    else if (arg == "--format") ok = int_option(&o->format);
    else if (arg == "--mag") ok = int_option(&o->magnification);
    else if (arg == "--sep") ok = int_option(&o->separator);
    else if (arg == "--set") ok = int_option(&o->set_maximum);
    else if (arg == "--arrange") ok = int_option(&o->arrangement);
    else if (arg == "--info") o->info = true;
    else if (arg == "--hex") ok = has_value && !o->have_data && ParseHex(argv[++i], &o->data) && (o->have_data = true);
    else if (!o->have_data && (arg.empty() || arg[0] != '-' || arg == "-")) o->data = arg, o->have_data = true;
    else ok = false;
    if (!ok) return false;
  }
  return o->have_data;
}

int Fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  return 1;
}

void PrintInfo(const oryx::QRSymbol* s) {
  static const char* const kLetters[] = {"L", "M", "Q", "H"};
  std::printf("version=%d ecl=%s mask=%d\n", oryx::qrVersion(s), kLetters[oryx::qrLevel(s)], oryx::qrMask(s));
}

int Emit(const oryx::QRBuffer& image, int size) {
  if (size > 0 && std::fwrite(image.get(), static_cast<size_t>(size), 1, stdout) != 1) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

int RunSymbol(const Options& o) {
  int error = 0;
  oryx::QRSymbolPtr s(oryx::qrCreate(o.version, o.mode, o.level, o.mask, &error));
  if (!s) return Fail(oryx::qrErrorText(error));
  if (!oryx::qrAddData(s.get(), Bytes(o.data), static_cast<int>(o.data.size())) || !oryx::qrFinishSymbol(s.get())) {
    return Fail(oryx::qrErrorMessage(s.get()));
  }
  if (o.info) {
    PrintInfo(s.get());
    return 0;
  }
  int size = 0;
  oryx::QRBuffer image = oryx::qrRenderSymbol(s.get(), o.format, o.separator, o.magnification, &size);
  if (!image) return Fail(oryx::qrErrorMessage(s.get()));
  return Emit(image, size);
}

int RunSet(const Options& o) {
  int error = 0;
  oryx::QRSymbolSetPtr set(oryx::qrsCreate(o.version, o.mode, o.level, o.mask, o.set_maximum, &error));
  if (!set) return Fail(oryx::qrErrorText(error));
  if (!oryx::qrsAddData(set.get(), Bytes(o.data), static_cast<int>(o.data.size())) || !oryx::qrsFinalize(set.get())) {
    return Fail(oryx::qrsErrorMessage(set.get()));
  }
  if (o.info) {
    for (int i = 0; i < oryx::qrsSymbolCount(set.get()); ++i) PrintInfo(oryx::qrsSymbol(set.get(), i));
    return 0;
  }
  int size = 0;
  oryx::QRBuffer image =
      oryx::qrsRenderSymbols(set.get(), o.format, o.separator, o.magnification, o.arrangement, &size);
  if (!image) return Fail(oryx::qrsErrorMessage(set.get()));
  return Emit(image, size);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) return Usage();
  return o.set_maximum ? RunSet(o) : RunSymbol(o);
}
