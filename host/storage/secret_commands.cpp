/*
 * Carries out the commands that read, write and delete secrets. Each one passes the name through
 * the same check before it touches the store, and turns a failure at either step into the
 * command's error.
 */
#include "app/command_handlers.h"
#include "storage/secret_names.h"

namespace iw {
namespace {

Result<std::string> allowedName(const CommandArgs& args) {
  const std::string& name = args.str("name");
  if (!isAllowedSecretName(name)) return fail("secret name is not allowed");
  return name;
}

}  // namespace

CommandResult secretGet(HostContext& host, const CommandArgs& args) {
  auto name = allowedName(args);
  if (!name) return std::move(name).takeError();
  auto value = host.secrets.keychainGet(*name);
  if (!value) return std::move(value).takeError();
  // An absent item becomes JSON null, while a stored empty string stays "", so the caller can tell
  // them apart.
  return Answer::value(value->has_value() ? Json(**value) : Json(nullptr));
}

CommandResult secretSet(HostContext& host, const CommandArgs& args) {
  auto name = allowedName(args);
  if (!name) return std::move(name).takeError();
  auto done = host.secrets.keychainSet(*name, args.str("value"));
  if (!done) return std::move(done).takeError();
  return Answer::null();
}

CommandResult secretDelete(HostContext& host, const CommandArgs& args) {
  auto name = allowedName(args);
  if (!name) return std::move(name).takeError();
  auto done = host.secrets.keychainDelete(*name);
  if (!done) return std::move(done).takeError();
  return Answer::null();
}

}  // namespace iw
