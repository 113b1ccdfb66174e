// These tests write to, lock and rearrange the keyring they find, so they only
// run inside host/platform/with_keyring.sh, which starts a throwaway
// gnome-keyring on a private session bus. The locked-keyring suite leaves its
// keyring locked for good and therefore runs in a session of its own.
#include "platform/libsecret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "storage/secret_store_contract.h"

namespace iw {
namespace {

// Turns a C release function, passed as a template argument, into a deleter without state, so the
// pointers below stay as small as raw ones. unique_ptr skips its deleter for null, so Release only
// sees real pointers.
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};
using ErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using SecretValuePtr = std::unique_ptr<SecretValue, ReleaseWith<secret_value_unref>>;
using HashTablePtr = std::unique_ptr<GHashTable, ReleaseWith<g_hash_table_unref>>;
using ListPtr = std::unique_ptr<GList, ReleaseWith<g_list_free>>;
template <class T>
using ObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;
// Drops one reference on each element as well as freeing the nodes, for lists whose caller owns
// the contents. ListPtr frees the nodes alone and suits lists of borrowed pointers.
struct ReleaseObjectList {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ReleaseObjectList>;

// Lets a C call with a GError** parameter fill an ErrorPtr. It is used as a temporary inside the
// call, and its destructor hands the error over at the end of that full expression, so the target
// must be read only after that.
class ErrorOut {
 public:
  explicit ErrorOut(ErrorPtr& target) : target_(target) {}
  ~ErrorOut() {
    // A call that sets no error leaves the target as it was.
    if (raw_ != nullptr) target_.reset(raw_);
  }
  operator GError**() { return &raw_; }

 private:
  ErrorPtr& target_;
  GError* raw_ = nullptr;
};

std::string describe(const ErrorPtr& error) { return error ? error->message : "(no error)"; }

constexpr const char* kLocked = "keychain: the keyring is locked";
constexpr const char* kNoDefaultKeyring = "keychain: there is no default keyring";

// Runs on when IW_TEST_KEYRING is set, even to an empty value; skips when there is no session bus,
// and fails when there is a bus without that mark. GTEST_SKIP and FAIL return from this function
// only, so a caller must check IsSkipped() and HasFatalFailure() before it touches the keyring.
void requireThrowawayKeyring() {
  if (std::getenv("IW_TEST_KEYRING") != nullptr) return;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no D-Bus session bus: run these tests under host/platform/with_keyring.sh";
  }
  FAIL() << "refusing to write to this session's own keyring: run these tests under "
            "host/platform/with_keyring.sh";
}

// Gives each test its own service attribute, such as
// "iw-test.LibsecretLockedKeyring.EveryCallFailsInsteadOfAnsweringNoItem", so items left by one
// test are not found by another. It needs a running test, since current_test_info() is null
// outside one.
std::string serviceForThisTest() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("iw-test.") + test->test_suite_name() + "." + test->name();
}

// Flattens a result to text, so that a single EXPECT_EQ checks both that a call failed and with
// which message. An unexpected success shows up as "(succeeded)".
template <class R>
std::string outcome(const R& result) {
  return result.ok() ? "(succeeded)" : result.error();
}

// Reaches the keyring directly, around the store, to arrange and inspect items.
class Keyring {
 public:
  Keyring() {
    ErrorPtr error;
    service_.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, ErrorOut(error)));
    // The ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // connection is recorded here and service_ stays null.
    EXPECT_TRUE(service_) << describe(error);
  }

  SecretService* service() const { return service_.get(); }

  // Returns null after recording a failure, so callers assert on the result before using it.
  ObjectPtr<SecretCollection> defaultCollection() const {
    ErrorPtr error;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, ErrorOut(error)));
    EXPECT_TRUE(collection) << describe(error);
    return collection;
  }

  // Stores raw bytes the way another program would: under its own schema
  // name, with only the service and account attributes in common.
  void storeBytes(const std::string& service, const std::string& name, const std::string& bytes) const {
    static const SecretSchema otherProgram = [] {
      // The empty braces zero the whole attributes array; the entry after the two set below
      // therefore has a null name, which ends the list for libsecret.
      SecretSchema schema{};
      schema.name = "org.example.OtherProgram";
      schema.flags = SECRET_SCHEMA_NONE;
      schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
      schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
      return schema;
    }();
    // The length is passed explicitly, so NUL bytes inside the value are stored too instead of
    // ending it.
    SecretValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    ErrorPtr error;
    const gboolean stored = secret_password_store_binary_sync(
        &otherProgram, SECRET_COLLECTION_DEFAULT, "stored elsewhere", value.get(), nullptr,
        ErrorOut(error), "service", service.c_str(), "account", name.c_str(), nullptr);
    ASSERT_TRUE(stored) << describe(error);
  }

  // Every item with these attributes, locked or not, whatever stored it.
  ObjectListPtr itemsFor(const std::string& service, const std::string& name) const {
    // The table has no destroy functions and only borrows its strings, so service and name must
    // outlive the search. The search is synchronous, which guarantees that.
    HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(name.c_str()));
    ErrorPtr error;
    // The null schema and SECRET_SEARCH_ALL give every match rather than the first. No unlock flag
    // is passed, so locked items are listed without a prompt.
    ObjectListPtr items(secret_service_search_sync(service_.get(), nullptr, attributes.get(),
                                                   SECRET_SEARCH_ALL, nullptr, ErrorOut(error)));
    // An empty result is a null list, so only the error tells a failed search from one that found
    // nothing.
    EXPECT_FALSE(error) << describe(error);
    return items;
  }

 private:
  ObjectPtr<SecretService> service_;
};

struct LibsecretStores {
  static std::unique_ptr<SecretStore> make(const std::string& service) {
    return std::make_unique<LibsecretStore>(service);
  }
  static void setUp() { requireThrowawayKeyring(); }
  static constexpr int kConcurrentRounds = 25;
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Libsecret, SecretStoreContract, LibsecretStores);
}  // namespace contract

namespace {

class LibsecretKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    requireThrowawayKeyring();
    // Without this return a skipped or refused run would still go on to connect to the session's
    // own Secret Service.
    if (IsSkipped() || HasFatalFailure()) return;
    keyring_ = std::make_unique<Keyring>();
  }

  // Declared before store_, which is initialised from it.
  const std::string service_ = serviceForThisTest();
  LibsecretStore store_{service_};
  std::unique_ptr<Keyring> keyring_;
};

TEST_F(LibsecretKeyring, StoredBytesThatAreNotUtf8AreRefused) {
  // The last case needs its explicit length of 6: four letters, a NUL and 0xff. Built from the
  // plain literal, the string would end at "fine", which is valid UTF-8.
  const std::string cases[] = {
      "\xff",
      "ok\xc3",            // cut off inside a character
      "\xc0\xaf",          // overlong "/"
      "\xed\xa0\x80",      // a UTF-16 surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      std::string("fine\0\xff", 6),  // a check that stops at NUL misses this
  };
  int index = 0;
  for (const std::string& bytes : cases) {
    // Gives every case an item of its own, from iw.bytes0.v1 to iw.bytes5.v1.
    const std::string name = "iw.bytes" + std::to_string(index++) + ".v1";
    SCOPED_TRACE(name);
    keyring_->storeBytes(service_, name, bytes);
    EXPECT_EQ(outcome(store_.keychainGet(name)), "keychain value is not UTF-8");
  }
}

TEST_F(LibsecretKeyring, KeepsOneLabelledItemPerNameInTheDefaultCollection) {
  ASSERT_TRUE(store_.keychainSet("iw.a", "first").ok());
  ASSERT_TRUE(store_.keychainSet("iw.a", "second").ok());

  ObjectListPtr items = keyring_->itemsFor(service_, "iw.a");
  // Must hold before items->data is read, since an empty list is a null pointer.
  ASSERT_EQ(g_list_length(items.get()), 1u);
  auto* item = SECRET_ITEM(items->data);

  std::unique_ptr<gchar, ReleaseWith<g_free>> label(secret_item_get_label(item));
  EXPECT_STREQ(label.get(), "Inkwarden: iw.a");

  HashTablePtr attributes(secret_item_get_attributes(item));
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes.get(), "service")), service_.c_str());
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account")), "iw.a");

  auto collection = keyring_->defaultCollection();
  ASSERT_TRUE(collection);
  const std::string collectionPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  const std::string itemPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  // rfind with position 0 matches only at the start, making this a prefix test. The added slash
  // keeps a collection ending in "login" from matching an item under "login2".
  EXPECT_EQ(itemPath.rfind(collectionPath + "/", 0), 0u) << itemPath << " is not in " << collectionPath;
}

TEST_F(LibsecretKeyring, ItemsThatAnotherProgramStoredAreReadAndDeleted) {
  keyring_->storeBytes(service_, "iw.a", "from elsewhere");
  auto value = store_.keychainGet("iw.a");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, "from elsewhere");

  // Its extra attribute keeps the service from replacing it in place; the
  // stale item must not survive next to the new one.
  ASSERT_TRUE(store_.keychainSet("iw.a", "replaced").ok());
  EXPECT_EQ(g_list_length(keyring_->itemsFor(service_, "iw.a").get()), 1u);
  EXPECT_EQ(*store_.keychainGet("iw.a"), "replaced");

  ASSERT_TRUE(store_.keychainDelete("iw.a").ok());
  EXPECT_EQ(g_list_length(keyring_->itemsFor(service_, "iw.a").get()), 0u);
}

// The default alias is taken away for the test and given back afterwards.
class LibsecretWithoutDefaultKeyring : public LibsecretKeyring {
 protected:
  void SetUp() override {
    LibsecretKeyring::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Has to happen while the default alias still exists, because the test later reads and deletes
    // this item without one.
    ASSERT_TRUE(store_.keychainSet("iw.stored", "before").ok());
    // Fetched before the alias is cleared, as it is looked up through that alias and TearDown
    // needs it to restore the alias.
    collection_ = keyring_->defaultCollection();
    ASSERT_TRUE(collection_);
    ErrorPtr error;
    ASSERT_TRUE(secret_service_set_alias_sync(keyring_->service(), SECRET_COLLECTION_DEFAULT, nullptr,
                                              nullptr, ErrorOut(error)))
        << describe(error);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped early; with no collection remembered, the
    // alias was never touched.
    if (!collection_) return;
    ErrorPtr error;
    EXPECT_TRUE(secret_service_set_alias_sync(keyring_->service(), SECRET_COLLECTION_DEFAULT,
                                              collection_.get(), nullptr, ErrorOut(error)))
        << describe(error);
  }
  ObjectPtr<SecretCollection> collection_;
};

TEST_F(LibsecretWithoutDefaultKeyring, WritesAndLookupsOfMissingItemsFailClearly) {
  EXPECT_EQ(outcome(store_.keychainSet("iw.new", "v")), kNoDefaultKeyring);
  EXPECT_EQ(outcome(store_.keychainGet("iw.new")), kNoDefaultKeyring);

  // Items kept in a collection that is no longer the default stay usable.
  auto stored = store_.keychainGet("iw.stored");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, "before");
  EXPECT_TRUE(store_.keychainDelete("iw.stored").ok());
}

TEST(LibsecretWithoutService, AnUnreachableServiceIsAFailureNotAMissingItem) {
  requireThrowawayKeyring();
  if (IsSkipped() || HasFatalFailure()) return;
  // libsecret keeps its connection for the life of the process, so the
  // unreachable bus is tried in a freshly started copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start up to this statement, so it passes the keyring
  // check too. It prints all three outcomes on one line, and the pattern wants "keychain: " and
  // further text in each bracket, which "(succeeded)" would not match. Exit code 0 shows that the
  // calls returned instead of ending the process.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/iw-test-bus", 1);
        LibsecretStore store("iw-test.unreachable");
        const std::string get = outcome(store.keychainGet("iw.a"));
        const std::string set = outcome(store.keychainSet("iw.a", "v"));
        const std::string del = outcome(store.keychainDelete("iw.a"));
        std::fprintf(stderr, "get=[%s] set=[%s] delete=[%s]\n", get.c_str(), set.c_str(), del.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "get=\\[keychain: [^]]+\\] set=\\[keychain: [^]]+\\] delete=\\[keychain: [^]]+\\]");
}

// Last in this file: nothing unlocks the keyring again without a prompt.
TEST(LibsecretLockedKeyring, EveryCallFailsInsteadOfAnsweringNoItem) {
  requireThrowawayKeyring();
  if (IsSkipped() || HasFatalFailure()) return;
  LibsecretStore store(serviceForThisTest());
  // Stored before the lock, so that there is a real item which the calls below could wrongly
  // report as missing.
  ASSERT_TRUE(store.keychainSet("iw.stored", "v").ok());

  Keyring keyring;
  auto collection = keyring.defaultCollection();
  ASSERT_TRUE(collection);
  // The list borrows the pointer while collection keeps the reference; ObjectListPtr would release
  // it a second time.
  ListPtr objects(g_list_append(nullptr, collection.get()));
  ErrorPtr error;
  // The call returns how many objects it locked, so 1 proves that the collection really is locked
  // before the store is tried.
  ASSERT_EQ(secret_service_lock_sync(keyring.service(), objects.get(), nullptr, nullptr, ErrorOut(error)), 1)
      << describe(error);

  EXPECT_EQ(outcome(store.keychainGet("iw.stored")), kLocked);
  // A name that was never stored must give the same failure as a stored one, or a caller could
  // take a locked keyring for an empty one.
  EXPECT_EQ(outcome(store.keychainGet("iw.neverSet")), kLocked);
  EXPECT_EQ(outcome(store.keychainSet("iw.stored", "new")), kLocked);
  EXPECT_EQ(outcome(store.keychainSet("iw.neverSet", "new")), kLocked);
  EXPECT_EQ(outcome(store.keychainDelete("iw.stored")), kLocked);
  // The search sees locked items, so a count of 1 shows that the refused delete removed nothing
  // and the refused write added no second item.
  EXPECT_EQ(g_list_length(keyring.itemsFor(serviceForThisTest(), "iw.stored").get()), 1u);
}

}  // namespace
}  // namespace iw
