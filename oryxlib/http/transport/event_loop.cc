/*
 * Runs epoll loops that deliver socket events and time-outs to their items, with extra threads
 * joining a loop whose own threads are held up. A runner collects events into the loop's shared
 * queue, dispatches them one by one and then calls the timers that are due, so another runner can
 * go on with the queue while one step blocks. Generation numbers tell events for a reused item
 * from current ones. LoopGroup's monitor advances a tick, compares it with the tick at which each
 * runner began its step, and hands stuck loops to helpers.
 */
#include "oryxlib/http/transport/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace oryx {
namespace http_server {

namespace {

// Event tags for the descriptors that are not items.
constexpr uint64_t kWakeTag = 0;
// Tags 0 and 1 can't be mistaken for an item, whose aligned address is neither.
constexpr uint64_t kListenerTag = 1;
// Relies on user addresses fitting in 48 bits; the upper 16 bits of a tag carry the item's
// generation.
constexpr uint64_t kPointerMask = (uint64_t{1} << 48) - 1;
constexpr int kMaxEvents = 256;

thread_local EventLoop* t_loop = nullptr;
thread_local void* t_runner = nullptr;

// Packs address and generation into the 64 bits epoll hands back. Generation 0x10003 is cut to
// 0x0003, and Dispatch cuts the item's current one the same way before comparing.
uint64_t Tag(LoopItem* item) {
  const uint64_t gen = item->generation.load(std::memory_order_acquire) & 0xFFFF;
  return reinterpret_cast<uintptr_t>(item) | (gen << 48);
}

}  // namespace

int64_t MonotonicNanos() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- EventLoop -----------------------------------------------------------------

EventLoop::EventLoop(LoopGroup* group, int index) : group_(group), index_(index) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(epoll_fd_);
    throw std::system_error(e, std::generic_category(), "eventfd");
  }
  epoll_event ev{};
  ev.events = EPOLLIN;  // level-triggered and never read: once written, every runner wakes
  ev.data.u64 = kWakeTag;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
}

EventLoop::~EventLoop() {
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

EventLoop* EventLoop::Current() { return t_loop; }

bool EventLoop::Add(int fd, LoopItem* item) {
  epoll_event ev{};
  // Both directions are registered once and edge-triggered, so no epoll_ctl is needed per wait.
  // The price is that each edge is told once and the item must remember it until a call would
  // block.
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = Tag(item);
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool EventLoop::WatchListener(int fd, AcceptFn on_ready) {
  listen_fd_ = fd;
  on_accept_ = std::move(on_ready);
  epoll_event ev{};
  // Level-triggered, so connections left unaccepted are reported again at the next wait.
  ev.events = EPOLLIN;
  ev.data.u64 = kListenerTag;
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Takes the listener out of epoll, since a level-triggered one with waiting connections would wake
// the loop over and over. A nonzero resume time marks the pause; a second call during it changes
// nothing, and RunDueTimers puts the listener back.
void EventLoop::PauseListener(int64_t pause_ns) {
  std::lock_guard<std::mutex> hold(mu_);
  if (listener_resume_at_ != 0 || listen_fd_ < 0) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  listener_resume_at_ = MonotonicNanos() + pause_ns;
}

void EventLoop::Schedule(LoopItem* item, int64_t when) {
  // The usual case, a later time for an item already waiting: nothing to
  // do (its OnTimer comes first and schedules again).
  if (item->heap_index_.load(std::memory_order_relaxed) >= 0 &&
      item->timer_key_.load(std::memory_order_relaxed) <= when) {
    return;
  }
  std::lock_guard<std::mutex> hold(mu_);
  if (item->heap_index_ >= 0) {
    // An entry only ever moves earlier. With a wake-up at second 10, a call for 30 leaves it and a
    // call for 5 moves it up; the item itself must check on waking whether its real deadline has
    // come.
    if (when < item->timer_key_) {
      item->timer_key_ = when;
      HeapUp(static_cast<size_t>(item->heap_index_));
    }
    return;
  }
  item->timer_key_ = when;
  item->heap_index_ = static_cast<int32_t>(heap_.size());
  heap_.push_back(item);
  HeapUp(heap_.size() - 1);
}

// Takes the item out of the heap only. A timer RunDueTimers has already collected is past this
// point and is held back only by a changed generation.
void EventLoop::Cancel(LoopItem* item) {
  std::lock_guard<std::mutex> hold(mu_);
  if (item->heap_index_ >= 0) HeapRemove(static_cast<size_t>(item->heap_index_));
}

// heap_index_ mirrors each item's place, which lets Cancel and Schedule find an entry without a
// search. The heap functions expect mu_ to be held.
void EventLoop::HeapSwap(size_t a, size_t b) {
  std::swap(heap_[a], heap_[b]);
  heap_[a]->heap_index_ = static_cast<int32_t>(a);
  heap_[b]->heap_index_ = static_cast<int32_t>(b);
}

// The earliest time sits at index 0; the parent of entry 5 is entry 2.
void EventLoop::HeapUp(size_t i) {
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (heap_[parent]->timer_key_.load(std::memory_order_relaxed) <=
        heap_[i]->timer_key_.load(std::memory_order_relaxed)) {
      break;
    }
    HeapSwap(i, parent);
    i = parent;
  }
}

void EventLoop::HeapDown(size_t i) {
  for (;;) {
    const size_t l = 2 * i + 1;
    const size_t r = l + 1;
    size_t least = i;
    if (l < heap_.size() && heap_[l]->timer_key_.load() < heap_[least]->timer_key_.load()) least = l;
    if (r < heap_.size() && heap_[r]->timer_key_.load() < heap_[least]->timer_key_.load()) least = r;
    if (least == i) return;
    HeapSwap(i, least);
    i = least;
  }
}

void EventLoop::HeapRemove(size_t i) {
  LoopItem* gone = heap_[i];
  const size_t last = heap_.size() - 1;
  if (i != last) {
    // The last entry fills the gap and may belong further down or further up, so both directions
    // are tried. With keys 1, 10, 2, 11, 12, 3, removing the 11 puts the 3 under the 10, and
    // HeapUp swaps them.
    HeapSwap(i, last);
    heap_.pop_back();
    HeapDown(i);
    HeapUp(i);
  } else {
    heap_.pop_back();
  }
  gone->heap_index_ = -1;
}

// Milliseconds until the earliest timer or the listener's return, capped by max_wait_ms; -1 means
// no limit in both the argument and the result.
int EventLoop::WaitMillis(int64_t now, int max_wait_ms) {
  std::lock_guard<std::mutex> hold(mu_);
  int64_t until = -1;
  if (!heap_.empty()) until = heap_.front()->timer_key_;
  if (listener_resume_at_ != 0 && (until < 0 || listener_resume_at_ < until)) until = listener_resume_at_;
  int wait = max_wait_ms;
  if (until >= 0) {
    // Rounded up: 1.2 ms gives 2. Rounding down would wake the loop too early and make it spin on
    // zero waits until the timer is due.
    const int64_t ms = until <= now ? 0 : (until - now + 999999) / 1000000;
    if (wait < 0 || ms < wait) wait = static_cast<int>(ms);
  }
  return wait;
}

// Collects due items under mu_ but calls them after releasing it, because OnTimer may call
// Schedule, which locks mu_ again. Beyond 64 the rest stay in the heap, and the next wait is then
// zero.
void EventLoop::RunDueTimers(int64_t now) {
  struct Due {
    LoopItem* item;
    uint32_t generation;
  };
  Due due[64];
  size_t n = 0;
  {
    std::lock_guard<std::mutex> hold(mu_);
    if (listener_resume_at_ != 0 && listener_resume_at_ <= now) {
      listener_resume_at_ = 0;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = kListenerTag;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
    }
    while (!heap_.empty() && heap_.front()->timer_key_ <= now && n < 64) {
      LoopItem* item = heap_.front();
      // Removal resets heap_index_ to -1, so that the item's OnTimer can schedule it anew.
      HeapRemove(0);
      due[n++] = Due{item, item->generation.load(std::memory_order_acquire)};
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // A slot freed and taken again meanwhile is another item now.
    if (due[i].item->generation.load(std::memory_order_acquire) == due[i].generation) due[i].item->OnTimer();
  }
}

bool EventLoop::TakeQueued(epoll_event* ev) {
  std::lock_guard<std::mutex> hold(mu_);
  if (queue_head_ == queue_.size()) return false;
  *ev = queue_[queue_head_++];
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  }
  return true;
}

void EventLoop::Dispatch(const epoll_event& ev) {
  const uint64_t tag = ev.data.u64;
  if (tag == kWakeTag) return;
  if (tag == kListenerTag) {
    if (on_accept_) on_accept_(*this);
    return;
  }
  auto* item = reinterpret_cast<LoopItem*>(static_cast<uintptr_t>(tag & kPointerMask));
  // The event was reported for an earlier life of the item and is dropped. The check reads the
  // item, so its memory must outlive events still queued for it.
  if ((item->generation.load(std::memory_order_acquire) & 0xFFFF) != (tag >> 48)) return;
  item->OnEvents(ev.events);
}

void EventLoop::RunOnce(int max_wait_ms) {
  epoll_event ev;
  // Events left by another runner come before a new epoll_wait; this is how a helper takes over
  // from a blocked thread.
  if (!TakeQueued(&ev)) {
    epoll_event events[kMaxEvents];
    const int wait = WaitMillis(MonotonicNanos(), max_wait_ms);
    const int n = ::epoll_wait(epoll_fd_, events, kMaxEvents, wait);
    if (n <= 0) {
      // A time-out and an interrupted wait both end up here; only timers can be due.
      if (!stopped()) RunDueTimers(MonotonicNanos());
      return;
    }
    // The events wait in the loop's queue, not on this thread: when one
    // step blocks, a helper serves the rest.
    std::lock_guard<std::mutex> hold(mu_);
    queue_.insert(queue_.end(), events, events + n);
    ev = queue_[queue_head_++];
  }
  do {
    // Checked before each event, so events still queued at a stop are not dispatched.
    if (stopped()) return;
    Dispatch(ev);
  } while (TakeQueued(&ev));
  if (!stopped()) RunDueTimers(MonotonicNanos());
}

EventLoop::Runner* EventLoop::Enter() {
  std::lock_guard<std::mutex> hold(mu_);
  for (Runner& r : runner_slots_) {
    if (!r.used.load(std::memory_order_relaxed)) {
      r.step_tick.store(0, std::memory_order_relaxed);
      r.used.store(true, std::memory_order_relaxed);
      runner_count_.fetch_add(1, std::memory_order_relaxed);
      return &r;
    }
  }
  // Without a free slot, Run carries on untracked by the monitor, while a helper leaves at once.
  return nullptr;
}

void EventLoop::Leave(Runner* runner) {
  if (runner == nullptr) return;
  std::lock_guard<std::mutex> hold(mu_);
  runner->used.store(false, std::memory_order_relaxed);
  runner_count_.fetch_sub(1, std::memory_order_relaxed);
}

void EventLoop::BeginStep() {
  // Stamps the runner with the current tick; 0 stands for a runner that is in no step.
  // Connection::Kick puts this pair of calls around each step.
  if (auto* r = static_cast<Runner*>(t_runner)) r->step_tick.store(group_->tick(), std::memory_order_relaxed);
}

void EventLoop::EndStep() {
  if (auto* r = static_cast<Runner*>(t_runner)) r->step_tick.store(0, std::memory_order_relaxed);
}

bool EventLoop::AllRunnersStuck(uint32_t now_tick) {
  std::lock_guard<std::mutex> hold(mu_);
  int used = 0;
  for (Runner& r : runner_slots_) {
    if (!r.used.load(std::memory_order_relaxed)) continue;
    ++used;
    const uint32_t at = r.step_tick.load(std::memory_order_relaxed);
    // One runner that is idle or has only just begun its step is enough to need no help. The
    // unsigned difference also holds when the tick wraps: begun at 4294967295 and now 1 gives 2.
    if (at == 0 || now_tick - at < LoopGroup::kStuckTicks) return false;
  }
  return used > 0;
}

void EventLoop::Run() {
  Runner* me = Enter();
  // The former values are put back at the end, so a thread that was already inside a loop finds
  // its own again.
  EventLoop* outer_loop = t_loop;
  void* outer_runner = t_runner;
  t_loop = this;
  t_runner = me;
  while (!stopped()) RunOnce(-1);
  t_loop = outer_loop;
  t_runner = outer_runner;
  Leave(me);
}

void EventLoop::RunAsHelper() {
  Runner* me = Enter();
  if (me == nullptr) return;
  EventLoop* outer_loop = t_loop;
  void* outer_runner = t_runner;
  t_loop = this;
  t_runner = me;
  while (!stopped()) {
    // The wait is bounded, unlike in Run, so that the helper regularly checks whether it is still
    // needed.
    RunOnce(LoopGroup::kTickMillis);
    // Needed while every other runner is still stuck.
    bool others_stuck = true;
    {
      std::lock_guard<std::mutex> hold(mu_);
      const uint32_t now_tick = group_->tick();
      for (Runner& r : runner_slots_) {
        if (&r == me || !r.used.load(std::memory_order_relaxed)) continue;
        const uint32_t at = r.step_tick.load(std::memory_order_relaxed);
        // Another runner can serve the loop again, so the helper goes back to its group. If no
        // other slot is in use, it stays.
        if (at == 0 || now_tick - at < LoopGroup::kStuckTicks) others_stuck = false;
      }
    }
    if (!others_stuck) break;
  }
  t_loop = outer_loop;
  t_runner = outer_runner;
  Leave(me);
}

void EventLoop::Stop() {
  // Set before the write, so that a runner woken by it already sees the stop. As the counter is
  // never read, later waits return at once too.
  stopped_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

// ---- LoopGroup -----------------------------------------------------------------

LoopGroup::LoopGroup(int loops, int max_helpers) : max_helpers_(max_helpers) {
  for (int i = 0; i < loops; ++i) loops_.push_back(std::make_unique<EventLoop>(this, i));
  asked_.assign(loops_.size(), false);
}

LoopGroup::~LoopGroup() {
  Stop();
  if (monitor_.joinable()) {
    if (monitor_.get_id() == std::this_thread::get_id()) {
      monitor_.detach();
    } else {
      monitor_.join();
    }
  }
  for (std::thread& h : helpers_) {
    if (h.joinable()) h.join();
  }
}

void LoopGroup::StartMonitor(std::function<void(std::function<void()>)> wrap) {
  wrap_ = std::move(wrap);
  // Without helpers to start there is no monitor, and the tick stands still.
  if (max_helpers_ <= 0) return;
  monitor_ = std::thread([this] { MonitorMain(); });
}

void LoopGroup::Stop() {
  for (auto& l : loops_) l->Stop();
  // stopping_ changes under mu_, so a thread between testing it and waiting can't miss the
  // notification.
  std::lock_guard<std::mutex> hold(mu_);
  stopping_ = true;
  cv_.notify_all();
}

void LoopGroup::StopAndJoin() {
  Stop();
  // The monitor is joined first because it alone starts helpers. These are then joined without
  // mu_, which they need in order to finish, so neither thread kind may call this.
  if (monitor_.joinable()) monitor_.join();
  std::vector<std::thread> helpers;
  {
    std::lock_guard<std::mutex> hold(mu_);
    helpers.swap(helpers_);
  }
  for (std::thread& h : helpers) {
    if (h.joinable()) h.join();
  }
}

void LoopGroup::MonitorMain() {
  std::unique_lock<std::mutex> hold(mu_);
  while (!stopping_) {
    cv_.wait_for(hold, std::chrono::milliseconds(kTickMillis));
    if (stopping_) break;
    const uint32_t now_tick = tick_.fetch_add(1, std::memory_order_relaxed) + 1;
    for (size_t i = 0; i < loops_.size(); ++i) {
      // A request for this loop is still waiting for a helper; a second one would add nothing.
      if (asked_[i]) continue;
      // Released so that the group's mutex isn't held while the loop's own is taken. A stop may
      // come in between, hence the test of stopping_ afterwards.
      hold.unlock();
      const bool stuck = loops_[i]->AllRunnersStuck(now_tick);
      hold.lock();
      if (!stuck || stopping_) continue;
      // All helpers are busy and no more may be started; the loop is looked at again on the next
      // tick.
      if (idle_helpers_ == 0 && static_cast<int>(helpers_.size()) >= max_helpers_) continue;
      asked_[i] = true;
      asks_.push_back(loops_[i].get());
      if (idle_helpers_ > 0) {
        cv_.notify_all();
      } else {
        helpers_.emplace_back([this] { HelperMain(); });
      }
    }
  }
}

void LoopGroup::HelperMain() {
  std::unique_lock<std::mutex> hold(mu_);
  while (!stopping_) {
    if (asks_.empty()) {
      ++idle_helpers_;
      cv_.wait(hold, [this] { return stopping_ || !asks_.empty(); });
      --idle_helpers_;
      continue;
    }
    EventLoop* loop = asks_.back();
    asks_.pop_back();
    // Cleared before the helper enters the loop, so the monitor can send another one should this
    // helper get stuck as well.
    asked_[static_cast<size_t>(loop->index())] = false;
    hold.unlock();
    // Runs the helper's work inside whatever surroundings the caller gave StartMonitor, with mu_
    // released because the work can last long.
    if (wrap_) {
      wrap_([loop] { loop->RunAsHelper(); });
    } else {
      loop->RunAsHelper();
    }
    hold.lock();
  }
}

}  // namespace http_server
}  // namespace oryx
