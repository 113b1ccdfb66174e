/*
 * Case mapping for ASCII and the splitting of header lines; splitHeaderLine passes names through
 * asciiLower, so callers can compare them with lower-case text directly.
 */
#include "services/http_text.h"

#include <algorithm>

namespace iw {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  // Plain range tests keep the locale out of it and leave the bytes of non-ASCII characters
  // unchanged.
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return out;
}

bool isPrintableHeaderValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

std::optional<std::pair<std::string, std::string>> splitHeaderLine(std::string_view line) {
  // A line starting with a blank continues an obsolete folded field; it is
  // not a field of its own.
  if (line.empty() || isBlank(line.front())) return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  return std::make_pair(asciiLower(line.substr(0, colon)), std::string(value));
}

}  // namespace iw
