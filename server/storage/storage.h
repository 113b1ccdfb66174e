#pragma once
// What the sync server keeps about its accounts, behind one interface so that
// the embedded SQLite file and a shared PostgreSQL database are interchangeable.
//
// Rules every implementation keeps (the contract suite in storage_contract.h
// checks them; run it against any new backend):
//
// - Every method is one transaction: it commits whole or changes nothing.
// - Every row belongs to one account, and every call names the account it
//   acts on. Two accounts may hold the same item id or blob id.
// - `seq` is a per-account change counter. Every accepted change and every
//   blob record takes the next value, in commit order, with no gaps: a reader
//   that has seen seq n has seen every change numbered below n. Writers of one
//   account are therefore serialised (SQLite: one writer; PostgreSQL: the
//   account row locked first in every write transaction).
// - Counters (seq, rev, sizes, times) are 64-bit.
// - Text handed in (envelopes, sealed item texts) comes back byte for byte.
// - Times are milliseconds since the Unix epoch and are always passed in by the
//   caller, so tests run on fixed clocks.
//
// Expected outcomes (e-mail taken, version conflict, seq changed, ...) come back
// as values. Failures of the database itself (disk full, lost connection)
// throw StorageError; the HTTP layer answers them with a 5xx, which clients
// retry.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace iw::server {

using AccountId = std::int64_t;

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Kdf {
  std::int64_t ops = 0;
  std::int64_t mem = 0;
  bool operator==(const Kdf&) const = default;
};

// Per-account limits set by the operator; an empty field means the server's
// configured default.
struct LimitOverrides {
  std::optional<std::int64_t> maxTrafficBytesPerMonth;
  std::optional<std::int64_t> maxBlobBytesTotal;
  std::optional<std::int64_t> maxDevices;
  std::optional<std::int64_t> historyDays;
  bool operator==(const LimitOverrides&) const = default;
};

struct Account {
  AccountId id = 0;
  std::string publicId;  // the userId clients see (UUID)
  std::string email;     // normalised: trimmed, lower case
  std::string authVerifier;
  std::string rkVerifier;
  std::string salt;  // base64 of 16 bytes, as the client sent it
  Kdf kdf;
  std::string envelope;
  std::int64_t envelopeVersion = 0;
  std::int64_t seq = 0;
  std::optional<std::string> totpSecret;   // sealed by the server, opaque here
  std::optional<std::string> totpPending;  // sealed, awaiting confirmation
  std::int64_t totpLastStep = 0;
  std::int64_t blobBytes = 0;
  std::int64_t blobCount = 0;
  std::int64_t trafficMonth = 0;  // see monthKey() in the service; 0 = never
  std::int64_t trafficUsed = 0;   // bytes counted in trafficMonth
  LimitOverrides limits;
  std::int64_t createdAt = 0;
};

struct Device {
  std::string id;  // UUID made by the service
  std::string name;
  std::string platform;
  std::int64_t createdAt = 0;
  std::int64_t lastSeenAt = 0;
};

// A session token as stored: SHA-256 of the token, 32 raw bytes. The token
// itself is never stored.
using TokenHash = std::string;

struct NewAccount {
  std::string publicId;
  std::string email;
  std::string authVerifier;
  std::string rkVerifier;
  std::string salt;
  Kdf kdf;
  std::string envelope;  // stored with version 1
};

enum class CreateOutcome { created, emailTaken };
struct [[nodiscard]] Created {
  CreateOutcome outcome = CreateOutcome::created;
  AccountId id = 0;
};

enum class DeviceOutcome { added, limitReached, replaceNotFound };
struct [[nodiscard]] DeviceAdded {
  DeviceOutcome outcome = DeviceOutcome::added;
  std::vector<Device> devices;  // on limitReached: the account's devices, oldest first
};

enum class SessionState { unknown, active, accountDeleted };
struct [[nodiscard]] Session {
  SessionState state = SessionState::unknown;
  AccountId accountId = 0;  // active only
  std::string deviceId;     // active only
  std::int64_t lastUsedAt = 0;
};

struct Envelope {
  std::string text;
  std::int64_t version = 0;
};

struct CredentialChange {
  std::int64_t expectedVersion = 0;
  std::string authVerifier;  // the new one
  std::string salt;
  Kdf kdf;
  std::string envelope;
};
struct [[nodiscard]] CasResult {
  bool stored = false;
  Envelope current;  // after the call; version 0 and empty text when none
};

struct ItemVersion {
  std::string id;
  std::int64_t rev = 0;
  std::string blob;
  bool operator==(const ItemVersion&) const = default;
};

struct Change {
  std::string id;
  std::int64_t baseRev = 0;
  std::string changeId;
  std::string blob;
};

struct PushResult {
  std::string id;
  bool accepted = false;
  std::int64_t rev = 0;  // accepted: the version's rev
  ItemVersion current;   // conflict: the stored version
};

struct PullPage {
  std::vector<ItemVersion> items;  // ascending seq, each item once, latest version
  bool hasMore = false;
  std::int64_t cursor = 0;  // last item's seq when hasMore, else the account's seq
};

struct HistoryVersion {
  std::int64_t rev = 0;
  std::int64_t replacedAt = 0;
  std::string blob;
};

enum class BlobRecordOutcome { recorded, quotaExceeded };
struct [[nodiscard]] BlobRecorded {
  BlobRecordOutcome outcome = BlobRecordOutcome::recorded;
  std::int64_t seq = 0;  // the account's seq after the call
};

enum class BlobDeleteOutcome { deleted, notFound, seqChanged };

struct BlobRef {
  AccountId accountId = 0;
  std::string blobId;
  bool operator==(const BlobRef&) const = default;
};

// Rate-limit counter of one key (an e-mail, an address, an account).
struct Attempts {
  std::int64_t count = 0;  // failures since windowStart
  std::int64_t windowStart = 0;
  std::int64_t lastAt = 0;
};

struct AccountSummary {
  AccountId id = 0;
  std::string publicId;
  std::string email;
  std::int64_t createdAt = 0;
  std::int64_t devices = 0;
  std::int64_t items = 0;
  std::int64_t blobBytes = 0;
  std::int64_t blobCount = 0;
  std::int64_t seq = 0;
  bool totpEnabled = false;
};

// Everything of one account, rows as stored, for copying between backends.
struct StoredItem {
  std::string id;
  std::int64_t rev = 0;
  std::int64_t seq = 0;
  std::string changeId;
  std::string blob;
  std::int64_t updatedAt = 0;
};
struct StoredHistory {
  std::string id;
  std::int64_t rev = 0;
  std::string changeId;
  std::string blob;
  std::int64_t replacedAt = 0;
};
struct StoredSession {
  TokenHash tokenHash;
  std::string deviceId;
  std::int64_t createdAt = 0;
  std::int64_t lastUsedAt = 0;
};
struct StoredBlob {
  std::string blobId;
  std::int64_t size = 0;
  std::int64_t createdAt = 0;
};
struct AccountDump {
  Account account;
  std::vector<Device> devices;
  std::vector<StoredSession> sessions;
  std::vector<StoredItem> items;  // ascending seq
  std::vector<StoredHistory> history;
  std::vector<StoredBlob> blobs;
};

struct HistoryPolicy {
  std::int64_t maxVersionsPerItem = 50;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // --- accounts ---------------------------------------------------------
  // The account with its first device and session, or emailTaken.
  virtual Created createAccount(const NewAccount& account, const Device& device, const TokenHash& token,
                                std::int64_t now) = 0;
  virtual std::optional<Account> accountByEmail(const std::string& email) = 0;
  virtual std::optional<Account> account(AccountId id) = 0;
  virtual std::vector<AccountSummary> listAccounts() = 0;
  // Ends the account: its session hashes become "deleted" tokens, its blobs go
  // to the trash, and every other row of it goes. False when there was none.
  virtual bool deleteAccount(AccountId id, std::int64_t now) = 0;
  virtual void setLimits(AccountId id, const LimitOverrides& limits) = 0;
  // Replaces a verifier after a parameter upgrade; which = "auth" or "rk".
  virtual void replaceVerifier(AccountId id, const std::string& which, const std::string& verifier) = 0;

  // --- key envelope -----------------------------------------------------
  // Password change: new auth verifier, salt, kdf and envelope at version
  // expectedVersion + 1, only if the version is still expectedVersion.
  virtual CasResult changeCredentials(AccountId id, const CredentialChange& change) = 0;
  // Envelope compare-and-set; the version becomes expectedVersion + 1.
  virtual CasResult putEnvelope(AccountId id, std::int64_t expectedVersion, const std::string& envelope) = 0;

  // --- two-factor -------------------------------------------------------
  virtual void setTotpPending(AccountId id, const std::optional<std::string>& sealed) = 0;
  // Makes the pending secret the active one and sets the last used step.
  virtual bool enableTotp(AccountId id, std::int64_t step) = 0;
  virtual void disableTotp(AccountId id) = 0;
  // Records a used code's step; false if that step or a later one was used
  // already (a replay). Atomic, so two requests with one code cannot both pass.
  virtual bool useTotpStep(AccountId id, std::int64_t step) = 0;

  // --- devices and sessions ---------------------------------------------
  // Adds a device with its session. With replaceDeviceId that device (and its
  // sessions) goes in the same transaction; otherwise a full account answers
  // limitReached and adds nothing.
  virtual DeviceAdded addDevice(AccountId id, const Device& device, const TokenHash& token, std::int64_t now,
                                std::int64_t maxDevices, const std::optional<std::string>& replaceDeviceId) = 0;
  virtual std::vector<Device> devices(AccountId id) = 0;  // oldest first
  // Removes the device and its sessions; false when the account has no such device.
  virtual bool revokeDevice(AccountId id, const std::string& deviceId) = 0;
  virtual Session session(const TokenHash& token) = 0;
  // Marks the session and its device as used at now.
  virtual void touchSession(const TokenHash& token, std::int64_t now) = 0;
  // Logout: the session and its device go.
  virtual void endSession(const TokenHash& token) = 0;

  // --- items ------------------------------------------------------------
  // Applies the changes in order (rules in push_rules.h) and answers one
  // result per change, in the same order.
  virtual std::vector<PushResult> push(AccountId id, const std::vector<Change>& changes, std::int64_t now,
                                       const HistoryPolicy& policy) = 0;
  // Items with seq > afterSeq. Stops after limit items, or once the page's
  // blob text exceeds byteBudget (always at least one item).
  virtual PullPage pull(AccountId id, std::int64_t afterSeq, std::int64_t limit, std::int64_t byteBudget) = 0;
  // Replaced versions of an item with replacedAt >= since, newest first, until
  // byteBudget is passed (always at least one when any).
  virtual std::vector<HistoryVersion> history(AccountId id, const std::string& itemId, std::int64_t since,
                                              std::int64_t byteBudget) = 0;

  // --- blobs --------------------------------------------------------------
  // Records a stored blob object: counts its size once, takes it out of the
  // trash, and moves seq on (also for a blob that was there already). Refuses
  // when the account's live blob bytes would pass quotaBytes.
  virtual BlobRecorded recordBlob(AccountId id, const std::string& blobId, std::int64_t size, std::int64_t now,
                                  std::int64_t quotaBytes) = 0;
  virtual std::optional<std::int64_t> blobSize(AccountId id, const std::string& blobId) = 0;
  // Only while the account's seq equals ifSeq; the blob goes to the trash and
  // seq does not move.
  virtual BlobDeleteOutcome deleteBlob(AccountId id, const std::string& blobId, std::int64_t ifSeq,
                                       std::int64_t now) = 0;
  virtual std::vector<StoredBlob> blobs(AccountId id) = 0;

  // --- usage --------------------------------------------------------------
  // Adds bytes to the account's traffic of month (restarting the count when the
  // month differs from the stored one).
  virtual void addTraffic(AccountId id, std::int64_t month, std::int64_t bytes) = 0;

  // --- rate limits --------------------------------------------------------
  // Counts a failure for key; a window older than windowMs starts again.
  virtual Attempts recordFailure(const std::string& key, std::int64_t now, std::int64_t windowMs) = 0;
  // The current counter (count 0 once the window has passed).
  virtual Attempts attempts(const std::string& key, std::int64_t now, std::int64_t windowMs) = 0;
  virtual void clearAttempts(const std::string& key) = 0;

  // --- settings -----------------------------------------------------------
  virtual std::optional<std::string> setting(const std::string& key) = 0;
  virtual void setSetting(const std::string& key, const std::string& value) = 0;

  // --- upkeep (each call bounded; returns how many rows it removed) ---------
  // History older than each account's historyDays (defaultDays when unset).
  virtual std::int64_t purgeHistory(std::int64_t now, std::int64_t defaultDays) = 0;
  virtual std::int64_t expireSessions(std::int64_t idleBefore) = 0;
  // Devices with no request since before (and their sessions).
  virtual std::int64_t removeStaleDevices(std::int64_t before) = 0;
  // Deleted-account tokens older than before; after that they read as unknown.
  virtual std::int64_t purgeDeadTokens(std::int64_t before) = 0;
  virtual std::int64_t purgeAttempts(std::int64_t before) = 0;
  // Trashed blobs deleted before `before`, up to limit; forgetTrash drops them
  // once their objects are gone.
  virtual std::vector<BlobRef> trashedBlobs(std::int64_t before, std::int64_t limit) = 0;
  virtual void forgetTrash(const std::vector<BlobRef>& refs) = 0;
  // Row counts per table, for the operator.
  virtual std::vector<std::pair<std::string, std::int64_t>> tableSizes() = 0;

  // --- copying between backends ---------------------------------------------
  virtual std::optional<AccountDump> exportAccount(AccountId id) = 0;
  // Writes the account under its own id with every seq and rev kept. Fails
  // (StorageError) if the id or e-mail exists.
  virtual void importAccount(const AccountDump& dump) = 0;
};

}  // namespace iw::server
