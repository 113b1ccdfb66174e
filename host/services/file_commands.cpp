// pick_files, pick_import, read_picked, read_import and save_file.
#include <array>

#include "app/command_handlers.h"
#include "services/file_tokens.h"
#include "services/save_file.h"

namespace iw {
namespace {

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
  return nullptr;
}

// The filter is named by its extensions, "md, markdown".
FileFilter filterFor(const ImportKind& kind) {
  FileFilter filter;
  for (std::string_view ext : kind.extensions) {
    if (ext.empty()) continue;
    if (!filter.name.empty()) filter.name += ", ";
    filter.name += ext;
    filter.patterns.push_back("*." + std::string(ext));
  }
  return filter;
}

CommandResult registerChosen(const std::optional<std::vector<std::string>>& chosen, FileTokenStore& store) {
  if (!chosen) return Answer::value(Json::array());
  auto entries = registerFiles({chosen->begin(), chosen->end()}, store);
  if (!entries) return std::move(entries).takeError();
  return Answer::value(std::move(*entries));
}

CommandResult readToken(FileTokenStore& store, const CommandArgs& args) {
  auto bytes = takeFile(store, args.str("token"));
  if (!bytes) return std::move(bytes).takeError();
  return Answer::raw(std::move(*bytes));
}

}  // namespace

CommandResult pickFiles(HostContext& host, const CommandArgs&) {
  return registerChosen(host.dialogs.openFiles("", {}, true), host.state.pickedFiles);
}

CommandResult pickImport(HostContext& host, const CommandArgs& args) {
  const ImportKind* kind = findImportKind(args.str("kind"));
  if (!kind) return fail("unknown import kind");
  return registerChosen(host.dialogs.openFiles("", {filterFor(*kind)}, kind->multiple), host.state.importFiles);
}

CommandResult readPicked(HostContext& host, const CommandArgs& args) { return readToken(host.state.pickedFiles, args); }

CommandResult readImport(HostContext& host, const CommandArgs& args) { return readToken(host.state.importFiles, args); }

CommandResult saveFile(HostContext& host, const CommandArgs& args) {
  auto chosen = host.dialogs.saveFile(proposedSaveName(args.headers.at(0)));
  if (!chosen) return std::move(chosen).takeError();
  if (!chosen->has_value()) return Answer::value(false);
  if (auto saved = replaceFileAtomically(**chosen, args.body); !saved) return std::move(saved).takeError();
  return Answer::value(true);
}

}  // namespace iw
