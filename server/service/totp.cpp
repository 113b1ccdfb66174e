/*
 * Wraps liboath to create, encode, generate and match one-time codes. Secrets are raw bytes
 * throughout; base32 is only their text form.
 */
#include "service/totp.h"

#include <liboath/oath.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "service/crypto.h"

namespace iw::server {
namespace {

void ensureOath() {
  static std::once_flag once;
  // If the callback throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    if (oath_init() != OATH_OK) throw std::runtime_error("liboath failed to start");
  });
}

}  // namespace

std::string newTotpSecret() { return randomBytes(20); }

std::string base32(std::string_view bytes) {
  ensureOath();
  char* out = nullptr;
  std::size_t len = 0;
  if (oath_base32_encode(bytes.data(), bytes.size(), &out, &len) != OATH_OK) throw std::runtime_error("base32");
  // liboath allocates the buffer, hence the copy and the free. 16 bytes encode to 26 characters
  // plus six '=' that are trimmed; 20 bytes need no padding.
  std::string text(out, len);
  std::free(out);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::int64_t> matchTotp(std::string_view secret, std::string_view code, std::int64_t nowSeconds) {
  ensureOath();
  if (code.size() != 6) return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  std::string otp(code);
  int pos = 0;
  std::uint64_t counter = 0;
  // At nowSeconds 59 the current step is 1, so codes of steps 0, 1 and 2 match and counter
  // receives the one that did.
  int rc = oath_totp_validate3(secret.data(), secret.size(), static_cast<time_t>(nowSeconds), kTotpStepSeconds, 0, 1,
                               &pos, &counter, otp.c_str());
  // Zero or a positive result is a match; only negative values are errors.
  if (rc < 0) return std::nullopt;
  return static_cast<std::int64_t>(counter);
}

std::string totpCode(std::string_view secret, std::int64_t nowSeconds) {
  ensureOath();
  char out[7] = {};
  if (oath_totp_generate(secret.data(), secret.size(), static_cast<time_t>(nowSeconds), kTotpStepSeconds, 0, 6, out) !=
      OATH_OK)
    throw std::runtime_error("totp");
  return out;
}

}  // namespace iw::server
