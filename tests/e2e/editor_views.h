// The e2e host's view for the template editor tests:
//
//   /edit/string   "page.esp" with the data {"title": "T"} rendered by the
//                  response family's RenderToString (which in edit mode
//                  gives the page, with the editor hook for those the
//                  editor admits) and written as text
//
// It uses the core library bound by TemplateViews (template_views.h).
#ifndef ORYX_TESTS_E2E_EDITOR_VIEWS_H_
#define ORYX_TESTS_E2E_EDITOR_VIEWS_H_

#include <cstdint>

namespace e2e {

bool RenderToStringView(intptr_t request, intptr_t response);

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_EDITOR_VIEWS_H_
