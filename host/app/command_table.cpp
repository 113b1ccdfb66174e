#include "app/command_table.h"

#include <algorithm>
#include <cstring>

#include "app/command_handlers.h"

namespace iw {
namespace {

using enum JsonType;

constexpr ArgSpec kSql[] = {{"sql", String}, {"params", Array}};
constexpr ArgSpec kName[] = {{"name", String}};
constexpr ArgSpec kNameValue[] = {{"name", String}, {"value", String}};
constexpr ArgSpec kId[] = {{"id", String}};
constexpr ArgSpec kExpectedState[] = {{"expectedState", String}};
constexpr ArgSpec kUrl[] = {{"url", String}};
constexpr ArgSpec kKindLang[] = {{"kind", String}, {"lang", String}};
constexpr ArgSpec kToken[] = {{"token", String}};
constexpr ArgSpec kKind[] = {{"kind", String}};
constexpr ArgSpec kLang[] = {{"lang", String}};

constexpr std::string_view kBlobIdHeader[] = {"x-blob-id"};
constexpr std::string_view kMetaHeader[] = {"x-iw-meta"};
constexpr std::string_view kNameHeader[] = {"x-name"};

constexpr std::span<const ArgSpec> none{};
constexpr std::span<const std::string_view> noHeaders{};

// Commands whose subsystem is not part of this build yet answer one clear text.
#define IW_NOT_YET(command)                                                           \
  [](HostContext&, const CommandArgs&) -> CommandResult {                             \
    return fail(command ": not available in this build yet");                         \
  }

constexpr auto J = AnswerKind::Json;
constexpr auto R = AnswerKind::Raw;

const CommandSpec kCommands[] = {
    {"boot", none, Input::Named, noHeaders, J, Mode::Async, boot},
    {"reset_local_data", none, Input::Named, noHeaders, J, Mode::Async, resetLocalData},
    {"db_execute", kSql, Input::Named, noHeaders, J, Mode::Async, dbExecute},
    {"secret_get", kName, Input::Named, noHeaders, J, Mode::Async, secretGet},
    {"secret_set", kNameValue, Input::Named, noHeaders, J, Mode::Async, secretSet},
    {"secret_delete", kName, Input::Named, noHeaders, J, Mode::Async, secretDelete},
    {"blob_has", kId, Input::Named, noHeaders, J, Mode::Async, blobHas},
    {"blob_put", none, Input::RawBody, kBlobIdHeader, J, Mode::Async, blobPut},
    {"blob_get", kId, Input::Named, noHeaders, R, Mode::Async, blobGet},
    {"blob_delete", kId, Input::Named, noHeaders, J, Mode::Async, blobDelete},
    {"blob_list", none, Input::Named, noHeaders, J, Mode::Async, blobList},
    {"http_request", none, Input::RawBody, kMetaHeader, R, Mode::Async, IW_NOT_YET("http_request")},
    {"check_latest", none, Input::Named, noHeaders, J, Mode::Async, IW_NOT_YET("check_latest")},
    {"oauth_begin", kExpectedState, Input::Named, noHeaders, J, Mode::Async, IW_NOT_YET("oauth_begin")},
    {"oauth_wait", none, Input::Named, noHeaders, J, Mode::Blocking, IW_NOT_YET("oauth_wait")},
    {"oauth_cancel", none, Input::Named, noHeaders, J, Mode::Sync, IW_NOT_YET("oauth_cancel")},
    {"open_external", kUrl, Input::Named, noHeaders, J, Mode::Sync, IW_NOT_YET("open_external")},
    {"open_help", kKindLang, Input::Named, noHeaders, J, Mode::Sync, IW_NOT_YET("open_help")},
    {"pick_files", none, Input::Named, noHeaders, J, Mode::Async, IW_NOT_YET("pick_files")},
    {"read_picked", kToken, Input::Named, noHeaders, R, Mode::Async, IW_NOT_YET("read_picked")},
    {"pick_import", kKind, Input::Named, noHeaders, J, Mode::Async, IW_NOT_YET("pick_import")},
    {"read_import", kToken, Input::Named, noHeaders, R, Mode::Async, IW_NOT_YET("read_import")},
    {"save_file", none, Input::RawBody, kNameHeader, J, Mode::Async, IW_NOT_YET("save_file")},
    {"set_menu_language", kLang, Input::Named, noHeaders, J, Mode::Sync, IW_NOT_YET("set_menu_language")},
    {"hide_window", none, Input::Named, noHeaders, J, Mode::Sync, hideWindow},
    {"quit_now", none, Input::Named, noHeaders, J, Mode::Sync, quitNowCommand},
    {"quit_cancel", none, Input::Named, noHeaders, J, Mode::Sync, quitCancelCommand},
};

#undef IW_NOT_YET

}  // namespace

std::span<const CommandSpec> commandTable() { return kCommands; }

const CommandSpec* findCommand(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name.size() == name.size() && std::memcmp(spec.name.data(), name.data(), name.size()) == 0) return &spec;
  }
  return nullptr;
}

const char* jsonTypeName(JsonType type) {
  switch (type) {
    case String: return "a string";
    case Array: return "an array";
    case Object: return "an object";
    case Boolean: return "a boolean";
    case Integer: return "an integer";
  }
  return "a value";
}

}  // namespace iw
