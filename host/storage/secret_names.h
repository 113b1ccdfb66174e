#pragma once
// Which secret names the page may use. The host keeps its own secrets in the
// same store under names the page must never read or overwrite.
#include <string_view>

namespace iw {

// 3 to 64 characters from A-Z a-z 0-9 "-" "." "_", starting with "iw.", and
// not the database key.
bool isAllowedSecretName(std::string_view name);

}  // namespace iw
