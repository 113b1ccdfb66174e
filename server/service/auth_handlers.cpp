// Sign-up, sign-in, logout, password change and two-factor codes.
#include <algorithm>

#include "service/api_internal.h"
#include "service/totp.h"
#include "service/validation.h"

namespace iw::server {
namespace {

// Serves the credential endpoints and their rate limits. Handlers that take a proof validate the
// request body first, then read a failure counter from storage, and only then pay for a password
// hash, which runs through the shared hash gate. The counters live under string keys built from an
// e-mail, an address or an account id, so handlers that build the same key share one budget.
// Refusals leave by exception, so code after a check can rely on it. Sign-up and login create the
// session token and hand storage just its hash.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kProofWindow = 15 * kMinute;
constexpr std::int64_t kProofFailuresPerKey = 5;
// Applies to login alone; password change and two-factor removal count failures per account.
constexpr std::int64_t kProofFailuresPerAddress = 50;
constexpr std::int64_t kTotpWindow = 5 * kMinute;
// One budget per account, shared by login, set-up confirmation and disabling, because all three
// count under the same "totp:" key.
constexpr std::int64_t kTotpFailures = 5;
constexpr std::int64_t kPreloginsPerMinute = 60;
constexpr std::int64_t kSignupsPerHour = 10;
const Kdf kDefaultKdf{3, 67'108'864};

[[noreturn]] void tooMany(std::int64_t retryMs) {
  // Rounds up to whole seconds so a client that obeys does not return early: 1500 ms gives (1500 +
  // 999) / 1000 = 2. The floor of 1 covers a remainder of zero or less.
  refuse(429, "too_many_attempts", "Too many attempts.", {{"retryAfterSec", std::max<std::int64_t>(1, (retryMs + 999) / 1000)}});
}

Json deviceJson(const Device& d) {
  return {{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"lastSeenAt", d.lastSeenAt}};
}

std::string proofFrom(const Json& body, bool& isRecovery) {
  bool hasAuth = body.contains("authKey"), hasRk = body.contains("rkAuth");
  // Equal flags mean both members or neither were sent, so one comparison catches both cases.
  if (hasAuth == hasRk) badRequest("send exactly one of authKey and rkAuth");
  isRecovery = hasRk;
  return bytesField(body, hasRk ? "rkAuth" : "authKey", 32);
}

// A plain count per window: each request counts, and the key is blocked
// until its window ends once it reaches max.
void countRequest(Storage& s, const std::string& key, std::int64_t max, std::int64_t window, std::int64_t now) {
  Attempts a = s.attempts(key, now, window);
  // With max 10, counts 0 to 9 pass and the eleventh request is refused. A refused request is not
  // recorded.
  if (a.count >= max) tooMany(a.windowStart + window - now);
  (void)s.recordFailure(key, now, window);
}

}  // namespace

// After 5 failures a key waits 60 s, doubling with each further failure up to
// an hour. Checked before any hashing, so it also bounds the CPU spent on a key.
void Api::checkProofRate(const std::string& key, std::int64_t now) {
  Attempts a = storage_.attempts(key, now, kProofWindow);
  if (a.count >= kProofFailuresPerKey) {
    // Five failures give 60 s, six give 120 s, ten give 1920 s; eleven would give 3840 s and is
    // cut to 3600. Capping the shift at 6 keeps a large count from overflowing it.
    std::int64_t waitSec = std::min<std::int64_t>(3600, 60LL << std::min<std::int64_t>(6, a.count - kProofFailuresPerKey));
    // The wait runs from the latest failure, not from the start of the window. Requests refused
    // here record nothing, so retrying early does not lengthen it.
    std::int64_t until = a.lastAt + waitSec * 1000;
    if (now < until) tooMany(until - now);
  }
}

void Api::proofFailed(const std::string& key, std::int64_t now) { (void)storage_.recordFailure(key, now, kProofWindow); }

bool Api::verifyProof(const std::string& verifier, const std::string& proof) {
  // Must come before the guard below: when enter fails no slot is held, and leave would give back
  // one that was never taken.
  if (!hashGate_.enter()) refuse(503, "server_busy", "The server is busy; try again.", {{"retryAfterSec", 1}});
  struct Leave {
    HashGate& g;
    ~Leave() { g.leave(); }
  } leave{hashGate_};
  // The hash is computed before the guard's destructor runs, so the slot stays taken for the whole
  // computation and is freed even if it throws.
  return checkVerifier(secrets_, verifier, proof);
}

std::string Api::hashProof(const std::string& proof) {
  // Each call takes and frees its own slot, so sign-up passes the gate twice and a 503 can fall
  // between its two hashes, before any account is created.
  if (!hashGate_.enter()) refuse(503, "server_busy", "The server is busy; try again.", {{"retryAfterSec", 1}});
  struct Leave {
    HashGate& g;
    ~Leave() { g.leave(); }
  } leave{hashGate_};
  return makeVerifier(secrets_, proof, config_.verifierCost);
}

// Callers make sure that two-factor is on first. The failure status is a parameter because login
// answers 401 and disabling answers 403.
void Api::checkTotp(Call& c, const Account& a, const std::string& code, int failStatus) {
  std::string key = "totp:" + std::to_string(a.id);
  Attempts t = storage_.attempts(key, c.now, kTotpWindow);
  // A fixed window, unlike the doubling wait for proofs: if it began two minutes ago, the caller
  // is told to wait the remaining 180 s.
  if (t.count >= kTotpFailures) tooMany(t.windowStart + kTotpWindow - c.now);
  auto secret = openTotpSecret(secrets_, a.id, a.totpSecret.value_or(""));
  // A stored secret that does not open is a server fault, not a wrong code, so it is not counted
  // against the account.
  if (!secret) throw std::runtime_error("two-factor secret does not open");
  auto step = matchTotp(*secret, code, c.now / 1000);
  // A matching code whose step was used already is a replay: refused alike.
  if (!step || !storage_.useTotpStep(a.id, *step)) {
    (void)storage_.recordFailure(key, c.now, kTotpWindow);
    refuse(failStatus, "totp_invalid", "Wrong code, or it was already used.");
  }
  if (t.count > 0) storage_.clearAttempts(key);
}

ApiResponse Api::prelogin(Call& c) {
  // Counted before the body is looked at, so requests with an invalid e-mail use up the allowance
  // too.
  countRequest(storage_, "prelogin-ip:" + c.ip, kPreloginsPerMinute, kMinute, c.now);
  std::string email = normalizeEmail(stringField(c.body, "email"));
  if (!isValidEmail(email)) refuse(400, "invalid_email", "Enter a valid email address.");
  auto a = storage_.accountByEmail(email);
  // An unknown e-mail gets a salt derived from it and the server secrets, so the reply has the
  // same shape either way.
  std::string salt = a ? a->salt : fakeSalt(secrets_, email);
  Kdf kdf = a ? a->kdf : kDefaultKdf;
  return jsonResponse(200, {{"salt", salt}, {"kdf", {{"ops", kdf.ops}, {"mem", kdf.mem}}}});
}

ApiResponse Api::signup(Call& c) {
  std::string mode = storage_.setting(kSignupSetting).value_or("open");
  if (mode == "closed") refuse(403, "signup_disabled", "Sign-up is closed on this server.");
  std::string email = normalizeEmail(stringField(c.body, "email"));
  if (!isValidEmail(email)) refuse(400, "invalid_email", "Enter a valid email address.");
  if (mode == "allowlist") {
    auto allowed = splitAllowlist(storage_.setting(kSignupAllowlistSetting).value_or(""));
    if (std::find(allowed.begin(), allowed.end(), email) == allowed.end())
      refuse(403, "signup_disabled", "Sign-up on this server is by invitation; ask its operator.");
  }
  std::string authKey = bytesField(c.body, "authKey", 32);
  std::string rkAuth = bytesField(c.body, "rkAuth", 32);
  const std::string& salt = stringField(c.body, "salt");
  // Only the decoded length is checked here; the base64 text itself is what gets stored and
  // compared with the envelope.
  if (auto raw = unbase64(salt); !raw || raw->size() != 16) badRequest("salt must be base64 of 16 bytes");
  Kdf kdf = kdfField(c.body);
  const std::string& envelope = stringField(c.body, "envelope");
  if (!isAcceptableKdf(kdf) || !checkEnvelope(envelope, salt, kdf))
    refuse(400, "bad_envelope", "The key envelope does not match its parameters.");
  Device device = deviceField(c.body);
  // Placed after validation, so malformed requests do not use up sign-ups, and before the two
  // costly hashes.
  countRequest(storage_, "signup-ip:" + c.ip, kSignupsPerHour, 60 * kMinute, c.now);

  // The two empty members are the verifiers, filled in by the next two lines.
  NewAccount a{newUuid(), email, {}, {}, salt, kdf, envelope};
  a.authVerifier = hashProof(authKey);
  a.rkVerifier = hashProof(rkAuth);
  device.id = newUuid();
  std::string token = newSessionToken();
  Created created = storage_.createAccount(a, device, tokenHash(token), c.now);
  // There is no earlier lookup, so a taken e-mail is learned only here, after both hashes.
  if (created.outcome == CreateOutcome::emailTaken)
    refuse(409, "email_taken", "This email is already registered.");
  c.accountId = created.id;
  return jsonResponse(200, {{"token", token}, {"userId", a.publicId}, {"device", {{"id", device.id}}},
                            {"envelopeVersion", 1}});
}

ApiResponse Api::login(Call& c) {
  std::string email = normalizeEmail(stringField(c.body, "email"));
  if (!isValidEmail(email)) refuse(400, "invalid_email", "Enter a valid email address.");
  bool recovery = false;
  std::string proof = proofFrom(c.body, recovery);
  Device device = deviceField(c.body);
  // A code sent along with a recovery proof is ignored.
  auto totp = recovery ? std::nullopt : optionalString(c.body, "totp");
  auto replace = optionalString(c.body, "replaceDeviceId");

  const std::string emailKey = "login:" + email, ipKey = "login-ip:" + c.ip;
  checkProofRate(emailKey, c.now);
  // Reports the full 15 minutes, however much of the window has already passed.
  if (storage_.attempts(ipKey, c.now, kProofWindow).count >= kProofFailuresPerAddress) tooMany(kProofWindow);

  // The missing account is not acted on yet. In the expression below the proof check stands left
  // of the account test, since the reverse order would short-circuit past the hash.
  auto a = storage_.accountByEmail(email);
  // An unknown e-mail costs the same hash as a known one and answers alike.
  bool ok = verifyProof(a ? (recovery ? a->rkVerifier : a->authVerifier) : dummyVerifier_, proof) && a;
  if (!ok) {
    proofFailed(emailKey, c.now);
    proofFailed(ipKey, c.now);
    refuse(401, "wrong_password", "Wrong email or password.");
  }
  // The recovery path has no code field: the recovery key is the second factor.
  if (!recovery && a->totpSecret) {
    // Reached only after a correct password. A missing code is not counted as a failure, and its
    // own error name lets the client ask for one.
    if (!totp || totp->empty()) refuse(401, "totp_required", "Enter the code from your authenticator app.");
    checkTotp(c, *a, *totp, 401);
  }
  // Cleared only once the code has passed too. The address counter stays, so one good login does
  // not wipe failures against other accounts.
  storage_.clearAttempts(emailKey);
  c.accountId = a->id;

  device.id = newUuid();
  std::string token = newSessionToken();
  DeviceAdded added =
      storage_.addDevice(a->id, device, tokenHash(token), c.now, limitsOf(*a).devices, replace);
  // The refusal carries the device list so the client can pick one and log in again with
  // replaceDeviceId. The proof and any code are checked afresh then.
  if (added.outcome == DeviceOutcome::limitReached) {
    Json list = Json::array();
    for (const Device& d : added.devices) list.push_back(deviceJson(d));
    refuse(403, "device_limit", "Device limit reached.", {{"devices", list}, {"maxDevices", limitsOf(*a).devices}});
  }
  if (added.outcome == DeviceOutcome::replaceNotFound) refuse(404, "device_not_found", "Device not found.");
  return jsonResponse(200, {{"token", token}, {"userId", a->publicId}, {"device", {{"id", device.id}}},
                            {"envelope", a->envelope}, {"envelopeVersion", a->envelopeVersion}});
}

ApiResponse Api::logout(Call& c) {
  storage_.endSession(c.token);
  return jsonResponse(200, Json::object());
}

ApiResponse Api::changePassword(Call& c) {
  bool recovery = false;
  std::string proof = proofFrom(c.body, recovery);
  std::string newAuthKey = bytesField(c.body, "newAuthKey", 32);
  const std::string& salt = stringField(c.body, "salt");
  if (auto raw = unbase64(salt); !raw || raw->size() != 16) badRequest("salt must be base64 of 16 bytes");
  Kdf kdf = kdfField(c.body);
  const std::string& envelope = stringField(c.body, "envelope");
  std::int64_t expected = integerField(c.body, "expectedVersion");

  // Disabling two-factor uses the same key, so wrong passwords on either endpoint add up.
  const std::string key = "proof:" + std::to_string(c.accountId);
  checkProofRate(key, c.now);
  auto a = storage_.account(c.accountId);
  if (!a) refuse(410, "account_deleted", "This account was deleted.");
  if (!verifyProof(recovery ? a->rkVerifier : a->authVerifier, proof)) {
    proofFailed(key, c.now);
    refuse(403, "wrong_password", "Wrong password.");
  }
  storage_.clearAttempts(key);
  auto rk = isAcceptableKdf(kdf) ? checkEnvelope(envelope, salt, kdf) : std::nullopt;
  // A re-wrap keeps the recovery slot; losing it would make the recovery key useless.
  auto oldRk = checkEnvelope(a->envelope, a->salt, a->kdf);
  // The recovery slots are compared only when the stored envelope itself passes the check;
  // otherwise a valid new envelope is enough.
  if (!rk || (oldRk && *oldRk != *rk))
    refuse(400, "bad_envelope", "The key envelope does not match its parameters or lost its recovery slot.");
  // An early exit that spares a hash for a stale client. Storage gets the expected version as
  // well, because the envelope can still change while the new proof is hashed.
  if (expected != a->envelopeVersion) refuse(409, "version_conflict", "The key envelope changed meanwhile.");
  // Carries no recovery verifier: the recovery proof stays the same across a password change, even
  // one authorised by it.
  CredentialChange change{expected, hashProof(newAuthKey), salt, kdf, envelope};
  CasResult r = storage_.changeCredentials(a->id, change);
  if (!r.stored) refuse(409, "version_conflict", "The key envelope changed meanwhile.");
  return jsonResponse(200, {{"version", r.current.version}});
}

ApiResponse Api::totpSetup(Call& c) {
  auto a = storage_.account(c.accountId);
  if (!a) refuse(410, "account_deleted", "This account was deleted.");
  if (a->totpSecret) refuse(409, "totp_already_enabled", "Two-factor authentication is already on.");
  std::string secret = newTotpSecret();
  // Stored only as pending and sealed for this account; login goes on without a code until
  // totpConfirm succeeds.
  storage_.setTotpPending(a->id, sealTotpSecret(secrets_, a->id, secret));
  std::string b32 = base32(secret);
  return jsonResponse(200, {{"secret", b32},
                            {"otpauthUri", "otpauth://totp/Inkwarden?secret=" + b32 +
                                               "&issuer=Inkwarden&algorithm=SHA1&digits=6&period=30"}});
}

ApiResponse Api::totpConfirm(Call& c) {
  const std::string& code = stringField(c.body, "code");
  auto a = storage_.account(c.accountId);
  if (!a) refuse(410, "account_deleted", "This account was deleted.");
  if (a->totpSecret) refuse(409, "totp_already_enabled", "Two-factor authentication is already on.");
  if (!a->totpPending) refuse(400, "totp_invalid", "Start two-factor set-up first.");
  std::string key = "totp:" + std::to_string(a->id);
  Attempts t = storage_.attempts(key, c.now, kTotpWindow);
  if (t.count >= kTotpFailures) tooMany(t.windowStart + kTotpWindow - c.now);
  auto secret = openTotpSecret(secrets_, a->id, *a->totpPending);
  if (!secret) throw std::runtime_error("pending two-factor secret does not open");
  auto step = matchTotp(*secret, code, c.now / 1000);
  if (!step) {
    (void)storage_.recordFailure(key, c.now, kTotpWindow);
    refuse(400, "totp_invalid", "Wrong code, or it was already used.");
  }
  // The pending state was read earlier, so a false result here is answered like a set-up that was
  // never started.
  if (!storage_.enableTotp(a->id, *step)) refuse(400, "totp_invalid", "Start two-factor set-up first.");
  if (t.count > 0) storage_.clearAttempts(key);
  return jsonResponse(200, Json::object());
}

ApiResponse Api::totpDisable(Call& c) {
  std::string authKey = bytesField(c.body, "authKey", 32);
  const std::string& code = stringField(c.body, "code");
  const std::string key = "proof:" + std::to_string(c.accountId);
  checkProofRate(key, c.now);
  auto a = storage_.account(c.accountId);
  if (!a) refuse(410, "account_deleted", "This account was deleted.");
  // Only the password proof counts here; a recovery proof is not accepted.
  if (!verifyProof(a->authVerifier, authKey)) {
    proofFailed(key, c.now);
    refuse(403, "wrong_password", "Wrong password.");
  }
  storage_.clearAttempts(key);
  // Already off counts as success, so a repeated request is harmless, but only after the password
  // has been proven.
  if (!a->totpSecret) return jsonResponse(200, Json::object());
  checkTotp(c, *a, code, 403);
  storage_.disableTotp(a->id);
  return jsonResponse(200, Json::object());
}

}  // namespace iw::server
