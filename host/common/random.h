#pragma once
#include <cstddef>
#include <string>

#include "common/result.h"

namespace iw {

// n bytes from the system random source as 2n lower-case hexadecimal
// characters; failures read "random: " and the system's text.
Result<std::string> makeHexToken(std::size_t bytes);

}  // namespace iw
