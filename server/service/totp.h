#pragma once
// Time-based one-time codes (RFC 6238: SHA-1, 30-second steps, 6 digits) via
// liboath.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iw::server {

constexpr int kTotpStepSeconds = 30;

std::string newTotpSecret();  // 20 random bytes
std::string base32(std::string_view bytes);
// The step (counter) the code belongs to when it matches at nowSeconds within
// one step either side; none otherwise. Callers refuse steps already used.
std::optional<std::int64_t> matchTotp(std::string_view secret, std::string_view code, std::int64_t nowSeconds);
std::string totpCode(std::string_view secret, std::int64_t nowSeconds);

}  // namespace iw::server
