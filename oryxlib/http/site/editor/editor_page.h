// The template editor's page: the init data that the editor's "index.html"
// is rendered with, and the pieces it is made of.
//
// Init data (a map; every text in GBK, so that the render's one conversion
// gives the page charset): "root" ("/@@__EDITOR__/"), "encoding" (the page
// charset), "file" (the resolved template path), "filename", "func_sync",
// "func_save", "func_create_modal", "url" (the preview URL), "content" (the
// editor text), "source_content" (the file's text), "qsql_content",
// "qsql_file", "modal" (the render data as indented JSON), "server" (the
// site's root), "init_data" (the sample template), "tpl_files" (list of
// "/" + each file below the template directory), "object_mapping_str"
// (compact JSON: model -> field names), "row", "column",
// "view_reload_time" (only when set), "check_stat", "editor_text" and
// "source_text", "data" (compact JSON of the map so far) and "变量标签组"
// (the variable groups).
//
// "content", "source_content" and "init_data" have their angle brackets
// escaped (EscapeAngleBrackets), which cannot be undone: "&lt;" and "<"
// look alike afterwards. "editor_text" and "source_text" hold the editor
// text and the file's text as they are, for the page's script.
//
// Thread safety: pure functions of their arguments; the maps and lists
// belong to the caller.
#ifndef ORYX_HTTP_SITE_EDITOR_EDITOR_PAGE_H_
#define ORYX_HTTP_SITE_EDITOR_EDITOR_PAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace oryx {

class VList;
class VMap;

namespace http_server {
class IZNHTTPRequest;
class ZNHttpServer;
}  // namespace http_server

// The preview URL of a page URL: "__EDITOR_PREVIEW=true&" inserted after
// its first "?"; without one, "?__EDITOR_PREVIEW=true" before its first
// "#"; without either, appended.
std::string PreviewUrlFor(const std::string& page_url);

// Every "<" becomes "&lt;", then every ">" "&gt;"; "&" and quotes stay.
void EscapeAngleBrackets(std::string* text);

// Appends the four variable groups of a page of `site` for `request` to
// `out`: "请求参数" (the request's parameter names), "网址" (every path of
// the site's view functions, special "@" paths left out), "服务器配置"
// (the site's configuration keys in their order) and "COOKIES" (the
// request's cookie names). Each group is a map of "分组名称", "分组前缀"
// and "分组列表" (maps of "名称" and "变量", the tag to insert); the "网址"
// group of a site without views holds "分组列表" alone.
void AppendVariableGroups(const http_server::IZNHTTPRequest& request, http_server::ZNHttpServer& site,
                          VList* out);

// What one editor page shows.
struct EditorPageParts {
  std::string charset;      // the page charset
  std::string file;         // the resolved template path (GBK)
  std::string url;          // the preview URL
  std::string editor_text;  // the text the editor starts with (page charset)
  std::string source;       // the file's text (page charset)
  std::string qsql_file;    // the quick-SQL file's path (GBK)
  std::string qsql_text;    // its text (page charset)
  const VMap* data = nullptr;  // the page's render data
  std::string server;       // the site's root directory (GBK)
  std::string sample;       // the sample template of the render data (GBK)
  std::vector<std::string> tpl_files;  // "/" + each file below the template directory (GBK)
  std::string models;       // compact JSON of model -> field names (GBK)
  int32_t row = 0;
  int32_t column = 0;
  bool has_reload_time = false;
  int32_t reload_time = 0;
  bool check_stat = true;
};

// Fills `init` (empty) with the init data of `parts` in the order above,
// with a copy of `groups` as the variable groups.
void FillEditorInitData(const EditorPageParts& parts, const VList& groups, VMap* init);

}  // namespace oryx

#endif  // ORYX_HTTP_SITE_EDITOR_EDITOR_PAGE_H_
