/*
 * A typed gtest suite that puts every store through the same tests by way of the BlobStore
 * interface alone, so nothing in it depends on folders or buckets. Each test opens its own store
 * through Store::open. That store has to start out empty, because the listing test compares the
 * whole listing and not just its own objects.
 */
#pragma once
// The behaviour every BlobStore owes the service. A store's test file defines
// a type with
//   static std::unique_ptr<BlobStore> open(const std::filesystem::path& scratch);
// (GTEST_SKIP() there when its server is not configured) and registers:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, BlobStoreContract, ::testing::Types<Store>);
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "storage/blob_store.h"

namespace iw::server::contract {

template <class Store>
class BlobStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is separate for each Store type; with the process id it gives every test of that
    // type a folder of its own.
    static std::atomic<int> counter{0};
    scratch_ = std::filesystem::temp_directory_path() /
               ("iw-blobs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    store_ = Store::open(scratch_);
  }
  void TearDown() override {
    // Closes the store before its files are deleted under it.
    store_.reset();
    std::filesystem::remove_all(scratch_);
  }
  BlobStore& blobs() { return *store_; }

  std::filesystem::path scratch_;
  std::unique_ptr<BlobStore> store_;
};

TYPED_TEST_SUITE_P(BlobStoreContract);

TYPED_TEST_P(BlobStoreContract, StoresReplacesAndRemovesWholeObjects) {
  const std::string id(64, 'a');
  EXPECT_FALSE(this->blobs().get(1, id));
  std::string big(10'489'897, '\0');
  // 131 is odd, so any 256 neighbouring bytes take all 256 values, zero and newline among them.
  // Handling the data as text or as a zero-terminated string would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  this->blobs().put(1, id, big);
  EXPECT_EQ(this->blobs().get(1, id), big);
  // Much shorter than what it replaces, so a store that wrote over the old bytes in place would
  // leave a tail.
  this->blobs().put(1, id, "short");
  EXPECT_EQ(this->blobs().get(1, id), "short");
  // An empty object still exists: get gives an empty string, not none.
  this->blobs().put(1, std::string(64, 'e'), "");
  EXPECT_EQ(this->blobs().get(1, std::string(64, 'e')), "");
  this->blobs().remove(1, id);
  EXPECT_FALSE(this->blobs().get(1, id));
  this->blobs().remove(1, id);  // removing a missing object is fine
  // Account 7 never stored anything, so whatever a store keeps per account may be missing as well.
  this->blobs().remove(7, id);
}

TYPED_TEST_P(BlobStoreContract, AccountsDoNotShareObjectsAndListingNamesEach) {
  const std::string id(64, 'b');
  this->blobs().put(1, id, "one");
  this->blobs().put(2, id, "two!");
  this->blobs().put(2, std::string(64, 'c'), "x");
  EXPECT_EQ(this->blobs().get(1, id), "one");
  EXPECT_EQ(this->blobs().get(2, id), "two!");
  this->blobs().remove(1, id);
  EXPECT_EQ(this->blobs().get(2, id), "two!");

  std::map<std::pair<AccountId, std::string>, std::int64_t> seen;
  this->blobs().list([&](const BlobObject& o) {
    EXPECT_GT(o.modifiedAt, 0);
    seen[{o.accountId, o.blobId}] = o.size;
  });
  // Account 1's object was removed above and may not be listed. The sizes are those of "two!" and
  // "x".
  EXPECT_EQ(seen, (std::map<std::pair<AccountId, std::string>, std::int64_t>{{{2, id}, 4}, {{2, std::string(64, 'c')}, 1}}));
}

TYPED_TEST_P(BlobStoreContract, RefusesIdsThatAreNotBlobIds) {
  // A path that climbs out, the right length in upper case, one character short, and empty.
  for (std::string bad : {std::string("../../etc/passwd"), std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
    EXPECT_THROW(this->blobs().put(1, bad, "x"), StorageError) << bad;
    EXPECT_THROW((void)this->blobs().get(1, bad), StorageError) << bad;
  }
}

// gtest stops with an error when a test defined above is not listed here, so a new test needs its
// name added.
REGISTER_TYPED_TEST_SUITE_P(BlobStoreContract, StoresReplacesAndRemovesWholeObjects,
                            AccountsDoNotShareObjectsAndListingNamesEach, RefusesIdsThatAreNotBlobIds);

}  // namespace iw::server::contract
