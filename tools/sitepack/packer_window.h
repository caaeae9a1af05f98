// sitepack's windows: the main window with the site's directory tree and
// the current directory's file list side by side (check marks say what the
// pack includes, the "释放" column what it releases), and its two dialogs,
// the released files ("自动释放文件列表") and the released directories
// ("自动目录构造列表").
//
// Check changes turn into the pack settings at once; they reach the disk
// through "保存设置" or "打包网站". Setting a mark from code raises the same
// event as a click; the handlers ignore the events of marks they set
// themselves. Window thread only.
#ifndef ORYX_TOOLS_SITEPACK_PACKER_WINDOW_H_
#define ORYX_TOOLS_SITEPACK_PACKER_WINDOW_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/common/control_layout.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tree_view.h"
#include "tools/common/ui/ui.h"
#include "tools/sitepack/icon_cache.h"
#include "tools/sitepack/pack_settings.h"

namespace oryx::sitepack {

class PackerWindow {
 public:
  // `config_file`: where the last opened site is remembered ("config.dat").
  PackerWindow(ui::Ui& ui, std::string config_file);
  PackerWindow(const PackerWindow&) = delete;
  PackerWindow& operator=(const PackerWindow&) = delete;

  // Shows the main window; its start asks for a site at once and closes
  // the program when none opens.
  void Open();
  ui::Window* window() const { return main_; }
  PackSettings& settings() { return settings_; }
  const std::string& current_dir() const { return current_dir_; }

  // The file-open dialog's initial directory (config.dat's content).
  std::string RememberedSite() const;

 private:
  void BuildControls();
  void OnCreated();
  void OnResized();
  void ChooseSite();
  void OnSiteChosen(const std::string& name);

  void FillDirectoryTree(ui::TreeView::Item item, const std::string& path);
  void FillFileList(const std::string& dir);
  void OnTreeSelectionChanged();
  void OnTreeCheckChanged(ui::TreeView::Item item, bool checked);
  void SetTreeItemChecked(ui::TreeView::Item item, bool checked, bool top);
  void RefreshFileChecks(int mode, bool write_files);
  void OnFileCheckChanged(std::size_t row, bool checked);
  void OnFileListDoubleClicked(std::size_t row);
  void UpdateReleaseColumn(std::size_t row);
  void UpdateReleaseState();
  void OnSaveSettingsClicked();
  void OnPackClicked();
  void OnAutoReleaseClicked();
  void OnAutoDirsClicked();
  // The dialog's result: whether "保存" closed it, and the unchecked files.
  void ShowReleaseDialog(std::vector<std::string> files,
                         std::function<void(bool saved, const std::vector<std::string>& unchecked)> done);

  std::string RowPath(std::size_t row) const;
  std::string ItemRelativePath(ui::TreeView::Item item) const;
  bool IsFileRow(std::size_t row) const { return list_->RowData(row) == 1; }

  ui::Ui& ui_;
  std::string config_file_;
  PackSettings settings_;
  ShellIconCache icons_;

  ui::Window* main_ = nullptr;
  ui::EditBox* site_box_ = nullptr;
  ui::EditBox* filter_box_ = nullptr;
  ui::TreeView* tree_ = nullptr;
  ui::EditBox* dir_box_ = nullptr;
  ui::ReportList* list_ = nullptr;
  ui::ComboBox* release_combo_ = nullptr;
  ui::Label* width_label_ = nullptr;
  tools::ControlLayout layout_;
  tools::ControlLayout release_layout_;
  tools::ControlLayout dirs_layout_;

  // The tree index: item -> directory path, path -> item, and the file
  // list row (plus 1) that was double-clicked to leave a directory.
  std::map<ui::TreeView::Item, std::string> item_path_;
  std::map<std::string, ui::TreeView::Item> path_item_;
  std::map<std::string, std::size_t> select_row_;
  ui::TreeView::Item root_item_ = 0;
  std::string current_dir_;
  bool current_excluded_ = false;
  // While set, check events come from marks set here and are ignored.
  bool quiet_ = false;
};

}  // namespace oryx::sitepack

#endif  // ORYX_TOOLS_SITEPACK_PACKER_WINDOW_H_
