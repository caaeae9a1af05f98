/*
 * Builds the modal dialog for one key and fills it from a worker thread. Open creates the controls
 * and handlers, the created handler anchors them and starts the worker, and the worker posts the
 * title, rows and closing caption back to the UI thread. The atomic stop flag is how the UI thread
 * ends a load early. The window's rectangle outlives it, so the next one opens in the same place.
 */
#include "tools/logsift/detail_window.h"

#include "tools/logsift/format.h"
#include "tools/logsift/ip_location.h"

namespace oryx::logsift {
namespace {

constexpr ui::Size kDetailSize{767, 597};

}  // namespace

DetailWindow::DetailWindow(ui::Ui& ui, AnalysisState& state, IpLocator& locator, std::function<void()> loaded)
    : ui_(ui), state_(state), locator_(locator), loaded_(std::move(loaded)) {}

// Looks the window up by id instead of trusting the stored pointer, so an id left from a closed
// window gives null.
ui::Window* DetailWindow::window() const { return window_id_ ? ui_.FindWindow(window_id_) : nullptr; }

bool DetailWindow::Open(const std::string& key) {
  if (ui::Window* w = window()) ui_.Destroy(w);
  if (key.empty()) return false;
  // Stored before the window is shown, because the created handler passes it to the worker.
  key_ = key;
  ui::Window* w = ui_.NewWindow(std::string(), kDetailSize);
  w->SetResizable(true);
  window_ = w;
  window_id_ = w->id();
  using ui::Rect;
  // The column widths add up to the list's width: 36 + 20 + 20 + 12 + 7 = 95 cells of 8, which is
  // 760.
  list_ = w->Add<ui::ReportList>(
      Rect::At(0, 0, 760, 512),
      std::vector<ui::ListColumn>{
          // "请求信息[请求协议,请求地址,协议版本]"
          {"\xC7\xEB\xC7\xF3\xD0\xC5\xCF\xA2[\xC7\xEB\xC7\xF3\xD0\xAD\xD2\xE9,\xC7\xEB\xC7\xF3\xB5\xD8\xD6\xB7,"
           "\xD0\xAD\xD2\xE9\xB0\xE6\xB1\xBE]",
           36 * 8},
          {"\xC0\xB4\xC2\xB7", 20 * 8},                  // "来路"
          {"\xC7\xEB\xC7\xF3\xCA\xB1\xBC\xE4", 20 * 8},  // "请求时间"
          // "访问间隔[小时:分钟:秒数]"
          {"\xB7\xC3\xCE\xCA\xBC\xE4\xB8\xF4[\xD0\xA1\xCA\xB1:\xB7\xD6\xD6\xD3:\xC3\xEB\xCA\xFD]", 12 * 8},
          {"\xD7\xB4\xCC\xAC\xC2\xEB", 7 * 8},  // "状态码"
      });
  list_->set_name("detail");
  list_->SetDetailRows(kDetailLineRows);
  agent_label_ = w->Add<ui::Label>(Rect::At(0, 33 * 16, 96, 16), "\xE4\xAF\xC0\xC0\xC6\xF7\xD0\xC5\xCF\xA2:");  // "浏览器信息:"
  agent_ = w->Add<ui::EditBox>(Rect::At(96, 33 * 16, 70 * 8, 16));
  agent_->SetReadOnly(true);
  agent_->set_name("agent");
  location_label_ = w->Add<ui::Label>(Rect::At(0, 35 * 16, 96, 16), "IP\xB9\xE9\xCA\xF4\xB5\xD8:");  // "IP归属地:"
  location_ = w->Add<ui::EditBox>(Rect::At(96, 35 * 16, 70 * 8, 16));
  location_->SetReadOnly(true);
  location_->set_name("location");
  stop_button_ = w->Add<ui::Button>(Rect::At(81 * 8, 34 * 16, 14 * 8, 16), "\xCD\xA3\xD6\xB9\xBC\xD3\xD4\xD8");  // "停止加载"
  stop_button_->set_name("stop-loading");
  stop_button_->on_click = [this] { OnStopLoadingClicked(); };
  w->on_created = [this] { OnDetailWindowCreated(); };
  w->on_closing = [this] { return OnDetailWindowClosing(); };
  w->on_resized = [this] { OnDetailWindowResized(); };
  w->on_closed = [this] { window_ = nullptr; };
  ui_.ShowModal(w);
  return true;
}

void DetailWindow::OnDetailWindowCreated() {
  // The controls are anchored at the size they were laid out for, before a kept rectangle changes
  // the window's size.
  layout_.Attach(window_);
  layout_.AddControl(list_, 1, 1, 1, 1);
  layout_.AddControl(agent_label_, 1, 0, 0, 1);
  layout_.AddControl(location_label_, 1, 0, 0, 1);
  layout_.AddControl(agent_, 1, 0, 1, 1);
  layout_.AddControl(location_, 1, 0, 1, 1);
  layout_.AddControl(stop_button_, 0, 0, 1, 1);
  window_->SetCaptionButtons(false);
  // Cleared before the worker starts; a stop left from the previous load would end this one after
  // its first row.
  stop_ = false;
  if (kept_.height() != 0) window_->SetRect(kept_);
  ui_.StartWorker([this, key = key_, w = window_, list = list_] { FillDetailWindow(key, w, list); });
}

bool DetailWindow::OnDetailWindowClosing() {
  // The rectangle has to be read here, while window_ still points to the window; on_closed sets it
  // to null.
  kept_ = window_->rect();
  layout_.ClearControls();
  return true;
}

void DetailWindow::OnDetailWindowResized() { layout_.Layout(); }

void DetailWindow::OnStopLoadingClicked() {
  stop_button_->SetEnabled(false);
  stop_ = true;
}

void DetailWindow::FillDetailWindow(const std::string& key, ui::Window* w, ui::ReportList* list_control) {
  const uint64_t id = w->id();
  // Posted last on both ways out, so the callback runs on the UI thread and is queued after the
  // load's own changes.
  const auto finish = [this] {
    ui_.Post([this] {
      if (loaded_) loaded_();
    });
  };
  if (key.empty()) {
    ui_.Post([this, id] {
      if (ui::Window* open = ui_.FindWindow(id)) ui_.Destroy(open);
    });
    finish();
    return;
  }
  // "查看[" key "]详细访问!"
  const std::string title = "\xB2\xE9\xBF\xB4[" + key + "]\xCF\xEA\xCF\xB8\xB7\xC3\xCE\xCA!";
  const std::string place = locator_.LookupIpLocation(key);
  ui_.PostFor(w, [this, title, place] {
    window_->SetTitle(title);
    location_->SetValue(place);
  });
  const int32_t list = state_.addresses.KeyListNumber(key);
  const int32_t count = state_.addresses.ListRecordCount(list);
  {
    // The feeder's life ends with this block, before the closing caption is posted.
    ui::RowFeeder rows(ui_, list_control);
    bool first = true;
    int64_t previous = 0;
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t n = state_.addresses.KeyRecordAt(list, i);
      if (n < 1 || n > state_.RecordCount()) continue;
      const AccessLogRecord& r = state_.Record(n);
      const std::string when = EngineTimeToString(LocalOleDate(r.time), "%Y-%m-%d %T");
      // The gap is measured from the last row shown, since skipped record numbers do not touch
      // `previous`. Visits at 100 and 165 give "0" for the first row and the 65 seconds between
      // them for the second.
      const std::string gap = first ? "0" : FormatDuration(SecondsBetween(previous, r.time));
      rows.Add({r.request, r.referrer, when, gap, std::to_string(r.status)});
      if (first) {
        ui_.PostFor(w, [this, agent = r.userAgent] { agent_->SetValue(agent); });
        first = false;
      }
      previous = r.time;
      // Tested after the row is added, so a stopped load keeps the row it was working on.
      if (stop_) break;
    }
  }
  // `count` is the length of the key's list, read before the loop: a load stopped after 3 of 500
  // rows still shows 500.
  const std::string caption = std::to_string(count) + "\xCC\xF5\xBC\xC7\xC2\xBC!";  // "条记录!"
  ui_.PostFor(w, [this, caption] {
    window_->SetCaptionButtons(true);
    stop_button_->SetEnabled(false);
    stop_button_->SetText(caption);
  });
  finish();
}

}  // namespace oryx::logsift
