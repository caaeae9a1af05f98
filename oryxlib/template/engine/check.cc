#include "oryxlib/template/engine/check.h"

#include <cstdio>
#include <cstdlib>

namespace oryx {
namespace tpl {

void CheckFailed(const char* condition) {
  std::fprintf(stderr, "Check failed: %s\n", condition);
  std::fflush(stderr);
  // _Exit: other threads may still be running; no static destructor must run
  // underneath them.
  std::_Exit(1);
}

void CheckOpFailed(const char* left, const char* op, const char* right) {
  std::fprintf(stderr, "Check failed: %s %s %s\n", left, op, right);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace tpl
}  // namespace oryx
