#include "storage/secret_store.h"

#include <cstdlib>

namespace iw {

std::string keychainServiceName() {
  // An empty value counts as unset: it would file every secret under a
  // service no other tool could tell apart.
  const char* configured = std::getenv("INKWARDEN_KEYCHAIN_SERVICE");
  if (configured != nullptr && *configured != '\0') return configured;
  return "com.inkwarden.desktop";
}

}  // namespace iw
