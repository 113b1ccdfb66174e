#pragma once
// GTK and WebKit may only be touched on the main thread, while command replies,
// events and dialog requests come from worker threads. Everything crosses over
// through one first-in, first-out queue, so work from different threads keeps
// the order in which it was posted (events reach the page in emit order).
#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace iw {

class MainQueue {
 public:
  // The queue runs its tasks on the thread that iterates context (nullptr: the
  // default main context).
  explicit MainQueue(GMainContext* context = nullptr);
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs task on the main thread after every task posted before it. Never runs
  // it inline, not even when called on the main thread: a task posted there
  // must not overtake tasks other threads posted earlier.
  void post(std::function<void()> task);

  // Drops the waiting tasks (their captures are destroyed here, on the calling
  // thread) and every task posted from now on.
  void close();

  // Whether the caller is the thread that runs the tasks right now.
  bool onMainThread() const;
  GMainContext* context() const;

 private:
  struct State;
  static gboolean drain(gpointer data);
  std::shared_ptr<State> state_;
};

// The answer to a question asked on the main thread. Copies share one answer:
// the first call counts, and when every copy is gone unanswered (the question
// was dropped, or the dialog asking it was torn down), the asker hears nothing
// instead of waiting forever.
template <class T>
class MainAnswer {
 public:
  void operator()(T value) const {
    if (!shared_->given.exchange(true)) shared_->promise.set_value(std::move(value));
    g_main_context_wakeup(shared_->context);
  }

 private:
  template <class U>
  friend std::optional<U> askMainThread(MainQueue&, std::function<void(MainAnswer<U>)>);

  struct Shared {
    explicit Shared(GMainContext* c) : context(c) {}
    // Unanswered, the promise breaks here; a main thread waiting for it in a
    // nested loop must wake up to notice.
    ~Shared() { g_main_context_wakeup(context); }
    std::promise<T> promise;
    std::atomic<bool> given{false};
    GMainContext* context;
  };
  explicit MainAnswer(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
  std::shared_ptr<Shared> shared_;
};

// Runs ask on the main thread and blocks the caller until ask's answer comes,
// which may be much later (a dialog waiting for the user). On the main thread
// itself it keeps the loop turning while it waits. std::nullopt when the
// question was dropped unanswered.
template <class T>
std::optional<T> askMainThread(MainQueue& queue, std::function<void(MainAnswer<T>)> ask) {
  using Shared = typename MainAnswer<T>::Shared;
  auto shared = std::make_shared<Shared>(queue.context());
  std::future<T> result = shared->promise.get_future();
  // The only owners of the answer are the task and whoever ask hands it to;
  // we keep none, or an abandoned question could never be noticed.
  queue.post([ask = std::move(ask), answer = MainAnswer<T>(std::move(shared))] { ask(answer); });
  if (queue.onMainThread()) {
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      g_main_context_iteration(queue.context(), TRUE);
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace iw
