// Module-side handles on lists and maps, driven only through the exported
// commands of the built core library.
#ifndef ORYX_TESTS_EXPORTS_CONTAINER_FIXTURE_H_
#define ORYX_TESTS_EXPORTS_CONTAINER_FIXTURE_H_

#include <string>

#include "oryxlib/core/host_record.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {

// A module variable of a library type: an object cell made by Create and
// given back by Release.
class Handle {
 public:
  Handle(const char* family, uint32_t word) : family_(family), word_(word) {
    rt::Args a;
    a.Object(cell_, word_);
    rt::Call(Core().Command((family_ + "Create").c_str()), a);
  }
  ~Handle() {
    rt::Args a;
    a.Object(cell_, word_);
    rt::Call(Core().Command((family_ + "Release").c_str()), a);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  rt::Cell& cell() { return cell_; }
  uint32_t word() const { return word_; }
  // Arguments that start with this handle.
  rt::Args& Args(rt::Args& a) { return a.Object(cell_, word_); }

 private:
  std::string family_;
  uint32_t word_;
  rt::Cell cell_;
};

struct ListHandle : Handle {
  ListHandle() : Handle("oryx_list", kHostObjList) {}
};
struct MapHandle : Handle {
  MapHandle() : Handle("oryx_map", kHostObjMap) {}
};

class ContainerTest : public EdgeTest {
 protected:
  // Calls the named command with the arguments.
  HostArg Run(const char* name, rt::Args& a) { return rt::Call(Cmd(name), a); }
  // Calls a command whose first argument is the handle and the rest as built.
  template <typename Build>
  HostArg On(Handle& h, const char* name, Build build) {
    rt::Args a;
    h.Args(a);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg On(Handle& h, const char* name) {
    return On(h, name, [](rt::Args&) {});
  }
  bool Bool(const HostArg& r) { return r.value.i32 != 0; }
  int32_t Int(const HostArg& r) { return r.value.i32; }
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_EXPORTS_CONTAINER_FIXTURE_H_
