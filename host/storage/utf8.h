#pragma once
#include <string>
#include <string_view>

namespace iw {

bool isValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (as browsers decode), so JSON can carry it.
std::string toValidUtf8(std::string_view text);

}  // namespace iw
