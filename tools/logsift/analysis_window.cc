/*
 * Runs the main window: it builds the controls, takes dropped log files and shows the statistics,
 * searches and key listings. Handlers on the UI thread check busy_, mark the work as begun and
 * start a worker, which reads or fills state_ and posts its changes back to the window. A last
 * posted task frees busy_ again, so that runs, searches, listings and the detail window never use
 * the state at the same time. Stopping goes through cancel_ for a run and stop_requested_ for
 * searches and listings.
 */
#include "tools/logsift/analysis_window.h"

#include <chrono>

#include "tools/common/ui/text_cells.h"
#include "tools/logsift/ip_location.h"

namespace oryx::logsift {
namespace {

using ui::Rect;

constexpr int32_t kCol = ui::kCellWidth;
constexpr int32_t kRow = ui::kCellHeight;

// The enum values are the positions in lists_ and feeders_, so a new list needs larger arrays and
// an entry in BuildControls.
std::size_t Index(StatList l) { return static_cast<std::size_t>(l); }
std::size_t Index(SummaryLabel l) { return static_cast<std::size_t>(l); }

// "IP [ 双击查看详情 ]"
constexpr char kIpColumn[] = "IP [ \xCB\xAB\xBB\xF7\xB2\xE9\xBF\xB4\xCF\xEA\xC7\xE9 ]";
constexpr char kVisitsColumn[] = "\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD";  // "访问次数"
constexpr char kTrafficColumn[] = "\xD7\xDC\xC1\xF7\xC1\xBF";          // "总流量"
constexpr char kShareColumn[] = "\xB0\xD9\xB7\xD6\xB1\xC8";            // "百分比"
constexpr char kStatusColumn[] = "\xD7\xB4\xCC\xAC\xC2\xEB";           // "状态码"

// "正在搜寻中..请稍后操作..."
constexpr char kSearchBusy[] = "\xD5\xFD\xD4\xDA\xCB\xD1\xD1\xB0\xD6\xD0..\xC7\xEB\xC9\xD4\xBA\xF3\xB2\xD9\xD7\xF7...";
// "正在查询中,请稍后操作!"
constexpr char kQueryBusy[] = "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xD6\xD0,\xC7\xEB\xC9\xD4\xBA\xF3\xB2\xD9\xD7\xF7!";
// "未找到内容!"
constexpr char kNothingFound[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xC4\xDA\xC8\xDD!";

}  // namespace

// The window as the analysis run sees it: every change goes to the UI
// thread, list rows in batches.
class AnalysisWindow::View : public AnalysisView {
 public:
  // Each feeder is bound to its list here, so BuildControls must have filled lists_ before a View
  // is made.
  View(ui::Ui& ui, AnalysisWindow& w) : ui_(ui), w_(w) {
    for (std::size_t i = 0; i < feeders_.size(); ++i) feeders_[i] = std::make_unique<ui::RowFeeder>(ui, w.lists_[i]);
  }
  // Hands over the rows still buffered when the run ends, before the task that frees the window is
  // posted.
  ~View() override { Flush(); }

  void ClearList(StatList l) override {
    // Rows added before the clear are sent ahead of it; left in the buffer, they would turn up in
    // the emptied list.
    feeders_[Index(l)]->Flush();
    ui_.PostFor(w_.window_, [list = w_.lists_[Index(l)]] { list->Clear(); });
  }
  void AddRow(StatList l, std::vector<std::string> cells) override { feeders_[Index(l)]->Add(std::move(cells)); }
  void SetLabel(SummaryLabel l, std::string text) override {
    // The task captures the label itself and owns the text, not the View, which may be gone by the
    // time the task runs.
    ui_.PostFor(w_.window_, [label = w_.labels_[Index(l)], text = std::move(text)]() mutable {
      label->SetText(std::move(text));
    });
  }
  void SetProgress(int32_t percent) override {
    ui_.PostFor(w_.window_, [bar = w_.progress_, percent] { bar->SetPosition(percent); });
  }
  void Flush() {
    for (auto& f : feeders_) f->Flush();
  }

 private:
  ui::Ui& ui_;
  AnalysisWindow& w_;
  std::array<std::unique_ptr<ui::RowFeeder>, 6> feeders_;
};

AnalysisWindow::AnalysisWindow(ui::Ui& ui, IpLocator& locator, WindowOptions options)
    : ui_(ui), locator_(locator), options_(std::move(options)), detail_(ui, state_, locator, [this] {
        // Frees the window only if the detail window holds it, so a late call cannot end the busy
        // state of other work.
        if (busy_ == Busy::kDetail) busy_ = Busy::kNone;
      }) {}

AnalysisWindow::~AnalysisWindow() { Shutdown(); }

// Tells all kinds of work to end before joining the workers, which use this object's members.
// Without the stop request, the join could wait up to 60 seconds for a listing in
// HoldUntilStopped.
void AnalysisWindow::Shutdown() {
  cancel_ = true;
  {
    // The flag is set under the mutex so that it cannot change between a waiter's test and its
    // sleep, where the notify below would be lost.
    std::lock_guard<std::mutex> lock(hold_mu_);
    stop_requested_ = true;
  }
  hold_cv_.notify_all();
  detail_.Stop();
  ui_.JoinWorkers();
}

void AnalysisWindow::Open() {
  // "ORYX/Apache日志分析工具1.8.1 (将日志文件拖放到窗口,支持多文件)"
  window_ = ui_.NewWindow(
      "ORYX/Apache\xC8\xD5\xD6\xBE\xB7\xD6\xCE\xF6\xB9\xA4\xBE\xDF"
      "1.8.1 (\xBD\xAB\xC8\xD5\xD6\xBE\xCE\xC4\xBC\xFE\xCD\xCF\xB7\xC5\xB5\xBD\xB4\xB0\xBF\xDA,"
      "\xD6\xA7\xB3\xD6\xB6\xE0\xCE\xC4\xBC\xFE)",
      ui::Size{785, 596});
  window_->set_name("main");
  boards_ = LoadBoardSettings(options_.settings_path);
  BuildControls();
  // Set before Show, so the handler is in place when the window is created; drops are accepted
  // from then on.
  window_->on_created = [this] {
    // OnMainWindowCreated: the window becomes the drop target.
    window_->on_drop = [this](const std::string& paths) { OnLogFilesDropped(paths); };
    window_->SetDropEnabled(true);
  };
  ui_.Show(window_);
}

// Places everything in character cells, multiplied by kCol and kRow, and fills the pointer arrays
// that the View and the workers use later. The order of pages and radio buttons matters:
// StartKeyListing selects a page by number, and SelectedField maps buttons to fields by position.
void AnalysisWindow::BuildControls() {
  ui::Window* w = window_;
  w->Add<ui::GroupBox>(Rect::At(0, 0, 98 * kCol, 5 * kRow), "\xB7\xC3\xCE\xCA\xCD\xB3\xBC\xC6:");  // "访问统计:"
  struct LabelPlace {
    SummaryLabel which;
    int32_t col, row;
    const char* text;
    const char* name;
  };
  const LabelPlace places[] = {
      {SummaryLabel::kVisits, 2, 1, "\xD7\xDC\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD:", "visits"},          // "总访问次数:"
      {SummaryLabel::kTraffic, 34, 1, "\xD7\xDC\xB7\xC3\xCE\xCA\xC1\xF7\xC1\xBF:", "traffic"},      // "总访问流量:"
      {SummaryLabel::kElapsed, 66, 1, "\xD6\xB4\xD0\xD0\xD7\xDC\xBA\xC4\xCA\xB1:", "elapsed"},      // "执行总耗时:"
      {SummaryLabel::kCrawlers, 2, 2, "\xC5\xC0\xB3\xE6\xCA\xFD\xC1\xBF:", "crawlers"},             // "爬虫数量:"
      {SummaryLabel::kUsers, 34, 2, "\xD3\xC3\xBB\xA7\xCA\xFD\xC1\xBF:", "users"},                  // "用户数量:"
      {SummaryLabel::kAddressCount, 66, 2, "  IP\xD7\xDC\xCA\xFD\xC1\xBF:", "address-count"},           // "  IP总数量:"
  };
  for (const LabelPlace& p : places) {
    ui::Label* l = w->Add<ui::Label>(Rect::At(p.col * kCol, p.row * kRow, 30 * kCol, kRow), p.text);
    l->set_name(p.name);
    labels_[Index(p.which)] = l;
  }
  progress_ = w->Add<ui::ProgressBar>(Rect::At(2 * kCol, 3 * kRow, 72 * kCol, kRow));
  progress_->set_name("progress");
  // The two picture boards, beside the progress bar: "[网页一]", "[网页二]".
  const char* const boards[] = {"[\xCD\xF8\xD2\xB3\xD2\xBB]", "[\xCD\xF8\xD2\xB3\xB6\xFE]"};
  for (int i = 0; i < 2; ++i) {
    // The boards start at columns 76 and 87 and are 10 wide, so the second ends at 97, within the
    // window's 98 columns.
    auto* board = w->Add<ui::PictureBoard>(Rect::At((76 + 11 * i) * kCol, 3 * kRow, 10 * kCol, kRow), boards[i]);
    board->set_name(i == 0 ? "board1" : "board2");
    // Boards are numbered from 1 in the handler and the settings, while the loop counts from 0.
    board->on_click = [this, i] { OnBoardClicked(i + 1); };
  }

  tabs_ = w->Add<ui::Tabs>(Rect::At(0, 5 * kRow, 98 * kCol, 32 * kRow));
  tabs_->set_name("tabs");
  const Rect full = Rect::At(0, 0, 98 * kCol, 31 * kRow);
  struct ListPlace {
    StatList which;
    const char* tab;
    const char* name;
    std::vector<ui::ListColumn> columns;
  };
  std::vector<ListPlace> lists = {
      {StatList::kAddresses, "\xBB\xF9\xB1\xBE\xCD\xB3\xBC\xC6", "addresses",  // "基本统计"
       {{kIpColumn, 20 * kCol},
        {"IP\xCB\xF9\xD4\xDA\xB5\xD8", 32 * kCol},  // "IP所在地"
        {kVisitsColumn, 10 * kCol},
        {kTrafficColumn, 12 * kCol},
        {kShareColumn, 10 * kCol},
        {"\xC5\xC0\xB3\xE6", 6 * kCol}}},  // "爬虫"
      {StatList::kHotRequests, "\xC8\xC8\xC3\xC5\xC7\xEB\xC7\xF3", "requests",  // "热门请求"
       {{"\xC7\xEB\xC7\xF3\xC2\xB7\xBE\xB6 [ \xCB\xAB\xBB\xF7\xB2\xE9\xBF\xB4\xCF\xEA\xC7\xE9 ]", 80 * kCol},  // "请求路径 [ 双击查看详情 ]"
        {"\xB4\xCE\xCA\xFD", 12 * kCol}}},  // "次数"
      {StatList::kHealth, "\xBD\xA1\xBF\xB5\xC6\xC0\xB9\xC0", "health",  // "健康评估"
       {{"\xCB\xD1\xCB\xF7\xD2\xFD\xC7\xE6 [ \xCB\xAB\xBB\xF7\xB2\xE9\xBF\xB4\xCF\xEA\xC7\xE9 ]", 28 * kCol},  // "搜索引擎 [ 双击查看详情 ]"
        {kVisitsColumn, 12 * kCol},
        {"\xB4\xED\xCE\xF3\xD2\xB3\xC3\xE6\xB4\xCE\xCA\xFD", 14 * kCol},  // "错误页面次数"
        {kTrafficColumn, 14 * kCol},
        {"\xBD\xA1\xBF\xB5\xD7\xB4\xBF\xF6", 12 * kCol}}},  // "健康状况"
      {StatList::kReferrers, "\xC0\xB4\xD4\xB4\xB7\xD6\xCE\xF6", "referrers",  // "来源分析"
       {{"\xC0\xB4\xD4\xB4\xD3\xF2\xC3\xFB [ \xCB\xAB\xBB\xF7\xB2\xE9\xBF\xB4\xCF\xEA\xC7\xE9 ]", 50 * kCol},  // "来源域名 [ 双击查看详情 ]"
        {"\xCB\xD1\xCB\xF7\xD2\xFD\xC7\xE6", 24 * kCol},  // "搜索引擎"
        {"\xC0\xB4\xD4\xB4\xB4\xCE\xCA\xFD", 12 * kCol}}},  // "来源次数"
      {StatList::kStatus, "\xD7\xB4\xCC\xAC\xC2\xEB\xCD\xB3\xBC\xC6", "statuses",  // "状态码统计"
       {{kStatusColumn, 12 * kCol}, {"\xB4\xCE\xCA\xFD", 12 * kCol}, {kShareColumn, 12 * kCol}}},
  };
  // Adds the five statistics pages in table order; the search page follows them. The columns are
  // moved out of the table, which is not used again.
  for (ListPlace& l : lists) {
    ui::TabPage* page = tabs_->AddPage(l.tab);
    ui::ReportList* list = page->Add<ui::ReportList>(full, std::move(l.columns));
    list->set_name(l.name);
    lists_[Index(l.which)] = list;
  }

  // "搜寻数据": the field to search, the text, the two buttons and the
  // result list.
  ui::TabPage* page = tabs_->AddPage("\xCB\xD1\xD1\xB0\xCA\xFD\xBE\xDD");
  struct RadioPlace {
    int32_t col, cols;
    const char* text;
  };
  const RadioPlace radios[] = {
      {0, 8, "IP"},
      {9, 10, "\xC0\xB4\xD4\xB4"},                     // "来源"
      {20, 14, "\xC7\xEB\xC7\xF3\xD0\xC5\xCF\xA2"},    // "请求信息"
      {35, 12, "\xD7\xB4\xCC\xAC\xC2\xEB"},            // "状态码"
      {48, 16, "\xE4\xAF\xC0\xC0\xC6\xF7\xD0\xC5\xCF\xA2"},  // "浏览器信息"
  };
  // This order must match kFields in SelectedField, or a search would look in another field than
  // the one labelled.
  for (std::size_t i = 0; i < radios_.size(); ++i) {
    radios_[i] = page->Add<ui::RadioButton>(Rect::At(radios[i].col * kCol, 0, radios[i].cols * kCol, kRow),
                                            radios[i].text);
    radios_[i]->set_name("field" + std::to_string(i + 1));
  }
  radios_[0]->SetChecked(true);
  page->Add<ui::Label>(Rect::At(0, kRow, 10 * kCol, kRow), "\xCB\xD1\xD1\xB0\xC4\xDA\xC8\xDD:");  // "搜寻内容:"
  combo_ = page->Add<ui::ComboBox>(Rect::At(10 * kCol, kRow, 40 * kCol, kRow),
                                   std::vector<std::string>{"Baiduspider", "360Spider", "Googlebot", "Sogou"});
  combo_->set_name("text");
  search_ = page->Add<ui::Button>(Rect::At(52 * kCol, kRow, 10 * kCol, kRow), "\xCB\xD1\xD1\xB0");  // "搜寻"
  search_->set_name("search");
  search_->on_click = [this] { OnSearchClicked(); };
  stop_ = page->Add<ui::Button>(Rect::At(63 * kCol, kRow, 10 * kCol, kRow), "\xCD\xA3\xD6\xB9");  // "停止"
  stop_->set_name("stop");
  // Stays off until BeginSearchWork, as there is nothing to stop yet.
  stop_->SetEnabled(false);
  stop_->on_click = [this] { OnStopSearchClicked(); };
  ui::ReportList* results = page->Add<ui::ReportList>(
      Rect::At(0, 2 * kRow, 98 * kCol, 29 * kRow),
      std::vector<ui::ListColumn>{{kIpColumn, 18 * kCol},
                                  {"\xC7\xEB\xC7\xF3\xD0\xC5\xCF\xA2", 28 * kCol},  // "请求信息"
                                  {"\xC0\xB4\xD4\xB4", 16 * kCol},                  // "来源"
                                  {kVisitsColumn, 9 * kCol},
                                  {"HTTP\xD7\xB4\xCC\xAC\xC2\xEB", 11 * kCol},  // "HTTP状态码"
                                  {"\xE4\xAF\xC0\xC0\xC6\xF7\xD0\xC5\xCF\xA2", 16 * kCol}});  // "浏览器信息"
  results->set_name("results");
  results->SetDetailRows(kDetailLineRows);
  lists_[Index(StatList::kResults)] = results;

  // Double-clicks: an address opens its detail window; a path, crawler or
  // referrer host lists its records.
  const auto first_cell = [](ui::ReportList* l, std::size_t row) { return l->Cell(row, 0); };
  // Both lists have the client address in their first column, which is the key the detail window
  // opens with.
  for (StatList which : {StatList::kAddresses, StatList::kResults}) {
    ui::ReportList* l = lists_[Index(which)];
    l->on_double_click = [this, l, first_cell](std::size_t row) {
      const std::string key = first_cell(l, row);
      if (!key.empty()) OpenDetailWindow(key);
    };
  }
  // The first cell of these lists is looked up as a key in the paired index. The pointers lead
  // into state_, a member, so they stay valid across runs, which clear the indexes in place.
  const std::pair<StatList, KeyIndex*> listings[] = {
      {StatList::kHotRequests, &state_.paths},
      {StatList::kHealth, &state_.crawlers},
      {StatList::kReferrers, &state_.referrers},
  };
  for (const auto& [which, index] : listings) {
    ui::ReportList* l = lists_[Index(which)];
    // `index = index` makes a copy because C++17 does not let a lambda capture a structured
    // binding by its name.
    l->on_double_click = [this, l, index = index, first_cell](std::size_t row) {
      const std::string key = first_cell(l, row);
      if (!key.empty()) StartKeyListing(index, key);
    };
  }
}

// ---- the picture boards --------------------------------------------------------------

void AnalysisWindow::OnBoardClicked(int board) {
  const std::string& url = boards_.url(board);
  std::string error;
  if (OpenOnDesktop(url, options_.start_program, &error)) return;
  std::string text = ui::Utf8ToGbk(url);
  if (!error.empty()) text += "\r\n" + ui::Utf8ToGbk(error);
  ui_.MessageBox(text, "\xCD\xF8\xD2\xB3\xB5\xD8\xD6\xB7");  // "网页地址"
}

// ---- the analysis run ----------------------------------------------------------------

void AnalysisWindow::OnLogFilesDropped(const std::string& paths) {
  if (busy_ != Busy::kNone) return;  // dropping is off while work runs
  busy_ = Busy::kRun;
  window_->SetDropEnabled(false);
  // The paths are copied into the task, since the handler returns while the worker is still
  // running.
  ui_.StartWorker([this, paths] {
    {
      // The inner block destroys the View, and so flushes its rows, before the task that allows
      // the next drop is posted.
      View view(ui_, *this);
      RunOptions run;
      run.uptime = options_.uptime;
      run.cancel = &cancel_;
      RunAnalysis(paths, state_, view, locator_, run);
    }
    ui_.PostFor(window_, [this] {
      window_->SetDropEnabled(true);
      busy_ = Busy::kNone;
    });
  });
}

// ---- searches and key listings -------------------------------------------------------

SearchField AnalysisWindow::SelectedField() const {
  static constexpr SearchField kFields[] = {SearchField::kIp, SearchField::kReferrer, SearchField::kRequest,
                                            SearchField::kStatus, SearchField::kUserAgent};
  for (std::size_t i = 0; i < radios_.size(); ++i) {
    if (radios_[i]->checked()) return kFields[i];
  }
  return SearchField::kNone;
}

// Must run on the UI thread before the worker starts: a stop request left from earlier work would
// end the new one after its first record, and old rows would mix with new ones.
void AnalysisWindow::BeginSearchWork(Busy what) {
  busy_ = what;
  stop_requested_ = false;
  window_->SetDropEnabled(false);
  lists_[Index(StatList::kResults)]->Clear();
  search_->SetEnabled(false);
  stop_->SetEnabled(true);
}

void AnalysisWindow::EndSearchWork(std::string message, bool warning) {
  // Read before the button is disabled, since a disabled control may lose the focus. The focus
  // then goes back to the search button.
  const bool had_stop = stop_->HasFocus();
  search_->SetEnabled(true);
  stop_->SetEnabled(false);
  stop_requested_ = false;
  busy_ = Busy::kNone;
  window_->SetDropEnabled(true);
  if (had_stop) search_->Focus();
  // Comes last, so the window is already free for new work while the message is showing.
  ui_.MessageBox(std::move(message), std::string(), warning ? ui::MessageIcon::kWarning : ui::MessageIcon::kNone);
}

void AnalysisWindow::OnSearchClicked() {
  if (busy_ != Busy::kNone) {
    ui_.MessageBox(kSearchBusy);
    return;
  }
  // Text and field are read here and passed by value, so the worker does not touch the controls
  // and later edits do not change a running search.
  std::string text = combo_->text();
  const SearchField field = SelectedField();
  BeginSearchWork(Busy::kSearch);
  stop_->Focus();
  ui_.StartWorker([this, text = std::move(text), field] { SearchRecords(text, field); });
}

void AnalysisWindow::OnStopSearchClicked() {
  // An analysis run is not stopped from here; it watches cancel_, which Shutdown sets.
  if (busy_ != Busy::kSearch && busy_ != Busy::kListing) return;
  {
    std::lock_guard<std::mutex> lock(hold_mu_);
    stop_requested_ = true;
  }
  hold_cv_.notify_all();
}

void AnalysisWindow::StartKeyListing(KeyIndex* index, const std::string& key) {
  if (busy_ != Busy::kNone) {
    ui_.MessageBox(kQueryBusy);
    return;
  }
  lists_[Index(StatList::kResults)]->Clear();
  if (key.empty()) return;
  BeginSearchWork(Busy::kListing);
  // The search page with the result list comes after five others, so it is number 5 counted from
  // 0.
  tabs_->Select(5);
  stop_->Focus();
  ui_.StartWorker([this, index, key] { ShowRecordsOfKey(index, key); });
}

void AnalysisWindow::OpenDetailWindow(const std::string& key) {
  if (busy_ != Busy::kNone) {
    ui_.MessageBox(kQueryBusy);
    return;
  }
  // busy_ stays kNone when the detail window does not open; otherwise the callback given in the
  // constructor frees it.
  if (detail_.Open(key)) busy_ = Busy::kDetail;
}

// Builds the cells in the order of the result columns. The fourth is the address's count in the
// address index, not its matches in this search: an address with 40 records of which 2 match shows
// 40 in both rows.
ui::ReportList::Row AnalysisWindow::RecordRow(int32_t n) {
  const AccessLogRecord& r = state_.Record(n);
  return {r.ip,
          r.request,
          r.referrer,
          std::to_string(state_.addresses.KeyRecordCount(r.ip)),
          std::to_string(r.status),
          r.userAgent};
}

void AnalysisWindow::HoldUntilStopped() {
  std::unique_lock<std::mutex> lock(hold_mu_);
  // The condition is tested before waiting, so a stop requested earlier returns at once; without
  // one the listing goes on after 60 seconds.
  hold_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return stop_requested_.load(); });
}

void AnalysisWindow::SearchRecords(std::string text, SearchField field) {
  // Used for status searches alone. "404 " gives 404, while text without a leading number gives 0
  // and so matches records whose status is 0, such as those of lines that did not parse.
  const int64_t number = LeadingNumber(text);
  int64_t found = 0;
  {
    ui::RowFeeder rows(ui_, lists_[Index(StatList::kResults)]);
    // Walks the records in file and line order, counting from 1 as Record expects.
    for (int32_t n = 1; field != SearchField::kNone && n <= state_.RecordCount(); ++n) {
      const AccessLogRecord& r = state_.Record(n);
      bool match = false;
      switch (field) {
        // Text matches are case-sensitive and start at whole GBK characters; an empty search text
        // matches nothing.
        case SearchField::kIp: match = ContainsText(r.ip, text); break;
        case SearchField::kReferrer: match = ContainsText(r.referrer, text); break;
        case SearchField::kRequest: match = ContainsText(r.request, text); break;
        // Compares whole numbers, so "40" does not find 404.
        case SearchField::kStatus: match = r.status == number; break;
        case SearchField::kUserAgent: match = ContainsText(r.userAgent, text); break;
        case SearchField::kNone: break;
      }
      if (match) {
        rows.Add(RecordRow(n));
        ++found;
      }
      // Tested after the match, so the record at hand is still listed when a stop comes in.
      if (stop_requested_) break;
    }
  }
  // "共找到:" n "条记录!" / "未找到内容!"
  std::string message = found > 0 ? "\xB9\xB2\xD5\xD2\xB5\xBD:" + std::to_string(found) + "\xCC\xF5\xBC\xC7\xC2\xBC!"
                                   : std::string(kNothingFound);
  // Posted after the block above has ended the feeder. The message is moved into the task because
  // this function returns before it runs.
  ui_.PostFor(window_, [this, message = std::move(message), warning = found == 0]() mutable {
    EndSearchWork(std::move(message), warning);
  });
}

// Lists the records that an index holds under one key, by way of the key's list number. The
// closing message gives the key's full count beside the rows shown, so a listing stopped after 100
// of 250 reports both numbers.
void AnalysisWindow::ShowRecordsOfKey(KeyIndex* index, std::string key) {
  const int32_t list = index->KeyListNumber(key);
  const int32_t count = index->ListRecordCount(list);
  int32_t shown = 0;
  {
    ui::RowFeeder rows(ui_, lists_[Index(StatList::kResults)]);
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t n = index->KeyRecordAt(list, i);
      // Record() does no range check of its own, so numbers outside the array are passed over and
      // not counted as shown.
      if (n >= 1 && n <= state_.RecordCount()) {
        rows.Add(RecordRow(n));
        ++shown;
      }
      // With a limit of 100, the listing pauses once 100 rows are out; a limit of 0 means no
      // pause. The flush makes the buffered rows visible during the wait. A stop then ends the
      // loop below, and a timeout lets it continue.
      if (options_.hold_listing_after > 0 && shown == options_.hold_listing_after) {
        rows.Flush();
        HoldUntilStopped();
      }
      if (stop_requested_) break;
    }
  }
  // "记录数量:" count "\r\n显示数量:" shown
  std::string message = shown > 0 ? "\xBC\xC7\xC2\xBC\xCA\xFD\xC1\xBF:" + std::to_string(count) +
                                        "\r\n\xCF\xD4\xCA\xBE\xCA\xFD\xC1\xBF:" + std::to_string(shown)
                                  : std::string(kNothingFound);
  ui_.PostFor(window_, [this, message = std::move(message), warning = shown == 0]() mutable {
    EndSearchWork(std::move(message), warning);
  });
}

}  // namespace oryx::logsift
