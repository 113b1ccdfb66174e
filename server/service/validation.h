#pragma once
// Checks of what clients send, before anything is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.h"

namespace iw::server {

constexpr std::int64_t kMinKdfOps = 3, kMaxKdfOps = 16;
constexpr std::int64_t kMinKdfMem = 67'108'864, kLowestKdfMem = 8192, kMaxKdfMem = 1'073'741'824;
constexpr std::size_t kMaxEnvelopeBytes = 4096;
constexpr std::size_t kMaxEmailChars = 254;

// Trimmed and lower-cased (ASCII), as clients send it.
std::string normalizeEmail(std::string_view email);
// A local part, "@", a domain with a dot inside; no blanks or control bytes.
bool isValidEmail(std::string_view email);
bool isUuid(std::string_view id);    // lower-case UUID text
bool isBlobId(std::string_view id);  // 64 lower-case hex
// Within the accepted bounds and not weaker than the minimum.
bool isAcceptableKdf(const Kdf& kdf);
// The envelope text parses as a version-2 envelope whose kdf and salt are the
// given ones; returns its "rk" member's JSON text (for re-wrap checks), or none.
std::optional<std::string> checkEnvelope(std::string_view envelope, std::string_view salt, const Kdf& kdf);
// Sign-up settings: "open" (the default), "closed", or "allowlist", where only
// the e-mails listed one per line in the allowlist setting may sign up.
inline constexpr const char* kSignupSetting = "signup";
inline constexpr const char* kSignupAllowlistSetting = "signup-allowlist";
std::vector<std::string> splitAllowlist(std::string_view text);

// Decimal text of a non-negative 64-bit integer, nothing else.
std::optional<std::int64_t> parseSeq(std::string_view text);

}  // namespace iw::server
