#pragma once
// Pieces shared by the handler files of Api; not for use outside service/.
#include <optional>
#include <stdexcept>
#include <string>

#include "service/api.h"

namespace iw::server {

// Thrown by a handler to answer with an error body; Api::handle turns it into
// the response. Nothing has been stored when a handler throws.
struct ApiFailure {
  int status;
  std::string code;
  std::string message;
  Json extra = Json::object();
};

[[noreturn]] inline void refuse(int status, std::string code, std::string message, Json extra = Json::object()) {
  throw ApiFailure{status, std::move(code), std::move(message), std::move(extra)};
}
[[noreturn]] inline void badRequest(std::string message) { refuse(400, "bad_request", std::move(message)); }

enum class Auth { none, session };
enum class BodyKind { none, json, bytes };
enum class Metered { no, items, blobs };

struct Api::Route {
  const char* method;
  const char* pattern;  // one "{id}" segment at most
  ApiResponse (Api::*handler)(Call&);
  Auth auth;
  BodyKind body;
  std::size_t bodyLimit;
  Metered metered;
};

struct Api::Call {
  const ApiRequest& req;
  const Route& route;
  std::string param;  // the {id} segment, percent-decoded
  std::int64_t now = 0;
  std::string ip;
  Json body;  // the parsed object on JSON routes
  // With a session:
  AccountId accountId = 0;
  std::string deviceId;
  TokenHash token;
  std::optional<Account> account;  // loaded on first use
};

ApiResponse jsonResponse(int status, const Json& body);
ApiResponse emptyResponse(int status);

// Members of a JSON body; a missing or mistyped member answers 400.
const std::string& stringField(const Json& body, const char* name);
std::optional<std::string> optionalString(const Json& body, const char* name);
std::int64_t integerField(const Json& body, const char* name);
// A base64 member that must decode to exactly n bytes.
std::string bytesField(const Json& body, const char* name, std::size_t n);
Kdf kdfField(const Json& body);
Device deviceField(const Json& body);

}  // namespace iw::server
