/*
 * Stateless checks and clean-up of text that clients send; a refusal is false or an empty
 * optional. Cleaning and checking are separate steps: isValidEmail neither trims nor folds case,
 * so an address goes through normalizeEmail first. splitAllowlist uses the same normaliser, which
 * lets its entries be compared directly with normalised addresses.
 */
#include "service/validation.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "service/crypto.h"

namespace iw::server {

std::string normalizeEmail(std::string_view email) {
  // Listed by hand rather than with isspace, whose answer depends on the locale and which is
  // undefined for negative chars.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!email.empty() && blank(email.front())) email.remove_prefix(1);
  while (!email.empty() && blank(email.back())) email.remove_suffix(1);
  std::string out(email);
  // Folds A to Z only; the bytes of UTF-8 letters pass through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isValidEmail(std::string_view email) {
  if (email.empty() || email.size() > kMaxEmailChars) return false;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused as
  // control bytes.
  for (char c : email)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  // The first and the last "@" are at the same place only when there is exactly one.
  auto at = email.rfind('@');
  if (at == std::string_view::npos || at == 0 || email.find('@') != at) return false;
  std::string_view domain = email.substr(at + 1);
  // Only the first dot counts: it may neither open nor end the domain. For "example." dot is 7 and
  // dot + 1 equals the size, 8, so it fails.
  auto dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

bool isUuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isBlobId(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool isAcceptableKdf(const Kdf& k) {
  return k.ops >= kMinKdfOps && k.ops <= kMaxKdfOps && k.mem >= kMinKdfMem && k.mem <= kMaxKdfMem &&
         k.mem >= kLowestKdfMem;
}

std::optional<std::string> checkEnvelope(std::string_view envelope, std::string_view salt, const Kdf& kdf) {
  if (envelope.size() > kMaxEnvelopeBytes) return std::nullopt;
  // The last argument turns exceptions off; broken JSON comes back as a discarded value.
  auto j = nlohmann::json::parse(envelope, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto v = j.find("v");
  // The type test comes first so that 2.0, a float to the parser, is refused too.
  if (v == j.end() || !v->is_number_integer() || *v != 2) return std::nullopt;
  auto k = j.find("kdf");
  if (k == j.end() || !k->is_object()) return std::nullopt;
  auto ops = k->find("ops"), mem = k->find("mem"), s = k->find("salt"), alg = k->find("alg");
  if (ops == k->end() || mem == k->end() || s == k->end() || alg == k->end()) return std::nullopt;
  if (!ops->is_number_integer() || !mem->is_number_integer() || !s->is_string() || *alg != "argon2id13")
    return std::nullopt;
  // The types were checked above because get throws on a wrong one. The envelope has to repeat the
  // values given beside it, or the two could disagree later.
  if (ops->get<std::int64_t>() != kdf.ops || mem->get<std::int64_t>() != kdf.mem || s->get<std::string>() != salt)
    return std::nullopt;
  for (const char* slot : {"pw", "rk"}) {
    auto w = j.find(slot);
    if (w == j.end() || !w->is_object()) return std::nullopt;
    auto n = w->find("nonce"), ct = w->find("ct");
    if (n == w->end() || ct == w->end() || !n->is_string() || !ct->is_string()) return std::nullopt;
  }
  // dump writes members in key order without spaces, so equal content gives equal text however the
  // client laid it out.
  return j["rk"].dump();
}

std::vector<std::string> splitAllowlist(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a newline nl is npos and substr takes the rest. Normalising also drops the "\r" of
    // Windows line ends.
    std::string line = normalizeEmail(text.substr(0, nl));
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::int64_t> parseSeq(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  // from_chars would accept a leading minus, so the digits are checked first.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Nineteen digits can still be too large: 9223372036854775808 passes the length check and is
  // refused here.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace iw::server
