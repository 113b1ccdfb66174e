#pragma once
// The one table of every command the page may call: its name, arguments and
// their JSON types, the kind of answer, how it runs, and its handler.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/host_context.h"

namespace iw {

enum class JsonType { String, Array, Object, Boolean, Integer };
enum class Input { Named, RawBody };
// Sync: runs to completion in the transport's handler. Async: a task on the
// worker pool. Blocking: its own thread, for calls that wait a long time.
enum class Mode { Sync, Async, Blocking };

struct ArgSpec {
  std::string_view name;
  JsonType type;
};

// The checked input of one call, handed to its handler.
struct CommandArgs {
  const nlohmann::json& named;  // an object; declared members present and typed
  std::string_view body;        // raw-body commands only
  // Values of the command's declared headers, in declaration order, checked.
  std::vector<std::string> headers;

  const std::string& str(std::string_view name) const { return named.at(std::string(name)).get_ref<const std::string&>(); }
  const nlohmann::json& at(std::string_view name) const { return named.at(std::string(name)); }
};

using CommandHandler = CommandResult (*)(HostContext&, const CommandArgs&);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  Input input;
  std::span<const std::string_view> headers;  // raw-body commands: required headers
  AnswerKind answer;
  Mode mode;
  CommandHandler handler;
};

std::span<const CommandSpec> commandTable();

// Exact name match (length first, then the bytes); nullptr when unknown.
const CommandSpec* findCommand(std::string_view name);

const char* jsonTypeName(JsonType type);

}  // namespace iw
