// Fatal precondition checks of the template engine.
//
// A violated precondition between the engine's own parts is a programming
// error: the check writes "Check failed: <condition>\n" (or, for a
// comparison, "Check failed: <a> <op> <b>\n") to the standard error stream
// and ends the process with exit code 1. No template text or render data can
// reach such a check.
//
// Thread-safe: a failing check ends the process from whichever thread runs it.
#ifndef ORYX_TEMPLATE_ENGINE_CHECK_H_
#define ORYX_TEMPLATE_ENGINE_CHECK_H_

namespace oryx {
namespace tpl {

// Writes "Check failed: %s\n" with `condition`, then exits with code 1.
[[noreturn]] void CheckFailed(const char* condition);

// Writes "Check failed: %s %s %s\n" with the three parts, then exits with 1.
[[noreturn]] void CheckOpFailed(const char* left, const char* op, const char* right);

}  // namespace tpl
}  // namespace oryx

// ORYX_TPL_CHECK(cond): ends the process with the condition's text when false.
#define ORYX_TPL_CHECK(cond)                  \
  do {                                        \
    if (!(cond)) ::oryx::tpl::CheckFailed(#cond); \
  } while (0)

// ORYX_TPL_CHECK_OP(a, op, b): the comparison form ("Check failed: a op b").
#define ORYX_TPL_CHECK_OP(a, op, b)                           \
  do {                                                        \
    if (!((a)op(b))) ::oryx::tpl::CheckOpFailed(#a, #op, #b); \
  } while (0)

#endif  // ORYX_TEMPLATE_ENGINE_CHECK_H_
