#pragma once
// The command layer served over HTTP on 127.0.0.1, for page tests, browser
// tests and outside tools. Every request but the page itself carries the
// per-start token.
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "testhost/http_server.h"
#include "testhost/test_platform.h"

namespace iw::testhost {

class TestHost {
 public:
  TestHost(HostContext& host, EventHub& events, ScriptedDialogs& dialogs, std::string token);
  ~TestHost();

  Result<int> start(int port);
  void stop();
  int port() const { return server_.port(); }
  const std::string& token() const { return token_; }

 private:
  std::optional<HttpResponse> handle(const HttpRequest& req, HttpStream& stream);
  HttpResponse ipc(const HttpRequest& req, std::string_view command);
  std::optional<HttpResponse> control(const HttpRequest& req, std::string_view what);
  void streamEvents(HttpStream& stream);
  bool hostAllowed(const HttpRequest& req) const;

  HostContext& host_;
  EventHub& events_;
  ScriptedDialogs& dialogs_;
  std::string token_;
  Dispatcher dispatcher_;
  HttpServer server_;
};

}  // namespace iw::testhost
