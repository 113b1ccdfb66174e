#pragma once
// Small text rules of HTTP shared by the proxy and the update check.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace iw {

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// Only tab and printable ASCII: what the page can be handed as a header value.
bool isPrintableHeaderValue(std::string_view value);

// "Name: value" as lower-case name and the value without surrounding blanks;
// std::nullopt for a line that is no header field.
std::optional<std::pair<std::string, std::string>> splitHeaderLine(std::string_view line);

}  // namespace iw
