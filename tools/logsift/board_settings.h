// The addresses behind logsift's two picture boards, kept in the tool's
// settings file (UTF-8 JSON, keys "board1-url" and "board2-url"), and how a
// board opens its page: on a desktop ($DISPLAY or $WAYLAND_DISPLAY set)
// through "xdg-open" started with an argument vector and not waited for;
// on a bare terminal, or when xdg-open cannot start, a message box shows
// the address.
//
// Pure functions apart from the file and the program they name; callers
// serialise their use (the window thread).
#ifndef ORYX_TOOLS_LOGSIFT_BOARD_SETTINGS_H_
#define ORYX_TOOLS_LOGSIFT_BOARD_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

namespace oryx::logsift {

// The pages of a first start: the site on this machine (port 80) and the
// one oryxserve serves with --port 8080.
inline constexpr char kDefaultBoard1Url[] = "http://localhost/";
inline constexpr char kDefaultBoard2Url[] = "http://localhost:8080/";

struct BoardSettings {
  std::string board1_url = kDefaultBoard1Url;  // UTF-8
  std::string board2_url = kDefaultBoard2Url;
  const std::string& url(int board) const { return board == 1 ? board1_url : board2_url; }
};

// The settings in `path`. A missing file is written with the defaults
// (its directories made, mode 0700); a file that is no JSON object is left
// as it is and the defaults are used; a key that is missing or no text
// keeps its default. An empty path gives the defaults.
BoardSettings LoadBoardSettings(const std::string& path);

// Starts a program by its argument vector without waiting; false with the
// reason when it cannot.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv, std::string* error)>;

// Opens `url` on the desktop when there is one: true when xdg-open was
// started; false (show the address instead) on a bare terminal or when it
// could not start (then *error says why).
bool OpenOnDesktop(const std::string& url, const ProgramStarter& start, std::string* error);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_BOARD_SETTINGS_H_
