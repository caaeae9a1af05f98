/*
 * Shows three buttons and turns a click into a command that follows one log. Open creates the
 * window and shows it, which runs OnCreated to find the site's directories. A click then joins the
 * log directory with the button's log name, lets FollowerCommand choose the console and hands the
 * command to options_.run; while log_dir_ is empty, a click does nothing.
 */
#include "tools/logmonitor/monitor_window.h"

#include <unistd.h>

#include <climits>

#include "oryxlib/core/util/file_names.h"
#include "tools/common/program_dir.h"
#include "tools/common/ui/controls.h"

namespace oryx::logmonitor {
namespace {

constexpr int32_t kCol = ui::kCellWidth;
constexpr int32_t kRow = ui::kCellHeight;

// "请将本工具放在您的网站根目录下运行!", "请放在网站下"
const char kNotASite[] =
    "\xC7\xEB\xBD\xAB\xB1\xBE\xB9\xA4\xBE\xDF\xB7\xC5\xD4\xDA\xC4\xFA\xB5\xC4\xCD\xF8\xD5\xBE\xB8\xF9\xC4\xBF\xC2\xBC"
    "\xCF\xC2\xD4\xCB\xD0\xD0!";
const char kNotASiteTitle[] = "\xC7\xEB\xB7\xC5\xD4\xDA\xCD\xF8\xD5\xBE\xCF\xC2";

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? FromFsName(buf) : std::string(".");
}

}  // namespace

// An empty variable counts as unset, and tmux wins when both are set. The path stays one element
// of the argument vector, so spaces in it need no quoting here.
ConsoleCommand FollowerCommand(const std::string& tool, const std::string& log_path, const char* tmux,
                               const char* display) {
  // `--` ends tmux's own options, so `-f` goes to the follower.
  if (tmux && *tmux) return {ConsoleKind::kTmux, {"tmux", "new-window", "--", tool, "-f", log_path}};
  if (display && *display) return {ConsoleKind::kTerminalEmulator, {"x-terminal-emulator", "-e", tool, "-f", log_path}};
  return {ConsoleKind::kThisTerminal, {tool, "-f", log_path}};
}

MonitorWindow::MonitorWindow(ui::Ui& ui, MonitorOptions options) : ui_(ui), options_(std::move(options)) {
  if (options_.site_dir.empty()) options_.site_dir = WorkingDirectory();
  if (options_.tool.empty()) options_.tool = tools::ProgramDirectory() + "/oryx-tail";
}

void MonitorWindow::Open() {
  window_ = ui_.NewWindow("logmonitor1.1", ui::Size{279, 214});
  window_->set_name("main");
  struct Place {
    int32_t row;
    const char* text;
    const char* log;
    const char* name;
  };
  // Rows count in cells and each button is 3 high, so they cover 0-2, 4-6 and 7-9, leaving row 3
  // blank.
  const Place places[] = {
      {0, "\xBC\xE0\xCA\xD3 \xC7\xEB\xC7\xF3\xC8\xD5\xD6\xBE", "\xC7\xEB\xC7\xF3\xC8\xD5\xD6\xBE", "request"},  // "监视 请求日志"
      {4, "\xBC\xE0\xCA\xD3 \xC6\xD5\xCD\xA8\xC8\xD5\xD6\xBE", "\xB3\xA3\xB9\xE6\xC8\xD5\xD6\xBE", "general"},  // "监视 普通日志", "常规日志"
      {7, "\xBC\xE0\xCA\xD3 \xB4\xED\xCE\xF3\xC8\xD5\xD6\xBE", "\xB4\xED\xCE\xF3\xC8\xD5\xD6\xBE", "error"},    // "监视 错误日志"
  };
  for (const Place& p : places) {
    ui::Button* b = window_->Add<ui::Button>(ui::Rect::At(kCol, p.row * kRow, 32 * kCol, 3 * kRow), p.text);
    b->set_name(p.name);
    const std::string log = p.log;
    b->on_click = [this, log] { StartTailMonitor(log); };
  }
  // Must be set before Show, which runs it; window_ is already assigned by then, as OnCreated uses
  // it.
  window_->on_created = [this] { OnCreated(); };
  ui_.Show(window_);
}

void MonitorWindow::OnCreated() {
  const std::string dir = options_.site_dir;
  const bool has_config = tools::CorePathIsFile(tools::CorePathJoin(dir, "\xC5\xE4\xD6\xC3.conf")) ||  // "配置.conf"
                          tools::CorePathIsFile(tools::CorePathJoin(dir, "config.conf"));
  if (has_config) {
    site_ = std::make_unique<tools::CoreSite>();
    site_->Init(dir);
    log_dir_ = site_->DirPath(6);
    temp_dir_ = site_->DirPath(1);
    // Both directories must be known: a config file with either path empty still leads to the
    // message below.
    if (!log_dir_.empty() && !temp_dir_.empty()) return;
  }
  // Show is still running here, so the box, whose answer destroys the window, is queued for a
  // later RunTasks.
  ui_.PostFor(window_, [this] {
    ui_.MessageBox(kNotASite, kNotASiteTitle, ui::MessageIcon::kWarning, ui::MessageButtons::kOk,
                   [this](ui::MessageAnswer) { ui_.Destroy(window_); });
  });
}

bool MonitorWindow::StartTailMonitor(const std::string& name) {
  if (log_dir_.empty() || !options_.run) return false;
  // The name is GBK while FollowerCommand takes file-system bytes, so the joined path is converted
  // last.
  const std::string log = FsName(tools::CorePathJoin(log_dir_, name + ".log"));
  const char* tmux = std::getenv("TMUX");
  const char* display = std::getenv("DISPLAY");
  const ConsoleCommand command = FollowerCommand(options_.tool, log, tmux, display);
  std::string error;
  if (options_.run(command, &error)) return true;
  // "无法启动日志跟踪: "
  ui_.MessageBox("\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF\xC8\xD5\xD6\xBE\xB8\xFA\xD7\xD9: " + error, std::string(),
                 ui::MessageIcon::kError);
  return false;
}

}  // namespace oryx::logmonitor
