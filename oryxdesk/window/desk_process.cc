/*
 * Holds what the windows of the process share and answers WebKit's requests for the two schemes.
 * The first window loads the archive, after which "this" requests are served out of the bytes held
 * here; a loading problem is kept as text and added to the reason of each failed one.
 * RunFirstWindowSteps has to come before the first page load, or its items are not found.
 */
#include "oryxdesk/window/desk_process.h"

#include <gio/gio.h>

#include "oryxdesk/script_value.h"
#include "oryxdesk/window/app_scheme.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace desk {
namespace {

void Answer(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
  if (answer.outcome != SchemeAnswer::Outcome::kServed) {
    GError* error = g_error_new_literal(
        G_IO_ERROR, answer.outcome == SchemeAnswer::Outcome::kRefused ? G_IO_ERROR_INVALID_ARGUMENT : G_IO_ERROR_NOT_FOUND,
        answer.reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live as long as the process: the stream reads them in place.
  GInputStream* stream = g_memory_input_stream_new_from_data(answer.bytes.data(),
                                                             static_cast<gssize>(answer.bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

DeskProcess::DeskProcess(DeskApp* app, bool copy_console) : app_(app), copy_console_(copy_console) {}

void DeskProcess::RunFirstWindowSteps() {
  if (first_window_done_) return;
  const std::string path = PathJoin(app_->app_directory(), kUiArchiveFileName);
  ui_archive_bytes_ = ReadFileToString(path);
  std::string error;
  // An empty file counts as a missing one. ui_archive_bytes_ must not change once Open has
  // succeeded, since the items are views into it. The native side is started whether or not the
  // archive opened.
  if (ui_archive_bytes_.empty()) {
    archive_problem_ = "no UI archive " + AnsiToWide(path);
  } else if (!archive_.Open(ui_archive_bytes_, &error)) {
    archive_problem_ = AnsiToWide(path) + " is no UI archive: " + error;
  }
  app_->Start();
  first_window_done_ = true;
}

WebKitWebContext* DeskProcess::web_context() {
  if (web_context_ != nullptr) return web_context_;
  web_context_ = webkit_web_context_new_ephemeral();
  // WebKit requires the sandbox choice before the context's first web process, so it is made
  // before the context is handed out.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The callbacks get a bare `this` with no destroy notify, so the process object has to outlive
  // the context.
  webkit_web_context_register_uri_scheme(web_context_, "this", &DeskProcess::OnThisRequest, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, "res", &DeskProcess::OnResRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Secure makes "this" count like https for mixed content; CORS-enabled lets cross-origin
  // requests to it proceed under the CORS rules. "res" gets neither.
  webkit_security_manager_register_uri_scheme_as_secure(security, "this");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "this");
  return web_context_;
}

void DeskProcess::OnThisRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* process = static_cast<DeskProcess*>(self);
  SchemeAnswer answer = AnswerAppAddress(webkit_uri_scheme_request_get_uri(request), process->archive_);
  if (answer.outcome != SchemeAnswer::Outcome::kServed && !process->archive_problem_.empty()) {
    answer.reason += " (" + process->archive_problem_ + ")";
  }
  Answer(request, answer);
}

void DeskProcess::OnResRequest(WebKitURISchemeRequest* request, gpointer) {
  Answer(request, AnswerResAddress(webkit_uri_scheme_request_get_uri(request)));
}

void DeskProcess::Quit(int exit_code) {
  // The first call wins: after a failed load's Quit(1), closing the main window cannot turn the
  // code into 0.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = exit_code;
  // gtk_main_quit is valid only inside a running loop; a call made outside one just records
  // quitting_ and the code.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace desk
}  // namespace oryx
