// What the e2e host's views use to play a module: the core library's
// commands by name, and module variables that hold engine objects.
#ifndef ORYX_TESTS_E2E_MODULE_OBJECT_H_
#define ORYX_TESTS_E2E_MODULE_OBJECT_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/core_library.h"
#include "runtime/host_args.h"

namespace e2e {

// The loaded core library the views call; set by the host before any view
// runs, and it outlives them.
inline oryx::rt::CoreLibrary*& CoreLibraryOfViews() {
  static oryx::rt::CoreLibrary* lib = nullptr;
  return lib;
}

// A command of the core library; throws when it is not exported.
inline oryx::CommandFn Cmd(const char* name) {
  oryx::CommandFn fn = CoreLibraryOfViews() ? CoreLibraryOfViews()->Command(name) : nullptr;
  if (fn == nullptr) throw std::runtime_error(std::string("missing command ") + name);
  return fn;
}

// An object variable of the module: a cell holding an engine object.
class Object {
 public:
  Object(uint32_t type, void* object) : type_(type) { cell_.set(object); }
  template <class Build>
  oryx::HostArg Call(const char* command, Build build) {
    oryx::rt::Args a;
    a.Object(cell_, type_);
    build(a);
    return oryx::rt::Call(Cmd(command), a);
  }
  oryx::HostArg Call(const char* command) {
    return Call(command, [](oryx::rt::Args&) {});
  }
  oryx::rt::Cell& cell() { return cell_; }
  uint32_t type() const { return type_; }

 private:
  oryx::rt::Cell cell_;
  uint32_t type_;
};

// A request parameter's text (the request given as its object variable).
inline std::string Param(Object& request, const std::string& name) {
  oryx::HostArg r = request.Call("oryx_httprequestGetParam", [&](oryx::rt::Args& a) { a.Text(name); });
  return oryx::rt::TakeText(r);
}

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_MODULE_OBJECT_H_
