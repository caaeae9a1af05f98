// Module-side handles and variables for the validator, helper and path
// families, driven through the exported commands of the built core
// library; the ledger check of EdgeTest covers every block they hand out.
#ifndef ORYX_TESTS_UNIT_HELPER_HELPER_FIXTURE_H_
#define ORYX_TESTS_UNIT_HELPER_HELPER_FIXTURE_H_

#include <cstring>
#include <string>

#include "runtime/host_heap.h"
#include "tests/unit/exports/container_fixture.h"

namespace oryx::test {

constexpr uint32_t kValidatorWord = 15;

// A module's text variable, passed by reference: the record points at the
// variable's text pointer (a runtime block or null).
class TextVariable {
 public:
  explicit TextVariable(const std::string& initial = std::string()) {
    if (initial.empty()) return;
    text_ = static_cast<char*>(rt::Alloc(initial.size() + 1));
    std::memcpy(text_, initial.c_str(), initial.size() + 1);
  }
  ~TextVariable() { rt::Free(text_); }
  TextVariable(const TextVariable&) = delete;
  TextVariable& operator=(const TextVariable&) = delete;

  HostArg Record() {
    HostArg a{};
    a.value.ptr = &text_;
    a.type = kHostText;
    return a;
  }
  bool is_null() const { return text_ == nullptr; }
  std::string value() const { return text_ ? std::string(text_) : std::string(); }

 private:
  char* text_ = nullptr;
};

// A module variable of type 15 (the validator): Creator when made, Release
// when it ends.
class ValidatorHandle {
 public:
  ValidatorHandle() { Call("oryx_vvaCreator"); }
  // A variable that takes a cell the engine made (GetValidate) or none.
  struct Adopt {};
  ValidatorHandle(Adopt, void* object) { cell_.set(object); }
  ~ValidatorHandle() { Call("oryx_vvaRelease"); }
  ValidatorHandle(const ValidatorHandle&) = delete;
  ValidatorHandle& operator=(const ValidatorHandle&) = delete;

  rt::Cell& cell() { return cell_; }
  rt::Args& Args(rt::Args& a) { return a.Object(cell_, kValidatorWord); }

 private:
  void Call(const char* command) {
    rt::Args a;
    a.Object(cell_, kValidatorWord);
    rt::Call(Core().Command(command), a);
  }
  rt::Cell cell_;
};

class HelperTest : public ContainerTest {
 protected:
  // Calls a command with the arguments `build` adds.
  template <typename Build>
  HostArg Call(const char* name, Build build) {
    rt::Args a;
    build(a);
    return rt::Call(Cmd(name), a);
  }
  template <typename Build>
  std::string CallText(const char* name, Build build) {
    HostArg r = Call(name, build);
    return rt::TakeText(r);
  }
  template <typename Build>
  std::string CallBytes(const char* name, Build build) {
    HostArg r = Call(name, build);
    return rt::TakeBytes(r);
  }
  template <typename Build>
  bool CallBool(const char* name, Build build) {
    return Call(name, build).value.i32 != 0;
  }
  // A validator command; the handle comes first.
  template <typename Build>
  HostArg OnValidator(ValidatorHandle& v, const char* name, Build build) {
    rt::Args a;
    v.Args(a);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg OnValidator(ValidatorHandle& v, const char* name) {
    return OnValidator(v, name, [](rt::Args&) {});
  }
  // AddField(item, rule, parameters, message) -> bool.
  bool AddField(ValidatorHandle& v, const std::string& item, const std::string& rule, const std::string& params,
                const std::string& message) {
    return Bool(OnValidator(v, "oryx_vvaAddField", [&](rt::Args& a) {
      a.Text(item).Text(rule);
      if (params.empty()) {
        a.Omitted();
      } else {
        a.Text(params);
      }
      a.Text(message);
    }));
  }
  // Check(data, scene, message variable) -> bool.
  bool Check(ValidatorHandle& v, MapHandle* data, const std::string& scene, TextVariable* message) {
    return Bool(OnValidator(v, "oryx_vvaCheck", [&](rt::Args& a) {
      if (data) {
        data->Args(a);
      } else {
        a.Omitted();
      }
      a.Text(scene);
      if (message) a.Raw(message->Record());
    }));
  }
  void SetString(MapHandle& m, const std::string& key, const std::string& value) {
    On(m, "oryx_mapSetString", [&](rt::Args& a) { a.Text(key).Text(value); });
  }
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_HELPER_HELPER_FIXTURE_H_
