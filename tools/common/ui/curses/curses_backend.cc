/*
 * Drives a Ui from an ncurses terminal. Run alternates between queued tasks, a redraw when the Ui
 * is dirty, and a poll on standard input and a wake pipe, then turns what curses reads into keys,
 * pastes or mouse reports. Worker threads and the stop signals write to the same pipe, so one poll
 * covers them all. Start must succeed before Run, since it opens the pipe and registers the
 * private key codes the loop tests for; Stop undoes the terminal modes.
 */
#include "tools/common/ui/curses/curses_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <chrono>
#include <cwchar>
#include <string>

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/dropped_paths.h"
#include "tools/common/ui/mouse.h"
#include "tools/common/ui/screen.h"
#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {
namespace {

// Private key codes lie above KEY_MAX so that they can't collide with a code curses defines. Start
// binds them to escape sequences, and get_wch then returns them like function keys.
constexpr int kPasteBegin = KEY_MAX + 1;
constexpr int kPasteEnd = KEY_MAX + 2;
constexpr int kMouseX10 = KEY_MAX + 3;
constexpr int kMouseSgr = KEY_MAX + 4;
constexpr char kBracketedPasteOn[] = "\033[?2004h";
constexpr char kBracketedPasteOff[] = "\033[?2004l";
// Button reports (1000) in the SGR form (1006); a terminal without 1006
// sends X10 reports.
constexpr char kMouseOn[] = "\033[?1000h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1000l";

volatile sig_atomic_t g_stop_signal = 0;
int g_signal_pipe = -1;

// Runs in signal context, so it only sets a flag and calls write, which is async-signal-safe. The
// flag goes up before the byte is written, so a loop woken by that byte finds it set.
void OnStopSignal(int) {
  g_stop_signal = 1;
  if (g_signal_pipe >= 0) {
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe, &c, 1);
  }
}

// Goes straight to the descriptor, past curses' own output buffer, so callers must place it with
// care around refresh and endwin.
void WriteTerminal(const char* s) {
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, s, std::char_traits<char>::length(s));
}

attr_t CursesAttr(uint8_t a) {
  attr_t out = A_NORMAL;
  if (a & kAttrReverse) out |= A_REVERSE;
  if (a & kAttrBold) out |= A_BOLD;
  if (a & kAttrDim) out |= A_DIM;
  if (a & kAttrUnderline) out |= A_UNDERLINE;
  return out;
}

// The terminal as a canvas: box-drawing lines go out as curses line
// characters, which every terminal can show.
class CursesCanvas : public Canvas {
 public:
  int32_t cols() const override { return COLS; }
  int32_t rows() const override { return LINES; }
  void Clear() override { erase(); }
  void Put(int32_t row, int32_t col, Glyph g, uint8_t attr) override {
    const attr_t a = CursesAttr(attr);
    const cchar_t* line = LineChar(g.ch);
    if (line) {
      cchar_t c = *line;
      // The attributes go into a copy because the WACS_ pointers refer to a table curses shares
      // between all users of the line characters.
      c.attr |= a;
      mvadd_wch(row, col, &c);
      return;
    }
    // setcchar takes a null-terminated wide string, hence the second element.
    wchar_t w[2] = {static_cast<wchar_t>(g.ch), 0};
    cchar_t c;
    setcchar(&c, w, a, 0, nullptr);
    mvadd_wch(row, col, &c);
  }

 private:
  static const cchar_t* LineChar(char32_t ch) {
    switch (ch) {
      case U'\u2500':
        return WACS_HLINE;
      case U'\u2502':
        return WACS_VLINE;
      case U'\u250C':
        return WACS_ULCORNER;
      case U'\u2510':
        return WACS_URCORNER;
      case U'\u2514':
        return WACS_LLCORNER;
      case U'\u2518':
        return WACS_LRCORNER;
      default:
        return nullptr;
    }
  }
};

bool FileExists(const std::string& utf8_path) {
  struct stat st;
  return ::stat(utf8_path.c_str(), &st) == 0;
}

bool TranslateKey(int status, wint_t ch, Key* key) {
  // The status decides how `ch` is read: under KEY_CODE_YES it is a key code, otherwise a
  // character. The two ranges overlap, so the number alone is not enough.
  if (status == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP: *key = Key::Of(KeyCode::kUp); return true;
      case KEY_DOWN: *key = Key::Of(KeyCode::kDown); return true;
      case KEY_LEFT: *key = Key::Of(KeyCode::kLeft); return true;
      case KEY_RIGHT: *key = Key::Of(KeyCode::kRight); return true;
      case KEY_PPAGE: *key = Key::Of(KeyCode::kPageUp); return true;
      case KEY_NPAGE: *key = Key::Of(KeyCode::kPageDown); return true;
      case KEY_HOME: *key = Key::Of(KeyCode::kHome); return true;
      case KEY_END: *key = Key::Of(KeyCode::kEnd); return true;
      case KEY_BACKSPACE: *key = Key::Of(KeyCode::kBackspace); return true;
      case KEY_DC: *key = Key::Of(KeyCode::kDelete); return true;
      case KEY_BTAB: *key = Key::Of(KeyCode::kBackTab); return true;
      case KEY_ENTER: *key = Key::Of(KeyCode::kEnter); return true;
      default:
        // Relies on KeyCode numbering kF1 to kF12 in sequence, as curses does with KEY_F: KEY_F(3)
        // is 2 above KEY_F(1) and becomes kF1 + 2.
        if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(12))) {
          *key = Key::Of(static_cast<KeyCode>(static_cast<int>(KeyCode::kF1) + (ch - KEY_F(1))));
          return true;
        }
        return false;
    }
  }
  switch (ch) {
    case 9: *key = Key::Of(KeyCode::kTab); return true;
    // With nonl() in force the Enter key arrives as 13 rather than being turned into 10; both are
    // taken.
    case 10:
    case 13: *key = Key::Of(KeyCode::kEnter); return true;
    case 27: *key = Key::Of(KeyCode::kEscape); return true;
    case 8:
    case 127: *key = Key::Of(KeyCode::kBackspace); return true;
    // raw() stops the terminal from turning Ctrl+C into SIGINT, so it arrives here as character 3.
    case 3: *key = Key::Of(KeyCode::kQuit); return true;
    default:
      // Remaining control characters have no Key; false makes Run drop them.
      if (ch < 32) return false;
      *key = Key::Char(static_cast<char32_t>(ch));
      return true;
  }
}

// Reads a bracketed paste up to its end marker (or a second's silence).
std::string ReadPaste() {
  std::string utf8;
  // The limit applies to each read, not to the whole paste, so a long paste goes on as long as its
  // characters keep coming.
  timeout(1000);
  while (true) {
    wint_t ch;
    const int status = get_wch(&ch);
    if (status == ERR) break;
    if (status == KEY_CODE_YES) {
      if (ch == static_cast<wint_t>(kPasteEnd)) break;
      // Other key codes inside a paste are skipped, because they carry no text.
      if (ch == KEY_ENTER) utf8 += '\n';
      continue;
    }
    utf8 += ch == '\r' ? std::string("\n") : EncodeUtf8(static_cast<char32_t>(ch));
  }
  // Puts back the non-blocking reads that Run's inner loop needs to see ERR once the input is used
  // up.
  nodelay(stdscr, TRUE);
  return utf8;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads the rest of a mouse report whose start the key table matched: the
// three bytes of an X10 report, or an SGR report up to its "M" or "m".
void ReadMouse(Ui& ui, bool sgr) {
  std::string bytes = sgr ? "\033[<" : "\033[M";
  timeout(100);
  // An X10 report is 6 bytes: the 3 already in `bytes` plus 3 more. An SGR report has no fixed
  // length, so 24 bounds a report whose final letter never comes.
  const std::size_t most = sgr ? 24 : 6;
  while (bytes.size() < most) {
    const int c = getch();
    // A timeout or a key code ends the report early; DecodeMouseReport then judges what was
    // gathered.
    if (c == ERR || c > 0xFF) break;
    bytes += static_cast<char>(c);
    if (sgr && (c == 'M' || c == 'm')) break;
  }
  nodelay(stdscr, TRUE);
  MouseReport r;
  if (DecodeMouseReport(bytes, &r)) ui.HandleMouse(r, NowMs());
}

// Hands the Ui both readings of one paste, the text and the paths found in it, and leaves the
// choice to the Ui. The paths are parsed while still UTF-8, because FileExists passes them to stat
// unchanged, and are converted to GBK afterwards.
void HandlePaste(Ui& ui, const std::string& utf8) {
  std::string paths;
  for (const std::string& p : ParseDroppedPaths(utf8, FileExists)) {
    if (!paths.empty()) paths += "\r\n";
    paths += Utf8ToGbk(p);
  }
  ui.Paste(Utf8ToGbk(utf8), paths);
}

}  // namespace

CursesBackend::CursesBackend() = default;

// Stop comes first: it takes the pipe away from the signal handler before the descriptors are
// closed, so a late signal can't write to a number that has been reused.
CursesBackend::~CursesBackend() {
  Stop();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

bool CursesBackend::Start(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  // Non-blocking on both ends: Run can drain the pipe until it is empty, and Wake or the signal
  // handler never stalls on a full one. A byte lost that way does no harm, as those already in the
  // pipe will wake the loop.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (!initscr()) {
    *error = "cannot start curses on this terminal";
    return false;
  }
  // Set only once initscr has succeeded, so Stop never calls endwin for a screen that was not
  // opened.
  started_ = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  curs_set(0);
  // Curses waits 25 ms after an ESC to tell the Escape key from the start of a sequence.
  set_escdelay(25);
  define_key("\033[200~", kPasteBegin);
  define_key("\033[201~", kPasteEnd);
  // The terminal description's own mouse sequence (if any) gives way to
  // ours, so both report forms are read here.
  mousemask(ALL_MOUSE_EVENTS, nullptr);
  mouseinterval(0);
  // Key code 0 removes an existing binding; the two prefixes are then bound to our codes, and
  // ReadMouse collects the bytes that follow.
  for (const char* start : {"\033[M", "\033[<"}) define_key(start, 0);
  define_key("\033[M", kMouseX10);
  define_key("\033[<", kMouseSgr);
  refresh();
  WriteTerminal(kBracketedPasteOn);
  WriteTerminal(kMouseOn);
  // The pipe is published before the handlers are installed, so a signal that reaches them can
  // already wake the loop.
  g_signal_pipe = wake_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  return true;
}

void CursesBackend::Stop() {
  // Makes a second call harmless, and also covers destruction after a failed Start.
  if (!started_) return;
  started_ = false;
  g_signal_pipe = -1;
  endwin();
  WriteTerminal(kMouseOff);
  WriteTerminal(kBracketedPasteOff);
}

// Returns what `run` returned. The mouse and paste modes go off first, otherwise the borrowed
// program would receive their escape sequences as input.
int CursesBackend::LendTerminal(const std::function<int()>& run) {
  if (!started_) return run();
  WriteTerminal(kMouseOff);
  WriteTerminal(kBracketedPasteOff);
  // Saves the current terminal modes, which reset_prog_mode brings back after `run`.
  def_prog_mode();
  endwin();
  const int rc = run();
  reset_prog_mode();
  WriteTerminal(kBracketedPasteOn);
  WriteTerminal(kMouseOn);
  // Curses doesn't know what `run` printed and would send only differences from its own last
  // frame; clearok forces a full repaint.
  clearok(stdscr, TRUE);
  refresh();
  return rc;
}

// The byte's value doesn't matter, only that poll sees the pipe readable.
void CursesBackend::Wake() {
  const char c = 'w';
  [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
}

void CursesBackend::Run(Ui& ui) {
  CursesCanvas canvas;
  ui.SetScreenCells(COLS, LINES);
  while (true) {
    ui.RunTasks();
    if (g_stop_signal) ui.Quit();
    if (ui.quitting()) break;
    if (ui.dirty()) {
      // Cleared before drawing, so a change marked during the drawing is kept for the next pass.
      ui.ClearDirty();
      RenderScreen(ui, canvas);
      refresh();
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A signal interrupts poll with EINTR, which is normal here: a window resize does it too, and
    // the reads below then deliver KEY_RESIZE. Other errors end the loop.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    char drain[64];
    // Emptied before the tasks run at the top of the loop. A wake that arrives later leaves a new
    // byte, so the next poll returns at once and its task is not missed.
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    // Reads until ERR, because curses may hold input in its own buffer where poll can't see it;
    // stopping sooner could leave a key waiting until the next event.
    while (true) {
      wint_t ch;
      const int status = get_wch(&ch);
      if (status == ERR) break;
      if (status == KEY_CODE_YES && ch == KEY_RESIZE) {
        ui.SetScreenCells(COLS, LINES);
      } else if (status == KEY_CODE_YES && ch == static_cast<wint_t>(kPasteBegin)) {
        HandlePaste(ui, ReadPaste());
      } else if (status == KEY_CODE_YES && (ch == static_cast<wint_t>(kMouseX10) || ch == static_cast<wint_t>(kMouseSgr))) {
        ReadMouse(ui, ch == static_cast<wint_t>(kMouseSgr));
      } else if (status == KEY_CODE_YES && ch == KEY_MOUSE) {
        MEVENT ignored;  // a report the terminal description decoded: ours come through the table above
        // Takes the event off curses' mouse queue so that it doesn't pile up there.
        getmouse(&ignored);
      } else if (Key key; TranslateKey(status, ch, &key)) {
        ui.HandleKey(key);
      }
      // Tasks queued by this key run before the next one is read, so keys typed ahead meet the
      // state the earlier key produced.
      ui.RunTasks();
      if (ui.quitting()) break;
    }
  }
}

}  // namespace oryx::ui
