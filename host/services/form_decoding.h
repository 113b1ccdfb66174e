#pragma once
#include <string>
#include <string_view>

namespace iw {

// One name or value of application/x-www-form-urlencoded data as raw bytes:
// "+" is a space and "%" with two hexadecimal digits is that byte. A "%" that
// is not followed by two digits stays as it is, as browsers decode it.
std::string formDecode(std::string_view encoded);

}  // namespace iw
