#pragma once
// A secret store that lives in the process: for tests and for the test host,
// where no system keyring may be touched.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "storage/secret_store.h"

namespace iw {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> keychainGet(std::string_view name) override;
  Result<void> keychainSet(std::string_view name, std::string_view value) override;
  Result<void> keychainDelete(std::string_view name) override;

  // While a text is set, every call fails with "keychain: " + text and leaves
  // the items as they are, the way a locked or broken keyring behaves.
  // std::nullopt makes the store work again.
  void setFailure(std::optional<std::string> text);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> failure_;
};

}  // namespace iw
