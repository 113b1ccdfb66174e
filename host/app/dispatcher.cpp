/*
 * Takes a call from its name to a handler and a reply. dispatch looks the command up, moves the
 * call to the heap, checks it, and then runs the handler in place, on a counted detached thread or
 * on the worker pool. Bad input is answered on the calling thread, whatever the command's mode.
 * Failure texts pass through oneLine on their way out. shutdown stops the pool, then waits for the
 * count of blocking threads to reach zero, because tasks hold a plain pointer to the dispatcher.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace iw {
namespace {

bool hasType(const nlohmann::json& v, JsonType type) {
  switch (type) {
    case JsonType::String: return v.is_string();
    case JsonType::Array: return v.is_array();
    case JsonType::Object: return v.is_object();
    case JsonType::Boolean: return v.is_boolean();
    case JsonType::Integer: return v.is_number_integer();
  }
  return false;
}

bool sameName(std::string_view a, std::string_view b) {
  // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
  // the casts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// CommandArgs keeps its JSON by reference, so raw-body calls need an object that outlives them.
const nlohmann::json& emptyObject() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

// The first header of that name wins. An empty value passes, since it has no byte to refuse; 0x7F
// and bytes from 0x80 up fail.
Result<std::string> headerValue(const HeaderList& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
  if (it == headers.end()) return fail("missing header " + std::string(name));
  for (unsigned char c : it->second)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return fail("bad header " + std::string(name));
  return it->second;
}

// The page shows and logs failures as single lines.
std::string oneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one break, so it gives one space, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The result points into call's JSON and body instead of copying them, so call must outlive it;
// header values are copied.
Result<CommandArgs> Dispatcher::check(const CommandSpec& command, const CommandCall& call) {
  const std::string name(command.name);
  if (command.input == Input::RawBody) {
    // http_request reads an absent body as an empty one; the others need bytes.
    if (!call.body && command.name != "http_request") return fail("expected a binary body");
    CommandArgs args{emptyObject(), call.body ? std::string_view(*call.body) : std::string_view(), {}};
    for (auto header : command.headers) {
      auto value = headerValue(call.headers, header);
      if (!value) return std::move(value).takeError();
      args.headers.push_back(std::move(*value));
    }
    return args;
  }
  if (!call.args) return fail("command " + name + " takes named arguments, not a binary body");
  if (!call.args->is_object()) return fail("command " + name + ": arguments must be a JSON object");
  for (const auto& arg : command.args) {
    auto it = call.args->find(std::string(arg.name));
    if (it == call.args->end())
      return fail("command " + name + ": missing required argument " + std::string(arg.name));
    if (!hasType(*it, arg.type))
      return fail("command " + name + ": argument " + std::string(arg.name) + " must be " + jsonTypeName(arg.type));
  }
  return CommandArgs{*call.args, {}, {}};
}

Dispatcher::Dispatcher(HostContext& host, std::size_t workers) : host_(host), pool_(workers) {}

Dispatcher::~Dispatcher() { shutdown(); }

void Dispatcher::shutdown() {
  pool_.stop();
  std::unique_lock lock(blockingMutex_);
  // Set under the lock, so a blocking call is either already counted and waited for, or sees the
  // flag and is refused.
  stopping_ = true;
  blockingDone_.wait(lock, [this] { return blockingRunning_ == 0; });
}

void Dispatcher::dispatch(CommandCall call, Reply replyTo) {
  Reply reply = [replyTo = std::move(replyTo)](CommandResult r) {
    if (!r.ok()) return replyTo(fail(oneLine(r.error())));
    replyTo(std::move(r));
  };
  const CommandSpec* command = findCommand(call.name);
  if (!command) return reply(fail("unknown command: " + call.name));
  // The checked arguments point into the call, so the call gets a fixed home
  // that travels with the task.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  auto checked = check(*command, *owned);
  if (!checked) return reply(std::move(checked).takeError());
  if (command->mode == Mode::Sync) {
    // Sync handlers run one at a time. The reply runs under this lock too, so it must not dispatch
    // another sync command on the same thread.
    std::lock_guard lock(syncMutex_);
    return reply(command->handler(host_, *checked));
  }
  // Moving the shared_ptr leaves the CommandCall at its address, so the references in checked stay
  // valid.
  Task task{this, command, std::move(owned), std::move(*checked), std::move(reply)};
  if (command->mode == Mode::Blocking) {
    std::lock_guard lock(blockingMutex_);
    if (stopping_) return task.reply(fail("the host is shutting down"));
    // Counted before the thread starts, so shutdown cannot see zero while a call is about to run.
    ++blockingRunning_;
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard lock(blockingMutex_);
      // Notifying under the lock keeps shutdown from returning, and the condition variable from
      // being destroyed, during the call.
      if (--blockingRunning_ == 0) blockingDone_.notify_all();
    }).detach();
    return;
  }
  // Shared so that the reply is still at hand when post refuses the task.
  auto shared = std::make_shared<Task>(std::move(task));
  if (!pool_.post([shared] { (*shared)(); })) shared->reply(fail("the host is shutting down"));
}

void Dispatcher::Task::operator()() const { reply(command->handler(dispatcher->host_, args)); }

}  // namespace iw
