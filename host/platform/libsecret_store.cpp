#include "platform/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/utf8.h"

namespace iw {
namespace {

// ---- Ownership of GLib objects ---------------------------------------------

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
template <class T>
using ObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;
// A list that only borrows its elements.
using ListPtr = std::unique_ptr<GList, ReleaseWith<g_list_free>>;
struct ReleaseObjectList {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
// A list that owns a reference to each element.
using ObjectListPtr = std::unique_ptr<GList, ReleaseObjectList>;

// Hands a GError** to a call and moves what it reports into an ErrorPtr once
// the call's full expression ends.
class ErrorOut {
 public:
  explicit ErrorOut(ErrorPtr& target) : target_(target) {}
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() {
    if (raw_ != nullptr) target_.reset(raw_);
  }
  operator GError**() { return &raw_; }

 private:
  ErrorPtr& target_;
  GError* raw_ = nullptr;
};

// ---- Items --------------------------------------------------------------------

// Lookups match by attributes only (DONT_MATCH_NAME), so an item that another
// tool filed under the same service and account, for example
// `secret-tool store service ... account ...`, is the same secret.
SecretSchema makeSchema() {
  SecretSchema schema{};  // the reserved members must be zero
  schema.name = "com.inkwarden.Secret";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}
const SecretSchema kSchema = makeSchema();

constexpr const char* kLocked = "keychain: the keyring is locked";
constexpr const char* kNoDefaultKeyring = "keychain: there is no default keyring";
constexpr const char* kNotUtf8 = "keychain value is not UTF-8";

Error keychainFailure(const ErrorPtr& error) {
  return fail(std::string("keychain: ") +
              (error ? error->message : "the Secret Service gave no answer"));
}

// D-Bus carries attributes as UTF-8 strings without NUL: a name with a NUL
// would silently be cut short and meet another secret's item.
bool isAttributeText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

Result<HashTablePtr> attributesFor(const std::string& service, std::string_view name) {
  if (!isAttributeText(service) || !isAttributeText(name)) {
    return fail("keychain: the service and the name must be UTF-8 text without NUL characters");
  }
  HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(attributes.get(), g_strdup("account"), g_strndup(name.data(), name.size()));
  return attributes;
}

// ---- Locked and missing keyrings ---------------------------------------------

// What may stand between a call and the item: a lookup or a delete that finds
// nothing cannot tell "no such item" from "the item is behind a lock".
struct KeyringState {
  ObjectPtr<SecretService> service;
  // Matching items and the default collection that are locked.
  std::vector<ObjectPtr<GObject>> locked;
  bool hasDefaultCollection = false;
  bool defaultCollectionLocked = false;
};

Result<KeyringState> inspectKeyring(GHashTable* attributes) {
  KeyringState state;
  ErrorPtr error;
  state.service.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, ErrorOut(error)));
  if (!state.service) return keychainFailure(error);

  // gnome-keyring also answers a search with matching items of locked
  // collections, which covers an item kept in a collection other than the
  // default one.
  ObjectListPtr matching(secret_service_search_sync(state.service.get(), &kSchema, attributes,
                                                    SECRET_SEARCH_ALL, nullptr, ErrorOut(error)));
  if (error) return keychainFailure(error);
  for (GList* entry = matching.get(); entry != nullptr; entry = entry->next) {
    if (secret_item_get_locked(SECRET_ITEM(entry->data))) {
      state.locked.emplace_back(G_OBJECT(g_object_ref(entry->data)));
    }
  }

  // Not every Secret Service lists locked items, so the collection that this
  // store writes to is checked on its own.
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      state.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
      ErrorOut(error)));
  if (error) return keychainFailure(error);
  if (collection) {
    state.hasDefaultCollection = true;
    state.defaultCollectionLocked = secret_collection_get_locked(collection.get());
    if (state.defaultCollectionLocked) state.locked.emplace_back(G_OBJECT(collection.release()));
  }
  return state;
}

// Asks the Secret Service to unlock, which on a desktop shows its password
// prompt, much as macOS asks before it opens a locked Keychain. Without a
// prompter (or when the user cancels) nothing is unlocked.
bool unlock(const KeyringState& state) {
  ListPtr objects;
  for (const auto& object : state.locked) objects.reset(g_list_prepend(objects.release(), object.get()));
  GList* unlockedRaw = nullptr;
  ErrorPtr error;
  const gint count = secret_service_unlock_sync(state.service.get(), objects.get(), nullptr,
                                                &unlockedRaw, ErrorOut(error));
  ObjectListPtr unlocked(unlockedRaw);
  return !error && count > 0;
}

}  // namespace

LibsecretStore::LibsecretStore(std::string service) : service_(std::move(service)) {}

Result<std::optional<std::string>> LibsecretStore::keychainGet(std::string_view name) {
  auto attributes = attributesFor(service_, name);
  if (!attributes) return std::move(attributes).takeError();

  for (int attempt = 0;; ++attempt) {
    ErrorPtr error;
    SecretValuePtr value(secret_password_lookupv_binary_sync(&kSchema, attributes->get(), nullptr,
                                                             ErrorOut(error)));
    if (error) return keychainFailure(error);
    if (value) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      const std::string_view text(bytes != nullptr ? bytes : "", length);
      if (!isValidUtf8(text)) return fail(kNotUtf8);
      return std::optional<std::string>(std::string(text));
    }

    // A locked collection answers a lookup exactly like a missing item. The
    // database key is created when it is missing, so mistaking "locked" for
    // "missing" would replace the key and lose the whole database.
    auto state = inspectKeyring(attributes->get());
    if (!state) return std::move(state).takeError();
    if (state->locked.empty()) {
      // Without a default collection nothing could ever have been stored
      // here, but answering "no item" would only move the failure to the
      // first write, after the caller has made new keys in vain. A store
      // that cannot be used says so at once.
      if (!state->hasDefaultCollection) return fail(kNoDefaultKeyring);
      return std::optional<std::string>();
    }
    if (attempt > 0 || !unlock(*state)) return fail(kLocked);
  }
}

Result<void> LibsecretStore::keychainSet(std::string_view name, std::string_view value) {
  auto attributes = attributesFor(service_, name);
  if (!attributes) return std::move(attributes).takeError();

  ErrorPtr error;
  ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, ErrorOut(error)));
  if (!service) return keychainFailure(error);
  // Asked for by alias because the service's own answer to a missing default
  // is an object path ("Object does not exist at path .../aliases/default").
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, ErrorOut(error)));
  if (error) return keychainFailure(error);
  if (!collection) return fail(kNoDefaultKeyring);

  SecretValuePtr secret(secret_value_new(value.empty() ? "" : value.data(),
                                         static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = "Inkwarden: " + std::string(name);
  // Into a locked collection the service first asks the user to unlock it.
  ObjectPtr<SecretItem> stored(secret_item_create_sync(collection.get(), &kSchema, attributes->get(),
                                                       label.c_str(), secret.get(),
                                                       SECRET_ITEM_CREATE_REPLACE, nullptr,
                                                       ErrorOut(error)));
  if (!stored) {
    if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        secret_collection_get_locked(collection.get())) {
      return fail(kLocked);
    }
    return keychainFailure(error);
  }

  // The service replaces an item only when every attribute matches, and other
  // programs add attributes of their own (secret-tool adds "xdg:schema"). Such
  // an item would keep the old value and could still answer later lookups.
  ObjectListPtr matching(secret_service_search_sync(service.get(), &kSchema, attributes->get(),
                                                    SECRET_SEARCH_ALL, nullptr, ErrorOut(error)));
  if (error) return keychainFailure(error);
  const std::string_view storedPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(stored.get()));
  for (GList* entry = matching.get(); entry != nullptr; entry = entry->next) {
    auto* item = SECRET_ITEM(entry->data);
    // A locked one cannot go without asking the user again; while locked, no
    // lookup sees it either.
    if (g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)) == storedPath ||
        secret_item_get_locked(item)) {
      continue;
    }
    if (!secret_item_delete_sync(item, nullptr, ErrorOut(error))) return keychainFailure(error);
  }
  return success();
}

Result<void> LibsecretStore::keychainDelete(std::string_view name) {
  auto attributes = attributesFor(service_, name);
  if (!attributes) return std::move(attributes).takeError();

  for (int attempt = 0;; ++attempt) {
    ErrorPtr error;
    const gboolean removed =
        secret_password_clearv_sync(&kSchema, attributes->get(), nullptr, ErrorOut(error));
    if (error) return keychainFailure(error);
    if (removed) return success();

    // Nothing removed: either there was no item, which is success, or it sits
    // in a locked collection, where clearing silently skips it. Reporting
    // success then would leave the secret behind a reset that claims to have
    // removed it.
    auto state = inspectKeyring(attributes->get());
    if (!state) return std::move(state).takeError();
    if (state->locked.empty()) return success();
    if (attempt > 0 || !unlock(*state)) return fail(kLocked);
  }
}

}  // namespace iw
