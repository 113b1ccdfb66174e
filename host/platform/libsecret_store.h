#pragma once
// Secrets in the desktop's Secret Service (gnome-keyring, KWallet, KeePassXC)
// through libsecret: one item per name, found by the attributes "service" and
// "account", stored in the default collection.
#include <string>
#include <string_view>

#include "storage/secret_store.h"

namespace iw {

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service);

  // Safe to call from several threads at once; each call blocks on D-Bus and
  // may wait for the user to answer an unlock prompt.
  Result<std::optional<std::string>> keychainGet(std::string_view name) override;
  Result<void> keychainSet(std::string_view name, std::string_view value) override;
  Result<void> keychainDelete(std::string_view name) override;

 private:
  std::string service_;
};

}  // namespace iw
