/*
 * Accepts loopback TCP connections and speaks enough HTTP/1.1 to hand parsed requests to one
 * handler. start() binds and launches the accept thread, which gives each connection its own
 * thread running serve(); that loop reads a head and a body into a buffer, builds an HttpRequest,
 * calls the handler and writes the answer. A handler may instead write through the stream it is
 * given and return nothing, which ends the connection. mutex_ guards the open descriptors and the
 * worker list, and stopping_ tells the loops to finish; it is not reset, so a stopped server stays
 * stopped.
 */
#include "testhost/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/form_decoding.h"

namespace iw::testhost {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 512 * 1024 * 1024;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path is percent-decoded; unlike a query value, "+" stays a plus.
std::string decodePath(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands: "/a%20b" gives "/a
    // b", while "/100%" is unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
        hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// send may take part of the data, so the view shrinks by what was accepted until nothing is left.
// MSG_NOSIGNAL turns a vanished peer into a false return instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Leaves the head open: the caller adds the blank line, after a Connection line where one is
// needed.
std::string head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  return out;
}

class ConnectionStream : public HttpStream {
 public:
  ConnectionStream(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // No length is added here, so the end of the connection marks the end of the body.
  bool begin(int status, const std::vector<std::pair<std::string, std::string>>& headers) override {
    return sendAll(fd_, head(status, headers) + "Connection: close\r\n\r\n");
  }
  bool write(std::string_view data) override { return !stopping_ && sendAll(fd_, data); }
  bool stopping() const override { return stopping_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

}  // namespace

const std::string* HttpRequest::header(std::string_view lowerName) const {
  for (const auto& [k, v] : headers)
    if (k == lowerName) return &v;
  return nullptr;
}

std::string statusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

HttpServer::HttpServer(HttpHandler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::start(int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail(std::string("listen: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // On failure the descriptor stays in listenFd_, and stop() closes it.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
    return fail(std::string("listen: ") + std::strerror(errno));
  // Port 0 lets the kernel choose, so the real port has to be read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return port_;
}

void HttpServer::stop() {
  // The first call does the work; later ones, such as the destructor's, return at once. A handler
  // must not make that first call, because its own thread is among those joined below.
  if (stopping_.exchange(true)) return;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  // The accept thread is joined before the socket is closed, so it cannot poll a descriptor number
  // that has been reused, and no connection is added after this point.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  // The workers are moved out and joined without the lock, since serve() takes the same mutex
  // before it ends and would otherwise deadlock with this join.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Only the reading side: an answer being written still goes out.
    for (int fd : connections_) ::shutdown(fd, SHUT_RD);
    workers.swap(workers_);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 200 ms limit makes the loop look at stopping_ again even when nobody connects.
    if (::poll(&p, 1, 200) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Small writes such as single event frames go out at once instead of waiting for earlier data
    // to be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    connections_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  std::string buffer;
  char chunk[65536];
  // Returns false when the peer closes, on an error, and after stop() has shut down the reading
  // side; serve() then leaves through done.
  auto readMore = [&]() {
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  };
  bool keepAlive = true;
  while (keepAlive && !stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // The limit is tested while the blank line is still missing. An oversized head closes the
      // connection without an answer.
      if (buffer.size() > kMaxHead || !readMore()) goto done;
    }
    {
      HttpRequest req;
      std::string_view headText(buffer.data(), end);
      auto lineEnd = headText.find("\r\n");
      std::string_view requestLine = headText.substr(0, lineEnd);
      auto sp1 = requestLine.find(' ');
      auto sp2 = requestLine.rfind(' ');
      // The target lies between the first and the last space: in "GET /a HTTP/1.1" they are at 3
      // and 6, so two characters are taken from position 4. With fewer than two spaces the
      // connection is closed.
      if (sp1 == std::string_view::npos || sp2 == sp1) goto done;
      req.method = std::string(requestLine.substr(0, sp1));
      req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
      // A copy: the buffer it comes from is erased and grown below.
      const std::string version(requestLine.substr(sp2 + 1));
      std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : headText.substr(lineEnd + 2);
      while (!rest.empty()) {
        auto e = rest.find("\r\n");
        std::string_view line = rest.substr(0, e);
        rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        req.headers.emplace_back(lower(std::string(line.substr(0, colon))), std::string(value));
      }
      // This invalidates headText and the views cut from it; what is needed later has been copied
      // into req and version. Bytes past the blank line stay as the start of the body.
      buffer.erase(0, end + 4);

      // Chunked bodies are not decoded, so the start of the next request could not be found; the
      // connection has to end after the 411.
      if (const auto* te = req.header("transfer-encoding"); te && lower(*te) != "identity") {
        sendAll(fd, head(411, {{"Content-Length", "0"}}) + "Connection: close\r\n\r\n");
        goto done;
      }
      std::size_t length = 0;
      // A missing header means an empty body. Text that does not start with a number, or a number
      // too large for the type, makes stoull throw, and the connection closes without an answer.
      if (const auto* cl = req.header("content-length")) {
        try {
          length = std::stoull(*cl);
        } catch (...) {
          goto done;
        }
      }
      if (length > kMaxBody) {
        sendAll(fd, head(413, {{"Content-Length", "0"}}) + "Connection: close\r\n\r\n");
        goto done;
      }
      // Reads may run past this body; the surplus stays in the buffer as the beginning of the next
      // request.
      while (buffer.size() < length)
        if (!readMore()) goto done;
      req.body = buffer.substr(0, length);
      buffer.erase(0, length);

      const auto* conn = req.header("connection");
      // HTTP/1.1 connections persist unless the client says close; with another version the client
      // has to ask for keep-alive.
      keepAlive = version == "HTTP/1.1" ? !(conn && lower(*conn) == "close") : (conn && lower(*conn) == "keep-alive");

      auto q = req.target.find('?');
      req.path = decodePath(std::string_view(req.target).substr(0, q));
      if (q != std::string::npos) {
        std::string_view query = std::string_view(req.target).substr(q + 1);
        while (!query.empty()) {
          auto amp = query.find('&');
          auto pair = query.substr(0, amp);
          query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
          auto eq = pair.find('=');
          // A key without "=" gets an empty value, and a repeated key keeps its last one:
          // "a=1&b&a=2" gives a="2" and b="".
          req.query[formDecode(pair.substr(0, eq))] =
              eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1));
        }
      }

      ConnectionStream stream(fd, stopping_);
      std::optional<HttpResponse> response;
      try {
        response = handler_(req, stream);
      } catch (const std::exception& e) {
        // A fault in one request must not take the whole host down.
        response = HttpResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string("internal error: ") + e.what()};
      }
      if (!response) goto done;  // the handler streamed; the connection ends with it
      auto headers = response->headers;
      // The length is added here for each returned response, so handlers leave it out of their
      // headers.
      headers.emplace_back("Content-Length", std::to_string(response->body.size()));
      std::string out = head(response->status, headers);
      out += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
      // A HEAD answer keeps the length of the body it leaves out.
      if (req.method != "HEAD") out += response->body;
      if (!sendAll(fd, out)) goto done;
    }
  }
done:
  {
    // The descriptor leaves the set before it is closed; otherwise stop() could shut down an
    // unrelated descriptor that had been given the same number.
    std::lock_guard lock(mutex_);
    connections_.erase(fd);
  }
  ::close(fd);
}

}  // namespace iw::testhost
