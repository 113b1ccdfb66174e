/*
 * Routes HTTP requests to the page, the event stream, application commands and test controls.
 * handle() checks the Host header first, then the token for everything but the page, and passes
 * the request on. ipc() turns a request into a dispatcher call and blocks its connection thread
 * until the result is there; control() plays the part of the desktop by emitting events or
 * queueing dialog answers. Events from either path reach clients through streamEvents(), which
 * holds a connection thread for as long as the stream lasts.
 */
#include "testhost/testhost.h"

#include <future>

#include "app/page_assets.h"
#include "app/quit.h"
#include "common/json_parse.h"
#include "services/file_tokens.h"

namespace iw::testhost {
namespace {

HttpResponse text(int status, std::string body) {
  return HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

HttpResponse jsonOk(const Json& value) {
  return HttpResponse{200, {{"Content-Type", "application/json"}}, value.dump()};
}

// Differences are gathered over the full length instead of returning at the first one, so the time
// taken does not tell how many leading characters of a token were right.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Parameters, trailing spaces and case are ignored: "Application/Octet-Stream ; a=b" counts as
// binary. A missing header does not.
bool isOctetStream(const HttpRequest& req) {
  const std::string* type = req.header("content-type");
  if (!type) return false;
  std::string t = type->substr(0, type->find(';'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "application/octet-stream";
}

}  // namespace

// The handler given to server_ uses the other members. server_ is declared last, so it is built
// after them and destroyed before them.
TestHost::TestHost(HostContext& host, EventHub& events, ScriptedDialogs& dialogs, std::string token)
    : host_(host),
      events_(events),
      dialogs_(dialogs),
      token_(std::move(token)),
      dispatcher_(host, 4),
      server_([this](const HttpRequest& req, HttpStream& stream) { return handle(req, stream); }) {}

TestHost::~TestHost() { stop(); }

Result<int> TestHost::start(int port) { return server_.start(port); }

// The order matters. Closing the events and dialogs releases threads waiting on them, which
// server_.stop() needs in order to join its workers. The dispatcher goes last because a worker
// inside ipc() is still waiting for its answer.
void TestHost::stop() {
  events_.closeAll();
  dialogs_.close();
  server_.stop();
  dispatcher_.shutdown();
}

bool TestHost::hostAllowed(const HttpRequest& req) const {
  const std::string* h = req.header("host");
  if (!h) return false;
  const std::string port = std::to_string(server_.port());
  return *h == "127.0.0.1:" + port || *h == "localhost:" + port;
}

std::optional<HttpResponse> TestHost::handle(const HttpRequest& req, HttpStream& stream) {
  // A page on another site could reach a loopback port through a rebound DNS
  // name; such requests carry a foreign Host header.
  if (!hostAllowed(req)) return text(403, "forbidden host");

  if (req.method == "GET" && (req.path == "/" || req.path.rfind("/assets/", 0) == 0 || req.path == "/index.html")) {
    auto file = loadPageFile(req.path);
    if (!file) return text(404, "not found");
    const std::string origin = "http://" + *req.header("host");
    return HttpResponse{200,
                        {{"Content-Type", file->mimeType},
                         {"Content-Security-Policy", contentSecurityPolicy(origin + "/ipc/ " + origin + "/events")},
                         {"Cache-Control", "no-store"}},
                        std::move(file->content)};
  }

  if (req.method == "GET" && req.path == "/events") {
    // A browser's EventSource cannot set request headers, so the stream takes its token from the
    // query.
    auto it = req.query.find("token");
    if (it == req.query.end() || !constantTimeEqual(it->second, token_)) return text(403, "bad token");
    streamEvents(stream);
    return std::nullopt;
  }

  const bool isIpc = req.path.rfind("/ipc/", 0) == 0;
  const bool isControl = req.path.rfind("/control/", 0) == 0;
  if (!isIpc && !isControl) return text(404, "not found");
  const std::string* token = req.header("x-iw-token");
  // The token is tested before the method, so a GET without a token gets 403 and not 405.
  if (!token || !constantTimeEqual(*token, token_)) return text(403, "bad token");
  if (req.method != "POST") return text(405, "use POST");
  // Cuts off the prefix, which is 5 characters here and 9 for "/control/": "/ipc/secret_get"
  // becomes "secret_get". The view points into req, which outlives the call.
  if (isIpc) return ipc(req, std::string_view(req.path).substr(5));
  return control(req, std::string_view(req.path).substr(9));
}

HttpResponse TestHost::ipc(const HttpRequest& req, std::string_view command) {
  CommandCall call;
  call.name = std::string(command);
  for (const auto& h : req.headers) call.headers.push_back(h);
  // Binary content goes through untouched as the body; anything else is parsed as JSON arguments,
  // and an empty body stands for an empty object.
  if (isOctetStream(req)) {
    call.body = req.body;
  } else if (req.body.empty()) {
    call.args = nlohmann::json::object();
  } else {
    try {
      call.args = parseJson(req.body);
    } catch (const nlohmann::json::exception& e) {
      return text(400, std::string("invalid arguments: ") + e.what());
    }
  }
  // The callback refers to a promise on this stack. get() holds the function here until the value
  // is set, so the dispatcher has to call back, and just once, as a second set_value would throw.
  std::promise<CommandResult> answer;
  auto future = answer.get_future();
  dispatcher_.dispatch(std::move(call), [&answer](CommandResult r) { answer.set_value(std::move(r)); });
  CommandResult result = future.get();
  if (!result) return text(400, result.error());
  if (result->kind == AnswerKind::Raw)
    return HttpResponse{200, {{"Content-Type", "application/octet-stream"}}, std::move(result->bytes)};
  return jsonOk(result->json);
}

std::optional<HttpResponse> TestHost::control(const HttpRequest& req, std::string_view what) {
  nlohmann::json body;
  try {
    // An empty body counts as null: quit-request needs none, and an empty pick or save request
    // cancels the next dialog.
    body = req.body.empty() ? nlohmann::json() : nlohmann::json::parse(req.body);
  } catch (const nlohmann::json::exception& e) {
    return text(400, std::string("invalid JSON: ") + e.what());
  }
  // One element that is not a string rejects the whole list; an empty array is a valid, empty
  // list.
  auto paths = [&]() -> std::optional<std::vector<std::string>> {
    if (!body.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& p : body) {
      if (!p.is_string()) return std::nullopt;
      out.push_back(p.get<std::string>());
    }
    return out;
  };

  if (what == "menu") {
    if (!body.is_string()) return text(400, "expected a JSON string");
    host_.events.emit("menu", body);
  } else if (what == "drag-state") {
    if (!body.is_boolean()) return text(400, "expected a JSON boolean");
    host_.events.emit("drag-state", body);
  } else if (what == "drop") {
    auto list = paths();
    if (!list) return text(400, "expected a JSON array of paths");
    // The same steps as a drop on the real window.
    host_.events.emit("drag-state", false);
    auto entries = registerFiles({list->begin(), list->end()}, host_.state.pickedFiles);
    if (!entries) return text(400, entries.error());
    host_.events.emit("files-dropped", *entries);
  } else if (what == "pick") {
    if (body.is_null()) {
      // Queues a cancelled dialog, which is different from a queued empty list of paths.
      dialogs_.queueOpen(std::nullopt);
    } else {
      auto list = paths();
      if (!list) return text(400, "expected a JSON array of paths or null");
      dialogs_.queueOpen(std::move(*list));
    }
  } else if (what == "save") {
    if (body.is_null()) {
      dialogs_.queueSave(std::nullopt);
    } else if (body.is_string()) {
      dialogs_.queueSave(body.get<std::string>());
    } else {
      return text(400, "expected a JSON path or null");
    }
  } else if (what == "quit-request") {
    systemTerminationRequest(host_);
  } else {
    return text(404, "unknown control");
  }
  return jsonOk(nullptr);
}

void TestHost::streamEvents(HttpStream& stream) {
  // Subscribing comes before the first write, so an event emitted once the client has seen ":
  // connected" is already queued for it.
  auto sub = events_.subscribe();
  if (stream.begin(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}}) &&
      stream.write(": connected\n\n")) {
    for (;;) {
      std::deque<std::string> frames;
      {
        std::unique_lock lock(sub->mutex);
        sub->ready.wait_for(lock, std::chrono::seconds(10), [&] { return sub->closed || !sub->frames.empty(); });
        // Closing takes precedence over frames still in the queue; they are not sent.
        if (sub->closed) break;
        // Taking the whole queue at once lets the writes below run without the lock, so emit()
        // does not wait for a slow reader.
        frames.swap(sub->frames);
      }
      bool ok = true;
      // A comment line keeps idle streams alive and notices a gone reader.
      if (frames.empty()) ok = stream.write(": idle\n\n");
      // After one failed write the remaining frames are skipped.
      for (const auto& f : frames) ok = ok && stream.write(f);
      if (!ok) break;
    }
  }
  events_.unsubscribe(sub);
}

}  // namespace iw::testhost
