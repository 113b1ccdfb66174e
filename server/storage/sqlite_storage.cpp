#include "storage/sqlite_storage.h"

#include <mutex>
#include <vector>

#include "storage/push_rules.h"
#include "storage/sqlite_db.h"

namespace iw::server {
namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Transaction;

constexpr std::int64_t kDayMs = 86'400'000;

// AUTOINCREMENT: an account id is never handed out twice, so rows that outlive
// an account (trashed blobs, their objects) can never be taken for a newer
// account's.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  public_id TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE,
  auth_verifier TEXT NOT NULL,
  rk_verifier TEXT NOT NULL,
  salt TEXT NOT NULL,
  kdf_ops INTEGER NOT NULL,
  kdf_mem INTEGER NOT NULL,
  envelope TEXT NOT NULL,
  envelope_version INTEGER NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0,
  totp_secret BLOB,
  totp_pending BLOB,
  totp_last_step INTEGER NOT NULL DEFAULT 0,
  blob_bytes INTEGER NOT NULL DEFAULT 0,
  blob_count INTEGER NOT NULL DEFAULT 0,
  traffic_month INTEGER NOT NULL DEFAULT 0,
  traffic_used INTEGER NOT NULL DEFAULT 0,
  max_traffic INTEGER,
  max_blob_bytes INTEGER,
  max_devices INTEGER,
  history_days INTEGER,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS devices_account ON devices(account_id);
CREATE INDEX IF NOT EXISTS devices_seen ON devices(last_seen_at);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash BLOB PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_account ON sessions(account_id);
CREATE INDEX IF NOT EXISTS sessions_device ON sessions(device_id);
CREATE INDEX IF NOT EXISTS sessions_used ON sessions(last_used_at);
CREATE TABLE IF NOT EXISTS items(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  item_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  change_id TEXT NOT NULL,
  blob TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, item_id),
  UNIQUE(account_id, seq));
CREATE TABLE IF NOT EXISTS item_history(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  item_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  change_id TEXT NOT NULL,
  blob TEXT NOT NULL,
  replaced_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, item_id, rev));
CREATE INDEX IF NOT EXISTS history_change ON item_history(account_id, item_id, change_id);
CREATE INDEX IF NOT EXISTS history_time ON item_history(replaced_at);
CREATE TABLE IF NOT EXISTS blobs(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  blob_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, blob_id));
CREATE TABLE IF NOT EXISTS blob_trash(
  account_id INTEGER NOT NULL,
  blob_id TEXT NOT NULL,
  deleted_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, blob_id));
CREATE INDEX IF NOT EXISTS blob_trash_time ON blob_trash(deleted_at);
CREATE TABLE IF NOT EXISTS dead_tokens(
  token_hash BLOB PRIMARY KEY,
  deleted_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS attempts(
  key TEXT PRIMARY KEY,
  window_start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  last_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
PRAGMA user_version=1;
)sql";

constexpr const char* kAccountColumns =
    "id, public_id, email, auth_verifier, rk_verifier, salt, kdf_ops, kdf_mem, envelope, envelope_version, seq, "
    "totp_secret, totp_pending, totp_last_step, blob_bytes, blob_count, traffic_month, traffic_used, "
    "max_traffic, max_blob_bytes, max_devices, history_days, created_at";

Account readAccount(const Statement& s) {
  Account a;
  a.id = s.integer(0);
  a.publicId = s.text(1);
  a.email = s.text(2);
  a.authVerifier = s.text(3);
  a.rkVerifier = s.text(4);
  a.salt = s.text(5);
  a.kdf = {s.integer(6), s.integer(7)};
  a.envelope = s.text(8);
  a.envelopeVersion = s.integer(9);
  a.seq = s.integer(10);
  a.totpSecret = s.optionalBlob(11);
  a.totpPending = s.optionalBlob(12);
  a.totpLastStep = s.integer(13);
  a.blobBytes = s.integer(14);
  a.blobCount = s.integer(15);
  a.trafficMonth = s.integer(16);
  a.trafficUsed = s.integer(17);
  a.limits = {s.optionalInteger(18), s.optionalInteger(19), s.optionalInteger(20), s.optionalInteger(21)};
  a.createdAt = s.integer(22);
  return a;
}

std::optional<Account> selectAccount(Connection& c, const char* where, auto&& bindKey) {
  std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + where;
  Statement s(c, sql.c_str());
  bindKey(s);
  if (!s.step()) return std::nullopt;
  return readAccount(s);
}

std::vector<Device> selectDevices(Connection& c, AccountId id) {
  Statement s(c,
              "SELECT id, name, platform, created_at, last_seen_at FROM devices WHERE account_id=? "
              "ORDER BY created_at, id");
  s.bind(id);
  std::vector<Device> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4)});
  return out;
}

void insertDeviceWithSession(Connection& c, AccountId id, const Device& d, const TokenHash& token,
                             std::int64_t now) {
  Statement(c, "INSERT INTO devices(id, account_id, name, platform, created_at, last_seen_at) VALUES(?,?,?,?,?,?)")
      .bind(d.id)
      .bind(id)
      .bind(d.name)
      .bind(d.platform)
      .bind(now)
      .bind(now)
      .run();
  Statement(c, "INSERT INTO sessions(token_hash, account_id, device_id, created_at, last_used_at) VALUES(?,?,?,?,?)")
      .bindBlob(token)
      .bind(id)
      .bind(d.id)
      .bind(now)
      .bind(now)
      .run();
}

Envelope selectEnvelope(Connection& c, AccountId id) {
  Statement s(c, "SELECT envelope, envelope_version FROM accounts WHERE id=?");
  s.bind(id);
  if (!s.step()) return {};
  return {s.text(0), s.integer(1)};
}

std::int64_t accountSeq(Connection& c, AccountId id) {
  Statement s(c, "SELECT seq FROM accounts WHERE id=?");
  s.bind(id);
  if (!s.step()) throw StorageError("no such account");
  return s.integer(0);
}

class SqliteStorage final : public Storage {
 private:
  template <class F>
  auto write(F&& body) {
    std::lock_guard lock(writeMutex_);
    Transaction tx(writer_, true);
    auto result = body(writer_);
    tx.commit();
    return result;
  }

  template <class F>
  auto read(F&& body) {
    std::unique_ptr<Connection> c = takeReader();
    struct Return {
      SqliteStorage& self;
      std::unique_ptr<Connection>& c;
      ~Return() { self.giveReader(std::move(c)); }
    } giveBack{*this, c};
    // One read transaction: a pull sees its items and the account's seq in
    // the same snapshot.
    Transaction tx(*c, false);
    auto result = body(*c);
    tx.commit();
    return result;
  }

  std::unique_ptr<Connection> takeReader() {
    {
      std::lock_guard lock(readersMutex_);
      if (!readers_.empty()) {
        auto c = std::move(readers_.back());
        readers_.pop_back();
        return c;
      }
    }
    return std::make_unique<Connection>(file_);
  }

  void giveReader(std::unique_ptr<Connection> c) {
    if (!c) return;
    std::lock_guard lock(readersMutex_);
    if (readers_.size() < 16) readers_.push_back(std::move(c));
  }

 public:
  explicit SqliteStorage(std::filesystem::path file) : file_(std::move(file)), writer_(file_) {
    writer_.exec(kSchema);
  }

  Created createAccount(const NewAccount& a, const Device& device, const TokenHash& token,
                        std::int64_t now) override {
    return write([&](Connection& c) -> Created {
      Statement taken(c, "SELECT 1 FROM accounts WHERE email=?");
      taken.bind(a.email);
      if (taken.step()) return {CreateOutcome::emailTaken, 0};
      Statement(c,
                "INSERT INTO accounts(public_id, email, auth_verifier, rk_verifier, salt, kdf_ops, kdf_mem, "
                "envelope, envelope_version, created_at) VALUES(?,?,?,?,?,?,?,?,1,?)")
          .bind(a.publicId)
          .bind(a.email)
          .bind(a.authVerifier)
          .bind(a.rkVerifier)
          .bind(a.salt)
          .bind(a.kdf.ops)
          .bind(a.kdf.mem)
          .bind(a.envelope)
          .bind(now)
          .run();
      AccountId id = sqlite3_last_insert_rowid(c.get());
      insertDeviceWithSession(c, id, device, token, now);
      return {CreateOutcome::created, id};
    });
  }

  std::optional<Account> accountByEmail(const std::string& email) override {
    return read([&](Connection& c) { return selectAccount(c, "email=?", [&](Statement& s) { s.bind(email); }); });
  }

  std::optional<Account> account(AccountId id) override {
    return read([&](Connection& c) { return selectAccount(c, "id=?", [&](Statement& s) { s.bind(id); }); });
  }

  std::vector<AccountSummary> listAccounts() override {
    return read([&](Connection& c) {
      Statement s(c,
                  "SELECT a.id, a.public_id, a.email, a.created_at, "
                  "(SELECT count(*) FROM devices d WHERE d.account_id=a.id), "
                  "(SELECT count(*) FROM items i WHERE i.account_id=a.id), "
                  "a.blob_bytes, a.blob_count, a.seq, a.totp_secret IS NOT NULL FROM accounts a ORDER BY a.id");
      std::vector<AccountSummary> out;
      while (s.step())
        out.push_back({s.integer(0), s.text(1), s.text(2), s.integer(3), s.integer(4), s.integer(5), s.integer(6),
                       s.integer(7), s.integer(8), s.integer(9) != 0});
      return out;
    });
  }

  bool deleteAccount(AccountId id, std::int64_t now) override {
    return write([&](Connection& c) {
      Statement(c, "INSERT OR REPLACE INTO dead_tokens(token_hash, deleted_at) SELECT token_hash, ? FROM sessions "
                   "WHERE account_id=?")
          .bind(now)
          .bind(id)
          .run();
      Statement(c, "INSERT OR REPLACE INTO blob_trash(account_id, blob_id, deleted_at) SELECT account_id, blob_id, ? "
                   "FROM blobs WHERE account_id=?")
          .bind(now)
          .bind(id)
          .run();
      Statement(c, "DELETE FROM accounts WHERE id=?").bind(id).run();
      return c.changes() > 0;
    });
  }

  void setLimits(AccountId id, const LimitOverrides& l) override {
    write([&](Connection& c) {
      Statement(c, "UPDATE accounts SET max_traffic=?, max_blob_bytes=?, max_devices=?, history_days=? WHERE id=?")
          .bind(l.maxTrafficBytesPerMonth)
          .bind(l.maxBlobBytesTotal)
          .bind(l.maxDevices)
          .bind(l.historyDays)
          .bind(id)
          .run();
      return 0;
    });
  }

  void replaceVerifier(AccountId id, const std::string& which, const std::string& verifier) override {
    const char* sql = which == "rk" ? "UPDATE accounts SET rk_verifier=? WHERE id=?"
                                    : "UPDATE accounts SET auth_verifier=? WHERE id=?";
    write([&](Connection& c) {
      Statement(c, sql).bind(verifier).bind(id).run();
      return 0;
    });
  }

  CasResult changeCredentials(AccountId id, const CredentialChange& ch) override {
    return write([&](Connection& c) -> CasResult {
      Envelope cur = selectEnvelope(c, id);
      if (cur.version == 0 || cur.version != ch.expectedVersion) return {false, cur};
      Statement(c,
                "UPDATE accounts SET auth_verifier=?, salt=?, kdf_ops=?, kdf_mem=?, envelope=?, "
                "envelope_version=envelope_version+1 WHERE id=?")
          .bind(ch.authVerifier)
          .bind(ch.salt)
          .bind(ch.kdf.ops)
          .bind(ch.kdf.mem)
          .bind(ch.envelope)
          .bind(id)
          .run();
      return {true, {ch.envelope, cur.version + 1}};
    });
  }

  CasResult putEnvelope(AccountId id, std::int64_t expectedVersion, const std::string& envelope) override {
    return write([&](Connection& c) -> CasResult {
      Envelope cur = selectEnvelope(c, id);
      if (cur.version == 0 || cur.version != expectedVersion) return {false, cur};
      Statement(c, "UPDATE accounts SET envelope=?, envelope_version=envelope_version+1 WHERE id=?")
          .bind(envelope)
          .bind(id)
          .run();
      return {true, {envelope, cur.version + 1}};
    });
  }

  void setTotpPending(AccountId id, const std::optional<std::string>& sealed) override {
    write([&](Connection& c) {
      Statement(c, "UPDATE accounts SET totp_pending=? WHERE id=?").bindBlob(sealed).bind(id).run();
      return 0;
    });
  }

  bool enableTotp(AccountId id, std::int64_t step) override {
    return write([&](Connection& c) {
      Statement(c,
                "UPDATE accounts SET totp_secret=totp_pending, totp_pending=NULL, totp_last_step=max(totp_last_step, ?) "
                "WHERE id=? AND totp_pending IS NOT NULL")
          .bind(step)
          .bind(id)
          .run();
      return c.changes() > 0;
    });
  }

  void disableTotp(AccountId id) override {
    write([&](Connection& c) {
      Statement(c, "UPDATE accounts SET totp_secret=NULL, totp_pending=NULL WHERE id=?").bind(id).run();
      return 0;
    });
  }

  bool useTotpStep(AccountId id, std::int64_t step) override {
    return write([&](Connection& c) {
      Statement(c, "UPDATE accounts SET totp_last_step=? WHERE id=? AND totp_last_step<?")
          .bind(step)
          .bind(id)
          .bind(step)
          .run();
      return c.changes() > 0;
    });
  }

  DeviceAdded addDevice(AccountId id, const Device& device, const TokenHash& token, std::int64_t now,
                        std::int64_t maxDevices, const std::optional<std::string>& replaceDeviceId) override {
    return write([&](Connection& c) -> DeviceAdded {
      if (replaceDeviceId) {
        Statement(c, "DELETE FROM devices WHERE id=? AND account_id=?").bind(*replaceDeviceId).bind(id).run();
        if (c.changes() == 0) return {DeviceOutcome::replaceNotFound, {}};
      } else {
        auto list = selectDevices(c, id);
        if (static_cast<std::int64_t>(list.size()) >= maxDevices) return {DeviceOutcome::limitReached, list};
      }
      insertDeviceWithSession(c, id, device, token, now);
      return {DeviceOutcome::added, {}};
    });
  }

  std::vector<Device> devices(AccountId id) override {
    return read([&](Connection& c) { return selectDevices(c, id); });
  }

  bool revokeDevice(AccountId id, const std::string& deviceId) override {
    return write([&](Connection& c) {
      Statement(c, "DELETE FROM devices WHERE id=? AND account_id=?").bind(deviceId).bind(id).run();
      return c.changes() > 0;
    });
  }

  Session session(const TokenHash& token) override {
    return read([&](Connection& c) -> Session {
      Statement s(c, "SELECT account_id, device_id, last_used_at FROM sessions WHERE token_hash=?");
      s.bindBlob(token);
      if (s.step()) return {SessionState::active, s.integer(0), s.text(1), s.integer(2)};
      Statement dead(c, "SELECT 1 FROM dead_tokens WHERE token_hash=?");
      dead.bindBlob(token);
      return {dead.step() ? SessionState::accountDeleted : SessionState::unknown, 0, {}, 0};
    });
  }

  void touchSession(const TokenHash& token, std::int64_t now) override {
    write([&](Connection& c) {
      Statement(c, "UPDATE sessions SET last_used_at=? WHERE token_hash=?").bind(now).bindBlob(token).run();
      Statement(c, "UPDATE devices SET last_seen_at=? WHERE id=(SELECT device_id FROM sessions WHERE token_hash=?)")
          .bind(now)
          .bindBlob(token)
          .run();
      return 0;
    });
  }

  void endSession(const TokenHash& token) override {
    write([&](Connection& c) {
      Statement(c, "DELETE FROM devices WHERE id=(SELECT device_id FROM sessions WHERE token_hash=?)")
          .bindBlob(token)
          .run();
      Statement(c, "DELETE FROM sessions WHERE token_hash=?").bindBlob(token).run();
      return 0;
    });
  }

  std::vector<PushResult> push(AccountId id, const std::vector<Change>& changes, std::int64_t now,
                               const HistoryPolicy& policy) override {
    return write([&](Connection& c) {
      std::int64_t seq = accountSeq(c, id);
      std::vector<PushResult> results;
      results.reserve(changes.size());
      for (const Change& ch : changes) {
        std::optional<StoredHead> head;
        std::string headBlob;
        {
          Statement s(c, "SELECT rev, change_id, blob FROM items WHERE account_id=? AND item_id=?");
          s.bind(id).bind(ch.id);
          if (s.step()) {
            head = StoredHead{s.integer(0), s.text(1)};
            headBlob = s.text(2);
          }
        }
        std::optional<std::int64_t> repeated;
        if (head && head->changeId == ch.changeId) {
          repeated = head->rev;
        } else if (head) {
          Statement s(c,
                      "SELECT rev FROM item_history WHERE account_id=? AND item_id=? AND change_id=? "
                      "ORDER BY rev LIMIT 1");
          s.bind(id).bind(ch.id).bind(ch.changeId);
          if (s.step()) repeated = s.integer(0);
        }
        PushDecision d = decidePush(head, ch.baseRev, repeated);
        if (d.action == PushAction::conflict) {
          results.push_back({ch.id, false, 0, {ch.id, head->rev, headBlob}});
          continue;
        }
        if (d.action == PushAction::accept) {
          if (head) {
            Statement(c,
                      "INSERT OR REPLACE INTO item_history(account_id, item_id, rev, change_id, blob, replaced_at) "
                      "VALUES(?,?,?,?,?,?)")
                .bind(id)
                .bind(ch.id)
                .bind(head->rev)
                .bind(head->changeId)
                .bind(headBlob)
                .bind(now)
                .run();
            Statement(c,
                      "DELETE FROM item_history WHERE account_id=?1 AND item_id=?2 AND rev NOT IN "
                      "(SELECT rev FROM item_history WHERE account_id=?1 AND item_id=?2 ORDER BY rev DESC LIMIT ?3)")
                .bind(id)
                .bind(ch.id)
                .bind(policy.maxVersionsPerItem)
                .run();
          }
          Statement(c,
                    "INSERT INTO items(account_id, item_id, rev, seq, change_id, blob, updated_at) VALUES(?,?,?,?,?,?,?) "
                    "ON CONFLICT(account_id, item_id) DO UPDATE SET rev=excluded.rev, seq=excluded.seq, "
                    "change_id=excluded.change_id, blob=excluded.blob, updated_at=excluded.updated_at")
              .bind(id)
              .bind(ch.id)
              .bind(d.rev)
              .bind(++seq)
              .bind(ch.changeId)
              .bind(ch.blob)
              .bind(now)
              .run();
        }
        results.push_back({ch.id, true, d.rev, {}});
      }
      Statement(c, "UPDATE accounts SET seq=? WHERE id=?").bind(seq).bind(id).run();
      return results;
    });
  }

  PullPage pull(AccountId id, std::int64_t afterSeq, std::int64_t limit, std::int64_t byteBudget) override {
    return read([&](Connection& c) {
      PullPage page;
      std::int64_t bytes = 0, lastSeq = afterSeq;
      {
        Statement s(c, "SELECT item_id, rev, blob, seq FROM items WHERE account_id=? AND seq>? ORDER BY seq LIMIT ?");
        s.bind(id).bind(afterSeq).bind(limit + 1);
        while (s.step()) {
          std::string blob = s.text(2);
          bool fits = page.items.empty() ||
                      (static_cast<std::int64_t>(page.items.size()) < limit &&
                       bytes + static_cast<std::int64_t>(blob.size()) <= byteBudget);
          if (!fits) {
            page.hasMore = true;
            break;
          }
          bytes += static_cast<std::int64_t>(blob.size());
          lastSeq = s.integer(3);
          page.items.push_back({s.text(0), s.integer(1), std::move(blob)});
        }
      }
      page.cursor = page.hasMore ? lastSeq : accountSeq(c, id);
      return page;
    });
  }

  std::vector<HistoryVersion> history(AccountId id, const std::string& itemId, std::int64_t since,
                                      std::int64_t byteBudget) override {
    return read([&](Connection& c) {
      Statement s(c,
                  "SELECT rev, replaced_at, blob FROM item_history WHERE account_id=? AND item_id=? AND replaced_at>=? "
                  "ORDER BY rev DESC");
      s.bind(id).bind(itemId).bind(since);
      std::vector<HistoryVersion> out;
      std::int64_t bytes = 0;
      while (s.step()) {
        std::string blob = s.text(2);
        bytes += static_cast<std::int64_t>(blob.size());
        if (!out.empty() && bytes > byteBudget) break;
        out.push_back({s.integer(0), s.integer(1), std::move(blob)});
      }
      return out;
    });
  }

  BlobRecorded recordBlob(AccountId id, const std::string& blobId, std::int64_t size, std::int64_t now,
                          std::int64_t quotaBytes) override {
    return write([&](Connection& c) -> BlobRecorded {
      std::int64_t bytes = 0, seq = 0;
      {
        Statement s(c, "SELECT blob_bytes, seq FROM accounts WHERE id=?");
        s.bind(id);
        if (!s.step()) throw StorageError("no such account");
        bytes = s.integer(0);
        seq = s.integer(1);
      }
      std::optional<std::int64_t> old;
      {
        Statement s(c, "SELECT size FROM blobs WHERE account_id=? AND blob_id=?");
        s.bind(id).bind(blobId);
        if (s.step()) old = s.integer(0);
      }
      std::int64_t newBytes = bytes - old.value_or(0) + size;
      // A blob that is there already may always be stored again: it adds nothing.
      if (newBytes > quotaBytes && newBytes > bytes) return {BlobRecordOutcome::quotaExceeded, seq};
      Statement(c,
                "INSERT INTO blobs(account_id, blob_id, size, created_at) VALUES(?,?,?,?) "
                "ON CONFLICT(account_id, blob_id) DO UPDATE SET size=excluded.size")
          .bind(id)
          .bind(blobId)
          .bind(size)
          .bind(now)
          .run();
      Statement(c, "DELETE FROM blob_trash WHERE account_id=? AND blob_id=?").bind(id).bind(blobId).run();
      Statement(c, "UPDATE accounts SET blob_bytes=?, blob_count=blob_count+?, seq=seq+1 WHERE id=?")
          .bind(newBytes)
          .bind(old ? 0 : 1)
          .bind(id)
          .run();
      return {BlobRecordOutcome::recorded, seq + 1};
    });
  }

  std::optional<std::int64_t> blobSize(AccountId id, const std::string& blobId) override {
    return read([&](Connection& c) -> std::optional<std::int64_t> {
      Statement s(c, "SELECT size FROM blobs WHERE account_id=? AND blob_id=?");
      s.bind(id).bind(blobId);
      if (!s.step()) return std::nullopt;
      return s.integer(0);
    });
  }

  BlobDeleteOutcome deleteBlob(AccountId id, const std::string& blobId, std::int64_t ifSeq,
                               std::int64_t now) override {
    return write([&](Connection& c) {
      std::int64_t size = 0;
      {
        Statement s(c, "SELECT size FROM blobs WHERE account_id=? AND blob_id=?");
        s.bind(id).bind(blobId);
        if (!s.step()) return BlobDeleteOutcome::notFound;
        size = s.integer(0);
      }
      if (accountSeq(c, id) != ifSeq) return BlobDeleteOutcome::seqChanged;
      Statement(c, "DELETE FROM blobs WHERE account_id=? AND blob_id=?").bind(id).bind(blobId).run();
      Statement(c, "INSERT OR REPLACE INTO blob_trash(account_id, blob_id, deleted_at) VALUES(?,?,?)")
          .bind(id)
          .bind(blobId)
          .bind(now)
          .run();
      Statement(c, "UPDATE accounts SET blob_bytes=blob_bytes-?, blob_count=blob_count-1 WHERE id=?")
          .bind(size)
          .bind(id)
          .run();
      return BlobDeleteOutcome::deleted;
    });
  }

  std::vector<StoredBlob> blobs(AccountId id) override {
    return read([&](Connection& c) {
      Statement s(c, "SELECT blob_id, size, created_at FROM blobs WHERE account_id=? ORDER BY blob_id");
      s.bind(id);
      std::vector<StoredBlob> out;
      while (s.step()) out.push_back({s.text(0), s.integer(1), s.integer(2)});
      return out;
    });
  }

  void addTraffic(AccountId id, std::int64_t month, std::int64_t bytes) override {
    write([&](Connection& c) {
      Statement(c,
                "UPDATE accounts SET traffic_used=CASE WHEN traffic_month=?1 THEN traffic_used+?2 ELSE ?2 END, "
                "traffic_month=?1 WHERE id=?3")
          .bind(month)
          .bind(bytes)
          .bind(id)
          .run();
      return 0;
    });
  }

  Attempts recordFailure(const std::string& key, std::int64_t now, std::int64_t windowMs) override {
    return write([&](Connection& c) {
      Attempts a = selectAttempts(c, key, now, windowMs);
      if (a.count == 0) a.windowStart = now;
      a.count += 1;
      a.lastAt = now;
      Statement(c,
                "INSERT INTO attempts(key, window_start, count, last_at) VALUES(?,?,?,?) ON CONFLICT(key) DO UPDATE "
                "SET window_start=excluded.window_start, count=excluded.count, last_at=excluded.last_at")
          .bind(key)
          .bind(a.windowStart)
          .bind(a.count)
          .bind(a.lastAt)
          .run();
      return a;
    });
  }

  Attempts attempts(const std::string& key, std::int64_t now, std::int64_t windowMs) override {
    return read([&](Connection& c) { return selectAttempts(c, key, now, windowMs); });
  }

  void clearAttempts(const std::string& key) override {
    write([&](Connection& c) {
      Statement(c, "DELETE FROM attempts WHERE key=?").bind(key).run();
      return 0;
    });
  }

  std::optional<std::string> setting(const std::string& key) override {
    return read([&](Connection& c) -> std::optional<std::string> {
      Statement s(c, "SELECT value FROM settings WHERE key=?");
      s.bind(key);
      if (!s.step()) return std::nullopt;
      return s.text(0);
    });
  }

  void setSetting(const std::string& key, const std::string& value) override {
    write([&](Connection& c) {
      Statement(c, "INSERT INTO settings(key, value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value")
          .bind(key)
          .bind(value)
          .run();
      return 0;
    });
  }

  std::int64_t purgeHistory(std::int64_t now, std::int64_t defaultDays) override {
    return removeWhere(
        "DELETE FROM item_history WHERE replaced_at < ?1 - ?3 * COALESCE((SELECT history_days FROM accounts a "
        "WHERE a.id=item_history.account_id), ?2)",
        now, defaultDays, kDayMs);
  }
  std::int64_t expireSessions(std::int64_t idleBefore) override {
    return removeWhere("DELETE FROM sessions WHERE last_used_at < ?1", idleBefore);
  }
  std::int64_t removeStaleDevices(std::int64_t before) override {
    return removeWhere("DELETE FROM devices WHERE last_seen_at < ?1", before);
  }
  std::int64_t purgeDeadTokens(std::int64_t before) override {
    return removeWhere("DELETE FROM dead_tokens WHERE deleted_at < ?1", before);
  }
  std::int64_t purgeAttempts(std::int64_t before) override {
    return removeWhere("DELETE FROM attempts WHERE last_at < ?1", before);
  }

  std::vector<BlobRef> trashedBlobs(std::int64_t before, std::int64_t limit) override {
    return read([&](Connection& c) {
      Statement s(c, "SELECT account_id, blob_id FROM blob_trash WHERE deleted_at < ? ORDER BY deleted_at LIMIT ?");
      s.bind(before).bind(limit);
      std::vector<BlobRef> out;
      while (s.step()) out.push_back({s.integer(0), s.text(1)});
      return out;
    });
  }

  void forgetTrash(const std::vector<BlobRef>& refs) override {
    write([&](Connection& c) {
      for (const BlobRef& r : refs)
        Statement(c, "DELETE FROM blob_trash WHERE account_id=? AND blob_id=?").bind(r.accountId).bind(r.blobId).run();
      return 0;
    });
  }

  std::vector<std::pair<std::string, std::int64_t>> tableSizes() override {
    return read([&](Connection& c) {
      std::vector<std::pair<std::string, std::int64_t>> out;
      for (const char* t : {"accounts", "devices", "sessions", "items", "item_history", "blobs", "blob_trash",
                            "dead_tokens", "attempts", "settings"}) {
        Statement s(c, (std::string("SELECT count(*) FROM ") + t).c_str());
        s.step();
        out.emplace_back(t, s.integer(0));
      }
      return out;
    });
  }

  std::optional<AccountDump> exportAccount(AccountId id) override {
    return read([&](Connection& c) -> std::optional<AccountDump> {
      auto a = selectAccount(c, "id=?", [&](Statement& s) { s.bind(id); });
      if (!a) return std::nullopt;
      AccountDump d;
      d.account = std::move(*a);
      d.devices = selectDevices(c, id);
      {
        Statement s(c, "SELECT token_hash, device_id, created_at, last_used_at FROM sessions WHERE account_id=? "
                       "ORDER BY created_at, token_hash");
        s.bind(id);
        while (s.step()) d.sessions.push_back({s.text(0), s.text(1), s.integer(2), s.integer(3)});
      }
      {
        Statement s(c, "SELECT item_id, rev, seq, change_id, blob, updated_at FROM items WHERE account_id=? ORDER BY seq");
        s.bind(id);
        while (s.step()) d.items.push_back({s.text(0), s.integer(1), s.integer(2), s.text(3), s.text(4), s.integer(5)});
      }
      {
        Statement s(c, "SELECT item_id, rev, change_id, blob, replaced_at FROM item_history WHERE account_id=? "
                       "ORDER BY item_id, rev");
        s.bind(id);
        while (s.step()) d.history.push_back({s.text(0), s.integer(1), s.text(2), s.text(3), s.integer(4)});
      }
      {
        Statement s(c, "SELECT blob_id, size, created_at FROM blobs WHERE account_id=? ORDER BY blob_id");
        s.bind(id);
        while (s.step()) d.blobs.push_back({s.text(0), s.integer(1), s.integer(2)});
      }
      return d;
    });
  }

  void importAccount(const AccountDump& d) override {
    write([&](Connection& c) {
      const Account& a = d.account;
      std::string sql = std::string("INSERT INTO accounts(") + kAccountColumns +
                        ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
      Statement(c, sql.c_str())
          .bind(a.id)
          .bind(a.publicId)
          .bind(a.email)
          .bind(a.authVerifier)
          .bind(a.rkVerifier)
          .bind(a.salt)
          .bind(a.kdf.ops)
          .bind(a.kdf.mem)
          .bind(a.envelope)
          .bind(a.envelopeVersion)
          .bind(a.seq)
          .bindBlob(a.totpSecret)
          .bindBlob(a.totpPending)
          .bind(a.totpLastStep)
          .bind(a.blobBytes)
          .bind(a.blobCount)
          .bind(a.trafficMonth)
          .bind(a.trafficUsed)
          .bind(a.limits.maxTrafficBytesPerMonth)
          .bind(a.limits.maxBlobBytesTotal)
          .bind(a.limits.maxDevices)
          .bind(a.limits.historyDays)
          .bind(a.createdAt)
          .run();
      for (const Device& v : d.devices)
        Statement(c, "INSERT INTO devices(id, account_id, name, platform, created_at, last_seen_at) VALUES(?,?,?,?,?,?)")
            .bind(v.id)
            .bind(a.id)
            .bind(v.name)
            .bind(v.platform)
            .bind(v.createdAt)
            .bind(v.lastSeenAt)
            .run();
      for (const StoredSession& s : d.sessions)
        Statement(c, "INSERT INTO sessions(token_hash, account_id, device_id, created_at, last_used_at) VALUES(?,?,?,?,?)")
            .bindBlob(s.tokenHash)
            .bind(a.id)
            .bind(s.deviceId)
            .bind(s.createdAt)
            .bind(s.lastUsedAt)
            .run();
      for (const StoredItem& i : d.items)
        Statement(c, "INSERT INTO items(account_id, item_id, rev, seq, change_id, blob, updated_at) VALUES(?,?,?,?,?,?,?)")
            .bind(a.id)
            .bind(i.id)
            .bind(i.rev)
            .bind(i.seq)
            .bind(i.changeId)
            .bind(i.blob)
            .bind(i.updatedAt)
            .run();
      for (const StoredHistory& h : d.history)
        Statement(c, "INSERT INTO item_history(account_id, item_id, rev, change_id, blob, replaced_at) VALUES(?,?,?,?,?,?)")
            .bind(a.id)
            .bind(h.id)
            .bind(h.rev)
            .bind(h.changeId)
            .bind(h.blob)
            .bind(h.replacedAt)
            .run();
      for (const StoredBlob& b : d.blobs)
        Statement(c, "INSERT INTO blobs(account_id, blob_id, size, created_at) VALUES(?,?,?,?)")
            .bind(a.id)
            .bind(b.blobId)
            .bind(b.size)
            .bind(b.createdAt)
            .run();
      return 0;
    });
  }

 private:
  static Attempts selectAttempts(Connection& c, const std::string& key, std::int64_t now, std::int64_t windowMs) {
    Statement s(c, "SELECT count, window_start, last_at FROM attempts WHERE key=?");
    s.bind(key);
    if (!s.step()) return {};
    Attempts a{s.integer(0), s.integer(1), s.integer(2)};
    if (now - a.windowStart >= windowMs) return {};
    return a;
  }

  template <class... Args>
  std::int64_t removeWhere(const char* sql, Args... args) {
    return write([&](Connection& c) {
      Statement s(c, sql);
      (s.bind(static_cast<std::int64_t>(args)), ...);
      s.run();
      return c.changes();
    });
  }

  std::filesystem::path file_;
  std::mutex writeMutex_;
  Connection writer_;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file) {
  return std::make_unique<SqliteStorage>(file);
}

}  // namespace iw::server
