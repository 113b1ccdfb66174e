#pragma once
// A command call as it arrives from the page, and its answer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace iw {

// Answers and events keep their members in the order they were written.
using Json = nlohmann::ordered_json;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct CommandCall {
  std::string name;
  // Exactly one of these is set: named arguments (a JSON value, normally an
  // object) or a raw byte body.
  std::optional<nlohmann::json> args;
  std::optional<std::string> body;
  HeaderList headers;  // request headers as received; names in any case
};

enum class AnswerKind { Json, Raw };

struct Answer {
  AnswerKind kind = AnswerKind::Json;
  Json json;  // when kind == Json
  std::string bytes;    // when kind == Raw

  static Answer value(Json v) { return Answer{AnswerKind::Json, std::move(v), {}}; }
  static Answer null() { return value(nullptr); }
  static Answer raw(std::string b) { return Answer{AnswerKind::Raw, nullptr, std::move(b)}; }
};

using CommandResult = Result<Answer>;

}  // namespace iw
