/*
 * Binds the command names the page may send to their argument specs, input kind, required headers,
 * answer kind, run mode and handler. The dispatcher passes the name of a call to findCommand,
 * checks the input against the row it gets back, then runs that row's handler in that row's mode.
 * Rows hold views and spans into constants with static storage, so a returned pointer stays valid
 * while the program runs. The table is constant, so lookups from several threads need no lock.
 */
#include "app/command_table.h"

#include <algorithm>
#include <cstring>

#include "app/command_handlers.h"

namespace iw {
namespace {

using enum JsonType;

// kCommands keeps spans into these arrays, so they must not become locals. The dispatcher checks
// entries in order: a db_execute call lacking both members is told about sql, not params.
constexpr ArgSpec kSql[] = {{"sql", String}, {"params", Array}};
constexpr ArgSpec kStatements[] = {{"statements", Array}};
constexpr ArgSpec kName[] = {{"name", String}};
constexpr ArgSpec kNameValue[] = {{"name", String}, {"value", String}};
constexpr ArgSpec kId[] = {{"id", String}};
constexpr ArgSpec kExpectedState[] = {{"expectedState", String}};
constexpr ArgSpec kUrl[] = {{"url", String}};
constexpr ArgSpec kKindLang[] = {{"kind", String}, {"lang", String}};
constexpr ArgSpec kToken[] = {{"token", String}};
constexpr ArgSpec kKind[] = {{"kind", String}};
constexpr ArgSpec kLang[] = {{"lang", String}};

// Header names match in any letter case, and failure texts show them as spelled here. Handlers
// find the values by index in CommandArgs::headers, so reordering names would move those indexes.
constexpr std::string_view kBlobIdHeader[] = {"x-blob-id"};
constexpr std::string_view kMetaHeader[] = {"x-iw-meta"};
constexpr std::string_view kNameHeader[] = {"x-name"};

constexpr std::span<const ArgSpec> none{};
constexpr std::span<const std::string_view> noHeaders{};

constexpr auto J = AnswerKind::Json;
constexpr auto R = AnswerKind::Raw;

// For RawBody rows the dispatcher checks the headers and skips args; for Named rows it does the
// reverse, so an entry in the other column has no effect.
const CommandSpec kCommands[] = {
    {"boot", none, Input::Named, noHeaders, J, Mode::Async, boot},
    {"reset_local_data", none, Input::Named, noHeaders, J, Mode::Async, resetLocalData},
    {"db_execute", kSql, Input::Named, noHeaders, J, Mode::Async, dbExecute},
    // Many statements in one call, for bulk writes: a call costs far more
    // than a small statement.
    {"db_execute_batch", kStatements, Input::Named, noHeaders, J, Mode::Async, dbExecuteBatch},
    {"secret_get", kName, Input::Named, noHeaders, J, Mode::Async, secretGet},
    {"secret_set", kNameValue, Input::Named, noHeaders, J, Mode::Async, secretSet},
    {"secret_delete", kName, Input::Named, noHeaders, J, Mode::Async, secretDelete},
    {"blob_has", kId, Input::Named, noHeaders, J, Mode::Async, blobHas},
    {"blob_put", none, Input::RawBody, kBlobIdHeader, J, Mode::Async, blobPut},
    {"blob_get", kId, Input::Named, noHeaders, R, Mode::Async, blobGet},
    {"blob_delete", kId, Input::Named, noHeaders, J, Mode::Async, blobDelete},
    {"blob_list", none, Input::Named, noHeaders, J, Mode::Async, blobList},
    {"http_request", none, Input::RawBody, kMetaHeader, R, Mode::Async, httpRequest},
    {"check_latest", none, Input::Named, noHeaders, J, Mode::Async, checkLatest},
    {"oauth_begin", kExpectedState, Input::Named, noHeaders, J, Mode::Async, oauthBegin},
    {"oauth_wait", none, Input::Named, noHeaders, J, Mode::Blocking, oauthWait},
    {"oauth_cancel", none, Input::Named, noHeaders, J, Mode::Sync, oauthCancel},
    {"open_external", kUrl, Input::Named, noHeaders, J, Mode::Sync, openExternal},
    {"open_help", kKindLang, Input::Named, noHeaders, J, Mode::Sync, openHelp},
    {"pick_files", none, Input::Named, noHeaders, J, Mode::Async, pickFiles},
    {"read_picked", kToken, Input::Named, noHeaders, R, Mode::Async, readPicked},
    {"pick_import", kKind, Input::Named, noHeaders, J, Mode::Async, pickImport},
    {"read_import", kToken, Input::Named, noHeaders, R, Mode::Async, readImport},
    {"save_file", none, Input::RawBody, kNameHeader, J, Mode::Async, saveFile},
    {"set_menu_language", kLang, Input::Named, noHeaders, J, Mode::Sync, setMenuLanguageCommand},
    {"hide_window", none, Input::Named, noHeaders, J, Mode::Sync, hideWindow},
    {"quit_now", none, Input::Named, noHeaders, J, Mode::Sync, quitNowCommand},
    {"quit_cancel", none, Input::Named, noHeaders, J, Mode::Sync, quitCancelCommand},
};

}  // namespace

std::span<const CommandSpec> commandTable() { return kCommands; }

// Scans row by row. The equal-length test keeps memcmp inside both strings and makes "boo" and
// "bootx" miss "boot".
const CommandSpec* findCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name.size() == name.size() && std::memcmp(command.name.data(), name.data(), name.size()) == 0) return &command;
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
  // Reached only by a value outside the enumerators, since all five return above.
  return "a value";
}

}  // namespace iw
