/*
 * Checks a request's parameters against the site's validator, either for a single verdict or for a
 * map of results sent as JSON. CheckInputs gathers the parameter map and the validator for both
 * views and gives them back when it goes out of scope. The scene parameter is passed on to the
 * validator with the map. ValidatorViews must run first, because it stores the library and the
 * site that these steps use.
 */
#include "tests/e2e/validator_views.h"

#include <string>

#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/e2e/module_object.h"

namespace e2e {
namespace {

namespace rt = oryx::rt;

constexpr uint32_t kServer = 0x7101;
constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;
constexpr uint32_t kMap = 4;
constexpr uint32_t kValidator = 15;

// The site object pointer, borrowed from the caller of ValidatorViews; it is not released here.
void* g_site = nullptr;

void* TakeObject(Object& from, const char* command) {
  oryx::HostArg r = from.Call(command, [](rt::Args&) {});
  return rt::TakeObject(r);
}

void Write(intptr_t response, const std::string& text) {
  Object res(kResponse, reinterpret_cast<void*>(response));
  res.Call("oryx_httpresponseWriteText", [&](rt::Args& a) { a.Text(text); });
}

// What a check needs: the request's parameter map and the site's
// validator, both given back when the view ends.
struct CheckInputs {
  // By the time the body runs, the cells of params and validator exist and are empty, ready to
  // take the objects the two commands return.
  explicit CheckInputs(intptr_t request) : req(kRequest, reinterpret_cast<void*>(request)) {
    params.cell().set(TakeObject(req, "oryx_httprequestGetParams"));
    Object site(kServer, g_site);
    validator.cell().set(TakeObject(site, "oryx_httpserverGetValidate"));
  }
  ~CheckInputs() {
    validator.Call("oryx_vvaRelease", [](rt::Args&) {});
    params.Call("oryx_mapRelease", [](rt::Args&) {});
  }
  Object req;
  Object params{kMap, nullptr};
  Object validator{kValidator, nullptr};
};

// The check writes its message into a local text variable passed by address. The text is copied
// into the answer first and freed afterwards; a failure without a message answers just "fail:".
bool Validate(intptr_t request, intptr_t response) {
  CheckInputs in(request);
  char* message = nullptr;  // the module's text variable
  oryx::HostArg variable{};
  variable.value.ptr = &message;
  variable.type = oryx::kHostText;
  const bool passed = in.validator.Call("oryx_vvaCheck", [&](rt::Args& a) {
    a.Object(in.params.cell(), kMap).Text(Param(in.req, "scene")).Raw(variable);
  }).value.i32 != 0;
  Write(response, passed ? std::string("ok") : "fail:" + std::string(message ? message : ""));
  rt::Free(message);
  return true;
}

bool ValidateAll(intptr_t request, intptr_t response) {
  CheckInputs in(request);
  Object result(kMap, nullptr);
  // The result map has to exist before the check, which receives it as an argument. It is released
  // only once its JSON text has been taken.
  result.Call("oryx_mapCreate", [](rt::Args&) {});
  in.validator.Call("oryx_vvaCheckAll", [&](rt::Args& a) {
    a.Object(in.params.cell(), kMap).Text(Param(in.req, "scene")).Object(result.cell(), kMap);
  });
  oryx::HostArg json = result.Call("oryx_mapToJSON", [](rt::Args& a) { a.Bool(false); });
  Write(response, rt::TakeText(json));
  result.Call("oryx_mapRelease", [](rt::Args&) {});
  return true;
}

}  // namespace

std::vector<View> ValidatorViews(rt::CoreLibrary* lib, void* site) {
  CoreLibraryOfViews() = lib;
  g_site = site;
  return {{Validate, "/validate"}, {ValidateAll, "/validate/all"}};
}

}  // namespace e2e
