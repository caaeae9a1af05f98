/*
 * Turns what is known about one page into the map that the editor's index page is rendered with.
 * The caller first has AppendVariableGroups build the list of insertable tags from the request and
 * the site, then passes that list with the filled EditorPageParts to FillEditorInitData. Keys and
 * labels are GBK bytes written as escapes, and texts held in the page charset are converted to GBK
 * on their way into the map.
 */
#include "oryxlib/http/site/editor/editor_page.h"

#include <utility>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/http/site/editor/editor_server.h"

namespace oryx {

namespace {

// Holds no "?" or "&" itself; PreviewUrlFor adds whichever the place of insertion needs.
const char kPreviewParam[] = "__EDITOR_PREVIEW=true";

// Variable groups (GBK).
const char kGroups[] = "\xB1\xE4\xC1\xBF\xB1\xEA\xC7\xA9\xD7\xE9";          // 变量标签组
const char kGroupName[] = "\xB7\xD6\xD7\xE9\xC3\xFB\xB3\xC6";               // 分组名称
const char kGroupPrefix[] = "\xB7\xD6\xD7\xE9\xC7\xB0\xD7\xBA";             // 分组前缀
const char kGroupList[] = "\xB7\xD6\xD7\xE9\xC1\xD0\xB1\xED";               // 分组列表
const char kItemName[] = "\xC3\xFB\xB3\xC6";                                 // 名称
const char kItemTag[] = "\xB1\xE4\xC1\xBF";                                  // 变量
const char kParamsGroup[] = "\xC7\xEB\xC7\xF3\xB2\xCE\xCA\xFD";             // 请求参数
const char kParamsPrefix[] = "_\xB2\xCE\xCA\xFD";                            // _参数
const char kUrlsGroup[] = "\xCD\xF8\xD6\xB7";                                // 网址
// A complete tag with its braces, unlike the prefixes around it, because the path follows it
// directly: "/a" becomes "{{_模块路径}}/a".
const char kModulePathTag[] = "{{_\xC4\xA3\xBF\xE9\xC2\xB7\xBE\xB6}}";       // {{_模块路径}}
const char kConfigGroup[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC5\xE4\xD6\xC3";     // 服务器配置
const char kConfigPrefix[] = "_\xC5\xE4\xD6\xC3";                            // _配置
const char kCookiesGroup[] = "COOKIES";
const char kCookiesPrefix[] = "_COOKIES";

VXValue NewMapValue() {
  VXValue v;
  v.Reset(VSTORETYPE_MAP, new VMap(false));
  return v;
}

VXValue NewListValue() {
  VXValue v;
  v.Reset(VSTORETYPE_LIST, new VList(false));
  return v;
}

void SetText(VMap* map, const char* key, const std::string& text) { map->Upsert(key).SetStdString(text); }

// A group map: name and prefix (unless `anonymous`), and an item per
// (name, tag) pair.
VXValue MakeGroup(const char* name, const char* prefix, const std::vector<std::pair<std::string, std::string>>& items,
                  bool anonymous) {
  VXValue group = NewMapValue();
  VMap* g = group.GetMapPtr();
  if (!anonymous) {
    SetText(g, kGroupName, name);
    SetText(g, kGroupPrefix, prefix);
  }
  VXValue list = NewListValue();
  for (const auto& item : items) {
    VXValue entry = NewMapValue();
    SetText(entry.GetMapPtr(), kItemName, item.first);
    SetText(entry.GetMapPtr(), kItemTag, item.second);
    list.GetListPtr()->Append(entry);
  }
  // Each entry is filled before it is appended, and the list before it is stored here, so the
  // result does not depend on whether storing a value copies or shares it.
  g->Upsert(kGroupList) = list;
  return group;
}

// (name, "{{" + prefix + "." + name + "}}") for every key of the map.
std::vector<std::pair<std::string, std::string>> NameTags(const VMap* map, const char* prefix) {
  std::vector<std::pair<std::string, std::string>> items;
  // A null map gives no items, but the caller still appends the group, with an empty list. For a
  // parameter "id" and the prefix "_参数" the tag is "{{_参数.id}}".
  if (map == nullptr) return items;
  for (const auto& entry : *map) items.emplace_back(entry.first, "{{" + std::string(prefix) + "." + entry.first + "}}");
  return items;
}

}  // namespace

std::string PreviewUrlFor(const std::string& page_url) {
  std::string url = page_url;
  const size_t query = url.find('?');
  // "/a?x=1" becomes "/a?__EDITOR_PREVIEW=true&x=1"; the page's own parameters stay behind the new
  // one.
  if (query != std::string::npos) return url.insert(query + 1, std::string(kPreviewParam) + "&");
  const size_t fragment = url.find('#');
  // The query has to stand before the "#", since a browser does not send the fragment and the
  // server would not see the parameter: "/a#t" becomes "/a?__EDITOR_PREVIEW=true#t".
  if (fragment != std::string::npos) return url.insert(fragment, std::string("?") + kPreviewParam);
  return url + "?" + kPreviewParam;
}

void EscapeAngleBrackets(std::string* text) {
  // The two replacements do not disturb each other, as neither inserted text contains an angle
  // bracket.
  ReplaceAll(*text, "<", "&lt;");
  ReplaceAll(*text, ">", "&gt;");
}

void AppendVariableGroups(const http_server::IZNHTTPRequest& request, http_server::ZNHttpServer& site, VList* out) {
  out->Append(MakeGroup(kParamsGroup, kParamsPrefix, NameTags(request.params(), kParamsPrefix), false));

  std::vector<std::pair<std::string, std::string>> urls;
  const std::vector<http_server::HTTPFuncSubcribe*> views = site.registry().ViewsInOrder();
  for (const http_server::HTTPFuncSubcribe* view : views) {
    // A path that two views share is listed once for each of them.
    for (const std::string& path : view->paths) {
      if (!path.empty() && path[0] != '@') urls.emplace_back(path, kModulePathTag + path);
    }
  }
  // The group loses its name only when the site has no views. A site whose views have nothing but
  // "@" paths keeps the name, with an empty list.
  out->Append(MakeGroup(kUrlsGroup, "", urls, views.empty()));

  std::vector<std::pair<std::string, std::string>> keys;
  for (const std::string& key : site.key_order()) keys.emplace_back(key, "{{" + std::string(kConfigPrefix) + "." + key + "}}");
  out->Append(MakeGroup(kConfigGroup, kConfigPrefix, keys, false));

  out->Append(MakeGroup(kCookiesGroup, kCookiesPrefix, NameTags(request.cookies(), kCookiesPrefix), false));
}

void FillEditorInitData(const EditorPageParts& parts, const VList& groups, VMap* init) {
  // Only for parts held in the page charset. File paths, the sample and the model names are GBK
  // already and must not go through it, or they would be converted twice.
  auto gbk = [&](const std::string& page_text) { return ConvertCharset(page_text, parts.charset, "GBK"); };
  // Takes its argument by value, so escaping works on a copy and the unescaped text is still there
  // for "editor_text" and "source_text".
  auto escaped = [](std::string text) {
    EscapeAngleBrackets(&text);
    return text;
  };
  const std::string root = kEditorMountPath;
  const std::string editor_text = gbk(parts.editor_text);
  const std::string source = gbk(parts.source);

  SetText(init, "root", root);
  SetText(init, "encoding", parts.charset);
  SetText(init, "file", parts.file);
  SetText(init, "filename", PathGetFileName(parts.file, true));
  // The route names are joined on without a separator, so the mount path has to end in "/", giving
  // "/@@__EDITOR__/sync".
  SetText(init, "func_sync", root + "sync");
  SetText(init, "func_save", root + "save");
  SetText(init, "func_create_modal", root + "create_modal");
  SetText(init, "url", gbk(parts.url));
  SetText(init, "content", escaped(editor_text));
  SetText(init, "source_content", escaped(source));
  SetText(init, "qsql_content", gbk(parts.qsql_text));
  SetText(init, "qsql_file", parts.qsql_file);
  if (parts.data != nullptr) {
    SetText(init, "modal", parts.data->ToJSON(true));
  } else {
    // Without render data the key holds the JSON of an empty map, so the page's script does not
    // meet an empty text.
    SetText(init, "modal", VMap().ToJSON(true));
  }
  SetText(init, "server", parts.server);
  SetText(init, "init_data", escaped(parts.sample));
  VXValue files = NewListValue();
  for (const std::string& f : parts.tpl_files) files.GetListPtr()->Append(VXValue::FromText(f.c_str()));
  init->Upsert("tpl_files") = files;
  SetText(init, "object_mapping_str", parts.models);
  init->Upsert("row").SetInt(parts.row);
  init->Upsert("column").SetInt(parts.column);
  // The key is left out when no period is configured, which keeps "not set" apart from a period of
  // 0.
  if (parts.has_reload_time) init->Upsert("view_reload_time").SetInt(parts.reload_time);
  init->Upsert("check_stat").SetBool(parts.check_stat);
  SetText(init, "editor_text", editor_text);
  SetText(init, "source_text", source);
  // The order matters: the JSON is made before "data" itself is added and before the groups, so it
  // contains neither. An entry that the script should find in "data" must be set above this line.
  SetText(init, "data", init->ToJSON(false));
  init->Upsert(kGroups).SetList(&groups);
}

}  // namespace oryx
