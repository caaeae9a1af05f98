/*
 * Builds a modal file chooser out of ordinary controls and joins them through one shared Browser.
 * List fills the rows for a directory; Open and Typed either descend by calling List again or
 * finish through Answer. The window's handlers hold the Browser, and `answered` keeps the result
 * from being reported twice, however the dialog ends. Names are GBK in the dialog and pass through
 * FsName and FromFsName at the system calls.
 */
#include "tools/common/ui/file_dialog.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {
namespace {

constexpr int32_t kCol = kCellWidth;
constexpr int32_t kRow = kCellHeight;

// stat follows symbolic links, so a link to a directory counts as one. A path that can't be
// examined counts as no directory.
bool IsDirectory(const std::string& gbk_path) {
  struct stat st;
  return ::stat(FsName(gbk_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? FromFsName(buf) : std::string("/");
}

// The name box: Enter opens what it names.
class NameBox : public EditBox {
 public:
  using EditBox::EditBox;
  std::function<void()> on_enter;
  bool HandleKey(const Key& key) override {
    if (key.Is(KeyCode::kEnter) && on_enter) {
      on_enter();
      return true;
    }
    return EditBox::HandleKey(key);
  }
};

// The file list: typing on it starts a path in the name box, which takes
// the focus (Space still does what it does on a list).
class FileList : public ReportList {
 public:
  using ReportList::ReportList;
  EditBox* name = nullptr;
  bool HandleKey(const Key& key) override {
    // The key that moves the focus is also passed on, so the first character typed is not lost.
    if (key.Is(KeyCode::kChar) && key.ch != U' ' && name) {
      name->Focus();
      return name->HandleKey(key);
    }
    return ReportList::HandleKey(key);
  }
};

// The dialog's state, owned by its window's handlers.
struct Browser {
  Ui* ui = nullptr;
  Window* window = nullptr;
  EditBox* where = nullptr;
  NameBox* name = nullptr;
  ReportList* list = nullptr;
  std::vector<std::string> patterns;
  std::string dir;
  std::function<void(const std::string&)> done;
  bool answered = false;

  // Ends the dialog once. `answered` is set before Destroy so that on_closed doesn't report a
  // cancel as well, and `done` is copied first because destroying the window may release the
  // handlers that keep this object alive.
  void Answer(const std::string& path) {
    if (answered) return;
    answered = true;
    auto finish = done;
    ui->Destroy(window);
    if (finish) finish(path);
  }

  void List(const std::string& to) {
    dir = PathFormat(to);
    // Drops a trailing slash but leaves the root "/" as it is.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    where->SetValue(dir);
    list->Clear();
    std::vector<std::string> dirs, files;
    // A directory that can't be opened shows no entries, yet keeps its \"..\" row, so the user can
    // still go back up.
    if (DIR* d = ::opendir(FsName(dir).c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string gbk = FromFsName(e->d_name);
        // Directories skip the filter, otherwise a pattern such as "*.txt" would leave no way to
        // browse into them.
        if (IsDirectory(PathJoin(dir, gbk))) {
          dirs.push_back(gbk);
        } else if (FilterAdmits(patterns, gbk)) {
          files.push_back(gbk);
        }
      }
      ::closedir(d);
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    // Row data tells Open what a row is: 0 for a directory, 1 for a file. The sort is by bytes,
    // with directories ahead of files.
    if (dir != "/") list->SetRowData(list->AddRow({".."}), 0);
    for (const std::string& n : dirs) list->SetRowData(list->AddRow({n + "/"}), 0);
    for (const std::string& n : files) list->SetRowData(list->AddRow({n}), 1);
  }

  void Open(std::size_t row) {
    const std::string cell = list->Cell(row, 0);
    if (cell == "..") {
      List(PathGetParentPath(dir + "/").empty() ? std::string("/") : PathGetParentPath(dir));
    } else if (list->RowData(row) == 0) {
      // Removes the slash that List added for display: "src/" opens "src".
      List(PathJoin(dir, cell.substr(0, cell.size() - 1)));
    } else {
      Answer(PathJoin(dir, cell));
    }
  }

  // A path starting with "/" stands alone; others are taken relative to the listed directory. A
  // directory is opened and the box emptied for the next name; other paths are the answer, whether
  // or not they exist.
  void Typed() {
    std::string typed = name->text();
    if (typed.empty()) return;
    const std::string path = typed.front() == '/' ? PathFormat(typed) : PathJoin(dir, typed);
    if (IsDirectory(path)) {
      name->SetValue(std::string());
      List(path);
    } else {
      Answer(path);
    }
  }
};

}  // namespace

// "Text|*.txt;*.md" yields "*.txt" and "*.md"; empty pieces, as from a trailing semicolon, are
// dropped.
std::vector<std::string> FilterPatterns(const std::string& filter) {
  const size_t bar = filter.find('|');
  const std::string list = bar == std::string::npos ? filter : filter.substr(bar + 1);
  std::vector<std::string> out;
  for (std::string& p : Split(list, ";")) {
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

// One matching pattern is enough. FNM_PERIOD keeps wildcards from matching a leading dot, so "*"
// doesn't admit ".profile", though an empty pattern list does.
bool FilterAdmits(const std::vector<std::string>& patterns, const std::string& name) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns) {
    // FNM_NOESCAPE: a GBK trail byte may be a backslash.
    if (::fnmatch(p.c_str(), name.c_str(), FNM_NOESCAPE | FNM_PERIOD) == 0) return true;
  }
  return false;
}

Window* ShowFileOpenDialog(Ui& ui, FileDialogOptions options, std::function<void(const std::string&)> done) {
  Window* w = ui.NewWindow(options.title, Size{96 * kCol, 30 * kRow});
  w->set_name("file-dialog");
  // Each handler below captures this pointer, so the Browser lives as long as any of them does.
  // Its control pointers are plain and don't own the controls.
  auto b = std::make_shared<Browser>();
  b->ui = &ui;
  b->window = w;
  b->patterns = FilterPatterns(options.filter);
  b->done = std::move(done);
  // "查找范围:" / "文件名:" / "文件类型:"
  w->Add<Label>(Rect::At(0, 0, 10 * kCol, kRow), "\xB2\xE9\xD5\xD2\xB7\xB6\xCE\xA7:");
  b->where = w->Add<EditBox>(Rect::At(10 * kCol, 0, 86 * kCol, kRow));
  b->where->SetReadOnly(true);
  b->where->set_name("where");
  FileList* files = w->Add<FileList>(Rect::At(0, 2 * kRow, 96 * kCol, 23 * kRow),
                                    std::vector<ListColumn>{{"\xC3\xFB\xB3\xC6", 94 * kCol}});  // "名称"
  b->list = files;
  b->list->set_name("files");
  w->Add<Label>(Rect::At(0, 26 * kRow, 10 * kCol, kRow), "\xCE\xC4\xBC\xFE\xC3\xFB:");
  b->name = w->Add<NameBox>(Rect::At(10 * kCol, 26 * kRow, 60 * kCol, kRow));
  b->name->set_name("name");
  files->name = b->name;
  Button* open = w->Add<Button>(Rect::At(72 * kCol, 26 * kRow, 10 * kCol, kRow), "\xB4\xF2\xBF\xAA");  // "打开"
  open->set_name("open");
  Button* cancel = w->Add<Button>(Rect::At(84 * kCol, 26 * kRow, 10 * kCol, kRow), "\xC8\xA1\xCF\xFB");  // "取消"
  cancel->set_name("cancel");
  w->Add<Label>(Rect::At(0, 28 * kRow, 96 * kCol, kRow),
                "\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD: " + options.filter.substr(0, options.filter.find('|')));
  b->list->on_double_click = [b](std::size_t row) { b->Open(row); };
  // Typed text wins over the selected row; with neither, the button does nothing.
  open->on_click = [b] {
    if (!b->name->text().empty()) {
      b->Typed();
    } else if (b->list->selected() >= 0) {
      b->Open(static_cast<std::size_t>(b->list->selected()));
    }
  };
  cancel->on_click = [b] { b->Answer(std::string()); };
  // Covers a window closed by other means than Answer: the caller still gets its one call, with an
  // empty path.
  w->on_closed = [b] {
    if (!b->answered) {
      b->answered = true;
      if (b->done) b->done(std::string());
    }
  };
  b->name->on_enter = [b] { b->Typed(); };
  // An initial directory that is missing or is no directory falls back to the working directory.
  const std::string start = options.initial_dir.empty() || !IsDirectory(options.initial_dir) ? WorkingDirectory()
                                                                                              : options.initial_dir;
  // Needs `where` and `list` to be set, so it comes after the controls are built.
  b->List(start);
  ui.ShowModal(w);
  w->SetFocus(b->list);
  return w;
}

}  // namespace oryx::ui
