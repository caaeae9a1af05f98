/*
 * Builds a hidden GTK window around a WebKit view and steers it through signal callbacks that
 * receive the window object as user data. The first load ends in OnLoadChanged, which shows the
 * window, or in OnLoadFailed, which ends the program. Console lines and dragged addresses are
 * passed on only while the view is on an archive page, and a script call goes to the bridge
 * together with the page's address. OnDestroy clears both widget pointers, which several callbacks
 * test before use.
 */
#include "oryxdesk/window/desk_window.h"

#include <json/json.h>

#include <cstdio>

#include "oryxdesk/script_dispatch.h"
#include "oryxdesk/window/app_scheme.h"
#include "oryxdesk/window/page_shim.h"
#include "oryxdesk/window/script_bridge.h"

namespace oryx {
namespace desk {
namespace {

// The window's size before the user changes it; it fits a 1280x800 screen.
constexpr int kDefaultWidth = 1200;
constexpr int kDefaultHeight = 760;

// The caller owns the returned reference. The shim runs before the page's own scripts, in the top
// frame only and only on archive pages; frames inside a page do not get it.
WebKitUserContentManager* NewContentManager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const char* const allow[] = {"this://app/*", nullptr};
  WebKitUserScript* shim = webkit_user_script_new(kPageShimSource, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, shim);
  webkit_user_script_unref(shim);
  return manager;
}

}  // namespace

OryxBaseWindow::OryxBaseWindow(unsigned flags, DeskProcess* process) : process_(process), flags_(flags) {
  windowHandle = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(windowHandle), kDefaultWidth, kDefaultHeight);
  gtk_window_set_resizable(GTK_WINDOW(windowHandle), (flags & kWindowResizable) != 0);
  gtk_window_set_decorated(GTK_WINDOW(windowHandle), (flags & kWindowTitleBar) != 0);
  // This and the later connections carry the object as a bare pointer, so it has to exist as long
  // as the widgets can emit signals.
  g_signal_connect(windowHandle, "destroy", G_CALLBACK(&OryxBaseWindow::OnDestroy), this);

  // Has to precede any load: the archive is opened here, and the view's requests are answered from
  // it.
  if (!process_->first_window_done()) process_->RunFirstWindowSteps();

  WebKitUserContentManager* manager = NewContentManager();
  // Connect before registering, so that no message is missed.
  g_signal_connect(manager, "script-message-with-reply-received::oryx", G_CALLBACK(&OryxBaseWindow::OnScriptCall),
                   this);
  // The name after "::" in the signal has to equal the name registered here, otherwise the
  // callback does not run.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
  g_signal_connect(manager, "script-message-received::oryxConsole", G_CALLBACK(&OryxBaseWindow::OnConsole), this);
  webkit_user_content_manager_register_script_message_handler(manager, kConsoleHandlerName);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", process_->web_context(),
                                       "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_default_charset(settings, "utf-8");

  g_signal_connect(view_, "load-changed", G_CALLBACK(&OryxBaseWindow::OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&OryxBaseWindow::OnLoadFailed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&OryxBaseWindow::OnTitle), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&OryxBaseWindow::OnDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&OryxBaseWindow::OnWebProcessTerminated), this);
  // Before the view's own handler, which passes the drag on to the page.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&OryxBaseWindow::OnDragData), this);
  // The container takes over the view's floating reference, so destroying the window destroys the
  // view too.
  gtk_container_add(GTK_CONTAINER(windowHandle), GTK_WIDGET(view_));
}

OryxBaseWindow::~OryxBaseWindow() {
  // Destroying emits "destroy", so OnDestroy runs within this call and, for a main window, also
  // asks the program to quit. A window the user has closed has a null handle and is not destroyed
  // twice.
  if (windowHandle != nullptr) gtk_widget_destroy(windowHandle);
}

bool OryxBaseWindow::DispatchScriptCall(const std::string& name, const std::vector<ScriptValue>& args,
                                        ScriptValue* result) {
  // `desk::` picks the free function; the bare name would find this member. page_ belongs to this
  // window, so site texts are not shared between windows.
  return desk::DispatchScriptCall(process_->app(), page_, name, args, result);
}

void OryxBaseWindow::LoadPage(const char* address) { webkit_web_view_load_uri(view_, address); }

bool OryxBaseWindow::MayNavigate(const std::string& uri) const { return IsAppAddress(uri); }

void OryxBaseWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  window->windowHandle = nullptr;
  window->view_ = nullptr;
  // Quit ignores this 0 when a failure has already given its own code.
  if ((window->flags_ & kWindowMain) != 0) window->process_->Quit(0);
}

void OryxBaseWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  // WebKit reports FINISHED after a failed load as well, so load_failed_ keeps the window hidden;
  // shown_ lets later page changes pass without showing it again.
  if (event != WEBKIT_LOAD_FINISHED || window->shown_ || window->load_failed_) return;
  window->shown_ = true;
  gtk_widget_show_all(window->windowHandle);
}

gboolean OryxBaseWindow::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  // Once the page is up, a failed load shows the view's own error page.
  if (window->shown_) return FALSE;
  window->load_failed_ = true;
  std::fprintf(stderr, "oryxdesk: the page %s could not be loaded: %s\n", uri, error->message);
  window->process_->Quit(1);
  // TRUE tells WebKit that the failure is handled, which suppresses its error page.
  return TRUE;
}

void OryxBaseWindow::OnTitle(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  // OnDestroy clears both pointers together, so this test also covers view_.
  if (window->windowHandle == nullptr) return;
  const gchar* title = webkit_web_view_get_title(window->view_);
  gtk_window_set_title(GTK_WINDOW(window->windowHandle), title != nullptr ? title : "");
}

gboolean OryxBaseWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  // Response decisions stay with WebKit. They have to leave here, because the cast below holds
  // only for the navigation and new-window kinds.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  // A new-window request fails the first test even for an archive address. A missing address has
  // become "", which IsAppAddress rejects.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && window->MayNavigate(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  std::fprintf(stderr, "oryxdesk: navigation refused: %s\n", target.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void OryxBaseWindow::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  std::fprintf(stderr, "oryxdesk: the page's web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or terminated");
  window->process_->Quit(1);
}

gboolean OryxBaseWindow::OnScriptCall(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  const gchar* page = window->view_ != nullptr ? webkit_web_view_get_uri(window->view_) : nullptr;
  std::string wire;
  // A message of another type leaves `wire` empty and still goes to the bridge, so the page gets a
  // reply in that case too.
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    wire = text;
    g_free(text);
  }
  const BridgeReply answer = AnswerBridgeMessage(
      page != nullptr ? page : "", wire,
      [window](const std::string& name, const std::vector<ScriptValue>& args, ScriptValue* result) {
        // Called through the virtual method, so a derived window's override takes effect for page
        // calls.
        return window->DispatchScriptCall(name, args, result);
      });
  if (answer.handled) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.value.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, answer.error.c_str());
  }
  return TRUE;
}

void OryxBaseWindow::OnConsole(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  if (!window->process_->copy_console() || window->view_ == nullptr) return;
  const gchar* page = webkit_web_view_get_uri(window->view_);
  if (page == nullptr || !IsAppAddress(page)) return;
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  std::fprintf(stdout, "%s\n", text);
  std::fflush(stdout);
  g_free(text);
}

void OryxBaseWindow::OnDragData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                gpointer self) {
  auto* window = static_cast<OryxBaseWindow*>(self);
  if (window->view_ == nullptr) return;
  const gchar* page = webkit_web_view_get_uri(window->view_);
  if (page == nullptr || !IsAppAddress(page)) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  // Null when the dragged data is no list of addresses, such as plain text.
  if (uris == nullptr) return;
  Json::Value list(Json::arrayValue);
  for (gchar** uri = uris; *uri != nullptr; ++uri) list.append(*uri);
  g_strfreev(uris);
  // The JSON text doubles as a JavaScript literal: two addresses a and b give detail: ["a","b"].
  // The writer escapes quotes and backslashes within an address, and the empty indentation keeps
  // the list on one line.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + kDragDataEventName +
                             "', {detail: " + Json::writeString(builder, list) + "}));";
  // Only starts the script; with no callback, its result is not looked at.
  webkit_web_view_evaluate_javascript(window->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

OryxHomeWindow::OryxHomeWindow(DeskProcess* process) : OryxBaseWindow(kHomeWindowFlags, process) {
  // The base constructor has finished by now, so the view and its signal handlers exist before the
  // first load event.
  LoadPage(kAppMainPage);
}

OryxHomeWindow::~OryxHomeWindow() = default;

}  // namespace desk
}  // namespace oryx
