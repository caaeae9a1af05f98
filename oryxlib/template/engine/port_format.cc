/*
 * Wraps vsnprintf so that truncation and formatting errors both come back as -1.
 */
#include "oryxlib/template/engine/port_format.h"

#include <cstdio>

namespace oryx {
namespace tpl {

int port_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  buffer[size - 1] = '\0';
  const int n = std::vsnprintf(buffer, size, format, arguments);
  if (n < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf reports the uncut length: eight characters into size 8 give n = 8 and count as cut,
  // while seven fit.
  if (static_cast<size_t>(n) >= size) return -1;  // cut; size - 1 bytes and the NUL are there
  return n;
}

int port_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = port_vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

}  // namespace tpl
}  // namespace oryx
