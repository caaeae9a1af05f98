// Binding the core for logsift: logsift carries the binding's earlier
// revision (638 commands) with the core library packed inside the program.
// The runtime's first notification unpacks and binds that core; every
// command then goes through the binding's forwarder of its number.
#include <mutex>
#include <string>

#include "binding/binding.h"
#include "tools/logsift/engine.h"

namespace oryx::logsift {

bool BindEngine(std::string* error) {
  // The binding ends the process with its own message when no core can be
  // bound, so a return here means the core is there.
  static std::once_flag once;
  std::call_once(once, [] { binding::StartRuntime(); });
  const bool bound = binding::CoreBound();
  if (!bound && error) *error = "the binding did not bind the core library";
  return bound;
}

void CallEngine(int32_t number, HostArg* result, int32_t argc, HostArg* args) {
  binding::Call(number, result, argc, args);
}

}  // namespace oryx::logsift
