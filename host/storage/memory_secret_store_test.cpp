/*
 * Runs the shared store contract against the in-memory store and adds a test of its injected
 * failures, which the contract does not cover.
 */
#include "storage/memory_secret_store.h"

#include <gtest/gtest.h>

#include "storage/secret_store_contract.h"

namespace iw {
namespace {

// The service name can be ignored because each store has its own map, which already hides one
// service's items from another.
struct MemoryStores {
  static std::unique_ptr<SecretStore> make(const std::string&) {
    return std::make_unique<MemorySecretStore>();
  }
  // Enough rounds that unguarded map updates would corrupt the tree.
  static constexpr int kConcurrentRounds = 5000;
};

TEST(MemorySecretStore, ASetFailureFailsEveryCallAndKeepsTheItems) {
  MemorySecretStore store;
  ASSERT_TRUE(store.keychainSet("iw.a", "kept").ok());

  store.setFailure("the keyring is locked");
  // Turns results of different types into text, so a call that wrongly succeeds shows up as
  // "(succeeded)" in the comparison.
  const auto outcome = [](const auto& result) { return result.ok() ? "(succeeded)" : result.error(); };
  EXPECT_EQ(outcome(store.keychainGet("iw.a")), "keychain: the keyring is locked");
  EXPECT_EQ(outcome(store.keychainGet("iw.b")), "keychain: the keyring is locked");
  EXPECT_EQ(outcome(store.keychainSet("iw.a", "lost")), "keychain: the keyring is locked");
  EXPECT_EQ(outcome(store.keychainSet("iw.b", "lost")), "keychain: the keyring is locked");
  EXPECT_EQ(outcome(store.keychainDelete("iw.a")), "keychain: the keyring is locked");

  store.setFailure(std::nullopt);
  // The old value shows that neither the failed set nor the failed delete reached the map.
  auto after = store.keychainGet("iw.a");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, "kept");
  EXPECT_EQ(*store.keychainGet("iw.b"), std::nullopt);
}

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SecretStoreContract, MemoryStores);
}  // namespace contract

}  // namespace iw
