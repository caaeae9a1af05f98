/*
 * Renders a page template with a fixed one-key map through the response object, then writes the
 * returned text to that same response.
 */
#include "tests/e2e/editor_views.h"

#include <string>

#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/e2e/module_object.h"

namespace e2e {

namespace rt = oryx::rt;

bool RenderToStringView(intptr_t, intptr_t response) {
  constexpr uint32_t kResponse = 0x7103;
  constexpr uint32_t kMap = 4;
  Object res(kResponse, reinterpret_cast<void*>(response));
  Object data(kMap, nullptr);
  // The map must exist before the JSON fills it, and is released only after rendering has read it.
  data.Call("oryx_mapCreate");
  data.Call("oryx_mapFromJSON", [](rt::Args& a) { a.Text(R"({"title": "T"})"); });
  oryx::HostArg r = res.Call("oryx_httpresponseRenderToString", [&](rt::Args& a) {
    a.Object(data.cell(), kMap).Text("page.esp");
  });
  const std::string page = rt::TakeText(r);
  res.Call("oryx_httpresponseWriteText", [&](rt::Args& a) { a.Text(page); });
  data.Call("oryx_mapRelease");
  return true;
}

}  // namespace e2e
