// Bounded formatting into fixed buffers.
//
// With `size` 0 nothing is written and the result is -1. Otherwise the text
// is formatted into at most size - 1 bytes and the buffer always ends with a
// NUL; the result is the number of bytes written, or -1 when the text was
// cut. Thread-safe.
#ifndef ORYX_TEMPLATE_ENGINE_PORT_FORMAT_H_
#define ORYX_TEMPLATE_ENGINE_PORT_FORMAT_H_

#include <cstdarg>
#include <cstddef>

namespace oryx {
namespace tpl {

int port_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int port_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_PORT_FORMAT_H_
