/*
 * Keeps secrets in a map behind one mutex, which each method holds for its whole body. The three
 * item calls test the failure text before they touch the map.
 */
#include "storage/memory_secret_store.h"

namespace iw {

Result<std::optional<std::string>> MemorySecretStore::keychainGet(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail("keychain: " + *failure_);
  const auto found = items_.find(name);
  // Absence is a success holding an empty optional, so callers can tell it from a failed read.
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<void> MemorySecretStore::keychainSet(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail("keychain: " + *failure_);
  items_.insert_or_assign(std::string(name), std::string(value));
  return success();
}

Result<void> MemorySecretStore::keychainDelete(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail("keychain: " + *failure_);
  if (const auto found = items_.find(name); found != items_.end()) items_.erase(found);
  return success();
}

void MemorySecretStore::setFailure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

}  // namespace iw
