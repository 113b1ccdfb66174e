/*
 * Checks the rule for secret names against a table of accepted and refused names, and the choice
 * of keychain service against the environment variable that overrides it.
 */
#include "storage/secret_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "storage/database.h"
#include "storage/secret_store.h"

namespace iw {
namespace {

TEST(SecretNames, AcceptOnlyIwNamesOfSafeCharactersUpTo64Long) {
  struct Case {
    std::string name;
    bool allowed;
  };
  // The longest accepted name is 3 + 61 = 64 characters. The name with a NUL is built with an
  // explicit length of 6; without it the string would end at "iw.a", which is allowed.
  const Case cases[] = {
      {"iw.a", true},
      {"iw.", true},  // the prefix alone already has the minimum length
      {"iw.masterKey.v1", true},
      {"iw.A-z_0.9", true},
      {"iw." + std::string(61, 'x'), true},
      {"iw." + std::string(62, 'x'), false},  // 65 characters
      {"iw", false},
      {"", false},
      {"xx.session", false},
      {"IW.a", false},
      {"iwa.b", false},
      {"iw.a b", false},
      {"iw.a/b", false},
      {"iw.a:b", false},
      {"iw.é", false},
      {std::string("iw.a\0b", 6), false},
      {std::string(kDatabaseKeyName), false},  // the host's own
      {"iw.dbKey.v1x", true},
      {"iw.dbkey.v1", true},
  };
  for (const auto& [name, allowed] : cases) {
    EXPECT_EQ(isAllowedSecretName(name), allowed) << '"' << name << "\" (" << name.size() << ")";
  }
}

// Saves the variable before each test and puts it back afterwards, so changes do not leak into
// other tests in this process.
class KeychainServiceName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(kVariable)) saved_ = value;
  }
  void TearDown() override {
    // An originally unset variable is removed again, not left empty.
    if (saved_) setenv(kVariable, saved_->c_str(), 1);
    else unsetenv(kVariable);
  }
  static constexpr const char* kVariable = "INKWARDEN_KEYCHAIN_SERVICE";
  std::optional<std::string> saved_;
};

TEST_F(KeychainServiceName, ComesFromTheEnvironmentUnlessUnsetOrEmpty) {
  unsetenv(kVariable);
  EXPECT_EQ(keychainServiceName(), "com.inkwarden.desktop");
  setenv(kVariable, "", 1);
  EXPECT_EQ(keychainServiceName(), "com.inkwarden.desktop");
  setenv(kVariable, "com.example.test", 1);
  EXPECT_EQ(keychainServiceName(), "com.example.test");
}

}  // namespace
}  // namespace iw
