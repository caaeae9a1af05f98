/*
 * Lets the host create, share, load, mount, start and stop site objects, and gives the request and
 * response commands their access to the site. A cell holds an address that is looked up among the
 * live objects before use, so a site is registered when it gets its cell and unregistered before
 * its last reference goes. Cells and mounts each hold references. Release and unmounting both end
 * in DropReference, which takes the site down in a fixed order when the last one leaves. Settings,
 * path and log commands are thin calls on the site found this way.
 */
#include "oryxlib/http/exports/server_commands.h"


#include <cstdio>
#include <string>
#include <vector>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/exports/response_commands.h"
#include "oryxlib/http/site/editor/editor_render.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/http/transport/transport_server.h"
#include "oryxlib/http/site/view_registry.h"

namespace oryx {
namespace http_server {

// Joins `relative` to the directory that `kind` selects; an empty `relative` is joined as "/".
// With kind 4 and "a.html" the result is a.html under the template directory. An unknown kind
// copies `relative` unchanged and returns false, so `out` is written in every case and callers can
// still use it after false.
bool ResolveSitePath(const VHTTPServerConfig& site, int32_t kind, const std::string& relative,
                     std::string* out) {
  const VHTTPServerSettings& t = site.typed();
  // Points into the site's own settings, so no text is copied before the join.
  const std::string* dir = nullptr;
  switch (kind) {
    case 0: dir = &site.root(); break;
    case 1: dir = &t.temp_dir; break;
    case 2: dir = &t.web_root; break;
    case 3: dir = &t.conf_dir; break;
    case 4: dir = &t.tpl_dir; break;
    case 5: dir = &t.module_dir; break;
    case 6: dir = &t.log_dir; break;
    default:
      *out = relative;
      return false;
  }
  *out = PathJoin(*dir, relative.empty() ? std::string("/") : relative);
  return true;
}

namespace detail {

// Null when the argument is no live object of the server kind, which is what makes the commands
// below answer false or empty for a stale cell.
ZNHttpServer* ServerArg(int32_t argc, const HostArg* args, int32_t i) {
  return ZNHttpServer::FromHandle(LiveObjectArg(argc, args, i, kHostObjHttpServer));
}

// ---- What the request and response commands need of the site object ----

VList* MatchedViewTags(const IZNHTTPRequest& request) {
  // The list still belongs to the subscription; the caller only borrows it. Null means that no
  // view matched or that the view has no tag list.
  const HTTPFuncSubcribe* s = request.subscription();
  return s ? s->tag_list.get() : nullptr;
}

int32_t WorkerNumberOf(HttpSiteContext* context, uint32_t tid) {
  // The workers number themselves in their top site's map only, so a view
  // of a mounted module asks the top site.
  ZNHttpServer* site = ZNHttpServer::FromContext(context);
  ZNHttpServer* top = site ? site->TopSite() : nullptr;
  // 0 stands for a request without a site object or without a top site.
  return top ? top->WorkerNumber(tid) : 0;
}

std::string MatchedTemplatePath(const IZNHTTPResponse& response) {
  const HTTPFuncSubcribe* s = response.subscription();
  return s ? s->template_path : std::string();
}

std::string RenderTemplate(IZNHTTPResponse& response, const std::string& path, VMap* data, bool page) {
  ZNHttpServer* site = ZNHttpServer::FromContext(response.site());
  // A missing site object gives an empty text and no exception, so the callers treat it as a
  // finished rendering.
  if (site == nullptr) return std::string();
  oryx::ZNTmplManager& templates = site->templates();
  IZNHTTPRequest* request = response.request();
  // In edit mode a view's page is the editor (or its preview) for those the
  // editor admits; everyone else gets the page as outside edit mode.
  if (page && oryx::AdmitsEditor(templates, request, &response)) {
    // Only the exact text "true" selects the preview. Any other value, or none, opens the editor
    // page.
    if (request->GetParamText("__EDITOR_PREVIEW") == "true") {
      return templates.RenderPreview(request, site, path, data, site->Encode());
    }
    return oryx::RenderEditorPage(templates, request, site, path, data, site->Encode(), request->target());
  }
  return templates.RenderToString(request, path, data, site->Encode());
}

// `flags` must point at four values, in the order all, config, cookies, params; they are handed on
// one by one.
int32_t TemplateLabels(IZNHTTPResponse& response, const std::string& path, const bool* flags,
                       std::vector<std::string>* out) {
  ZNHttpServer* site = ZNHttpServer::FromContext(response.site());
  if (site == nullptr) return 0;
  try {
    return site->templates().GetTemplateLabels(response.request(), path, site->Encode(), out, flags[0], flags[1],
                                               flags[2], flags[3]);
  } catch (const std::exception&) {
    // The template does not parse (its report is in the error log): it has
    // no labels to give.
    out->clear();
    // The list was cleared first because the call may have added labels before it threw. The
    // clearing also takes out whatever the caller had in it.
    return 0;
  }
}

bool SendSiteFile(IZNHTTPResponse& response, const std::string& path) {
  ZNHttpServer* site = ZNHttpServer::FromContext(response.site());
  return site != nullptr && site->SendFile(response, path);
}

}  // namespace detail

namespace {

using detail::PutText;
using detail::ServerArg;
using detail::TextArg;

ZNHttpServer* Self(int32_t argc, HostArg* args) { return ServerArg(argc, args, 0); }

// A whole address from a record: a 32-bit integer record is zero-extended,
// every other record gives its 8-byte value.
intptr_t AddressArg(int32_t argc, const HostArg* args, int32_t i) {
  // A missing argument gives 0, which FunctionArg turns into a null function.
  return HasArg(argc, args, i) ? oryx::ArgAddress(args[i]) : 0;
}

ViewFunc FunctionArg(int32_t argc, const HostArg* args, int32_t i) {
  return reinterpret_cast<ViewFunc>(AddressArg(argc, args, i));
}

// The non-null text arguments from index `from` on, in order.
std::vector<std::string> TagArgs(int32_t argc, const HostArg* args, int32_t from) {
  std::vector<std::string> tags;
  for (int32_t i = from; i < argc; ++i) {
    // Arguments of other types are passed over, so positions in the result can differ from those
    // in the call. An empty but non-null text is kept as a tag.
    if (args[i].type == kHostText && args[i].value.ptr != nullptr) tags.emplace_back(ArgText(args[i]));
  }
  return tags;
}

// Declared ahead because the functions form a ring: DropReference calls DetachModules, which calls
// Unmounted, which calls DropReference for the module. A module that loses its last reference this
// way lets go of its own modules in turn.
void DropReference(ZNHttpServer* site);

// A module site leaving its parent: it writes into its own logs again (the
// parent's may go with the parent), then the mount's reference goes.
void Unmounted(ZNHttpServer* module) {
  // Must come before the reference is dropped, since that may destroy the module.
  module->set_logs_in_use(module->logs());
  DropReference(module);
}

// The modules mounted through the server family leave a site that is
// about to be destroyed, each with the reference its mount held, so that
// none keeps a link to the destroyed parent.
void DetachModules(ZNHttpServer* site) {
  // The names are gathered first and the modules unmounted afterwards, so the mount list is not
  // changed while it is being walked.
  std::vector<std::string> names;
  for (const VHTTPServerMod& mount : site->modules()) {
    auto* child = dynamic_cast<ZNHttpServer*>(mount.child);
    // Only mounts of this mode hold the reference taken by LoadMod. Children mounted in another
    // way have none to give back here and are left alone.
    if (child && child->module_mode() == kModuleMounted && IsLiveSite(child)) {
      names.push_back(mount.name);
    }
  }
  for (const std::string& name : names) {
    // The reference goes only when UnmountModule hands the child back, so one mount gives back
    // exactly one reference.
    if (ZNHttpServer* child = site->UnmountModule(name.c_str())) Unmounted(child);
  }
}

// One reference of a site goes. The last one stops the site, detaches its
// modules and forgets it in the registry; ReleaseRef then destroys it.
void DropReference(ZNHttpServer* site) {
  // Tested before ReleaseRef, because the site may no longer exist after it. With two references
  // left only the count goes down and the site keeps serving; with one left the whole teardown
  // runs.
  if (site->refs() <= 1) {
    // Stopping comes first, while the modules are still mounted and the site is still registered,
    // so the modules are not taken away from a site that is still serving.
    site->StopTransport();
    DetachModules(site);
    // From here on a cell that still holds this address no longer resolves to a site, which has to
    // be so before the memory is released.
    UnregisterLiveObject(ZNHttpServer::HandleOf(site));
  }
  site->ReleaseRef();
}

// A new object cell for a site made here; the site is destroyed when the
// runtime yields no cell.
void PutNewServer(HostArg* r, ZNHttpServer* site) {
  // The cell is made before the site is registered, so the failure path has no registry entry to
  // undo.
  HostCell* cell = MakeObjectCell(ZNHttpServer::HandleOf(site));
  if (cell == nullptr) {
    site->ReleaseRef();
    SetPtrResult(r, nullptr);
    return;
  }
  RegisterLiveObject(ZNHttpServer::HandleOf(site), kHostObjHttpServer);
  SetPtrResult(r, cell);
}

// By-reference object variable i (the record's value is the variable's
// address): its old cell freed, a new cell holding `object` stored.
void StoreVariable(HostArg& arg, intptr_t object) {
  auto* variable = static_cast<HostCell**>(arg.value.ptr);
  if (variable == nullptr) return;
  // Frees the old cell alone. The object it named is not released here.
  if (*variable != nullptr) HostFree(*variable);
  *variable = MakeObjectCell(reinterpret_cast<void*>(object));
}

// A site's running worker count: its top site's transport's.
int32_t RunningWorkers(ZNHttpServer& site) {
  // Workers belong to the top site's transport, so a mounted module reports its parent's count and
  // not 0.
  ZNHttpServer* top = site.TopSite();
  return top ? top->RunningWorkers() : 0;
}

}  // namespace
}  // namespace http_server
}  // namespace oryx

using oryx::HostArg;
using oryx::http_server::ZNHttpServer;
using oryx::http_server::detail::PutText;
using oryx::http_server::detail::TextArg;

namespace hs = oryx::http_server;

// "[用户] ", the prefix of module log lines.
static const char kUserLogPrefix[] = "[\xd3\xc3\xbb\xa7] ";

// ---- lifetime ----------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverCreate(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = hs::detail::CellArg(argc, args, 0);
  if (!cell) return;
  auto* site = new ZNHttpServer;
  // This reference belongs to the cell, and Release gives it back.
  site->AddRef();
  oryx::RegisterLiveObject(ZNHttpServer::HandleOf(site), hs::kHostObjHttpServer);
  *cell = ZNHttpServer::HandleOf(site);
}

ORYX_EXPORT void oryx_httpserverClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = hs::detail::CellArg(argc, args, 0);
  if (!cell) return;
  ZNHttpServer* source = hs::detail::ServerArg(argc, args, 1);
  // Both cells then name the same site, and each holds its own reference, so either can be
  // released first. If the source is not live, the target cell becomes null.
  if (source) source->AddRef();
  *cell = source != nullptr ? ZNHttpServer::HandleOf(source) : nullptr;
}

ORYX_EXPORT void oryx_httpserverCloneTo(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  if (!site) {
    oryx::SetPtrResult(result, nullptr);
    return;
  }
  // Unlike Clone, which shares one site between two cells, this puts the separate object made by
  // site->Clone() into a new cell. PutNewServer adds no reference of its own.
  hs::PutNewServer(result, site->Clone());
}

ORYX_EXPORT void oryx_httpserverRelease(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1) return;
  // The cell is cleared right after this, so a second Release of it finds no site and cannot drop
  // a reference that another cell or a mount holds.
  if (ZNHttpServer* site = hs::Self(argc, args)) hs::DropReference(site);
  hs::detail::ClearCellArg(argc, args, 0);
}

// ---- loading, starting, stopping -------------------------------------------------

ORYX_EXPORT void oryx_httpserverInit(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // A relative root is taken from the current directory now, so that every
  // path the site joins to it later is absolute.
  const std::string given = TextArg(argc, args, 1);
  // An empty root stays empty, so that the test below refuses it instead of a path being made from
  // it.
  const std::string root = given.empty() ? given : oryx::PathMakeAbsolute(given);
  // A pack lying in the directory is not loaded: that is InitFromWebPack.
  if (site) site->DropPack();
  // The pack has already been dropped at this point, also when an empty root or a failing Load
  // makes the result false.
  oryx::SetBoolResult(result, site && !root.empty() && site->Load(root.c_str(), nullptr, false));
}

// The steps build on each other: variables and edit mode are set, the site is loaded if needed, a
// transport is attached, and only then does StartSite run. A failure to load returns before the
// last two, with the variables and edit mode already changed.
ORYX_EXPORT void oryx_httpserverStart(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  if (!site) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // The presence of the argument decides. Without it the variables of an earlier start are cleared
  // and not carried over.
  if (oryx::HasArg(argc, args, 1)) {
    site->ImportVariables(
        static_cast<oryx::VMap*>(hs::detail::LiveObjectArg(argc, args, 1, oryx::kHostObjMap)));
  } else {
    site->ClearVariables();
  }
  // Set anew at each start: leaving the argument out switches edit mode off, even if it was on
  // before.
  site->SetEditMode(oryx::HasArg(argc, args, 2) && oryx::ArgBool(args[2]));
  // A site that was never loaded is loaded from the current directory.
  if (!site->loaded()) {
    const std::string cwd = oryx::GetCurrentDir();
    // An unknown current directory counts as a failed load, so Load is not called with an empty
    // path.
    if (cwd.empty() || !site->Load(cwd.c_str(), nullptr, false)) {
      oryx::SetBoolResult(result, false);
      return;
    }
  }
  // A site started through the commands serves over the network.
  if (site->transport() == nullptr) site->set_transport(hs::MakeHttpTransport());
  // A transport that was already attached is kept, so a site that is stopped and started again
  // goes on with the same one.
  oryx::SetBoolResult(result, site->StartSite());
}

ORYX_EXPORT void oryx_httpserverStop(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // Read before the stop, because the result tells whether the site was serving. Stopping an idle
  // site therefore answers false.
  const bool running = site && site->serving();
  if (running) site->StopTransport();
  oryx::SetBoolResult(result, running);
}

// ---- subscriptions ------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverSubscribeInitFunc(HostArg*, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // A missing argument hands over a null function. There is no result to tell the caller whether a
  // site was found.
  if (site) site->set_init_func(reinterpret_cast<ZNHttpServer::InitFunc>(hs::AddressArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_httpserverRegistPathFunc(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const std::string path = TextArg(argc, args, 2);
  if (!site || path.empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  std::string template_path;
  // Keeps two cases apart: a missing template argument is passed on as a null pointer, a present
  // but empty one as "".
  const bool has_template = oryx::HasArg(argc, args, 3);
  if (has_template) template_path = oryx::ArgText(args[3]);
  // template_path is declared outside the condition so that the pointer taken from it stays valid
  // during this call. The tags begin at argument 4.
  oryx::SetBoolResult(result, site->RegistPathFunc(hs::FunctionArg(argc, args, 1), path,
                                                   has_template ? template_path.c_str() : nullptr,
                                                   hs::TagArgs(argc, args, 4)));
}

ORYX_EXPORT void oryx_httpserverRegistGlobalFunc(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // There is no path or template here, so the tags begin at argument 2.
  oryx::SetBoolResult(result, site && site->RegistGlobalFunc(hs::FunctionArg(argc, args, 1),
                                                             hs::TagArgs(argc, args, 2)));
}

ORYX_EXPORT void oryx_httpserverUnregistPathFunc(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // The function address is the only key given; the command has no way to name a single path.
  oryx::SetBoolResult(result, site && site->UnregistPathFunc(hs::FunctionArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_httpserverUnregistGlobalFunc(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  oryx::SetBoolResult(result, site && site->UnregistGlobalFunc(hs::FunctionArg(argc, args, 1)));
}

// ---- modules --------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverLoadMod(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  ZNHttpServer* module = hs::detail::ServerArg(argc, args, 1);
  const std::string name = TextArg(argc, args, 2);
  const std::string path = TextArg(argc, args, 3);
  // A site cannot be mounted into itself, and a mount needs a name because UnLoadMod finds it by
  // that. MountModule stands last, so it is tried only when all the other conditions hold. An
  // empty path is let through to it.
  if (!site || !module || module == site || name.empty() ||
      !site->MountModule(module, path.c_str(), name.c_str(), oryx::http_server::kModuleMounted)) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // The mount's own reference, taken only once mounting has succeeded. A module held by one cell
  // goes from 1 to 2; when that cell is released it is back at 1 and the mount keeps it alive,
  // until Unmounted drops the last one.
  module->AddRef();
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_httpserverUnLoadMod(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const std::string name = TextArg(argc, args, 1);
  ZNHttpServer* module = site && !name.empty() ? site->UnmountModule(name.c_str()) : nullptr;
  if (module) hs::Unmounted(module);
  // Unmounted may have destroyed the module, so the pointer is only compared with null here and
  // must not be followed.
  oryx::SetBoolResult(result, module != nullptr);
}

// ---- settings ---------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverGetConfigValue(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  PutText(result, site ? site->Get(TextArg(argc, args, 1)) : std::string());
}

ORYX_EXPORT void oryx_httpserverGetConfigToString(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  PutText(result, site ? site->ToString() : std::string());
}

ORYX_EXPORT void oryx_httpserverSetConfig(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const std::string key = TextArg(argc, args, 1);
  if (!site || key.empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // An empty or missing value is passed on as the empty text; only an empty key is refused.
  site->Set(key, TextArg(argc, args, 2));
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_httpserverUpdateConfig(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // A separate command from SetConfig, so a script can set several keys and then apply them with
  // one call.
  if (site) site->ApplySettings();
  oryx::SetBoolResult(result, site != nullptr);
}

// ---- site paths ---------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverGetDirPath(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const int32_t kind = oryx::HasArg(argc, args, 1) ? args[1].value.i32 : 0;
  std::string path;
  // With an unknown kind the helper leaves the empty text, which is replaced by "/". Without a
  // site the result stays empty, so the two cases can be told apart.
  if (site && !hs::ResolveSitePath(*site, kind, std::string(), &path)) path = "/";
  PutText(result, path);
}

ORYX_EXPORT void oryx_httpserverGetFilePath(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const int32_t kind = oryx::HasArg(argc, args, 1) ? args[1].value.i32 : 0;
  const std::string relative = TextArg(argc, args, 2);
  std::string path;
  // An unknown kind returns the given text itself, and only an empty one turns into "/". Kind 9
  // with "a/b.txt" gives "a/b.txt", and kind 9 with "" gives "/".
  if (site && !hs::ResolveSitePath(*site, kind, relative, &path) && path.empty()) path = "/";
  PutText(result, path);
}

ORYX_EXPORT void oryx_httpserverMoveFile(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  const std::string source = TextArg(argc, args, 1);
  if (!site || source.empty() || !oryx::PathFileExists(source)) {
    oryx::SetBoolResult(result, false);
    return;
  }
  std::string target;
  // The returned bool is not needed: with an unknown kind `target` is the text of argument 3 as
  // given, which lets the caller name a full path.
  hs::ResolveSitePath(*site, oryx::HasArg(argc, args, 2) ? args[2].value.i32 : 0,
                      TextArg(argc, args, 3), &target);
  // An empty target can only come from an unknown kind with no text, and is turned down before the
  // rename. Both names pass through FsName, so source and target are converted in the same way.
  const bool moved =
      !target.empty() && ::rename(oryx::FsName(source).c_str(), oryx::FsName(target).c_str()) == 0;
  // Only a successful move touches the caller's variable. Its old text is freed and replaced by
  // the resolved target, not by the relative text that was passed in.
  if (moved && oryx::HasArg(argc, args, 4)) {
    if (auto* variable = static_cast<char**>(args[4].value.ptr)) {
      oryx::HostFree(*variable);
      *variable = oryx::MakeHostText(target);
    }
  }
  oryx::SetBoolResult(result, moved);
}

// ---- members --------------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverGetObjectMapping(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // No reference is taken, unlike in GetValidate, so the cell does not keep the mapping or its
  // site alive.
  oryx::SetPtrResult(result, site ? oryx::MakeObjectCell(&site->object_mapping()) : nullptr);
}

ORYX_EXPORT void oryx_httpserverGetValidate(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  oryx::HostCell* cell = site ? oryx::MakeObjectCell(&site->validator()) : nullptr;
  // Taken only when there is a cell, since without one nobody could give the reference back.
  if (cell) site->validator().AddRef();  // the module's release gives it back
  oryx::SetPtrResult(result, cell);
}

ORYX_EXPORT void oryx_httpserverGetThreadCount(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  oryx::SetIntResult(result, site ? hs::RunningWorkers(*site) : 0);
}

ORYX_EXPORT void oryx_httpserverIsEditMode(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  oryx::SetBoolResult(result, site && site->IsEditMode());
}

ORYX_EXPORT void oryx_httpserverSetEditMode(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // Modules and sites without an editor server are refused. The result says whether the mode could
  // be set, not which mode is now in force.
  const bool can = site && !site->is_module() && site->templates().GetEditorServer() != nullptr;
  if (can) site->SetEditMode(oryx::HasArg(argc, args, 1) && oryx::ArgBool(args[1]));
  oryx::SetBoolResult(result, can);
}

ORYX_EXPORT void oryx_httpserverIsModuleServer(HostArg* result, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  oryx::SetBoolResult(result, site && site->is_module());
}

ORYX_EXPORT void oryx_httpserverGetPointAddr(HostArg* result, int32_t argc, HostArg* args) {
  // A cell without a live site gives address 0.
  oryx::SetLongResult(result, reinterpret_cast<intptr_t>(hs::Self(argc, args)));
}

// ---- logs -------------------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpserverWriteLog(HostArg*, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  // The cast makes the lookup of WriteInfo start in VHTTPServerConfig and not in ZNHttpServer. The
  // error log command below does the same with WriteError.
  if (site) static_cast<oryx::http_server::VHTTPServerConfig*>(site)->WriteInfo(kUserLogPrefix + TextArg(argc, args, 1));
}

ORYX_EXPORT void oryx_httpserverWriteErrorLog(HostArg*, int32_t argc, HostArg* args) {
  ZNHttpServer* site = hs::Self(argc, args);
  if (site) static_cast<oryx::http_server::VHTTPServerConfig*>(site)->WriteError(kUserLogPrefix + TextArg(argc, args, 1));
}

ORYX_EXPORT void oryx_httpserverhs12(HostArg*, int32_t, HostArg*) {}
ORYX_EXPORT void oryx_httpserverhs13(HostArg*, int32_t, HostArg*) {}
ORYX_EXPORT void oryx_httpserverhs14(HostArg*, int32_t, HostArg*) {}

// ---- integer handles ------------------------------------------------------------------------------

ORYX_EXPORT void oryx_gserverGetVHTTPServer(HostArg* result, int32_t argc, HostArg* args) {
  const intptr_t handle = hs::AddressArg(argc, args, 0);
  // A handle of 0 leaves the result record as it came in.
  if (handle != 0) oryx::SetPtrResult(result, oryx::MakeObjectCell(reinterpret_cast<void*>(handle)));
}

ORYX_EXPORT void oryx_gserverGetVHTTPServerObjects(HostArg* result, int32_t argc, HostArg* args) {
  const intptr_t request = hs::AddressArg(argc, args, 0);
  const intptr_t response = hs::AddressArg(argc, args, 1);
  if (oryx::HasArg(argc, args, 2)) {
    // A zero request is refused only when a variable was passed to receive it, and before either
    // variable is changed. A caller that wants just the response may leave argument 2 out.
    if (request == 0) {
      oryx::SetBoolResult(result, false);
      return;
    }
    hs::StoreVariable(args[2], request);
  }
  // A response of 0 is not refused: the variable then gets a cell made from a null address.
  if (oryx::HasArg(argc, args, 3)) hs::StoreVariable(args[3], response);
  oryx::SetBoolResult(result, true);
}

// ---- lists and maps from values --------------------------------------------------------------------

ORYX_EXPORT void oryx_globalCreateStoreList(HostArg* result, int32_t argc, HostArg* args) {
  auto* list = new oryx::VList(false);
  for (int32_t i = 0; i < argc; ++i) {
    // Values that cannot be stored are left out without an error, so the list may be shorter than
    // the argument count: three arguments with one such value give two entries.
    if (oryx::IsStorableHostType(args[i].type)) list->Append(oryx::VXValue::FromHostArg(args[i]));
  }
  oryx::HostCell* cell = oryx::MakeObjectCell(list);
  if (!cell) {
    // Without a cell nobody else knows the list, so it is emptied and deleted here, and the result
    // becomes null.
    list->Clear();
    delete list;
  }
  oryx::SetPtrResult(result, cell);
}

ORYX_EXPORT void oryx_globalCreateStoreMap(HostArg* result, int32_t argc, HostArg* args) {
  auto* map = new oryx::VMap(false);
  // Arguments are taken as key and value pairs. With five of them the pairs are 0-1 and 2-3, and
  // the last key, which has no value, is ignored.
  for (int32_t i = 0; i + 1 < argc; i += 2) {
    if (args[i].type != oryx::kHostText) continue;  // the whole pair is skipped
    if (!oryx::IsStorableHostType(args[i + 1].type)) continue;
    // A key that occurs twice keeps one entry, and the later value replaces the earlier one.
    map->Upsert(oryx::ArgText(args[i])).AssignHostArg(args[i + 1]);
  }
  oryx::HostCell* cell = oryx::MakeObjectCell(map);
  if (!cell) {
    // As with the list, a map that got no cell has no other owner and is given up here.
    map->Clear();
    delete map;
  }
  oryx::SetPtrResult(result, cell);
}
