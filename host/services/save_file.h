#pragma once
// Writing a file the user chose in a save dialog: the page's suggested name
// made safe to propose, and an atomic replace of the chosen file.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

// The x-name header as the page sent it (percent-encoded, read as a form
// value) turned into the name the dialog proposes: "/", ":" and control
// characters become "_", invalid UTF-8 becomes U+FFFD.
std::string proposedSaveName(std::string_view header);

// Writes bytes to a hidden temporary file beside target, flushes it to the
// disk and renames it over target, then flushes the folder. On failure the
// temporary file is gone and target is as it was.
Result<void> replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace iw
