#include "storage/secret_names.h"

#include <algorithm>

namespace iw {
namespace {

// The database key (kDatabaseKeyName in storage/database.h). Spelled out to
// keep this rule free of the database code; a test ties the two together.
// Reading it would hand the page the key to the whole database file.
constexpr std::string_view kReservedForTheHost = "iw.dbKey.v1";

// Spelled out instead of <cctype>: the locale must not widen the set.
bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

bool isAllowedSecretName(std::string_view name) {
  return name.size() >= 3 && name.size() <= 64 && name.starts_with("iw.") &&
         std::all_of(name.begin(), name.end(), isNameChar) && name != kReservedForTheHost;
}

}  // namespace iw
