#pragma once
// The system secret store as the host sees it: one item per name inside the
// configured service. Implementations: libsecret (host/platform) and an
// in-memory store for tests.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The value, std::nullopt when no such item exists, or "keychain: ..." on failure.
  // A store that cannot be read (for example a locked keyring) must fail, never
  // answer "no such item": callers create new keys on absence.
  virtual Result<std::optional<std::string>> keychainGet(std::string_view name) = 0;
  // Creates or replaces the item.
  virtual Result<void> keychainSet(std::string_view name, std::string_view value) = 0;
  // Success also when the item did not exist.
  virtual Result<void> keychainDelete(std::string_view name) = 0;
};

// INKWARDEN_KEYCHAIN_SERVICE when set (and not empty), else "com.inkwarden.desktop".
std::string keychainServiceName();

}  // namespace iw
