// The e2e host's validator views: they check the request's parameters with
// the site's own validator (oryx_httpserverGetValidate), as a module does.
//
//   /validate?scene=S&...   "ok", or "fail:" and the failing rule's message
//   /validate/all?scene=S   the CheckAll result map as JSON
#ifndef ORYX_TESTS_E2E_VALIDATOR_VIEWS_H_
#define ORYX_TESTS_E2E_VALIDATOR_VIEWS_H_

#include <cstdint>
#include <vector>

#include "runtime/core_library.h"

namespace e2e {

struct View {
  bool (*fn)(intptr_t request, intptr_t response);
  const char* path;
};

// The views, bound to the loaded core library and the site object (the
// object in the site's cell); both must outlive them.
std::vector<View> ValidatorViews(oryx::rt::CoreLibrary* lib, void* site);

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_VALIDATOR_VIEWS_H_
