#include "platform/main_queue.h"

#include <deque>
#include <mutex>
#include <utility>

namespace iw {

struct MainQueue::State {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  GSource* source = nullptr;  // the pending drain, while one is scheduled
  bool closed = false;
  GMainContext* context = nullptr;

  ~State() { g_main_context_unref(context); }
};

MainQueue::MainQueue(GMainContext* context) : state_(std::make_shared<State>()) {
  state_->context = g_main_context_ref(context ? context : g_main_context_default());
}

MainQueue::~MainQueue() { close(); }

GMainContext* MainQueue::context() const { return state_->context; }

bool MainQueue::onMainThread() const { return g_main_context_is_owner(state_->context); }

void MainQueue::post(std::function<void()> task) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    lock.unlock();
    return;  // task and its captures go here, outside the lock
  }
  state_->tasks.push_back(std::move(task));
  if (state_->source) return;
  // One drain per batch rather than one idle source per task: a single source
  // keeps the order without relying on how GLib orders equal-priority sources.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainQueue::drain, new std::shared_ptr<State>(state_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  state_->source = source;
  g_source_attach(source, state_->context);
}

gboolean MainQueue::drain(gpointer data) {
  State& state = **static_cast<std::shared_ptr<State>*>(data);
  std::deque<std::function<void()>> batch;
  GSource* self = nullptr;
  {
    std::lock_guard lock(state.mutex);
    batch.swap(state.tasks);
    self = std::exchange(state.source, nullptr);
  }
  // What the batch posts goes to a new drain, after this batch, so a task that
  // keeps posting cannot starve the rest of the main loop.
  if (self) g_source_unref(self);
  for (auto& task : batch) {
    {
      std::lock_guard lock(state.mutex);
      if (state.closed) break;
    }
    task();
    task = nullptr;  // captures (request references, answers) go now, in order
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  GSource* source = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->tasks);
    source = std::exchange(state_->source, nullptr);
  }
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

}  // namespace iw
