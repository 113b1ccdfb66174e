#pragma once
// AWS Signature Version 4 for S3-compatible stores (header form, path-style
// requests). The request's payload hash is always given, never UNSIGNED: the
// store then checks that the bytes it received are the bytes we signed.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iw::server::sigv4 {

struct Credentials {
  std::string accessKey;
  std::string secretKey;
  std::string region;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string sha256Hex(std::string_view data);
// RFC 3986 percent-encoding of everything but unreserved characters (and "/"
// when keepSlash), as the canonical request wants it.
std::string uriEncode(std::string_view text, bool keepSlash);
// 20130524T000000Z for a time in seconds since the epoch.
std::string amzDate(std::int64_t unixSeconds);

struct Request {
  std::string method;
  std::string path;  // raw, not yet encoded: "/bucket/a/1/ab..."
  Pairs query;       // raw names and values
  Pairs headers;     // every header to sign, including host, x-amz-date and x-amz-content-sha256
  std::string payloadHash;
  std::string amzDate;
};

std::string canonicalRequest(const Request& r);
// The value of the Authorization header.
std::string authorization(const Credentials& c, const Request& r);

}  // namespace iw::server::sigv4
