// The leading "--namespace NS" option the oryxdesk test tools share.
#ifndef ORYX_TESTS_TOOLS_ORYXDESK_CALL_NAMESPACE_OPTION_H_
#define ORYX_TESTS_TOOLS_ORYXDESK_CALL_NAMESPACE_OPTION_H_

#include <string>
#include <vector>

#include "oryxlib/config/shared_memory.h"

// Removes a leading "--namespace NS" from *args and returns NS, or the
// engine's own namespace when there is none.
inline std::string TakeNamespaceOption(std::vector<std::string>* args) {
  if (args->size() < 2 || (*args)[0] != "--namespace") return oryx::kDefaultSharedNamespace;
  std::string ns = (*args)[1];
  args->erase(args->begin(), args->begin() + 2);
  return ns;
}

#endif  // ORYX_TESTS_TOOLS_ORYXDESK_CALL_NAMESPACE_OPTION_H_
