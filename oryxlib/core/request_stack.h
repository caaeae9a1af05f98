// The stack size of every request coroutine. Code that runs inside a view
// and recurses on outside input (the validator's pattern matches) sizes
// its recursion limits from it, so a smaller stack lowers them.
#ifndef ORYX_CORE_REQUEST_STACK_H_
#define ORYX_CORE_REQUEST_STACK_H_

#include <cstddef>

namespace oryx {

constexpr std::size_t kRequestStackBytes = 512 * 1024;

}  // namespace oryx

#endif  // ORYX_CORE_REQUEST_STACK_H_
