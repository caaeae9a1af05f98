// The e2e host's template views: pages rendered by the site's template
// manager through the response family, as a module renders them.
//
//   /tpl/default         the view's default template "page.esp" with the
//                        data {"title": "T", "rows": [{"n": "a"}, {"n": "b"}]}
//   /tpl/t?t=NAME&...    the template NAME with the other parameters as data
//   /tpl/labels?t=NAME   every label of NAME, one per line
#ifndef ORYX_TESTS_E2E_TEMPLATE_VIEWS_H_
#define ORYX_TESTS_E2E_TEMPLATE_VIEWS_H_

#include <cstdint>
#include <vector>

#include "runtime/core_library.h"

namespace e2e {

struct TemplateView {
  bool (*fn)(intptr_t request, intptr_t response);
  const char* path;
  const char* template_path;  // the view's default template ("" for none)
};

// The views, bound to the loaded core library (it must outlive them).
std::vector<TemplateView> TemplateViews(oryx::rt::CoreLibrary* lib);

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_TEMPLATE_VIEWS_H_
