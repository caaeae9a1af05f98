/*
 * Runs the packer's main window and its two dialogs on top of PackSettings, which owns the
 * choices. Choosing a site rebuilds the directory tree; selecting a tree item fills the file list;
 * clicks in either change the sets, and the marks are then drawn again from them. Two maps tie
 * tree items to absolute paths ending in "/", and a quiet flag separates marks set by the program
 * from clicks of the user. The cached exclusion state of the listed directory has to be renewed
 * before the list is refreshed.
 */
#include "tools/sitepack/packer_window.h"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "tools/common/ui/file_dialog.h"

namespace oryx::sitepack {
namespace {

using ui::Rect;
using Item = ui::TreeView::Item;

constexpr int32_t kCol = ui::kCellWidth;
constexpr int32_t kRow = ui::kCellHeight;

// Positions and sizes are given in character cells: Cells(13, 3, 98, 1) starts at column 13 and
// ends at 111, the width of the main window.
Rect Cells(int32_t col, int32_t row, int32_t cols, int32_t rows) {
  return Rect::At(col * kCol, row * kRow, cols * kCol, rows * kRow);
}

// Texts of the window (GBK).
const char kRootText[] = "[\xCD\xF8\xD5\xBE]";               // "[网站]"
const char kReleasedMark[] = "[\xCA\xCD\xB7\xC5]";           // "[释放]"
const char kSecretMark[] = "[\xC3\xDC\xD4\xBF]";             // "[密钥]"
const char kFileNameColumn[] = "\xCE\xC4\xBC\xFE\xC3\xFB";   // "文件名"
const char kReleaseColumn[] = "\xCA\xCD\xB7\xC5";            // "释放"
// The four release modes serve both as the combo box's entries and as the values
// UpdateReleaseState compares its text with, so each text must stay distinct.
const char kCancelRelease[] = "\xC8\xA1\xCF\xFB\xCA\xCD\xB7\xC5";  // "取消释放"
const char kAutoRelease[] = "\xD7\xD4\xB6\xAF\xCA\xCD\xB7\xC5";    // "自动释放"
const char kCancelAll[] = "\xC8\xAB\xB2\xBF\xC8\xA1\xCF\xFB";      // "全部取消"
const char kReleaseAll[] = "\xC8\xAB\xB2\xBF\xCA\xCD\xB7\xC5";     // "全部释放"
const char kSaved[] = "\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6!";         // "保存成功!"
const char kSaveFailed[] = "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC";     // "保存失败"
// "打开网站失败！请检查指定目录或文件是否为ORYX网站项目。"
const char kOpenFailed[] =
    "\xB4\xF2\xBF\xAA\xCD\xF8\xD5\xBE\xCA\xA7\xB0\xDC\xA3\xA1\xC7\xEB\xBC\xEC\xB2\xE9\xD6\xB8\xB6\xA8\xC4\xBF\xC2\xBC"
    "\xBB\xF2\xCE\xC4\xBC\xFE\xCA\xC7\xB7\xF1\xCE\xAAORYX\xCD\xF8\xD5\xBE\xCF\xEE\xC4\xBF\xA1\xA3";

// Sets a flag for a scope.
class Quiet {
 public:
  // Keeps the former value because scopes nest: OnTreeCheckChanged calls RefreshFileChecks under
  // its own Quiet, and the inner end must leave the flag set.
  explicit Quiet(bool* flag) : flag_(flag), old_(*flag) { *flag = true; }
  ~Quiet() { *flag_ = old_; }

 private:
  bool* flag_;
  bool old_;
};

std::string WithoutSlash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Ascending, letter case ignored, equal texts in their order.
void SortTexts(std::vector<std::string>* texts) {
  std::stable_sort(texts->begin(), texts->end(),
                   [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}

// Places a dialog in the middle of the main window.
void CenterOnMainWindow(ui::Window* main, ui::Window* dialog) {
  const Rect m = main->rect();
  const Rect d = dialog->rect();
  // A dialog wider than the main window gives a negative half difference and so sticks out equally
  // on both sides.
  const int32_t left = m.left + (m.width() - d.width()) / 2;
  const int32_t top = m.top + (m.height() - d.height()) / 2;
  dialog->SetRect(Rect::At(left, top, d.width(), d.height()));
}

// Dialogs keep a small minimum size so that they fit a terminal.
void AllowSmall(tools::ControlLayout* layout, ui::Window* w) {
  // The message handler keeps the layout pointer for as long as the window uses it, so the layout
  // must outlive the dialog; both callers pass one of the packer window's own.
  w->SetResizable(true);
  layout->Subclass(
      [layout](ui::Window& win, uint32_t m, intptr_t wp, intptr_t lp) -> intptr_t {
        return layout->FilterMessage(win, m, wp, lp) ? 0 : layout->CallPreviousProc(win, m, wp, lp);
      },
      60 * kCol, 16 * kRow);
}

}  // namespace

PackerWindow::PackerWindow(ui::Ui& ui, std::string config_file) : ui_(ui), config_file_(std::move(config_file)) {
  settings_.on_filter_parsed = [this] {
    // The callback is installed before Open builds the controls, hence the test for the list. Mode
    // 3 without writing only redraws marks, so parsing the filter cannot alter the other sets.
    if (list_) RefreshFileChecks(3, false);
  };
}

void PackerWindow::Open() {
  main_ = ui_.NewWindow("sitepackv1.0", ui::Size{111 * kCol, 40 * kRow});
  main_->set_name("main");
  main_->SetResizable(true);
  // The controls must exist before the window is shown, because the resize handler reads the list
  // and the width label.
  BuildControls();
  main_->on_created = [this] { OnCreated(); };
  main_->on_resized = [this] { OnResized(); };
  ui_.Show(main_);
}

void PackerWindow::BuildControls() {
  ui::Window* w = main_;
  ui::Label* title_line = w->Add<ui::Label>(Cells(0, 2, 111, 1), std::string());
  title_line->set_name("title-line");
  w->Add<ui::Label>(Cells(1, 0, 30, 1), "ORYX\xCD\xF8\xD5\xBE\xB4\xF2\xB0\xFC");  // "ORYX网站打包"
  // "将ORYX制作的网站所有资源打包为单独的文件(勾选的文件将被打包)"
  w->Add<ui::Label>(Cells(1, 1, 100, 1),
                    "\xBD\xABORYX\xD6\xC6\xD7\xF7\xB5\xC4\xCD\xF8\xD5\xBE\xCB\xF9\xD3\xD0\xD7\xCA\xD4\xB4\xB4\xF2\xB0\xFC"
                    "\xCE\xAA\xB5\xA5\xB6\xC0\xB5\xC4\xCE\xC4\xBC\xFE(\xB9\xB4\xD1\xA1\xB5\xC4\xCE\xC4\xBC\xFE\xBD\xAB"
                    "\xB1\xBB\xB4\xF2\xB0\xFC)");
  ui::Button* choose = w->Add<ui::Button>(Cells(0, 3, 12, 1), "\xD1\xA1\xD4\xF1\xCD\xF8\xD5\xBE");  // "选择网站"
  choose->set_name("choose");
  site_box_ = w->Add<ui::EditBox>(Cells(13, 3, 98, 1));
  site_box_->set_name("site");
  site_box_->SetReadOnly(true);
  ui::Label* filter_label = w->Add<ui::Label>(Cells(60, 4, 11, 1), "\xC5\xC5\xB3\xFD\xC0\xE0\xD0\xCD\xA3\xBA");  // "排除类型："
  // This text stands only until a site opens; OnSiteChosen then puts the site's own filter in its
  // place.
  filter_box_ = w->Add<ui::EditBox>(Cells(71, 4, 40, 1), "exe;e;log");
  filter_box_->set_name("filter");
  tree_ = w->Add<ui::TreeView>(Cells(0, 5, 34, 31));
  tree_->set_name("tree");
  tree_->SetCheckBoxes(true);
  dir_box_ = w->Add<ui::EditBox>(Cells(35, 5, 76, 1));
  dir_box_->set_name("dir");
  dir_box_->SetReadOnly(true);
  ui::Button* all = w->Add<ui::Button>(Cells(35, 6, 8, 1), "\xC8\xAB\xD1\xA1");  // "全选"
  all->set_name("select-all");
  ui::Button* invert = w->Add<ui::Button>(Cells(44, 6, 8, 1), "\xB7\xB4\xD1\xA1");  // "反选"
  invert->set_name("invert");
  ui::Label* release_label = w->Add<ui::Label>(Cells(77, 6, 11, 1), "\xD7\xD4\xB6\xAF\xCA\xCD\xB7\xC5\xA3\xBA");  // "自动释放："
  release_combo_ = w->Add<ui::ComboBox>(Cells(88, 6, 13, 1),
                                        std::vector<std::string>{kCancelRelease, kAutoRelease, kCancelAll, kReleaseAll});
  release_combo_->set_name("release-mode");
  release_combo_->SetValue(kCancelRelease);
  ui::Button* update = w->Add<ui::Button>(Cells(102, 6, 9, 1), "\xB8\xFC\xD0\xC2");  // "更新"
  update->set_name("update");
  // "[文件列表测宽标签]": its width is the list's first column's.
  width_label_ = w->Add<ui::Label>(Cells(35, 7, 62, 1),
                                   "[\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED\xB2\xE2\xBF\xED\xB1\xEA\xC7\xA9]");
  // Never seen, only measured: OnResized copies its width to the name column. Both begin at 62
  // cells, which with the 12 of the release column fits the list's 76.
  width_label_->SetVisible(false);
  list_ = w->Add<ui::ReportList>(Cells(35, 7, 76, 29), std::vector<ui::ListColumn>{{kFileNameColumn, 62 * kCol},
                                                                                 {kReleaseColumn, 12 * kCol}});
  list_->set_name("files");
  list_->SetCheckBoxes(true);
  ui::Label* bottom_line = w->Add<ui::Label>(Cells(0, 37, 111, 1), std::string());
  ui::Button* auto_release =
      w->Add<ui::Button>(Cells(0, 38, 22, 1), "\xD7\xD4\xB6\xAF\xCA\xCD\xB7\xC5\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED");  // "自动释放文件列表"
  auto_release->set_name("auto-release");
  ui::Button* auto_dirs =
      w->Add<ui::Button>(Cells(23, 38, 22, 1), "\xD7\xD4\xB6\xAF\xB9\xB9\xD4\xEC\xC4\xBF\xC2\xBC\xC1\xD0\xB1\xED");  // "自动构造目录列表"
  auto_dirs->set_name("auto-dirs");
  ui::Button* save = w->Add<ui::Button>(Cells(81, 38, 14, 1), "\xB1\xA3\xB4\xE6\xC9\xE8\xD6\xC3");  // "保存设置"
  save->set_name("save");
  ui::Button* pack = w->Add<ui::Button>(Cells(96, 38, 14, 1), "\xB4\xF2\xB0\xFC\xCD\xF8\xD5\xBE");  // "打包网站"
  pack->set_name("pack");

  // The handlers are connected after all controls are made, since several of them reach for
  // controls created later than their own button or box.
  choose->on_click = [this] { ChooseSite(); };
  // An edit travels through the settings and comes back by on_filter_parsed, so the list's marks
  // follow each change of the text.
  filter_box_->on_changed = [this] { settings_.OnFilterEdited(filter_box_->text()); };
  tree_->on_selection_changed = [this] { OnTreeSelectionChanged(); };
  tree_->on_check_changed = [this](Item i, bool on) { OnTreeCheckChanged(i, on); };
  list_->on_check_changed = [this](std::size_t row, bool on) { OnFileCheckChanged(row, on); };
  list_->on_double_click = [this](std::size_t row) { OnFileListDoubleClicked(row); };
  all->on_click = [this] { RefreshFileChecks(1, true); };
  invert->on_click = [this] { RefreshFileChecks(2, true); };
  update->on_click = [this] { UpdateReleaseState(); };
  auto_release->on_click = [this] { OnAutoReleaseClicked(); };
  auto_dirs->on_click = [this] { OnAutoDirsClicked(); };
  save->on_click = [this] { OnSaveSettingsClicked(); };
  pack->on_click = [this] { OnPackClicked(); };

  // Registered with the anchors left, top, right, bottom.
  layout_.Attach(w);
  layout_.AddControl(title_line, 1, 1, 1, 0);
  layout_.AddControl(site_box_, 1, 1, 1, 0);
  layout_.AddControl(filter_label, 0, 1, 1, 0);
  layout_.AddControl(filter_box_, 0, 1, 1, 0);
  layout_.AddControl(tree_, 1, 1, 0, 1);
  layout_.AddControl(dir_box_, 1, 1, 1, 0);
  layout_.AddControl(list_, 1, 1, 1, 1);
  layout_.AddControl(all, 1, 1, 0, 0);
  layout_.AddControl(invert, 1, 1, 0, 0);
  layout_.AddControl(release_label, 0, 1, 1, 0);
  layout_.AddControl(release_combo_, 0, 1, 1, 0);
  layout_.AddControl(update, 0, 1, 1, 0);
  layout_.AddControl(bottom_line, 1, 0, 1, 1);
  layout_.AddControl(auto_release, 1, 0, 0, 1);
  layout_.AddControl(auto_dirs, 1, 0, 0, 1);
  layout_.AddControl(save, 0, 0, 1, 1);
  layout_.AddControl(pack, 0, 0, 1, 1);
  layout_.AddControl(width_label_, 1, 1, 1, 0);
  // The layout sees each message first. When it handles one, the answer is 0 and the message ends
  // there; otherwise the previous handler gets it.
  layout_.Subclass(
      [this](ui::Window& win, uint32_t m, intptr_t wp, intptr_t lp) -> intptr_t {
        return layout_.FilterMessage(win, m, wp, lp) ? 0 : layout_.CallPreviousProc(win, m, wp, lp);
      },
      800, 600);
}

// The file holds the bare root path as OnSiteChosen wrote it, with no line end to strip.
std::string PackerWindow::RememberedSite() const { return ReadFileToString(config_file_); }

void PackerWindow::OnCreated() {
  // The site is asked for once the window stands.
  ui_.PostFor(main_, [this] { ChooseSite(); });
}

void PackerWindow::OnResized() {
  // The label's width is read below, so the layout has to move the controls first.
  layout_.Layout();
  std::vector<ui::ListColumn> columns = list_->columns();
  columns[0].width = width_label_->rect().width();
  list_->SetColumns(std::move(columns));
}

void PackerWindow::ChooseSite() {
  ui::FileDialogOptions options;
  options.title = "\xD1\xA1\xD4\xF1ORYX\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE";  // "选择ORYX网站配置文件"
  // "ORYX网站配置(配置.conf;config.conf)|配置.conf;config.conf"
  options.filter = "ORYX\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3(\xC5\xE4\xD6\xC3.conf;config.conf)|\xC5\xE4\xD6\xC3.conf;config.conf";
  options.initial_dir = RememberedSite();
  ui::ShowFileOpenDialog(ui_, options, [this](const std::string& name) { OnSiteChosen(name); });
}

void PackerWindow::OnSiteChosen(const std::string& name) {
  // Closes the window only when no site has ever been opened; a cancelled or failed choice later
  // on leaves the current site in place.
  auto close_without_site = [this] {
    if (settings_.site_root().empty()) ui_.Destroy(main_);
  };
  if (name.empty()) return close_without_site();
  if (!settings_.OpenSite(name)) {
    ui_.MessageBox(kOpenFailed, std::string(), ui::MessageIcon::kError, ui::MessageButtons::kOk,
                   [close_without_site](ui::MessageAnswer) { close_without_site(); });
    return;
  }
  // The tree and the list of the new site.
  {
    // Filling the tree sets check marks; under the flag the check handlers return at once instead
    // of entering them in the sets.
    Quiet q(&quiet_);
    tree_->Clear();
    list_->Clear();
    item_path_.clear();
    path_item_.clear();
    // Remembered rows are keyed by directories of the former site and would mean nothing in the
    // new one.
    select_row_.clear();
    // Emptied so that the test after SetCurrent can tell whether the selection handler has run.
    current_dir_.clear();
    filter_box_->SetValue(settings_.filter_text());
    site_box_->SetValue(settings_.site_root());
    root_item_ = tree_->AddItem(0, kRootText);
    tree_->SetChecked(root_item_, true);
    FillDirectoryTree(root_item_, settings_.site_root());
    tree_->Expand(root_item_, true);
  }
  tree_->SetCurrent(root_item_);
  // Fills the list by hand when SetCurrent did not lead to the selection handler, which would have
  // set current_dir_.
  if (current_dir_.empty()) OnTreeSelectionChanged();
  // The path always contains a slash, since main appends "/config.dat" to the configuration
  // directory.
  const std::string dir = config_file_.substr(0, config_file_.rfind('/'));
  PathMakeAnyDir(dir);
  WriteFileAtomic(config_file_, settings_.site_root());
}

// Reads the whole tree at once, depth first, so a parent is added before its children and the
// items are numbered in that order; the directory dialog's copy relies on it. The path must end in
// "/", the form in which both maps keep directories.
void PackerWindow::FillDirectoryTree(Item item, const std::string& path) {
  item_path_[item] = path;
  path_item_[path] = item;
  for (const std::string& name : tools::CoreDirList(path)) {
    const std::string full = tools::CorePathJoin(path, name);
    // Skipping the directory here also skips its subtree, because the recursion is never reached.
    if (settings_.IsHiddenDirectory(full)) continue;
    const Item child = tree_->AddItem(item, name);
    // IsExcludedPath looks at the parents as well, so the items below an excluded directory come
    // out unchecked too.
    tree_->SetChecked(child, !settings_.IsExcludedPath(full));
    FillDirectoryTree(child, full + "/");
  }
}

void PackerWindow::OnTreeSelectionChanged() {
  auto it = item_path_.find(tree_->current());
  if (it == item_path_.end()) return;
  // current_dir_ and current_excluded_ are set together before the list is filled; row paths are
  // built from the first, and later check changes test the second.
  current_dir_ = it->second;
  current_excluded_ = settings_.IsExcludedPath(current_dir_);
  FillFileList(current_dir_);
  // The root shows as "/", and a directory below it as for example "/img/old".
  dir_box_->SetValue("/" + WithoutSlash(settings_.SiteRelativePath(current_dir_)));
}

// Valid for named rows only. For ".." the result is no path of the listing, so callers test for
// that row before using it.
std::string PackerWindow::RowPath(std::size_t row) const {
  return tools::CorePathJoin(current_dir_, list_->Cell(row, 0));
}

// Empty for the root as well as for an item without a path.
std::string PackerWindow::ItemRelativePath(Item item) const {
  auto it = item_path_.find(item);
  return it == item_path_.end() ? std::string() : WithoutSlash(settings_.SiteRelativePath(it->second));
}

// Puts ".." first, then the directories, then the files. The row data is 0 for a directory and 1
// for a file.
void PackerWindow::FillFileList(const std::string& dir) {
  Quiet q(&quiet_);
  list_->Clear();
  const bool excluded_here = settings_.IsExcludedPath(dir);
  // The root has no "..", which keeps navigation inside the site.
  if (tree_->current() != root_item_) {
    const std::size_t row = list_->AddRow({".."});
    list_->SetRowData(row, 0);
    list_->SetRowMarker(row, icons_.FolderIcon());
  }
  for (const std::string& name : tools::CoreDirList(dir)) {
    const std::string full = tools::CorePathJoin(dir, name);
    if (settings_.IsHiddenDirectory(full)) continue;
    const std::size_t row = list_->AddRow({name, std::string()});
    list_->SetRowData(row, 0);
    list_->SetRowMarker(row, icons_.FolderIcon());
    // In an excluded directory the rows get no check from here, whatever their own entries in the
    // sets say.
    if (!excluded_here) list_->SetChecked(row, !settings_.IsExcludedPath(full));
  }
  for (const std::string& name : tools::CoreFileList(dir)) {
    const std::string full = tools::CorePathJoin(dir, name);
    const std::size_t row = list_->AddRow({name, std::string()});
    list_->SetRowData(row, 1);
    list_->SetRowMarker(row, icons_.IconForFile(full));
    if (!excluded_here) {
      list_->SetChecked(row, !settings_.IsExcludedPath(full));
      UpdateReleaseColumn(row);
    }
  }
  auto it = select_row_.find(dir);
  // The map holds the row number plus one, so that 0 can mean none: a stored 5 selects row 4.
  if (it != select_row_.end() && it->second > 0) list_->Select(static_cast<int64_t>(it->second) - 1);
}

void PackerWindow::UpdateReleaseColumn(std::size_t row) {
  if (!IsFileRow(row)) return;
  const std::string path = RowPath(row);
  // A file shows "-", "[释放]", "[密钥]" or "[密钥][释放]"; the dash gives way as soon as there is a real
  // mark. An excluded file never shows as released, because IsReleasedFile denies it.
  std::string mark = settings_.IsReleasedFile(path) ? kReleasedMark : std::string("-");
  if (settings_.IsSecretFile(path)) mark = std::string(kSecretMark) + (mark == "-" ? "" : mark);
  list_->SetCell(row, 1, mark);
}

// Mode 1 checks the files, 2 inverts them and 3 reads their state from the sets. With write_files
// the result is also entered in the excluded files, which the two selection buttons want and a
// mere redraw must not do.
void PackerWindow::RefreshFileChecks(int mode, bool write_files) {
  Quiet q(&quiet_);
  for (std::size_t row = 0; row < list_->RowCount(); ++row) {
    const std::string full = RowPath(row);
    if (!IsFileRow(row)) {
      // Directories follow the sets in each mode, so selecting all or inverting does not touch
      // them.
      if (list_->Cell(row, 0) != "..") list_->SetChecked(row, !settings_.IsExcludedPath(full));
      continue;
    }
    const std::string ext = tools::CorePathExt(full, true);
    // A file excluded by its extension or its directory is forced off without an entry of its own.
    // With "log" in the filter "a.log" is unchecked, and once "log" is removed mode 3 checks it
    // again unless the file itself is in the set.
    if ((!ext.empty() && settings_.excluded_exts().Exists(ext)) || current_excluded_) {
      list_->SetChecked(row, false);
      UpdateReleaseColumn(row);
      continue;
    }
    bool on = false;
    switch (mode) {
      case 1: on = true; break;
      case 2: on = !list_->Checked(row); break;
      case 3: on = !settings_.IsExcludedPath(full); break;
      default: on = false; break;
    }
    list_->SetChecked(row, on);
    if (write_files) {
      const std::string rel = settings_.SiteRelativePath(full);
      if (on) {
        settings_.excluded_files().Delete(rel);
      } else {
        settings_.excluded_files().SetTrue(rel);
      }
    }
    UpdateReleaseColumn(row);
  }
}

void PackerWindow::OnFileCheckChanged(std::size_t row, bool checked) {
  // Without this test the corrections made below with SetChecked could come back here as clicks.
  if (quiet_) return;
  Quiet q(&quiet_);
  if (!IsFileRow(row)) {
    // Directories are included or left out in the tree only.
    list_->SetChecked(row, !checked);
    return;
  }
  const std::string full = RowPath(row);
  const std::string rel = settings_.SiteRelativePath(full);
  if (checked) {
    const std::string ext = tools::CorePathExt(full, true);
    // The extension filter or the directory would still exclude the file, so the check is taken
    // back and the set stays as it was.
    if (current_excluded_ || (!ext.empty() && settings_.excluded_exts().Exists(ext))) {
      list_->SetChecked(row, false);
      return;
    }
    settings_.excluded_files().Delete(rel);
  } else {
    settings_.excluded_files().SetTrue(rel);
  }
  // The release mark depends on exclusion, so checking a file can bring its mark back and
  // unchecking removes it.
  UpdateReleaseColumn(row);
}

void PackerWindow::OnFileListDoubleClicked(std::size_t row) {
  if (IsFileRow(row)) return;
  Item target = 0;
  if (list_->Cell(row, 0) == "..") {
    target = tree_->Parent(tree_->current());
  } else {
    // The keys end in "/", while a row's path does not.
    auto it = path_item_.find(RowPath(row) + "/");
    if (it == path_item_.end()) return;
    target = it->second;
    // Noted before SetCurrent changes current_dir_, so that returning by ".." selects the
    // directory just left. Row 4 is stored as 5.
    select_row_[current_dir_] = row + 1;
  }
  if (!target) return;
  tree_->EnsureVisible(target);
  tree_->SetCurrent(target);
}

void PackerWindow::OnTreeCheckChanged(Item item, bool checked) {
  if (quiet_) return;
  Quiet q(&quiet_);
  if (item == root_item_) {
    // The root stays checked; the site as a whole cannot be left out.
    tree_->SetChecked(item, true);
    return;
  }
  const Item parent = tree_->Parent(item);
  // A directory cannot be included below an excluded parent, which would still decide for it.
  // Children of the root skip the test because the root is always checked.
  if (checked && parent != root_item_ && !tree_->Checked(parent)) {
    tree_->SetChecked(item, false);
    return;
  }
  SetTreeItemChecked(item, checked, true);
  // The list's marks follow the sets: unchecking a directory that is not
  // above the listed one leaves its files as they are.
  current_excluded_ = settings_.IsExcludedPath(current_dir_);
  RefreshFileChecks(3, false);
}

// Passes the mark down to the whole subtree but enters only the clicked directory in the set. An
// exclusion needs no more than that, as IsExcludedPath climbs to the parents.
void PackerWindow::SetTreeItemChecked(Item item, bool checked, bool top) {
  tree_->SetChecked(item, checked);
  const int32_t level = tree_->Level(item);
  // The items of the subtree follow in order with a deeper level, so the first one not deeper ends
  // it. Grandchildren are passed over here because the recursion on their parent reaches them.
  for (Item next = tree_->NextInOrder(item); next && tree_->Level(next) > level; next = tree_->NextInOrder(next)) {
    if (tree_->Parent(next) == item) SetTreeItemChecked(next, checked, false);
  }
  if (!top) return;
  const std::string rel = ItemRelativePath(item);
  // An empty path means the root or an unknown item; neither may become an entry.
  if (rel.empty()) return;
  if (checked) {
    settings_.excluded_dirs().Delete(rel);
  } else {
    settings_.excluded_dirs().SetTrue(rel);
  }
}

void PackerWindow::UpdateReleaseState() {
  // Nothing in an excluded directory can be released, so the sets are left alone there.
  if (current_excluded_) return;
  const std::string mode = release_combo_->text();
  auto mark = [this](std::size_t row, bool release) {
    const std::string rel = settings_.SiteRelativePath(RowPath(row));
    if (release) {
      settings_.released_files().SetTrue(rel);
    } else {
      settings_.released_files().Delete(rel);
    }
    UpdateReleaseColumn(row);
  };
  if (mode == kCancelRelease || mode == kAutoRelease) {
    // The current row, checked or not.
    const int64_t sel = list_->selected();
    // Without a selection the index is negative. An unchecked file gets its entry all the same,
    // but the column shows it only once the file is no longer excluded.
    if (sel >= 0 && IsFileRow(static_cast<std::size_t>(sel))) mark(static_cast<std::size_t>(sel), mode == kAutoRelease);
  } else if (mode == kCancelAll || mode == kReleaseAll) {
    // Every checked file; unchecked files and directories stay as they are.
    for (std::size_t row = 0; row < list_->RowCount(); ++row) {
      if (IsFileRow(row) && list_->Checked(row)) mark(row, mode == kReleaseAll);
    }
  }
}

void PackerWindow::OnSaveSettingsClicked() {
  // Choices live in memory until this call or a packing writes them to the settings file.
  ui_.MessageBox(settings_.SavePackConfig() ? kSaved : kSaveFailed);
}

void PackerWindow::OnPackClicked() {
  const Outcome o = settings_.PackSiteToFile();
  ui_.MessageBox(o.text, o.title, o.ok ? ui::MessageIcon::kInformation : ui::MessageIcon::kError);
}

void PackerWindow::OnAutoReleaseClicked() {
  // The keys are taken straight from the set, so released files that are excluded at the moment
  // are listed too. Unchecking in the dialog only collects names; the entries go when the callback
  // reports a save.
  ShowReleaseDialog(settings_.released_files().Keys(), [this](bool saved, const std::vector<std::string>& unchecked) {
    if (!saved || unchecked.empty()) return;
    for (const std::string& f : unchecked) settings_.released_files().Delete(f);
    // The listed directory may hold some of the removed files, so its release marks are drawn
    // again.
    RefreshFileChecks(3, false);
  });
}

void PackerWindow::ShowReleaseDialog(std::vector<std::string> files,
                                     std::function<void(bool, const std::vector<std::string>&)> done) {
  // Sorted before the creation handler takes its copy, as that copy decides the order of the rows.
  SortTexts(&files);
  ui::Window* d = ui_.NewWindow("\xD7\xD4\xB6\xAF\xCA\xCD\xB7\xC5\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED",  // "自动释放文件列表"
                                ui::Size{80 * kCol, 30 * kRow});
  d->set_name("release-dialog");
  // "自动释放文件将在网站首次加载打包资源时释放到指定目录(不释放的文件将直接从内存加载)"
  d->Add<ui::Label>(Cells(0, 0, 80, 1),
                    "\xD7\xD4\xB6\xAF\xCA\xCD\xB7\xC5\xCE\xC4\xBC\xFE\xBD\xAB\xD4\xDA\xCD\xF8\xD5\xBE\xCA\xD7\xB4\xCE\xBC\xD3"
                    "\xD4\xD8\xB4\xF2\xB0\xFC\xD7\xCA\xD4\xB4\xCA\xB1\xCA\xCD\xB7\xC5\xB5\xBD\xD6\xB8\xB6\xA8\xC4\xBF\xC2\xBC("
                    "\xB2\xBB\xCA\xCD\xB7\xC5\xB5\xC4\xCE\xC4\xBC\xFE\xBD\xAB\xD6\xB1\xBD\xD3\xB4\xD3\xC4\xDA\xB4\xE6\xBC\xD3"
                    "\xD4\xD8)");
  ui::ReportList* list =
      d->Add<ui::ReportList>(Cells(0, 1, 80, 25), std::vector<ui::ListColumn>{{kFileNameColumn, 78 * kCol}});
  list->set_name("released");
  list->SetCheckBoxes(true);
  struct Place {
    const char* text;
    const char* name;
    int32_t col;
  };
  // The order counts: the handlers below address the buttons by index, 0 to 3.
  const Place places[] = {
      {"\xD1\xA1\xD6\xD0", "check", 0},                  // "选中"
      {"\xC8\xA1\xCF\xFB\xD1\xA1\xD6\xD0", "uncheck", 9},  // "取消选中"
      {"\xC8\xAB\xD1\xA1", "all", 22},                    // "全选"
      {"\xB7\xB4\xD1\xA1", "invert", 31},                 // "反选"
  };
  std::vector<ui::Button*> buttons;
  for (const Place& p : places) {
    // Building a string makes this a comparison of characters; two bare pointers would compare
    // addresses.
    ui::Button* b = d->Add<ui::Button>(Cells(p.col, 28, p.name == std::string("uncheck") ? 12 : 8, 1), p.text);
    b->set_name(p.name);
    buttons.push_back(b);
  }
  ui::Label* separator = d->Add<ui::Label>(Cells(0, 27, 80, 1), std::string());
  ui::Button* save = d->Add<ui::Button>(Cells(70, 28, 9, 1), "\xB1\xA3\xB4\xE6");  // "保存"
  save->set_name("save");

  auto saved = std::make_shared<bool>(false);
  auto finish = std::make_shared<std::function<void(bool, const std::vector<std::string>&)>>(std::move(done));
  // Mode 1 checks, 0 unchecks and 2 inverts. With only_selected every row but the current one is
  // skipped, so nothing happens when none is selected.
  auto set_rows = [list](bool only_selected, int mode) {
    for (std::size_t r = 0; r < list->RowCount(); ++r) {
      if (only_selected && static_cast<int64_t>(r) != list->selected()) continue;
      list->SetChecked(r, mode == 2 ? !list->Checked(r) : mode == 1);
    }
  };
  buttons[0]->on_click = [set_rows] { set_rows(true, 1); };
  buttons[1]->on_click = [set_rows] { set_rows(true, 0); };
  buttons[2]->on_click = [set_rows] { set_rows(false, 1); };
  buttons[3]->on_click = [set_rows] { set_rows(false, 2); };
  save->on_click = [this, d, list, saved, finish] {
    // The names are gathered before the window is destroyed, since the list belongs to it. This
    // button is the only place that calls done, so leaving the dialog another way changes nothing.
    std::vector<std::string> unchecked;
    for (std::size_t r = 0; r < list->RowCount(); ++r) {
      if (!list->Checked(r)) unchecked.push_back(list->Cell(r, 0));
    }
    *saved = true;
    ui_.Destroy(d);
    if (*finish) (*finish)(true, unchecked);
  };
  d->on_created = [this, d, list, files, buttons, separator, save] {
    CenterOnMainWindow(main_, d);
    for (const std::string& f : files) {
      const std::size_t row = list->AddRow({f});
      // The entries are relative, and the icon lookup needs a path on disk. A file that is gone
      // gets the blank marker but stays listed, so its entry can still be removed.
      list->SetRowMarker(row, icons_.IconForFile(tools::CorePathJoin(settings_.site_root(), f)));
      list->SetChecked(row, true);
    }
    release_layout_.Attach(d);
    release_layout_.AddControl(list, 1, 1, 1, 1);
    for (ui::Button* b : buttons) release_layout_.AddControl(b, 1, 0, 0, 1);
    release_layout_.AddControl(separator, 1, 0, 0, 1);
    release_layout_.AddControl(save, 0, 0, 1, 1);
    AllowSmall(&release_layout_, d);
  };
  d->on_resized = [this] { release_layout_.Layout(); };
  ui_.ShowModal(d);
}

// Shows a copy of the main tree with the released directories checked. Each click changes the set
// at once, so closing the dialog discards nothing; the settings file follows with the next save or
// packing.
void PackerWindow::OnAutoDirsClicked() {
  ui::Window* d = ui_.NewWindow("\xD7\xD4\xB6\xAF\xC4\xBF\xC2\xBC\xB9\xB9\xD4\xEC\xC1\xD0\xB1\xED",  // "自动目录构造列表"
                                ui::Size{76 * kCol, 30 * kRow});
  d->set_name("dirs-dialog");
  // "选中的目录将在网站加载打包资源时自动创建(仅创建不释放文件)"
  d->Add<ui::Label>(Cells(0, 0, 76, 1),
                    "\xD1\xA1\xD6\xD0\xB5\xC4\xC4\xBF\xC2\xBC\xBD\xAB\xD4\xDA\xCD\xF8\xD5\xBE\xBC\xD3\xD4\xD8\xB4\xF2\xB0\xFC"
                    "\xD7\xCA\xD4\xB4\xCA\xB1\xD7\xD4\xB6\xAF\xB4\xB4\xBD\xA8(\xBD\xF6\xB4\xB4\xBD\xA8\xB2\xBB\xCA\xCD\xB7\xC5"
                    "\xCE\xC4\xBC\xFE)");
  ui::TreeView* tree = d->Add<ui::TreeView>(Cells(0, 1, 76, 29));
  tree->set_name("dirs");
  tree->SetCheckBoxes(true);
  // Copied items keep the main tree's numbers: both are filled in order.
  auto quiet = std::make_shared<bool>(true);
  tree->on_check_changed = [this, tree, quiet](Item i, bool on) {
    if (*quiet) return;
    if (i == root_item_) {
      *quiet = true;
      // Root has no relative path to enter in the set, so its mark is simply put back under the
      // flag.
      tree->SetChecked(i, true);
      *quiet = false;
      return;
    }
    // Looks the copy's item up in the main tree's path map, which works because the numbers agree.
    // Only this one directory changes; parents and children keep their entries.
    const std::string rel = ItemRelativePath(i);
    if (on) {
      settings_.released_dirs().SetTrue(rel);
    } else {
      settings_.released_dirs().Delete(rel);
    }
  };
  d->on_created = [this, d, tree, quiet] {
    CenterOnMainWindow(main_, d);
    // A parent has a lower number than its children, so it already exists when they are added. A
    // root 1 with "css" 2, "css/a" 3 and "js" 4 gets the same numbers in the copy.
    for (Item i = 1; i <= tree_->Count(); ++i) tree->AddItem(tree_->Parent(i), tree_->Text(i));
    for (Item i = 1; i <= tree->Count(); ++i) {
      const bool released = i == root_item_ || settings_.released_dirs().Exists(ItemRelativePath(i));
      tree->SetChecked(i, released);
      // Unfolds the way to each released directory, so that no checked item is hidden at the
      // start.
      if (released && i != root_item_) tree->EnsureVisible(i);
      // The parent is 0 for the root, which therefore has nothing above it to expand.
      if (tree->Level(i) < 3 && tree->Parent(i)) tree->Expand(tree->Parent(i), true);
    }
    tree->Expand(root_item_, true);
    tree->SetCurrent(root_item_);
    *quiet = false;
    dirs_layout_.Attach(d);
    dirs_layout_.AddControl(tree, 1, 1, 1, 1);
    AllowSmall(&dirs_layout_, d);
  };
  d->on_resized = [this] { dirs_layout_.Layout(); };
  ui_.ShowModal(d);
}

}  // namespace oryx::sitepack
