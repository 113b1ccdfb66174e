/*
 * Loads or creates the three server keys and builds the other keyed operations on them. A proof
 * goes through HMAC with the pepper and then Argon2id, both when a verifier is made and when it is
 * checked; fake salts are a cut HMAC, and two-factor secrets are sealed with an authenticated
 * cipher. Tokens, UUIDs and nonces share one random source. Raw bytes travel in std::string and
 * may contain NULs, so lengths are always passed along. The functions keep no state of their own,
 * but libsodium has to be started first.
 */
#include "service/crypto.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace iw::server {
namespace {

std::string hex(const Key32& k) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : k) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool unhex(std::string_view text, Key32& out) {
  // 32 bytes take exactly 64 hex digits. Checking this first rejects a short or empty word, such
  // as one left by a truncated key file.
  if (text.size() != 64) return false;
  std::size_t bin = 0;
  return sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &bin, nullptr) == 0 && bin == 32;
}

// Returns the 32 raw MAC bytes, not hex; callers cut, encode or hash them further.
std::string hmac(const Key32& key, std::string_view data) {
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_auth_hmacsha256_final(&st, out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

}  // namespace

void initCrypto() {
  // sodium_init returns 1 when the library is already running, so only a negative result is an
  // error and a repeated call does no harm.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

ServerSecrets loadOrCreateSecrets(const std::filesystem::path& file) {
  ServerSecrets s;
  std::ifstream in(file);
  if (in) {
    std::string pepper, prelogin, totp;
    in >> pepper >> prelogin >> totp;
    // The three words are read by position, in the order pepper, prelogin, totp. One bad word
    // rejects the whole file; replacing a key silently would invalidate what was made with the old
    // one.
    if (!unhex(pepper, s.pepper) || !unhex(prelogin, s.preloginKey) || !unhex(totp, s.totpKey))
      throw std::runtime_error("secret file " + file.string() + " is damaged");
    return s;
  }
  randombytes_buf(s.pepper.data(), 32);
  randombytes_buf(s.preloginKey.data(), 32);
  randombytes_buf(s.totpKey.data(), 32);
  std::string text = hex(s.pepper) + "\n" + hex(s.preloginKey) + "\n" + hex(s.totpKey) + "\n";
  auto tmp = file;
  tmp += ".tmp";
  // The file gets its private mode at creation, so the keys are not readable by others even for a
  // moment. O_TRUNC lets a leftover from an interrupted start be overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp.string() + ": " + std::strerror(errno));
  // A short write counts as failure. The fsync comes before the link below so that the final name
  // is not given to contents that have not reached the disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link, not rename: two servers starting on one new folder must not end up
  // with different keys; the loser reads the winner's file.
  if (!ok) throw std::runtime_error("cannot write " + tmp.string());
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    if (errno == EEXIST) return loadOrCreateSecrets(file);
    throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  }
  ::unlink(tmp.c_str());
  return s;
}

std::string base64(std::string_view bytes) {
  // The encoded length includes a terminating NUL: 16 bytes give 24 characters, so the buffer has
  // 25 and the last is dropped afterwards.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  // Room for 3 bytes per 4 characters plus a spare group: 8 characters get 9 bytes, though they
  // decode to at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer supplied, libsodium stops at the first foreign character and still reports
  // success. Comparing end with the end of the input is what rejects trailing garbage.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string newUuid() {
  std::string b = randomBytes(16);
  // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xab
  // turns into 0x4b, and 0xff into 0xbf. The other 122 bits stay random.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    auto c = static_cast<unsigned char>(b[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string newSessionToken() {
  std::string raw = randomBytes(32);
  // 32 bytes become 43 characters without padding, plus the NUL that is dropped below.
  std::string out(sodium_base64_encoded_len(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.pop_back();
  return out;
}

// Plain unsalted SHA-256 is enough for a token of 32 random bytes, which cannot be guessed from a
// dictionary, and the fixed result allows a lookup by hash. Returns 32 raw bytes.
std::string tokenHash(std::string_view token) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The result carries its own salt and cost parameters, so two calls with one proof give different
// strings. Compare through checkVerifier, never by equality.
std::string makeVerifier(const ServerSecrets& s, std::string_view proof, const VerifierCost& cost) {
  std::string keyed = hmac(s.pepper, proof);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, keyed.data(), keyed.size(), cost.ops, cost.mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory hashing a proof");
  sodium_memzero(keyed.data(), keyed.size());
  return out;
}

// Takes no cost argument because the parameters are read from the verifier; changing VerifierCost
// leaves older verifiers checkable. A different pepper makes them all fail.
bool checkVerifier(const ServerSecrets& s, const std::string& verifier, std::string_view proof) {
  std::string keyed = hmac(s.pepper, proof);
  bool ok = crypto_pwhash_str_verify(verifier.c_str(), keyed.data(), keyed.size()) == 0;
  sodium_memzero(keyed.data(), keyed.size());
  return ok;
}

// 16 bytes encode to 24 characters. The e-mail is hashed as given, so a different spelling or
// letter case yields a different salt.
std::string fakeSalt(const ServerSecrets& s, std::string_view email) {
  return base64(hmac(s.preloginKey, email).substr(0, 16));
}

std::string sealTotpSecret(const ServerSecrets& s, std::int64_t accountId, std::string_view secret) {
  std::string nonce = randomBytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  std::string ad = std::to_string(accountId);
  // Layout is nonce (24 bytes), ciphertext, tag (16 bytes): a 20-byte secret seals to 60 bytes.
  // The nonce is stored in front because opening needs it, and a fresh one is drawn for each
  // sealing under the shared key.
  std::string out(nonce.size() + secret.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  std::memcpy(out.data(), nonce.data(), nonce.size());
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data() + nonce.size()), &len,
                                             reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                             reinterpret_cast<const unsigned char*>(nonce.data()), s.totpKey.data());
  out.resize(nonce.size() + len);
  return out;
}

std::optional<std::string> openTotpSecret(const ServerSecrets& s, std::int64_t accountId, std::string_view sealed) {
  constexpr std::size_t n = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // Anything below 40 bytes cannot hold a nonce and a tag; without this check the subtraction
  // below could wrap around.
  if (sealed.size() < n + crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
  std::string ad = std::to_string(accountId);
  std::string out(sealed.size() - n, '\0');
  unsigned long long len = 0;
  // A wrong key, another account id or a single altered byte fails the tag check and gives no
  // value, not damaged plaintext.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &len, nullptr,
                                                 reinterpret_cast<const unsigned char*>(sealed.data() + n),
                                                 sealed.size() - n, reinterpret_cast<const unsigned char*>(ad.data()),
                                                 ad.size(), reinterpret_cast<const unsigned char*>(sealed.data()),
                                                 s.totpKey.data()) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // The sizes must match first, since sodium_memcmp reads the same number of bytes from both
  // sides. Only the contents are compared in constant time; a length difference returns early.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace iw::server
