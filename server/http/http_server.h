#pragma once
// HTTP/1.1 over plain TCP (TLS is the reverse proxy's job): Boost.Beast with
// C++20 coroutines on a few I/O threads; every request's handler runs on a
// separate worker pool, because handlers block on the database and on
// password hashing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "service/api.h"

namespace iw::server {

struct HttpOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8787;  // 0: any free port
  int ioThreads = 2;
  int workerThreads = 8;
  std::size_t maxConnections = 1024;
  // Request bodies held in memory at once; more waits for a retry (503).
  std::size_t maxBodyBytesInFlight = 512u << 20;
  std::chrono::seconds idleTimeout{60};     // waiting for a request's head
  std::chrono::seconds requestTimeout{600};  // a whole body in, or an answer out
};

class HttpServer {
 public:
  // Binds at once (throws on failure), so port() is known before run().
  HttpServer(Api& api, HttpOptions options, std::ostream& log);
  ~HttpServer();
  std::uint16_t port() const;
  // Serves until stop() or SIGINT/SIGTERM.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace iw::server
