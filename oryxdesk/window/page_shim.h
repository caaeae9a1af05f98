// The script the window puts into its page before the page's own scripts
// run (top frame, "this://app/" pages only):
//
//   oryx.call(name, ...args) -> Promise
//     sends the call through the message handler "oryx" in the bridge's
//     text form (script_bridge.h) and resolves with the native function's
//     value, or rejects with an Error ("not handled: ...") when no function
//     takes the call. Values that a page cannot hand over as they are
//     follow JSON's rules: a function or symbol goes as undefined, an
//     object with toJSON (a Date) as what toJSON gives, a BigInt as a
//     number; a lone surrogate in a string becomes U+FFFD; values nested
//     deeper than the bridge allows, or cyclic, reject with a RangeError.
//
//   console.log / info / warn / error / debug
//     keep their work and also send their text (the parts joined by a
//     space; objects as JSON) to the message handler "oryxConsole", which
//     the program copies to its standard output when ORYXDESK_CONSOLE=1.
//
// The window itself dispatches on the page's window:
//
//   "oryx-drag-data" (CustomEvent)
//     detail: the addresses ("file:///...", percent-encoded) of the files
//     and folders dragged over the view, in the order the drag source
//     gives them; sent whenever the view receives the drag's data, and
//     always before the drop event of that drag reaches the page (whose
//     DataTransfer hides file paths).
#ifndef ORYX_ORYXDESK_WINDOW_PAGE_SHIM_H_
#define ORYX_ORYXDESK_WINDOW_PAGE_SHIM_H_

namespace oryx {
namespace desk {

inline constexpr char kBridgeHandlerName[] = "oryx";
inline constexpr char kConsoleHandlerName[] = "oryxConsole";
inline constexpr char kDragDataEventName[] = "oryx-drag-data";

// The script's source text (UTF-8).
extern const char kPageShimSource[];

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_WINDOW_PAGE_SHIM_H_
