/*
 * Renders pages and lists template labels through the response object's commands. Page data
 * travels in engine maps: OwnMap creates or clones one and releases it when the view returns,
 * after the render call has used it. TemplateViews must run first, since it stores the library in
 * which Cmd looks up each command.
 */
#include "tests/e2e/template_views.h"

#include <string>

#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/e2e/module_object.h"

namespace e2e {
namespace {

namespace rt = oryx::rt;

constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;
constexpr uint32_t kMap = 4;

// A map of the module's own (new, or a copy of another), released with
// the view.
struct OwnMap : Object {
  OwnMap() : Object(kMap, nullptr) { Call("oryx_mapCreate"); }
  // Starts from an empty cell that the clone command fills, so this map and its source are
  // released separately.
  explicit OwnMap(Object& source) : Object(kMap, nullptr) {
    rt::Args a;
    a.Object(cell(), kMap).Object(source.cell(), kMap);
    rt::Call(Cmd("oryx_mapClone"), a);
  }
  ~OwnMap() { Call("oryx_mapRelease"); }
};

bool DefaultTemplate(intptr_t, intptr_t response) {
  Object res(kResponse, reinterpret_cast<void*>(response));
  OwnMap data;
  data.Call("oryx_mapFromJSON", [](rt::Args& a) { a.Text(R"({"title": "T", "rows": [{"n": "a"}, {"n": "b"}]})"); });
  res.Call("oryx_httpresponseRender", [&](rt::Args& a) { a.Object(data.cell(), kMap); });
  return true;
}

// Works on a clone because "t" names the template and must not appear among the page data;
// deleting it from the request's own map would also affect the later read of "t".
bool NamedTemplate(intptr_t request, intptr_t response) {
  Object req(kRequest, reinterpret_cast<void*>(request));
  Object res(kResponse, reinterpret_cast<void*>(response));
  Object params(kMap, nullptr);
  oryx::HostArg p = req.Call("oryx_httprequestGetParams");
  // Moves the map out of the command's result into a cell, so it can be passed as an object
  // argument.
  params.cell().set(rt::TakeObject(p));
  OwnMap data(params);
  data.Call("oryx_mapDelete", [](rt::Args& a) { a.Text("t"); });
  const std::string name = Param(req, "t");
  res.Call("oryx_httpresponseRender", [&](rt::Args& a) { a.Object(data.cell(), kMap).Text(name); });
  params.Call("oryx_mapRelease");  // the request's own map: nothing is freed
  return true;
}

bool Labels(intptr_t request, intptr_t response) {
  Object req(kRequest, reinterpret_cast<void*>(request));
  Object res(kResponse, reinterpret_cast<void*>(response));
  const std::string name = Param(req, "t");
  oryx::HostArg r = res.Call("oryx_httpresponseGetTPLLabels", [&](rt::Args& a) {
    a.Text(name).Bool(true).Bool(false).Bool(false).Bool(false);
  });
  std::string text;
  // Each label ends with a newline, the last one too: labels a and b give "a\nb\n", and no labels
  // give an empty answer.
  for (const std::string& label : rt::TakeTextArray(r)) text += label + "\n";
  res.Call("oryx_httpresponseWriteText", [&](rt::Args& a) { a.Text(text); });
  return true;
}

}  // namespace

std::vector<TemplateView> TemplateViews(rt::CoreLibrary* lib) {
  CoreLibraryOfViews() = lib;
  return {{DefaultTemplate, "/tpl/default", "page.esp"}, {NamedTemplate, "/tpl/t", ""}, {Labels, "/tpl/labels", ""}};
}

}  // namespace e2e
