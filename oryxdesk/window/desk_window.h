// The desktop window: one GtkWindow holding one WebKitWebView that shows a
// page of the UI archive, with the script bridge to the native functions.
//
// Life: new OryxHomeWindow(&process) -> the page loads from
// "this://app/main.htm" while the window stays hidden -> the window is
// shown when the page has finished loading (a page that cannot load ends
// the program: a line on standard error, exit code 1) -> the page's
// oryx.call(...) reaches DispatchScriptCall -> closing a main window ends
// the program with exit code 0. Windows are never freed.
//
// The view stays on the archive's pages: a navigation to any other
// address, in any frame, is refused (with a line on standard error), and
// new windows are never opened. The bridge answers only while the view
// shows one of the archive's pages.
//
// Drops: a page does not see the paths of files dragged onto it, so the
// window tells its page the addresses of what is dragged over the view
// (page_shim.h, "oryx-drag-data") before the page gets the drop.
//
// Thread safety: none; the GTK main thread only.
#ifndef ORYX_ORYXDESK_WINDOW_DESK_WINDOW_H_
#define ORYX_ORYXDESK_WINDOW_DESK_WINDOW_H_

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"
#include "oryxdesk/window/desk_process.h"

namespace oryx {
namespace desk {

// Window flags.
inline constexpr unsigned kWindowTitleBar = 2;     // decorated by the window manager
inline constexpr unsigned kWindowResizable = 4;    // the user may resize it
inline constexpr unsigned kWindowControls = 16;    // minimise and maximise (the window manager's)
inline constexpr unsigned kWindowMain = 128;       // closing it ends the program
inline constexpr unsigned kHomeWindowFlags = kWindowMain | kWindowControls | kWindowResizable | kWindowTitleBar;

class OryxBaseWindow {
 public:
  // Makes the (hidden) window and its view; the first window of the
  // process runs the once-per-process steps first. `process` outlives the
  // window.
  OryxBaseWindow(unsigned flags, DeskProcess* process);
  OryxBaseWindow(const OryxBaseWindow&) = delete;
  OryxBaseWindow& operator=(const OryxBaseWindow&) = delete;
  virtual ~OryxBaseWindow();

  // Runs the page's call: the fourteen native functions (script_dispatch.h)
  // with this window's site texts. True when a function took the call.
  virtual bool DispatchScriptCall(const std::string& name, const std::vector<ScriptValue>& args,
                                  ScriptValue* result);

  // The GtkWindow; null once it has been destroyed.
  GtkWidget* window_handle() const { return windowHandle; }
  WebKitWebView* view() const { return view_; }

 protected:
  // Starts loading `address` into the view.
  void LoadPage(const char* address);
  // Whether the view may go to `uri`: the archive's addresses only.
  virtual bool MayNavigate(const std::string& uri) const;

  DeskProcess& process() { return *process_; }
  // What setup_website stored: setupFirstText, siteRoot, siteLanguage.
  DeskPage& page() { return page_; }

 private:
  static void OnDestroy(GtkWidget* widget, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void OnTitle(GObject* view, GParamSpec* spec, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnScriptCall(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
  static void OnConsole(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);
  static void OnDragData(GtkWidget* view, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                         guint time, gpointer self);

  DeskProcess* process_;
  unsigned flags_;
  GtkWidget* windowHandle = nullptr;
  WebKitWebView* view_ = nullptr;
  DeskPage page_;
  bool shown_ = false;
  bool load_failed_ = false;
};

// The program's one window: flags kHomeWindowFlags, the page
// "this://app/main.htm".
class OryxHomeWindow : public OryxBaseWindow {
 public:
  explicit OryxHomeWindow(DeskProcess* process);
  ~OryxHomeWindow() override;
};

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_WINDOW_DESK_WINDOW_H_
