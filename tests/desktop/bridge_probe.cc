// oryxdesk-bridge-probe: the desktop window with four more functions in
// front of the page's fourteen, so that a test page can see what the
// native side receives and send it values of every kind:
//
//   echo(...args)   the arguments as an array, as they arrived
//   kinds(...args)  each argument's kind ("undefined", "null", "bool",
//                   "int", "float", "text", "array", "object"); arrays and
//                   objects as arrays of their elements' kinds, objects
//                   with "key=" before each member's kinds
//   gbk(text)       the text in GBK (WideToAnsi) as lower-case hexadecimal
//   zh()            "中文", made from its GBK bytes (AnsiText)
//
// Like oryxdesk it serves "oryx.bin" beside the program. With
// ORYXDESK_PROBE_OUTSIDE=URL the view may also go to addresses that start
// with URL (to check that the bridge refuses pages that are not the
// program's).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"
#include "oryxdesk/window/app_scheme.h"
#include "oryxdesk/window/desk_process.h"
#include "oryxdesk/window/desk_window.h"

namespace {

using oryx::desk::ScriptValue;

ScriptValue Kinds(const ScriptValue& v) {
  static const char* const kNames[] = {"undefined", "null", "bool", "int", "float", "text", "array", "object"};
  if (v.IsArray()) {
    ScriptValue out = ScriptValue::NewArray();
    for (const ScriptValue& e : v.Items()) out.Append(Kinds(e));
    return out;
  }
  if (v.IsObject()) {
    ScriptValue out = ScriptValue::NewArray();
    for (const oryx::desk::ScriptMember& m : v.Members()) {
      out.Append(ScriptValue::Text(m.key + "="));
      out.Append(Kinds(m.value));
    }
    return out;
  }
  return ScriptValue::Text(kNames[static_cast<int>(v.kind())]);
}

class ProbeWindow : public oryx::desk::OryxBaseWindow {
 public:
  ProbeWindow(oryx::desk::DeskProcess* process, std::string outside)
      : OryxBaseWindow(oryx::desk::kHomeWindowFlags, process), outside_(std::move(outside)) {
    LoadPage(oryx::desk::kAppMainPage);
  }

  bool DispatchScriptCall(const std::string& name, const std::vector<ScriptValue>& args,
                          ScriptValue* result) override {
    if (name == "echo" || name == "kinds") {
      *result = ScriptValue::NewArray();
      for (const ScriptValue& a : args) result->Append(name == "echo" ? a : Kinds(a));
      return true;
    }
    if (name == "gbk" && args.size() == 1) {
      std::string hex;
      char buf[3];
      for (unsigned char c : oryx::desk::ValueToAnsi(args[0])) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
      }
      *result = ScriptValue::Text(hex);
      return true;
    }
    if (name == "zh" && args.empty()) {
      *result = oryx::desk::AnsiText("\xD6\xD0\xCE\xC4");  // 中文
      return true;
    }
    return OryxBaseWindow::DispatchScriptCall(name, args, result);
  }

 protected:
  bool MayNavigate(const std::string& uri) const override {
    return OryxBaseWindow::MayNavigate(uri) || (!outside_.empty() && uri.compare(0, outside_.size(), outside_) == 0);
  }

 private:
  std::string outside_;
};

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "oryxdesk-bridge-probe: cannot open the display\n");
    return 1;
  }
  const char* ns = std::getenv("ORYXDESK_NAMESPACE");
  const char* outside = std::getenv("ORYXDESK_PROBE_OUTSIDE");
  static oryx::desk::DeskApp app(oryx::desk::DeskApp::ProgramDirectory(), ns != nullptr ? ns : "oryxdesk-probe");
  static oryx::desk::DeskProcess process(&app, true);
  static ProbeWindow* window = new ProbeWindow(&process, outside != nullptr ? outside : "");
  (void)window;
  if (!process.quitting()) gtk_main();
  return process.exit_code();
}
