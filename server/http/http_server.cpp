/*
 * Accepts connections and runs each one as a coroutine that reads a request's head, decides from
 * it whether the body may come in, reads the body, has Api answer on the worker pool and writes
 * the reply, looping while the connection is kept alive. Sessions share the connection and
 * body-byte counters, which are atomic, and the log, which has a mutex. The constructor binds the
 * port, run() drives the I/O threads until stop(), and the destructor joins the workers before the
 * state they use goes away.
 */
#include "http/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace iw::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
// Awaited operations hand back their error code in a tuple instead of throwing, so a closed
// connection or a timeout is an ordinary result to test.
constexpr auto tuple = net::experimental::as_tuple(net::use_awaitable);

// Changes ASCII letters only, whatever the locale. Header names are stored in this form, so
// lookups need one spelling.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string peerText(const tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return "-";
  auto a = ep.address();
  // A dual-stack socket reports IPv4 clients as mapped IPv6 addresses; unwrapping gives one client
  // the same text on either kind of socket.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

std::string utcNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The code and message go into the JSON unescaped, so they must hold no quotes, backslashes or
// control characters. The callers pass plain literals.
ApiResponse errorResponse(int status, const char* code, const char* message) {
  ApiResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = std::string("{\"error\":\"") + code + "\",\"message\":\"" + message + "\"}";
  r.route = "-";
  return r;
}

}  // namespace

// Members are built in this order and destroyed in reverse: opt must come before ioc and workers,
// which take their thread counts from it, and ioc before the acceptor and signals that run on it.
// The Api and the log stream are references and must outlive the server.
struct HttpServer::Impl {
  Api& api;
  HttpOptions opt;
  std::ostream& log;
  std::mutex logMutex;
  net::io_context ioc;
  net::thread_pool workers;
  tcp::acceptor acceptor;
  net::signal_set signals;
  std::atomic<std::size_t> connections{0};
  // The sum of what requests have reserved, not of the bytes that have arrived.
  std::atomic<std::size_t> bodyBytes{0};
  std::atomic<std::uint64_t> requestIds{0};

  Impl(Api& a, HttpOptions o, std::ostream& l)
      : api(a),
        opt(std::move(o)),
        log(l),
        ioc(opt.ioThreads),
        workers(static_cast<std::size_t>(opt.workerThreads)),
        acceptor(ioc),
        signals(ioc, SIGINT, SIGTERM) {
    tcp::endpoint ep(net::ip::make_address(opt.address), opt.port);
    acceptor.open(ep.protocol());
    // Must be set before bind, so that a restart can take the port while old connections still
    // linger in the system.
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen(net::socket_base::max_listen_connections);
  }

  void logLine(std::uint64_t id, const std::string& method, const ApiResponse& r, std::size_t bytesIn,
               std::chrono::steady_clock::duration took) {
    // Dividing by 1000.0 keeps the fraction: 1234 microseconds are logged as 1.2ms.
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(took).count() / 1000.0;
    char msText[32];
    std::snprintf(msText, sizeof msText, "%.1f", ms);
    std::lock_guard lock(logMutex);
    log << utcNow() << " req=" << id << ' ' << method << ' ' << r.route << ' ' << r.status << " in=" << bytesIn
        << " out=" << r.body.size() << ' ' << msText << "ms account=" << r.accountId;
    if (!r.failure.empty()) log << " failure=\"" << r.failure << '"';
    log << '\n' << std::flush;
  }

  // The stream and reply are held by reference while the coroutine is suspended, so callers await
  // it at once and keep both alive until it ends.
  net::awaitable<void> write(beast::tcp_stream& stream, const ApiResponse& r, bool keepAlive) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
    res.set(http::field::server, "inkwarden-server");
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    for (const auto& [k, v] : r.headers) res.set(k, v);
    // Set after the reply's own headers, so it replaces a Cache-Control a handler may have given.
    res.set(http::field::cache_control, "no-store");
    res.body() = r.body;
    res.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to follow the body assignment.
    res.prepare_payload();
    stream.expires_after(opt.requestTimeout);
    co_await http::async_write(stream, res, tuple);
  }

  // Answers a request whose body is not going to be read, then drains what the
  // client still sends before closing: a client that keeps sending into a
  // closed socket may get a reset instead of the answer.
  net::awaitable<void> refuseUnread(beast::tcp_stream& stream, const ApiResponse& r, std::uint64_t id,
                                    const std::string& method, std::chrono::steady_clock::time_point started) {
    // Never keeps the connection: the unread body bytes would otherwise be taken for the next
    // request's head.
    co_await write(stream, r, false);
    logLine(id, method, r, 0, std::chrono::steady_clock::now() - started);
    boost::system::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    // One deadline for the whole drain; it is not renewed per read. The loop also gives up after
    // 64 MiB.
    stream.expires_after(std::chrono::seconds(30));
    std::vector<char> sink(64 * 1024);
    for (std::size_t drained = 0; drained < (64u << 20);) {
      auto [rec, n] = co_await stream.async_read_some(net::buffer(sink), tuple);
      if (rec) break;
      drained += n;
    }
  }

  net::awaitable<void> session(tcp::socket socket) {
    // Takes back the count that listen() added, on every way out of the session, exceptions
    // included.
    struct Count {
      std::atomic<std::size_t>& n;
      ~Count() { --n; }
    } count{connections};
    std::string peer = peerText(socket);
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests, because a read may already have picked up the start of the next one.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      // The route's own limit is set once the head names the route.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      stream.expires_after(opt.idleTimeout);
      auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, tuple);
      (void)n;
      if (ec) {
        // A head that does not parse gets an answer; a closed or timed-out
        // connection does not.
        if (ec.category() == make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
            ec != http::error::partial_message)
          co_await write(stream, errorResponse(400, "bad_request", "malformed request"), false);
        break;
      }
      // Taken after the head has arrived, so the logged time leaves out the idle wait but includes
      // reading the body.
      auto started = std::chrono::steady_clock::now();
      std::uint64_t id = ++requestIds;
      auto& head = parser.get();
      std::string target(head.target());
      ApiRequest req;
      req.method = std::string(head.method_string());
      // Splits at the first question mark: "/v1/blobs/x?ifSeq=3" gives the path "/v1/blobs/x" and
      // the query "ifSeq=3".
      auto q = target.find('?');
      req.path = target.substr(0, q);
      if (q != std::string::npos) req.query = target.substr(q + 1);
      req.peer = peer;
      std::size_t limit = std::max<std::size_t>(api.bodyLimit(req.method, req.path), 1024);
      auto length = parser.content_length();
      // A chunked body declares no length. It passes here and meets the limit while it is being
      // read.
      if (length && *length > limit) {
        co_await refuseUnread(stream, errorResponse(413, "too_large", "request body too large"), id, req.method,
                              started);
        co_return;
      }
      parser.body_limit(limit);
      // Gives the bytes back when the loop turn or the session ends. It exists before the addition
      // below, so a refused request returns its share too.
      struct Reservation {
        std::atomic<std::size_t>& total;
        std::size_t n;
        ~Reservation() { total -= n; }
      } reserved{bodyBytes, length ? static_cast<std::size_t>(*length) : limit};
      // fetch_add returns the old total, so adding n again gives the total including this request.
      // With 512 MiB allowed and 500 held, 10 more are admitted and 20 more refused. Being one
      // atomic step, two requests cannot both take the last room.
      if (bodyBytes.fetch_add(reserved.n) + reserved.n > opt.maxBodyBytesInFlight) {
        ApiResponse r = errorResponse(503, "server_busy", "The server is busy; try again.");
        r.headers.emplace_back("Retry-After", "1");
        co_await refuseUnread(stream, r, id, req.method, started);
        co_return;
      }
      if (length && *length > 64 * 1024) {
        // A large body is read only for a request that its head already admits.
        for (const auto& f : head) req.headers[lower(f.name_string())] = std::string(f.value());
        // The session is suspended meanwhile, so the lambda may use its locals by reference.
        auto refusal = co_await net::co_spawn(
            workers, [&]() -> net::awaitable<std::optional<ApiResponse>> { co_return api.checkHead(req); },
            net::use_awaitable);
        req.headers.clear();
        if (refusal) {
          co_await refuseUnread(stream, *refusal, id, req.method, started);
          co_return;
        }
      }
      // Such a client holds its body back until told to go on, so this comes after every refusal
      // the head alone can cause.
      if (beast::iequals(head[http::field::expect], "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, 11};
        stream.expires_after(opt.requestTimeout);
        auto [wec, wn] = co_await http::async_write(stream, cont, tuple);
        (void)wn;
        if (wec) break;
      }
      stream.expires_after(opt.requestTimeout);
      auto [rec, rn] = co_await http::async_read(stream, buffer, parser, tuple);
      (void)rn;
      if (rec == http::error::body_limit) {
        co_await refuseUnread(stream, errorResponse(413, "too_large", "request body too large"), id, req.method,
                              started);
        co_return;
      }
      if (rec) break;
      // Moves the message out of the parser, so from here on msg is used and no longer head.
      auto msg = parser.release();
      for (const auto& f : msg) req.headers[lower(f.name_string())] = std::string(f.value());
      req.body = std::move(msg.body());
      bool keepAlive = msg.keep_alive();
      // The I/O thread serves other connections while the handler blocks a worker. An exception
      // from the handler is rethrown here and ends this session.
      ApiResponse r = co_await net::co_spawn(
          workers, [&]() -> net::awaitable<ApiResponse> { co_return api.handle(req); }, net::use_awaitable);
      co_await write(stream, r, keepAlive);
      logLine(id, req.method, r, req.body.size(), std::chrono::steady_clock::now() - started);
      if (!keepAlive) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  net::awaitable<void> listen() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(tuple);
      if (ec) {
        if (ec == net::error::operation_aborted) co_return;
        continue;
      }
      // Only this coroutine raises the count, so checking first and adding later cannot overshoot.
      // A connection over the limit is closed without an answer.
      if (connections.load() >= opt.maxConnections) {
        boost::system::error_code ignored;
        socket.close(ignored);
        continue;
      }
      ++connections;
      // An exception left in a detached coroutine would come out of run() and
      // end the process; one connection's failure only ends that connection.
      net::co_spawn(ioc, session(std::move(socket)), [](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          std::fprintf(stderr, "connection failed: %s\n", ex.what());
        } catch (...) {
        }
      });
    }
  }
};

HttpServer::HttpServer(Api& api, HttpOptions options, std::ostream& log)
    : impl_(std::make_unique<Impl>(api, std::move(options), log)) {}

HttpServer::~HttpServer() {
  stop();
  // Requests still running finish their transaction; queued ones are dropped
  // (their clients see a closed connection and retry).
  impl_->workers.stop();
  // Has to finish before impl_ is destroyed, since running handlers use it and report back to its
  // io_context.
  impl_->workers.join();
}

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::run() {
  impl_->signals.async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) stop();
  });
  net::co_spawn(impl_->ioc, impl_->listen(), net::detached);
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is an I/O thread too: two ioThreads mean one extra
  // thread here.
  for (int i = 1; i < impl_->opt.ioThreads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
}

// Returns at once and may be called from any thread. Suspended sessions do not resume; they are
// destroyed with the io_context, which stays stopped, so run() serves once per object.
void HttpServer::stop() { impl_->ioc.stop(); }

}  // namespace iw::server
