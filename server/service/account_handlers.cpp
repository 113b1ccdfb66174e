// Key envelope, devices, account details and deletion, item history.
#include "service/api_internal.h"
#include "service/validation.h"

namespace iw::server {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHistoryBudget = 32LL << 20;

// A session can outlive its account for a moment, when the account is deleted between the session
// check and this read, so handlers answer 410 here too. The caller gets a snapshot that does not
// follow later writes.
Account requireAccount(Storage& s, AccountId id) {
  auto a = s.account(id);
  if (!a) refuse(410, "account_deleted", "This account was deleted.");
  return *a;
}

}  // namespace

// The version returned here is what the client sends back as expectedVersion when it replaces the
// envelope through putKeys.
ApiResponse Api::getKeys(Call& c) {
  Account a = requireAccount(storage_, c.accountId);
  if (a.envelope.empty()) refuse(404, "not_found", "No key envelope is stored.");
  return jsonResponse(200, {{"envelope", a.envelope}, {"version", a.envelopeVersion}});
}

ApiResponse Api::putKeys(Call& c) {
  const std::string& envelope = stringField(c.body, "envelope");
  std::int64_t expected = integerField(c.body, "expectedVersion");
  Account a = requireAccount(storage_, c.accountId);
  // Prelogin serves the stored salt and kdf; an envelope made with others
  // would make the next sign-in fail.
  if (!checkEnvelope(envelope, a.salt, a.kdf))
    refuse(400, "bad_envelope", "The key envelope does not match the account's salt and parameters.");
  // The write succeeds only against the version the client last saw. If another device stored an
  // envelope first, the 409 reply carries that current text and version, so the client can redo
  // its change without another GET.
  CasResult r = storage_.putEnvelope(a.id, expected, envelope);
  return jsonResponse(r.stored ? 200 : 409, {{"envelope", r.current.text}, {"version", r.current.version}});
}

ApiResponse Api::listDevices(Call& c) {
  // Json::array() makes an account without devices yield [] rather than null.
  Json list = Json::array();
  for (const Device& d : storage_.devices(c.accountId))
    list.push_back({{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"lastSeenAt", d.lastSeenAt},
                    {"current", d.id == c.deviceId}});
  return jsonResponse(200, {{"devices", list}});
}

ApiResponse Api::revokeDevice(Call& c) {
  // The format test comes first, so a malformed id never reaches storage. It gets the same 404 as
  // an id that was not found.
  if (!isUuid(c.param) || !storage_.revokeDevice(c.accountId, c.param))
    refuse(404, "device_not_found", "Device not found.");
  return jsonResponse(200, Json::object());
}

ApiResponse Api::getAccount(Call& c) {
  Account a = requireAccount(storage_, c.accountId);
  Effective l = limitsOf(a);
  // Nothing here resets the counter at a month's end; one left from an earlier month simply counts
  // as 0.
  std::int64_t used = a.trafficMonth == monthKey(c.now) ? a.trafficUsed : 0;
  auto devices = static_cast<std::int64_t>(storage_.devices(a.id).size());
  return jsonResponse(
      200, {{"email", a.email},
            {"totpEnabled", a.totpSecret.has_value()},
            {"usage",
             {{"traffic", {{"used", used}, {"resetAt", nextMonthStart(c.now)}}},
              {"devices", devices},
              {"blobBytes", a.blobBytes},
              {"blobCount", a.blobCount}}},
            {"limits",
             {{"maxTrafficBytesPerMonth", l.softTraffic},
              {"maxBlobBytesTotal", l.blobBytes},
              {"historyDays", l.historyDays}}}});
}

// Deletion asks for the password again, and for the TOTP code if one is set up, so holding a
// session token is not enough.
ApiResponse Api::deleteAccount(Call& c) {
  std::string authKey = bytesField(c.body, "authKey", 32);
  auto totp = optionalString(c.body, "totp");
  // The attempt counter is tied to the account and not to the address or device, so changing those
  // does not give fresh tries.
  const std::string key = "proof:" + std::to_string(c.accountId);
  checkProofRate(key, c.now);
  Account a = requireAccount(storage_, c.accountId);
  if (!verifyProof(a.authVerifier, authKey)) {
    proofFailed(key, c.now);
    refuse(403, "wrong_password", "Wrong password.");
  }
  storage_.clearAttempts(key);
  if (a.totpSecret) {
    // Reached only after the right password, so the need for a code is not revealed to others. The
    // status is 403 because the session itself stays valid; 401 would tell the client to sign in
    // again.
    if (!totp || totp->empty()) refuse(403, "totp_required", "Enter the code from your authenticator app.");
    checkTotp(c, a, *totp, 403);
  }
  // The blobs go to the trash with the account; the upkeep job removes the
  // objects once the grace period has passed.
  (void)storage_.deleteAccount(a.id, c.now);
  return jsonResponse(200, Json::object());
}

ApiResponse Api::history(Call& c) {
  if (!isUuid(c.param)) refuse(400, "bad_id", "Item ids are lower-case UUIDs.");
  Account a = requireAccount(storage_, c.accountId);
  // The product must be 64-bit: 30 days are 30 * 86,400,000 = 2,592,000,000 ms, more than a 32-bit
  // int holds. Versions are asked for from this moment on.
  std::int64_t since = c.now - limitsOf(a).historyDays * kDayMs;
  Json versions = Json::array();
  for (const HistoryVersion& v : storage_.history(a.id, c.param, since, kHistoryBudget))
    versions.push_back({{"rev", v.rev}, {"replacedAt", v.replacedAt}, {"blob", v.blob}});
  return jsonResponse(200, {{"versions", versions}});
}

}  // namespace iw::server
