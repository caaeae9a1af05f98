// oryxdesk-call: calls the desktop page's native functions from the
// command line, in one process, the way the page would.
//
//   oryxdesk-call [--namespace NS] APPDIR NAME ARGS_JSON [NAME ARGS_JSON]...
//
// APPDIR stands for the program's directory (the site templates,
// "config/config-tpl.json" and "config/history.dat" are looked up there).
// The program's start steps run first (APPDIR becomes a "server" project
// and APPDIR/editor/ the "tpl" project of the control centre in namespace
// NS, default the engine's own); then each NAME is called with the
// arguments of the JSON array ARGS_JSON ({"$undefined":true} stands for
// undefined), in order, so the history cache and setup_website carry over
// from call to call. Each result is printed as one JSON line (undefined as
// {"$undefined":true}); a call no function takes prints "not handled".
// Exit codes: 0 every call ran (handled or not); 2 usage or a bad
// ARGS_JSON (nothing is called then).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_dispatch.h"
#include "oryxdesk/script_json.h"
#include "oryxlib/core/util/file_names.h"
#include "tests/tools/oryxdesk-call/namespace_option.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: oryxdesk-call [--namespace NS] APPDIR NAME ARGS_JSON [NAME ARGS_JSON]...\n");
  return 2;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  return std::string(buf) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string ns = TakeNamespaceOption(&args);
  if (args.size() < 3 || args.size() % 2 != 1) return Usage();

  struct Call {
    std::string name;
    std::vector<oryx::desk::ScriptValue> arguments;
  };
  std::vector<Call> calls;
  for (size_t i = 1; i < args.size(); i += 2) {
    oryx::desk::ScriptValue list;
    std::string error;
    if (!oryx::desk::ScriptValueFromJson(args[i + 1], &list, &error) || !list.IsArray()) {
      std::fprintf(stderr, "oryxdesk-call: the arguments of %s are no JSON array: %s\n", args[i].c_str(),
                   error.empty() ? "not an array" : error.c_str());
      return 2;
    }
    calls.push_back(Call{args[i], list.Items()});
  }

  oryx::desk::DeskApp app(oryx::FromFsName(Absolute(args[0])), ns);
  oryx::desk::DeskPage page;
  app.Start();
  for (const Call& call : calls) {
    oryx::desk::ScriptValue result;
    if (oryx::desk::DispatchScriptCall(app, page, call.name, call.arguments, &result)) {
      std::printf("%s\n", oryx::desk::ScriptValueToJson(result).c_str());
    } else {
      std::printf("not handled\n");
    }
  }
  return 0;
}
