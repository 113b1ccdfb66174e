#pragma once
// The behaviour every SecretStore owes its callers, as one typed GoogleTest
// suite. A test file instantiates it with a factory:
//
//   struct Factory {
//     // A store for this service; stores of different services must not see
//     // each other's items.
//     static std::unique_ptr<iw::SecretStore> make(const std::string& service);
//     // Optional: called first in every test; may GTEST_SKIP() or FAIL().
//     static void setUp();
//     // How many set/get rounds each of the concurrent threads makes.
//     static constexpr int kConcurrentRounds = 100;
//   };
//   namespace iw::contract {
//   INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SecretStoreContract, Factory);
//   }
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/secret_store.h"

namespace iw::contract {

template <class Factory>
class SecretStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (requires { Factory::setUp(); }) {
      Factory::setUp();
      if (IsSkipped() || HasFatalFailure()) return;
    }
    store_ = Factory::make(service_);
  }

  // Each test gets services of its own, so leftovers of one test can never
  // satisfy another's expectations.
  static std::string serviceForThisTest(const std::string& suffix = "") {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("iw-test.") + test->test_suite_name() + "." + test->name() + suffix;
  }

  SecretStore& store() { return *store_; }

  std::optional<std::string> valueOf(SecretStore& store, const std::string& name) {
    auto value = store.keychainGet(name);
    EXPECT_TRUE(value.ok()) << name << ": " << value.error();
    return value.ok() ? *value : std::nullopt;
  }

  std::string service_ = serviceForThisTest();
  std::unique_ptr<SecretStore> store_;
};

TYPED_TEST_SUITE_P(SecretStoreContract);

TYPED_TEST_P(SecretStoreContract, AnswersNoItemForANameNeverSet) {
  auto value = this->store().keychainGet("iw.neverSet.v1");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, std::nullopt);
}

TYPED_TEST_P(SecretStoreContract, GivesBackExactlyTheValueThatWasSet) {
  const std::string cases[] = {
      "plain",
      "",  // a valid value of its own, not "no item"
      "Заметки ✓ 🗝",
      std::string("before\0after", 12),  // JSON strings may carry NUL
      "{\"line\":\"one\\ntwo\"}\n\ttrailing ",
      std::string(8192, 'k') + "=",
  };
  int index = 0;
  for (const std::string& value : cases) {
    const std::string name = "iw.case" + std::to_string(index++) + ".v1";
    SCOPED_TRACE(name);
    auto set = this->store().keychainSet(name, value);
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(this->valueOf(this->store(), name), value);
  }
}

TYPED_TEST_P(SecretStoreContract, SettingAnExistingNameReplacesItsValue) {
  ASSERT_TRUE(this->store().keychainSet("iw.a", "first").ok());
  auto replaced = this->store().keychainSet("iw.a", "second");
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(this->valueOf(this->store(), "iw.a"), "second");

  // One delete must leave nothing behind: a replace that added a second item
  // would show up here on stores that delete one item at a time.
  ASSERT_TRUE(this->store().keychainDelete("iw.a").ok());
  EXPECT_EQ(this->valueOf(this->store(), "iw.a"), std::nullopt);
}

TYPED_TEST_P(SecretStoreContract, DeleteRemovesTheItemAndSucceedsWhenItIsAlreadyGone) {
  ASSERT_TRUE(this->store().keychainSet("iw.a", "v").ok());
  auto deleted = this->store().keychainDelete("iw.a");
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(this->valueOf(this->store(), "iw.a"), std::nullopt);

  auto again = this->store().keychainDelete("iw.a");
  EXPECT_TRUE(again.ok()) << again.error();
  auto never = this->store().keychainDelete("iw.neverSet.v1");
  EXPECT_TRUE(never.ok()) << never.error();
}

TYPED_TEST_P(SecretStoreContract, NamesMatchExactlyWithCaseAndLength) {
  ASSERT_TRUE(this->store().keychainSet("iw.a", "lower").ok());
  ASSERT_TRUE(this->store().keychainSet("iw.A", "upper").ok());
  ASSERT_TRUE(this->store().keychainSet("iw.ab", "longer").ok());

  ASSERT_TRUE(this->store().keychainDelete("iw.a").ok());
  EXPECT_EQ(this->valueOf(this->store(), "iw.a"), std::nullopt);
  EXPECT_EQ(this->valueOf(this->store(), "iw.A"), "upper");
  EXPECT_EQ(this->valueOf(this->store(), "iw.ab"), "longer");
}

TYPED_TEST_P(SecretStoreContract, ItemsOfAnotherServiceAreInvisible) {
  auto other = TypeParam::make(this->serviceForThisTest(".other"));
  ASSERT_TRUE(this->store().keychainSet("iw.a", "mine").ok());

  EXPECT_EQ(this->valueOf(*other, "iw.a"), std::nullopt);
  ASSERT_TRUE(other->keychainDelete("iw.a").ok());
  ASSERT_TRUE(other->keychainSet("iw.a", "theirs").ok());

  EXPECT_EQ(this->valueOf(this->store(), "iw.a"), "mine");
  EXPECT_EQ(this->valueOf(*other, "iw.a"), "theirs");
}

// Commands call the store from several worker threads at once.
TYPED_TEST_P(SecretStoreContract, CallsFromSeveralThreadsAtOnceAllSucceed) {
  constexpr int kThreads = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A fresh name each round, so that items come and go all the time.
      for (int round = 0; round < TypeParam::kConcurrentRounds; ++round) {
        const std::string name = "iw.t" + std::to_string(t) + "." + std::to_string(round);
        const std::string value = std::to_string(t) + ":" + std::to_string(round);
        auto set = this->store().keychainSet(name, value);
        auto got = this->store().keychainGet(name);
        auto deleted = this->store().keychainDelete(name);
        if (!set.ok() || !got.ok() || *got != value || !deleted.ok()) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(SecretStoreContract, AnswersNoItemForANameNeverSet,
                            GivesBackExactlyTheValueThatWasSet,
                            SettingAnExistingNameReplacesItsValue,
                            DeleteRemovesTheItemAndSucceedsWhenItIsAlreadyGone,
                            NamesMatchExactlyWithCaseAndLength, ItemsOfAnotherServiceAreInvisible,
                            CallsFromSeveralThreadsAtOnceAllSucceed);

}  // namespace iw::contract
