#pragma once
// The server's own cryptography (libsodium): proof verifiers, session tokens,
// the stable fake salts that hide which e-mails have accounts, and the sealing
// of two-factor secrets at rest.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace iw::server {

using Key32 = std::array<unsigned char, 32>;

// The three keys of DIR/secret.key. They live outside the database, so a
// leaked database alone allows no offline guessing of proofs and no reading of
// two-factor secrets. Losing the file locks every user out: back it up with
// the database.
struct ServerSecrets {
  Key32 pepper{};       // keys the hash under every stored verifier
  Key32 preloginKey{};  // makes fake salts for unknown e-mails
  Key32 totpKey{};      // seals two-factor secrets
};

// Reads the file, or creates it (mode 0600) with fresh random keys when absent.
ServerSecrets loadOrCreateSecrets(const std::filesystem::path& file);

// Must run once before anything else here.
void initCrypto();

// Standard padded base64 (the wire form of keys and salts).
std::string base64(std::string_view bytes);
std::optional<std::string> unbase64(std::string_view text);

std::string randomBytes(std::size_t n);
// Random version-4 UUID in lower case.
std::string newUuid();

// A new session token (32 random bytes, base64url) and the hash stored for it.
std::string newSessionToken();
std::string tokenHash(std::string_view token);

struct VerifierCost {
  std::uint64_t ops = 2;
  std::size_t mem = 19 * 1024 * 1024;
};

// Argon2id string of HMAC-SHA256(pepper, proof).
std::string makeVerifier(const ServerSecrets& s, std::string_view proof, const VerifierCost& cost);
bool checkVerifier(const ServerSecrets& s, const std::string& verifier, std::string_view proof);

// First 16 bytes of HMAC-SHA256(preloginKey, email), base64: the same answer for
// the same unknown e-mail every time.
std::string fakeSalt(const ServerSecrets& s, std::string_view email);

// XChaCha20-Poly1305 with the account id as additional data, so a sealed
// secret copied to another account's row does not open.
std::string sealTotpSecret(const ServerSecrets& s, std::int64_t accountId, std::string_view secret);
std::optional<std::string> openTotpSecret(const ServerSecrets& s, std::int64_t accountId, std::string_view sealed);

bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace iw::server
