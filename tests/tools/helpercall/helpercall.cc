// helpercall: calls one image or site-pack command of the helper family
// through the module command form, the way a module does, and writes its
// result to standard output.
//
//   helpercall COMMAND [ARG...]
//
// COMMAND is a library command number: 207 (CreateQRCode, bytes),
// 264 (CreateCaptha, bytes), 265 (CreateCapthaText, text), 619 (PackSite,
// bytes) or 620 (UnPackSite, a bool written as "true" or "false"). Each
// ARG is one argument record:
//   -        omitted (data-type word 0)
//   i:N      int32          f:X   float        d:X   double
//   t:TEXT   text           n     null text
//   x:HEX    bytes          b:TEXT bytes of the text
//   p:PATH   bytes of the file at PATH
//
// The core library is loaded from ORYX_LIB (or --lib PATH given first).
// Exit codes: 0 a result was written; 3 the command gave no result; 4 a
// runtime block was not given back; 2 usage or load error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace {

enum class Result { kBytes, kText, kBool };

struct Command {
  const char* number;
  const char* name;
  Result result;
};

// The library's command table numbers of the commands it calls.
constexpr Command kCommands[] = {
    {"207", "oryx_globalhelperCreateQRCode", Result::kBytes},
    {"264", "oryx_globalhelperCreateCaptha", Result::kBytes},
    {"265", "oryx_globalhelperCreateCapthaText", Result::kText},
    {"619", "oryx_globalhelperPackSite", Result::kBytes},
    {"620", "oryx_globalhelperUnPackSite", Result::kBool},
};

int Usage() {
  std::fprintf(stderr,
               "usage: helpercall [--lib PATH] (207|264|265|619|620) [- | i:N | f:X | d:X | t:TEXT | n | x:HEX | b:TEXT | p:PATH]...\n");
  return 2;
}

bool ParseHex(const char* text, std::string* out) {
  const size_t n = std::strlen(text);
  if (n % 2) return false;
  for (size_t i = 0; i < n; i += 2) {
    const char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

bool AddArg(const char* arg, oryx::rt::Args* a) {
  const std::string s = arg;
  if (s == "-") return a->Omitted(), true;
  if (s == "n") return a->NullText(), true;
  if (s.size() < 2 || s[1] != ':') return false;
  const char* value = arg + 2;
  char* end = nullptr;
  switch (s[0]) {
    case 'i': {
      const long long v = std::strtoll(value, &end, 10);
      if (!*value || *end) return false;
      a->Int(static_cast<int32_t>(v));
      return true;
    }
    case 'f':
    case 'd': {
      const double v = std::strtod(value, &end);
      if (!*value || *end) return false;
      if (s[0] == 'f') a->Float(static_cast<float>(v)); else a->Double(v);
      return true;
    }
    case 't': a->Text(value); return true;
    case 'b': a->Bytes(value); return true;
    case 'x': {
      std::string bytes;
      if (!ParseHex(value, &bytes)) return false;
      a->Bytes(bytes);
      return true;
    }
    case 'p': {
      std::FILE* f = std::fopen(value, "rb");
      if (f == nullptr) return false;
      std::string bytes;
      char buffer[65536];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
      std::fclose(f);
      a->Bytes(bytes);
      return true;
    }
    default: return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string lib;
  if (argc > 2 && std::strcmp(argv[1], "--lib") == 0) {
    lib = argv[2];
    first = 3;
  }
  if (first >= argc) return Usage();
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[first], c.number) == 0) command = &c;
  }
  if (!command) return Usage();

  oryx::rt::CoreLibrary core;
  if (!core.Open(lib)) {
    std::fprintf(stderr, "helpercall: %s\n", core.error().c_str());
    return 2;
  }
  oryx::CommandFn fn = core.Command(command->name);
  if (!fn) {
    std::fprintf(stderr, "helpercall: %s is not exported\n", command->name);
    return 2;
  }
  const size_t live_before = oryx::rt::LiveBlocks();
  std::string out;
  bool have_result = false;
  {
    oryx::rt::Args args;
    for (int i = first + 1; i < argc; ++i) {
      if (!AddArg(argv[i], &args)) return Usage();
    }
    oryx::HostArg result = oryx::rt::Call(fn, args);
    if (command->result == Result::kBool) {
      have_result = true;
      out = result.value.i32 != 0 ? "true" : "false";
    } else {
      have_result = result.value.ptr != nullptr;
      out = command->result == Result::kText ? oryx::rt::TakeText(result) : oryx::rt::TakeBytes(result);
    }
  }
  if (oryx::rt::LiveBlocks() != live_before) {
    std::fprintf(stderr, "helpercall: %zu runtime blocks not given back\n", oryx::rt::LiveBlocks() - live_before);
    return 4;
  }
  if (!have_result) return 3;
  if (!out.empty() && std::fwrite(out.data(), out.size(), 1, stdout) != 1) return 2;
  return std::fflush(stdout) == 0 ? 0 : 2;
}
