// ZNTmplManager: the per-site template manager. It turns the template files
// of a site's template directory into parsed templates in the engine's
// default cache, keeps a TemplateRecord per file (the text as parsed, its
// includes, labels and quick-SQL statements), reloads a file when it or an
// include changed, and renders pages (page_render.cc).
//
// Life: constructed with its site -> Init (every start: preloads the
// directory) -> Load / RenderToString / GetTemplateLabels from the site's
// workers -> destroyed with the site. Records are never removed, so a
// record pointer stays valid for the manager's life.
//
// Names and paths. A template name given by a caller (a view, the render
// commands, the directory listing) is always taken inside the template
// directory: a relative name or one starting with "/" is joined to it,
// unless it already is a path inside it (Init's joined paths). A name
// written in an include tag may also stand as it is when it starts with
// "//" or "<:editor>"; otherwise it is relative to the including
// template's directory ("/x" to the template directory). A name that does
// not stand as it is and resolves outside the template directory counts
// as missing.
//
// Failures. A load whose parse fails (or an include's) changes nothing that
// renders use: the last good template and the record's content stay
// together, the parser's report goes to the site's error log and is thrown
// as std::runtime_error. A record that never loaded a good template throws
// its report at every render until its file or an include changes.
//
// Texts are GBK: paths, labels, log lines and reports. A template is read
// converted to the page charset (the site's `encode`) and parsed in it.
//
// Thread safety: every operation but construction, Init, the copy and the
// editor setters may run on many threads at once. Checks within the update
// period cost one lookup; reads of changed files are made one at a time
// per manager (a reload lock), renders hold the record's lock shared and
// a reload takes it exclusively only to swap the parsed template and the
// content in one step.
#ifndef ORYX_TEMPLATE_TEMPLATE_MANAGER_H_
#define ORYX_TEMPLATE_TEMPLATE_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "oryxlib/template/template_record.h"
#include "oryxlib/template/template_request.h"

namespace oryx {

class EditorData;
class VMap;

namespace http_server {
class VHTTPServerConfig;
}  // namespace http_server

// The prefix of editor keys: "<:editor>" + a file path names the template
// editor's unsaved text of that file.
inline constexpr char kEditorKeyPrefix[] = "<:editor>";

// The engine cache key of a template path: a one-to-one spelling in which
// each byte of ' ', '#', '&', '(' to '/', ':', '<', '>', '[' to ']', '`',
// '~' and '_' becomes "_" + two upper-case hex digits. Every other byte is
// kept.
std::string MakeTemplateKey(const std::string& path);

// The template's path with ".qsql" appended.
std::string QuickSQLPathFor(const std::string& template_path);

// The converter of the parse-report stream: `text` from `charset` to GBK.
std::string ConvertFromTemplateCharset(const std::string& text, const char* charset);

class ZNTmplManager {
 public:
  // Root "", update period 3 seconds, no owner, no records.
  ZNTmplManager();
  // For a site's clone: root, period, owner, editor directory and editor
  // data copied, the other's editor server in use (with its hook and
  // unsaved work) taken as this one's and
  // its own editor server shared (freed with its last holder); no records
  // (the copy loads again on demand).
  ZNTmplManager(const ZNTmplManager& other);
  ZNTmplManager& operator=(const ZNTmplManager&) = delete;
  ~ZNTmplManager();

  // Sets the owner site, the template directory and the update period,
  // then loads every file below the directory whose name ends with the
  // site's `tpl-ext` extension (every file when it is empty) in the site's
  // charset, quietly. Throws the report of the first template that does
  // not parse (the files before it stay loaded).
  void Init(http_server::VHTTPServerConfig* site, const std::string& directory, int32_t update_period);

  // The record of `path` (a resolved path or an editor key), loaded or
  // reloaded as needed; null when the path was never loaded and its file
  // does not exist. `site` receives the log lines (may be null); `now` is
  // seconds since the epoch (0: the system clock); `quiet` leaves out the
  // two information lines; a non-null `record` skips the lookup.
  // `*changed` is true when the template was parsed anew or an include
  // changed. Throws std::runtime_error with the parser's report when the
  // load parsed the text (or an include) and that failed.
  TemplateRecord* Load(http_server::VHTTPServerConfig* site, const std::string& path, bool* changed,
                       const std::string& charset, TemplateRecord* record, int64_t now, bool quiet);

  // The path a template name stands for (see the file comment). An empty
  // `includer` means a caller's name; otherwise the path of the template
  // whose include tag it is. `*inside` (may be null) is false when the name
  // counts as missing: it does not stand as it is and lies outside the
  // template directory, or it is empty, or the manager has no directory.
  std::string ResolvePath(const std::string& name, const std::string& includer, bool* inside = nullptr) const;

  // Loads every include of `record` again (each checked, in order); true
  // when one of them changed.
  bool CheckIncludes(http_server::VHTTPServerConfig* site, TemplateRecord* record, int64_t now,
                     const std::string& charset, bool quiet);

  // Clears the up-to-date flag of every template that includes `changed`,
  // except `skip` (may be null). Takes no record lock.
  void InvalidateIncluders(const TemplateRecord* changed, const TemplateRecord* skip);

  // Fills the escape flags, the used statements, the three name sets and
  // the statements' parameter names (as labels) from the content's text,
  // labels and quick-SQL set.
  static void AnalyseLabels(TemplateContent* content);

  // Appends to `*out`, in this order and each only when asked for, the
  // configuration names, cookie names, parameter names and all labels of
  // the template at `path` (a caller's name); the size of `*out`. Throws
  // as Load, and the stored report of a template that never loaded.
  int32_t GetTemplateLabels(ITemplateRequest* request, const std::string& path,
                            const std::string& charset, std::vector<std::string>* out, bool all, bool config,
                            bool cookies, bool params);

  // ---- Page rendering (page_render.cc) ------------------------------------

  // The page of the template at `path` (a caller's name) rendered with
  // `data` (borrowed; may be null; receives the special variables and the
  // quick-SQL results) for `request`, in `charset`. A missing template
  // gives "模板文件不存在! 路径：" + its path relative to the template
  // directory in the request's site charset, and an error line with the
  // absolute path and the request's URL. Throws as Load, and the stored
  // report of a template that never loaded a good version.
  std::string RenderToString(ITemplateRequest* request, const std::string& path, VMap* data,
                             const std::string& charset);
  // Writes the special variables that the record uses and the results of
  // its used quick-SQL statements (on the request's site's default
  // database pool) into `data`; returns `data`. Nothing for a null record
  // or null data. Holds the record's lock shared.
  VMap* FillSpecialVariables(ITemplateRequest* request, TemplateRecord* record, VMap* data);
  // The expansion of the engine's template under `key` with a dictionary
  // filled from `data` (may be null) in `charset`; "" when the engine holds
  // no ready template under the key. An expansion whose output passes the
  // output limit stops there and throws std::runtime_error with "[模板]
  // 输出超过上限：" + the limit in bytes + " " + the template's path
  // (relative to the template directory).
  std::string Render(const std::string& key, const VMap* data, const std::string& charset);

  // The most bytes one expansion may write (see Render); 0: no limit.
  static constexpr size_t kDefaultMaxOutputSize = size_t{64} << 20;
  void set_max_output_size(size_t bytes) { max_output_size_ = bytes; }
  size_t max_output_size() const { return max_output_size_; }

  // ---- Template editor ---------------------------------------------------------

  // The page of the editor's unsaved text of the template `path` (the file's
  // text without any) rendered for `request` with `data`, in `charset`.
  // Includes that lie outside the template directory are dropped (error
  // line); secret settings show their masked text. A missing template
  // gives "[模板预览] 模板文件不存在! 路径：" as RenderToString gives its
  // text. Throws as Load.
  std::string RenderPreview(ITemplateRequest* request, http_server::VHTTPServerConfig* site,
                            const std::string& path, VMap* data, const std::string& charset);
  // The site that renders for `request`: the request's site, else the
  // manager's owner.
  http_server::VHTTPServerConfig* SiteOf(ITemplateRequest* request) const;

  // ---- Template editor links -----------------------------------------------

  // The editor sub-site the manager owns (null when none), shared with the
  // managers of the site's clones.
  http_server::VHTTPServerConfig* GetEditorServer() const { return own_editor_.get(); }
  void SetOwnEditorServer(std::shared_ptr<http_server::VHTTPServerConfig> editor) { own_editor_ = std::move(editor); }
  // The editor sub-site in use: the own one, or a top-level site's for a
  // mounted module; null outside edit mode.
  http_server::VHTTPServerConfig* EditorServer() const { return editor_in_use_; }
  void SetEditorServer(http_server::VHTTPServerConfig* editor) { editor_in_use_ = editor; }
  // The hook that rendered pages are handed to (null: none; not owned).
  void SetEditorHook(const ITemplateEditorHook* hook) { editor_hook_ = hook; }
  // The unsaved work that answers this manager's editor keys: set on the
  // editor sub-site's own manager (null: the manager's own editor texts).
  void SetUnsavedWork(const EditorData* work) { unsaved_work_ = work; }
  // The manager whose editor data gives the text of editor keys (the
  // editor sub-site's own); null: editor keys read their files.
  void SetEditorDataSource(ZNTmplManager* source) { editor_source_ = source; }
  std::string GetEditorDir() const { return editor_dir_; }
  void SetEditorDir(const std::string& dir) { editor_dir_ = dir; }
  // The editor's unsaved text of the template file `path` (the "tpl" entry
  // of the map stored under it); false when there is none.
  bool GetEditorText(const std::string& path, std::string* text) const;
  // Stores `text` as the "tpl" entry of the map under `path`.
  void SetEditorText(const std::string& path, const std::string& text);

  // ---- State ----------------------------------------------------------------
  http_server::VHTTPServerConfig* owner() const { return owner_; }
  const std::string& root() const { return root_; }
  int32_t update_period() const { return update_period_; }
  // The record under a key; null when none.
  TemplateRecord* FindRecord(const std::string& key) const;
  size_t TemplateCount() const;

 private:
  struct LoadChain;
  struct Check;

  TemplateRecord* LoadIn(http_server::VHTTPServerConfig* site, const std::string& path, bool* changed,
                         const std::string& charset, TemplateRecord* record, int64_t now, bool quiet,
                         LoadChain* chain);
  bool CheckIncludesIn(http_server::VHTTPServerConfig* site, TemplateRecord* record, int64_t now,
                       const std::string& charset, bool quiet, LoadChain* chain);
  // Reads the file (or editor text) and stores the new version; under the
  // reload lock. False when the file could not be read (treated as gone).
  bool Read(http_server::VHTTPServerConfig* site, TemplateRecord* record, const std::string& file,
            bool editor, const TemplateFileStatus& status, bool keep_includes, const std::string& charset,
            int64_t now, bool quiet, LoadChain* chain);
  TemplateRecord* FindOrCreate(const std::string& key, const std::string& path, bool* created);
  void AddUser(TemplateRecord* included, TemplateRecord* user);
  // The record of a caller's name, loaded; null when missing. Throws as
  // Load, or the stored report of a record without a good template.
  TemplateRecord* LoadForCaller(ITemplateRequest* request, const std::string& name,
                                const std::string& charset, std::string* resolved);
  bool InsideRoot(const std::string& path) const;
  // Whether an include of an editor text may read `path`: inside the
  // template directory, links resolved.
  bool EditorMayInclude(const std::string& path) const;

  std::string root_;
  int32_t update_period_ = 3;
  size_t max_output_size_ = kDefaultMaxOutputSize;
  http_server::VHTTPServerConfig* owner_ = nullptr;

  mutable std::mutex records_mutex_;  // lookup and insertion only
  std::unordered_map<std::string, std::unique_ptr<TemplateRecord>> records_;
  // Included record -> the records that include it (never shrinks).
  mutable std::shared_mutex users_mutex_;
  std::unordered_map<const TemplateRecord*, std::unordered_set<TemplateRecord*>> users_;
  // Held while a changed file is read, inlined and stored; taken before any
  // record lock, never while one is held.
  std::recursive_mutex reload_mutex_;

  std::string editor_dir_;
  std::shared_ptr<http_server::VHTTPServerConfig> own_editor_;  // shared with clones
  http_server::VHTTPServerConfig* editor_in_use_ = nullptr;
  const ITemplateEditorHook* editor_hook_ = nullptr;
  const EditorData* unsaved_work_ = nullptr;
  ZNTmplManager* editor_source_ = nullptr;
  std::unique_ptr<VMap> editor_data_;  // path -> {"tpl", "row", "column"}
  mutable std::mutex editor_mutex_;
};

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_MANAGER_H_
