/*
 * Passes events from the application to open streams and feeds prepared answers to file dialogs.
 * EventHub gives each subscriber its own queue, so a slow reader does not hold up the others.
 * ScriptedDialogs keeps one queue for open and one for save dialogs and blocks a dialog until an
 * answer or close() arrives. Where both hub locks are needed, the hub's is taken before the
 * subscriber's.
 */
#include "testhost/test_platform.h"

namespace iw::testhost {

void EventHub::emit(std::string_view name, const Json& payload) {
  // dump() without arguments writes a single line, as a data field needs; the empty line ends the
  // event.
  std::string frame = "event: " + std::string(name) + "\ndata: " + payload.dump() + "\n\n";
  // Held while queueing so that every stream sees the events in one order.
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    std::lock_guard sl(s->mutex);
    s->frames.push_back(frame);
    s->ready.notify_one();
  }
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
  auto s = std::make_shared<Subscriber>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(s);
  return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& s) {
  std::lock_guard lock(mutex_);
  subscribers_.remove(s);
}

void EventHub::closeAll() {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    std::lock_guard sl(s->mutex);
    s->closed = true;
    s->ready.notify_all();
  }
}

std::optional<std::vector<std::string>> ScriptedDialogs::openFiles(std::string_view, const std::vector<FileFilter>&,
                                                                   bool) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !opens_.empty(); });
  std::optional<std::vector<std::string>> answer;
  // Answers queued before close() are still handed out. An empty queue here means closed, and the
  // dialog then looks cancelled.
  if (opens_.empty()) return answer;
  answer.swap(opens_.front());
  opens_.pop_front();
  return answer;
}

Result<std::optional<std::string>> ScriptedDialogs::saveFile(std::string_view) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !saves_.empty(); });
  if (saves_.empty()) return std::optional<std::string>();
  auto answer = std::move(saves_.front());
  saves_.pop_front();
  return answer;
}

void ScriptedDialogs::queueOpen(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mutex_);
  opens_.push_back(std::move(answer));
  // Open and save dialogs wait on the same condition variable, so waking just one thread could
  // pick the wrong kind.
  ready_.notify_all();
}

void ScriptedDialogs::queueSave(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  saves_.push_back(std::move(answer));
  ready_.notify_all();
}

void ScriptedDialogs::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

}  // namespace iw::testhost
