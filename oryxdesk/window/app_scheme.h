// The answers to the desktop window's two URL schemes.
//
// "this://app/<item>" is answered from the UI archive: the item is the text
// after the 11 characters "this://app/", a leading "//" skipped, with its
// query and fragment dropped and its %XX escapes decoded; its type comes
// from the item's extension (the engine's built-in MIME table, text types
// with "; charset=utf-8"). "res:<name>" asks for a resource of the program
// itself; the program carries none, so every such request is not found,
// and a name of 260 characters or more is refused before it is looked at.
//
// Thread safety: pure functions over an archive that only reads; any
// thread.
#ifndef ORYX_ORYXDESK_WINDOW_APP_SCHEME_H_
#define ORYX_ORYXDESK_WINDOW_APP_SCHEME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "oryxdesk/archive/ui_archive.h"

namespace oryx {
namespace desk {

// The address of the page's entry item.
inline constexpr char kAppMainPage[] = "this://app/main.htm";
// The prefix of every address the archive answers.
inline constexpr char kAppAddressPrefix[] = "this://app/";
// "res:" names this long or longer are refused.
inline constexpr size_t kResNameLimit = 260;

struct SchemeAnswer {
  enum class Outcome { kServed, kNotFound, kRefused };
  Outcome outcome = Outcome::kNotFound;
  std::string_view bytes;    // kServed: the item's bytes, inside the archive's bytes
  std::string content_type;  // kServed
  std::string reason;        // otherwise: why the request fails (for the engine's error)
};

// Whether `uri` is an address of the page's own archive ("this://app/...").
bool IsAppAddress(std::string_view uri);

// The archive item that a "this://app/" address asks for; "" when the
// address is no such address or names no item.
std::string AppItemName(std::string_view uri);

// The type of an item, from its extension ("application/octet-stream"
// when the table has none).
std::string ItemContentType(std::string_view item_name);

// The answer to a "this:" address from `archive` (which may be closed: then
// every item is not found).
SchemeAnswer AnswerAppAddress(std::string_view uri, const UiArchive& archive);

// The answer to a "res:" address.
SchemeAnswer AnswerResAddress(std::string_view uri);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_WINDOW_APP_SCHEME_H_
