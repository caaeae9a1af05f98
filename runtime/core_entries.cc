/*
 * Passes two function addresses through the process environment as decimal text and checks them
 * when they are read back. PublishCoreEntries writes both; ReadPublishedCore parses them and has
 * IsExportOf ask the dynamic linker about each before handing out a pointer. Neither function is
 * called here.
 */
#include "runtime/core_entries.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace oryx::rt {

const char kNotifyVariable[] = "oryx_ProcessNotifyLib";
const char kInfoVariable[] = "oryx_GetNewInf";

namespace {

// A decimal address: optional sign and digits only, not 0.
intptr_t ParseAddress(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // 0 stands for every failure: overflow (errno is cleared first because strtoll sets it only on
  // error), no digits, or trailing text as in "12x".
  if (errno != 0 || end == text || *end != '\0') return 0;
  return static_cast<intptr_t>(v);
}

void SetAddress(const char* name, const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIdPTR, reinterpret_cast<intptr_t>(address));
  setenv(name, text, 1);
}

}  // namespace

bool IsExportOf(const void* address, const char* name, const void** base) {
  if (address == nullptr) return false;
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return false;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  // dladdr1 finds the symbol that covers the address, so without the comparison with dli_saddr an
  // address in the middle of the function would pass.
  if (info.dli_saddr != address || info.dli_sname == nullptr || std::strcmp(info.dli_sname, name) != 0) return false;
  if (symbol == nullptr || ELF64_ST_TYPE(symbol->st_info) != STT_FUNC) return false;
  if (base) *base = info.dli_fbase;
  return true;
}

void PublishCoreEntries(ProcessNotifyFn notify, CoreInfoFn info) {
  SetAddress(kNotifyVariable, reinterpret_cast<const void*>(notify));
  SetAddress(kInfoVariable, reinterpret_cast<const void*>(info));
}

bool ReadPublishedCore(ProcessNotifyFn* notify, CoreInfoFn* info) {
  *notify = nullptr;
  *info = nullptr;
  const auto* n = reinterpret_cast<const void*>(ParseAddress(std::getenv(kNotifyVariable)));
  const auto* i = reinterpret_cast<const void*>(ParseAddress(std::getenv(kInfoVariable)));
  const void* notify_base = nullptr;
  const void* info_base = nullptr;
  // The export is plain GetNewInf although its variable has a prefix. Equal bases rule out a pair
  // mixed from two loaded libraries.
  if (!IsExportOf(n, "oryx_ProcessNotifyLib", &notify_base) || !IsExportOf(i, "GetNewInf", &info_base) ||
      notify_base != info_base) {
    return false;
  }
  *notify = reinterpret_cast<ProcessNotifyFn>(const_cast<void*>(n));
  *info = reinterpret_cast<CoreInfoFn>(const_cast<void*>(i));
  return true;
}

}  // namespace oryx::rt
