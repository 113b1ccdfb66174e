#pragma once
// JSON text to a value, the way nlohmann::json::parse reads it, but several
// times faster on what the page sends most: long strings (note bodies, whole
// items as JSON text) and small integers. A megabyte of statements a call
// would otherwise spend more time in the parser's character-by-character
// lexer than crossing the bridge.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace iw {

// The value nlohmann::json::parse would give, or nullopt for anything this
// reader does not take on itself: malformed text, \u escapes, fractions and
// exponents, integers of more than 18 digits, a byte order mark, deep nesting.
std::optional<nlohmann::json> parseJsonQuickly(std::string_view text);

// parseJsonQuickly, else nlohmann::json::parse: the same value, the same
// exceptions for malformed text.
nlohmann::json parseJson(std::string_view text);

}  // namespace iw
