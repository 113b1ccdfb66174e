#include "storage/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace iw::server::sigv4 {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &len))
    throw std::runtime_error("sigv4: HMAC failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Leading and trailing blanks go, inner runs of blanks become one.
std::string trimValue(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

Pairs sortedHeaders(const Pairs& headers) {
  Pairs h;
  for (const auto& [name, value] : headers) h.emplace_back(lower(name), trimValue(value));
  std::sort(h.begin(), h.end());
  return h;
}

std::string scope(const Credentials& c, const Request& r) {
  return r.amzDate.substr(0, 8) + "/" + c.region + "/s3/aws4_request";
}

std::string signedHeaderNames(const Pairs& sorted) {
  std::string out;
  for (const auto& [name, value] : sorted) out += (out.empty() ? "" : ";") + name;
  return out;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr))
    throw std::runtime_error("sigv4: SHA-256 failed");
  return hex(out, len);
}

std::string uriEncode(std::string_view text, bool keepSlash) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string amzDate(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[20];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string canonicalRequest(const Request& r) {
  Pairs query;
  for (const auto& [k, v] : r.query) query.emplace_back(uriEncode(k, false), uriEncode(v, false));
  std::sort(query.begin(), query.end());
  std::string queryText;
  for (const auto& [k, v] : query) queryText += (queryText.empty() ? "" : "&") + k + "=" + v;
  Pairs headers = sortedHeaders(r.headers);
  std::string headerText;
  for (const auto& [name, value] : headers) headerText += name + ":" + value + "\n";
  return r.method + "\n" + uriEncode(r.path.empty() ? "/" : r.path, true) + "\n" + queryText + "\n" + headerText +
         "\n" + signedHeaderNames(headers) + "\n" + r.payloadHash;
}

std::string authorization(const Credentials& c, const Request& r) {
  std::string toSign =
      "AWS4-HMAC-SHA256\n" + r.amzDate + "\n" + scope(c, r) + "\n" + sha256Hex(canonicalRequest(r));
  std::string key = hmac("AWS4" + c.secretKey, r.amzDate.substr(0, 8));
  key = hmac(key, c.region);
  key = hmac(key, "s3");
  key = hmac(key, "aws4_request");
  std::string sig = hmac(key, toSign);
  return "AWS4-HMAC-SHA256 Credential=" + c.accessKey + "/" + scope(c, r) +
         ",SignedHeaders=" + signedHeaderNames(sortedHeaders(r.headers)) +
         ",Signature=" + hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
}

}  // namespace iw::server::sigv4
