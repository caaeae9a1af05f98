// The event loops of a transport: one per worker, each an epoll set of the
// connections its worker accepted (edge-triggered, registered once), its
// own listening socket on the site's port (level-triggered; the kernel
// spreads new connections over the listeners), a wake-up descriptor and
// the time-outs of its connections.
//
// A view may block (a database query) and hold its worker for seconds. A
// monitor thread notices a loop whose every runner has been inside one step
// for a while and lends it a helper thread, which runs the same loop until
// one of its runners is free again; so the other connections of that loop
// keep being served. Loops share no lock with each other: each has its own
// mutex for its time-outs and item slots, taken only by its own runners.
//
// Items (connections) are served by whichever runner of their loop sees
// their events; an item serialises its own steps (see connection.h).
// Events carry the item's generation, so an event read for an item that has
// been closed since is dropped.
//
// Thread safety: Schedule, Cancel, Wake and Stop may be called from any
// thread; Run from the worker and from helpers (several at once).
#ifndef ORYX_HTTP_TRANSPORT_EVENT_LOOP_H_
#define ORYX_HTTP_TRANSPORT_EVENT_LOOP_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct epoll_event;

namespace oryx {
namespace http_server {

class EventLoop;

// Something registered with a loop: events and a time-out.
class LoopItem {
 public:
  virtual ~LoopItem() = default;
  // Events of the item's descriptor (EPOLLIN, ...), from any runner.
  virtual void OnEvents(uint32_t events) = 0;
  // Its scheduled time came (it may have moved since: the item decides).
  virtual void OnTimer() = 0;

  // Bumped whenever the item's slot is freed: events and time-outs of an
  // earlier life are dropped.
  std::atomic<uint32_t> generation{1};

 private:
  friend class EventLoop;
  // Written under the loop's lock; read without it by Schedule's quick
  // test (a stale answer is safe: OnTimer schedules again when needed).
  std::atomic<int64_t> timer_key_{0};    // when (steady nanoseconds), while in the heap
  std::atomic<int32_t> heap_index_{-1};
};

// Steady time in nanoseconds.
int64_t MonotonicNanos();

class LoopGroup;

class EventLoop {
 public:
  // Called for the listening socket's readiness (accept what is pending).
  using AcceptFn = std::function<void(EventLoop& loop)>;

  // `group` outlives the loop. Throws std::system_error when epoll or the
  // wake-up descriptor cannot be made.
  EventLoop(LoopGroup* group, int index);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  int index() const { return index_; }

  // Registers an item's descriptor edge-triggered for reading, writing and
  // hang-ups. False (errno set) when epoll refuses it.
  bool Add(int fd, LoopItem* item);
  // Watches the loop's listening socket (borrowed).
  bool WatchListener(int fd, AcceptFn on_ready);
  int listener() const { return listen_fd_; }
  // Stops watching it for `pause_ns` (out of descriptors): the socket is
  // watched again afterwards.
  void PauseListener(int64_t pause_ns);

  // The item's OnTimer runs at `when` (steady nanoseconds) or later; an
  // earlier schedule already pending stays (the item then schedules again
  // when it learns the time moved).
  void Schedule(LoopItem* item, int64_t when);
  void Cancel(LoopItem* item);

  // Runs the loop on the calling thread until Stop (the worker's body).
  void Run();
  // Runs it while every other runner is stuck in a step (a helper's body);
  // returns when one is free again or the loop stops.
  void RunAsHelper();
  // Makes every runner leave Run soon; callable from any thread.
  void Stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

  // Around each item step on a runner: the monitor reads them.
  void BeginStep();
  void EndStep();

  // For the monitor: true when the loop has runners and all of them have
  // been inside one step since before tick `since`.
  bool AllRunnersStuck(uint32_t since);
  int runners() const { return runner_count_.load(std::memory_order_relaxed); }

  // The loop the calling thread runs (inside Run or RunAsHelper), else null.
  static EventLoop* Current();

 private:
  struct Runner {
    std::atomic<uint32_t> step_tick{0};  // 0 outside a step
    std::atomic<bool> used{false};
  };
  static constexpr int kMaxRunners = 16;

  Runner* Enter();
  void Leave(Runner* runner);
  // One round: wait (at most `max_wait_ms`, -1 for the next time-out), then
  // the events, the time-outs that are due and the listener's pause.
  void RunOnce(int max_wait_ms);
  int WaitMillis(int64_t now, int max_wait_ms);
  bool TakeQueued(epoll_event* ev);
  void Dispatch(const epoll_event& ev);
  void RunDueTimers(int64_t now);
  void HeapUp(size_t i);
  void HeapDown(size_t i);
  void HeapRemove(size_t i);
  void HeapSwap(size_t a, size_t b);

  LoopGroup* group_;
  int index_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  int listen_fd_ = -1;
  AcceptFn on_accept_;
  std::atomic<bool> stopped_{false};

  std::mutex mu_;  // the heap, the event queue, the listener's pause, the runner slots
  std::vector<LoopItem*> heap_;
  std::vector<epoll_event> queue_;  // events read and not yet dispatched
  size_t queue_head_ = 0;
  int64_t listener_resume_at_ = 0;  // 0: watching
  Runner runner_slots_[kMaxRunners];
  std::atomic<int> runner_count_{0};
};

// The loops of one transport, their monitor and the helper threads it
// lends to a stuck loop.
class LoopGroup {
 public:
  // `max_helpers` bounds the helper threads (0: no takeover).
  LoopGroup(int loops, int max_helpers);
  ~LoopGroup();

  EventLoop& loop(int i) { return *loops_[static_cast<size_t>(i)]; }
  int size() const { return static_cast<int>(loops_.size()); }
  // The monitor's clock: ticks every kTickMillis.
  uint32_t tick() const { return tick_.load(std::memory_order_relaxed); }
  static constexpr int kTickMillis = 20;
  // Steps longer than this many ticks count as stuck.
  static constexpr uint32_t kStuckTicks = 3;

  // Starts the monitor. `wrap` runs each helper's body (the transport's
  // worker set-up around it).
  void StartMonitor(std::function<void(std::function<void()>)> wrap);
  // Stops every loop, the monitor and the helpers, and joins the last two.
  // Not from a thread of the group.
  void StopAndJoin();
  // Stops every loop and wakes the monitor and the helpers; no waiting.
  void Stop();

 private:
  void MonitorMain();
  void HelperMain();

  std::vector<std::unique_ptr<EventLoop>> loops_;
  std::atomic<uint32_t> tick_{1};
  int max_helpers_;
  std::function<void(std::function<void()>)> wrap_;

  std::mutex mu_;  // what follows
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<EventLoop*> asks_;      // loops waiting for a helper
  std::vector<bool> asked_;           // per loop: asked and not yet served
  int idle_helpers_ = 0;
  std::thread monitor_;
  std::vector<std::thread> helpers_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_TRANSPORT_EVENT_LOOP_H_
