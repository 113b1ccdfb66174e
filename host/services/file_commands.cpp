// pick_files, pick_import, read_picked, read_import and save_file.
#include <array>

#include "app/command_handlers.h"
#include "services/file_tokens.h"
#include "services/save_file.h"

namespace iw {
namespace {

// One row per import format: the name the page asks by, the extensions offered, and whether
// several files may be chosen at once.
struct ImportKind {
  std::string_view kind;
  std::array<std::string_view, 2> extensions;  // unused places empty
  bool multiple;
};

constexpr ImportKind kImportKinds[] = {
    {"md", {"md", "markdown"}, true},
    {"enex", {"enex", {}}, false},
    {"mdzip", {"zip", {}}, false},
    {"jex", {"jex", {}}, false},
};

const ImportKind* findImportKind(std::string_view kind) {
  for (const auto& k : kImportKinds)
    if (k.kind == kind) return &k;
  // A found entry points into the constant table and stays valid; an unknown kind gives null,
  // which the caller must check.
  return nullptr;
}

// The filter is named by its extensions, "md, markdown".
FileFilter filterFor(const ImportKind& kind) {
  FileFilter filter;
  for (std::string_view ext : kind.extensions) {
    // An empty place would otherwise add the pattern "*.". For "md" the result is the patterns
    // "*.md" and "*.markdown"; for "enex" the single "*.enex".
    if (ext.empty()) continue;
    if (!filter.name.empty()) filter.name += ", ";
    filter.name += ext;
    filter.patterns.push_back("*." + std::string(ext));
  }
  return filter;
}

// A cancelled dialog answers an empty array rather than an error, so the page sees it as nothing
// chosen.
CommandResult registerChosen(const std::optional<std::vector<std::string>>& chosen, FileTokenStore& store) {
  if (!chosen) return Answer::value(Json::array());
  auto entries = registerFiles({chosen->begin(), chosen->end()}, store);
  if (!entries) return std::move(entries).takeError();
  return Answer::value(std::move(*entries));
}

// The contents go back as raw bytes, not as a JSON value.
CommandResult readToken(FileTokenStore& store, const CommandArgs& args) {
  auto bytes = takeFile(store, args.str("token"));
  if (!bytes) return std::move(bytes).takeError();
  return Answer::raw(std::move(*bytes));
}

}  // namespace

CommandResult pickFiles(HostContext& host, const CommandArgs&) {
  // Picked files and imports are registered in separate stores, and readPicked and readImport each
  // look in their own, so a token has to go to the matching command.
  return registerChosen(host.dialogs.openFiles("", {}, true), host.state.pickedFiles);
}

CommandResult pickImport(HostContext& host, const CommandArgs& args) {
  // The kind is checked before the dialog opens, so an unknown one fails without bothering the
  // user.
  const ImportKind* kind = findImportKind(args.str("kind"));
  if (!kind) return fail("unknown import kind");
  return registerChosen(host.dialogs.openFiles("", {filterFor(*kind)}, kind->multiple), host.state.importFiles);
}

CommandResult readPicked(HostContext& host, const CommandArgs& args) { return readToken(host.state.pickedFiles, args); }

// With `offset` and `length`, one piece of the file: an import reads a large
// export in pieces rather than holding all of it at once.
CommandResult readImport(HostContext& host, const CommandArgs& args) {
  const auto& named = args.named;
  // Either argument alone makes this a ranged read, so a forgotten partner fails as a bad range
  // instead of loading the whole file.
  const bool ranged = named.contains("offset") || named.contains("length");
  if (!ranged) return readToken(host.state.importFiles, args);
  const auto offset = named.find("offset");
  const auto length = named.find("length");
  // Fractions and strings are refused. An unsigned value beyond the signed 64-bit range turns
  // negative in the conversion and is refused too.
  auto whole = [](const nlohmann::json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; };
  if (offset == named.end() || length == named.end() || !whole(*offset) || !whole(*length)) return fail("bad range");
  const auto wanted = length->get<std::uint64_t>();
  // The limit is checked on the 64-bit value, before the cast to size_t could cut it down.
  if (wanted == 0 || wanted > kMaxFilePart) return fail("bad range");
  auto bytes = readFilePart(host.state.importFiles, args.str("token"), offset->get<std::uint64_t>(), static_cast<std::size_t>(wanted));
  if (!bytes) return std::move(bytes).takeError();
  return Answer::raw(std::move(*bytes));
}

CommandResult saveFile(HostContext& host, const CommandArgs& args) {
  auto chosen = host.dialogs.saveFile(proposedSaveName(args.headers.at(0)));
  if (!chosen) return std::move(chosen).takeError();
  // Cancelling answers false and writes nothing; true means the file was replaced, and a failed
  // write is an error.
  if (!chosen->has_value()) return Answer::value(false);
  if (auto saved = replaceFileAtomically(**chosen, args.body); !saved) return std::move(saved).takeError();
  return Answer::value(true);
}

}  // namespace iw
