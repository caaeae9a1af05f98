// logmonitor's window: run in a site's root directory, its three buttons
// each open a console that follows one of the site's current logs
// ("请求日志", "常规日志", "错误日志" in the log directory) with the
// follower oryx-tail, installed beside the tools.
//
// Where the console opens: a new tmux window when $TMUX is set, else a
// terminal emulator (x-terminal-emulator -e) when $DISPLAY is set, else
// this terminal until the follower ends (q), after which the window
// returns. The follower is started with an argument vector, never through
// a shell. Window thread only.
#ifndef ORYX_TOOLS_LOGMONITOR_MONITOR_WINDOW_H_
#define ORYX_TOOLS_LOGMONITOR_MONITOR_WINDOW_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/core_calls.h"
#include "tools/common/ui/ui.h"

namespace oryx::logmonitor {

enum class ConsoleKind { kTmux, kTerminalEmulator, kThisTerminal };

struct ConsoleCommand {
  ConsoleKind kind = ConsoleKind::kThisTerminal;
  std::vector<std::string> argv;
};

// The command that shows the follower on `log_path` (file-system bytes):
// `tmux` and `display` are the values of $TMUX and $DISPLAY (null: unset).
ConsoleCommand FollowerCommand(const std::string& tool, const std::string& log_path, const char* tmux,
                               const char* display);

struct MonitorOptions {
  std::string site_dir;     // GBK; the working directory by default
  std::string tool;         // the follower; oryx-tail beside the program by default
  // Runs a console command; false with the reason when it cannot start.
  std::function<bool(const ConsoleCommand&, std::string*)> run;
};

class MonitorWindow {
 public:
  MonitorWindow(ui::Ui& ui, MonitorOptions options);
  MonitorWindow(const MonitorWindow&) = delete;
  MonitorWindow& operator=(const MonitorWindow&) = delete;

  void Open();
  ui::Window* window() const { return window_; }
  const std::string& log_dir() const { return log_dir_; }
  const std::string& temp_dir() const { return temp_dir_; }

  // A button's action: the log "<name>.log" (GBK name) followed.
  bool StartTailMonitor(const std::string& name);

 private:
  void OnCreated();

  ui::Ui& ui_;
  MonitorOptions options_;
  std::unique_ptr<tools::CoreSite> site_;
  ui::Window* window_ = nullptr;
  std::string log_dir_;
  std::string temp_dir_;
};

}  // namespace oryx::logmonitor

#endif  // ORYX_TOOLS_LOGMONITOR_MONITOR_WINDOW_H_
