/*
 * Pins down the bridge's text formats first in isolation and then against the real Dispatcher. The
 * isolated tests feed addresses, bodies and answers to the free functions and compare the exact
 * output, mostly from tables of cases. The fixture at the end joins decoding, dispatch and
 * encoding into one blocking round trip, with an in-memory secret store and recording doubles in
 * place of the desktop. There both channels must lead to the same command behaviour.
 */
#include "platform/bridge_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "app/dispatcher.h"
#include "app/test_doubles.h"

namespace iw {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compares names exactly, case included, and returns the first match. A missing header gives
// "(absent)", so that it differs from a header with an empty value.
std::string header(const HttpReply& reply, std::string_view name) {
  for (const auto& [n, v] : reply.headers)
    if (n == name) return v;
  return "(absent)";
}

// The upper-case address shows that scheme and host ignore case, and the query case that only the
// path gives the name. A port or user name makes the address foreign even though the host is still
// localhost.
TEST(IpcAddress, NamesTheCommandOnlyForTheIpcOriginItself) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ipc://localhost/boot", "boot"},
      {"ipc://localhost/db_execute?ignored=1", "db_execute"},
      {"IPC://LOCALHOST/hide_window", "hide_window"},
      {"ipc://localhost/", std::nullopt},
      {"ipc://localhost", std::nullopt},
      {"ipc://elsewhere/boot", std::nullopt},
      {"ipc://localhost:8080/boot", std::nullopt},
      {"ipc://user@localhost/boot", std::nullopt},
      {"app://localhost/boot", std::nullopt},
      {"not a uri", std::nullopt},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(ipcCommandName(uri), name) << uri;
}

TEST(Navigation, StaysOnTheAppsOwnPagesAndEmptyFrames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"app://localhost.example.com/index.html", false},
      {"app://user@localhost/index.html", false},
      {"app://localhost:1/index.html", false},
      {"https://example.com/", false},
      {"http://localhost/", false},
      {"file:///etc/passwd", false},
      {"ipc://localhost/boot", false},
      {"data:text/html,<p>x</p>", false},
      {"about:config", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(isNavigationAllowed(uri), allowed) << uri;
}

TEST(PageReply, ServesTheIndexWithItsTypeAndThePolicyThatOnlyAllowsTheIpcOrigin) {
  for (const char* uri : {"app://localhost/index.html", "app://localhost/"}) {
    HttpReply reply = pageReply(uri);
    EXPECT_EQ(reply.status, 200) << uri;
    EXPECT_EQ(header(reply, "Content-Type"), "text/html; charset=utf-8") << uri;
    // The semicolon in the expected text matters: it shows that the directive ends right after the
    // ipc origin and lists no further source.
    EXPECT_THAT(header(reply, "Content-Security-Policy"), HasSubstr("connect-src ipc://localhost;")) << uri;
    EXPECT_THAT(reply.body, HasSubstr("<html")) << uri;
  }
}

// The first two addresses have the right origin but name no file; the other two fail on host and
// on scheme before a file is looked up.
TEST(PageReply, AnswersNotFoundForUnknownFilesAndForeignHosts) {
  for (const char* uri : {"app://localhost/missing.js", "app://localhost/assets/", "app://other/index.html",
                          "https://localhost/index.html"}) {
    EXPECT_EQ(pageReply(uri).status, 404) << uri;
  }
}

TEST(IpcRequest, KeepsAnOctetStreamBodyAsRawBytes) {
  // The explicit length is needed because the literal starts with a NUL, which would otherwise
  // give an empty string. The 11 bytes are the NUL, 0xff and the nine characters of "{not json".
  const std::string bytes("\0\xff{not json", 11);
  // The second spelling only matches if the type is lower-cased and cut at the semicolon.
  for (const char* type : {"application/octet-stream", "Application/Octet-Stream; charset=binary"}) {
    auto call = decodeIpcRequest("blob_put", {{"Content-Type", type}, {"x-blob-id", "ab"}}, bytes);
    ASSERT_TRUE(call.ok()) << type;
    EXPECT_EQ(call->body, bytes) << type;
    // An unset args, as opposed to an empty object, is what marks the call as raw.
    EXPECT_FALSE(call->args.has_value()) << type;
    EXPECT_EQ(call->headers.size(), 2u) << type;
  }
}

// Anything but the octet-stream type is read as JSON, including text/plain and a request with no
// type. An array passes too, since decoding does not insist on an object; blank bodies become an
// empty object.
TEST(IpcRequest, ReadsAnyOtherBodyAsJsonArgumentsAndAnEmptyOneAsNone) {
  struct Case {
    HeaderList headers;
    std::string body;
    nlohmann::json args;
  };
  const std::vector<Case> cases = {
      {{{"content-type", "application/json"}}, R"({"name":"iw.x.v1"})", nlohmann::json{{"name", "iw.x.v1"}}},
      {{}, R"({"lang":"ru"})", nlohmann::json{{"lang", "ru"}}},
      {{{"content-type", "text/plain"}}, "[1,2]", nlohmann::json::array({1, 2})},
      {{{"content-type", "application/json"}}, "", nlohmann::json::object()},
      {{}, "  \r\n", nlohmann::json::object()},
  };
  for (const auto& [headers, body, args] : cases) {
    auto call = decodeIpcRequest("cmd", headers, body);
    ASSERT_TRUE(call.ok()) << body;
    EXPECT_EQ(call->args, args) << body;
    EXPECT_FALSE(call->body.has_value()) << body;
  }
}

TEST(IpcRequest, RejectsUnreadableJsonWithTheParsersOwnOneLineText) {
  // In order: a cut-off object, a missing value, a broken literal, and a string that holds a byte
  // that is not valid UTF-8. Bad input bytes are refused here, whereas jsonText replaces them on
  // output.
  for (const char* body : {"{", "{\"a\":}", "nul", "{\"s\":\"\xff\"}"}) {
    auto call = decodeIpcRequest("cmd", {{"Content-Type", "application/json"}}, body);
    ASSERT_FALSE(call.ok()) << body;
    EXPECT_THAT(call.error(), StartsWith("invalid arguments: ")) << body;
    // The text has to go on after the prefix, so the parser's own message must be included.
    EXPECT_GT(call.error().size(), std::string("invalid arguments: ").size()) << body;
    EXPECT_EQ(call.error().find('\n'), std::string::npos) << body;
  }
}

TEST(IpcReply, EncodesEachKindOfAnswerAndAlwaysAllowsThePageOrigin) {
  struct Case {
    CommandResult result;
    int status;
    std::string type, body;
  };
  std::vector<Case> cases;
  cases.push_back({Answer::value({{"created", true}}), 200, "application/json", R"({"created":true})"});
  cases.push_back({Answer::null(), 200, "application/json", "null"});
  // The length keeps the NUL in the middle; as a plain literal the string would end after its
  // first byte.
  cases.push_back({Answer::raw(std::string("\x01\x00\x02", 3)), 200, "application/octet-stream",
                   std::string("\x01\x00\x02", 3)});
  cases.push_back({fail("unknown file token"), 400, "text/plain; charset=utf-8", "unknown file token"});
  // The loop variable is not const because encodeIpcReply takes over the result, which is moved
  // out of the case. Only the expected values are read afterwards.
  for (auto& c : cases) {
    HttpReply reply = encodeIpcReply(std::move(c.result));
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(header(reply, "Content-Type"), c.type) << c.body;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), "app://localhost") << c.body;
  }
  // A refusal made before any command runs needs the header as well, or the page could not read
  // why it was refused.
  HttpReply refused = ipcFailureReply(405, "ipc: commands are sent with POST");
  EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "app://localhost");
}

TEST(IpcReply, TurnsInvalidUtf8InAJsonAnswerIntoReplacementCharacters) {
  // The literal is split after \xff because a following b would be read as another hex digit of
  // the escape. The expected bytes EF BF BD are U+FFFD in UTF-8.
  HttpReply reply = encodeIpcReply(Answer::value(Json::array({{{"name", "a\xff" "b"}}})));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "[{\"name\":\"a\xEF\xBF\xBD" "b\"}]");
}

TEST(MessageCall, ReadsTheArgumentTextAsTheIpcSchemeReadsAJsonBody) {
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {R"({"sql":"SELECT ?","params":[1,"é",null]})", nlohmann::json{{"sql", "SELECT ?"}, {"params", {1, "é", nullptr}}}},
      {"{}", nlohmann::json::object()},
      {"", nlohmann::json::object()},
      {"[1]", nlohmann::json::array({1})},
  };
  for (const auto& [text, args] : cases) {
    auto call = decodeMessageCall("db_execute", text);
    ASSERT_TRUE(call.ok()) << text;
    EXPECT_EQ(call->name, "db_execute");
    EXPECT_EQ(call->args, args) << text;
    EXPECT_FALSE(call->body.has_value()) << text;
    EXPECT_TRUE(call->headers.empty()) << text;
  }
  for (const char* text : {"{", "{\"a\":}"}) {
    auto call = decodeMessageCall("db_execute", text);
    ASSERT_FALSE(call.ok()) << text;
    // The whole error text is compared with that of the ipc decoder, so the page sees the same
    // message on either channel.
    EXPECT_EQ(call.error(), decodeIpcRequest("db_execute", {}, text).error()) << text;
  }
}

TEST(MessageReply, AnswersJsonTextOrTheFailureTextAndRefusesRawBytes) {
  struct Case {
    CommandResult result;
    bool ok;
    std::string text;
  };
  std::vector<Case> cases;
  // Key order counts: "b" must stay ahead of "a", so the case also fixes that Json writes keys in
  // the order they were given.
  cases.push_back({Answer::value(Json::array({{{"b", 1}, {"a", "\xff"}}})), true, "[{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}]"});
  cases.push_back({Answer::null(), true, "null"});
  cases.push_back({fail("no such table: notes"), false, "no such table: notes"});
  for (auto& c : cases) {
    MessageReply reply = encodeMessageReply(std::move(c.result));
    EXPECT_EQ(reply.ok, c.ok) << c.text;
    EXPECT_EQ(reply.text, c.text);
  }
  // The answer itself is a success; it is refused because a message cannot carry bytes, and the
  // text must say so.
  MessageReply raw = encodeMessageReply(Answer::raw("\x01"));
  EXPECT_FALSE(raw.ok);
  EXPECT_THAT(raw.text, HasSubstr("raw bytes"));
}

TEST(HostEvent, DispatchesTheNameAndPayloadAsJsonInTheHostEvent) {
  EXPECT_EQ(hostEventScript("menu", "close-window"),
            R"(window.dispatchEvent(new CustomEvent("inkwarden-host-event",{detail:{name:"menu",payload:"close-window"}})))");
  // A nullptr payload still produces the payload key, with null as its value.
  EXPECT_EQ(hostEventScript("quit-requested", nullptr),
            R"(window.dispatchEvent(new CustomEvent("inkwarden-host-event",{detail:{name:"quit-requested",payload:null}})))");
}

// The file name mixes a quote, a backslash, a newline, text that tries to close the call, and the
// line separator U+2028, which older JavaScript did not accept inside string literals.
TEST(HostEvent, EscapesPayloadTextSoItCannotBreakOutOfTheScript) {
  const Json payload = Json::array(
      {{{"token", "t"}, {"name", "a\"b\\c\n'); alert(1); ('\xe2\x80\xa8.md"}, {"size", 3}}});
  const std::string script = hostEventScript("files-dropped", payload);
  const std::string prefix = R"(window.dispatchEvent(new CustomEvent("inkwarden-host-event",{detail:{name:"files-dropped",payload:)";
  ASSERT_THAT(script, StartsWith(prefix));
  // These four characters close the detail object, the options object and the two calls. Cutting
  // off this tail and the prefix leaves just the payload for the parse below.
  ASSERT_EQ(script.substr(script.size() - 4), "}}))");
  // What sits between is exactly one JSON value, equal to the payload.
  EXPECT_EQ(Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 4)), payload);
}

// The shell's protocol against the real dispatcher: what the page sends is
// what the command table expects.
class MemorySecrets : public SecretStore {
 public:
  Result<std::optional<std::string>> keychainGet(std::string_view name) override {
    auto it = items_.find(std::string(name));
    // An unknown name is a successful result holding an empty optional, not an error.
    return it == items_.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  Result<void> keychainSet(std::string_view name, std::string_view value) override {
    items_[std::string(name)] = value;
    return success();
  }
  Result<void> keychainDelete(std::string_view name) override {
    // Erasing a name that is not there does nothing, so deleting twice also succeeds.
    items_.erase(std::string(name));
    return success();
  }

 private:
  std::map<std::string, std::string> items_;
};

// Runs a request the whole way from request body to encoded reply, with the real command table in
// between.
class IpcThroughTheDispatcher : public ::testing::Test {
 protected:
  HttpReply send(std::string name, HeaderList headers, std::string body) {
    auto call = decodeIpcRequest(std::move(name), std::move(headers), std::move(body));
    if (!call) return ipcFailureReply(400, call.error());
    // The callback captures the promise by reference, which works because get() blocks until the
    // reply is delivered. It must run exactly once: a second set_value would throw, and without
    // the first the test would hang.
    std::promise<HttpReply> done;
    dispatcher.dispatch(std::move(*call), [&](CommandResult r) { done.set_value(encodeIpcReply(std::move(r))); });
    return done.get_future().get();
  }

  // Order matters here: host is built from the members above it and dispatcher from host.
  // Destruction runs in reverse, so the dispatcher goes first while everything it was built from
  // still exists.
  AppState state{"/nonexistent/inkwarden-test"};
  MemorySecrets secrets;
  testing::RecordingEvents events;
  testing::RecordingApp app;
  testing::NoDialogs dialogs;
  testing::RecordingLinks links;
  HostContext host{state, secrets, events, app, dialogs, {"en"}, links};
  Dispatcher dispatcher{host, 2};
};

TEST_F(IpcThroughTheDispatcher, RunsACommandSentAsJsonAndAnswersItsValue) {
  // An empty body under a JSON type is a call without arguments, which is enough for this command.
  HttpReply reply = send("hide_window", {{"Content-Type", "application/json"}}, "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(app.hides, 1);

  send("secret_set", {{"Content-Type", "application/json"}}, R"({"name":"iw.a.v1","value":"é"})");
  reply = send("secret_get", {{"Content-Type", "application/json"}}, R"({"name":"iw.a.v1"})");
  EXPECT_EQ(reply.status, 200);
  // The body is JSON text, quotes included, so it is parsed before the comparison. The accented
  // letter checks that UTF-8 survives storing and reading.
  EXPECT_EQ(nlohmann::json::parse(reply.body), "é");
}

TEST_F(IpcThroughTheDispatcher, RunsACommandSentAsAMessageLikeOneSentAsJson) {
  // Shadows the fixture's send inside this test, so that the calls below go through the message
  // decoder and encoder.
  auto send = [&](std::string name, std::string_view args) {
    auto call = decodeMessageCall(std::move(name), args);
    if (!call) return MessageReply{false, call.error()};
    std::promise<MessageReply> done;
    dispatcher.dispatch(std::move(*call), [&](CommandResult r) { done.set_value(encodeMessageReply(std::move(r))); });
    return done.get_future().get();
  };
  EXPECT_TRUE(send("secret_set", R"({"name":"iw.a.v1","value":"é"})").ok);
  MessageReply value = send("secret_get", R"({"name":"iw.a.v1"})");
  EXPECT_TRUE(value.ok);
  EXPECT_EQ(nlohmann::json::parse(value.text), "é");

  // Valid JSON with a number where the command expects a string: decoding succeeds, the failure
  // comes from the dispatch, and its text has to mention the argument.
  MessageReply wrongType = send("secret_get", R"({"name":1})");
  EXPECT_FALSE(wrongType.ok);
  EXPECT_THAT(wrongType.text, HasSubstr("name"));
  EXPECT_FALSE(send("blob_put", "{}").ok);  // a body command has no place here
}

// Failures from different stages share status 400: an unknown command, a raw body for a command
// with named arguments and a missing header come out of the dispatch, while broken JSON stops in
// send before it.
TEST_F(IpcThroughTheDispatcher, AnswersFailuresAsBadRequestsWithTheirText) {
  HttpReply unknown = send("no_such_command", {}, "");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(unknown.body, HasSubstr("no_such_command"));

  HttpReply rawToNamed = send("hide_window", {{"Content-Type", "application/octet-stream"}}, "x");
  EXPECT_EQ(rawToNamed.status, 400);
  // The counter shows that the command was refused before it ran and did not merely report an
  // error afterwards.
  EXPECT_EQ(app.hides, 0);

  HttpReply noHeader = send("blob_put", {{"Content-Type", "application/octet-stream"}}, "bytes");
  EXPECT_EQ(noHeader.status, 400);
  EXPECT_EQ(noHeader.body, "missing header x-blob-id");

  HttpReply badJson = send("secret_get", {{"Content-Type", "application/json"}}, "{\"name\":");
  EXPECT_EQ(badJson.status, 400);
  EXPECT_THAT(badJson.body, StartsWith("invalid arguments: "));
}

}  // namespace
}  // namespace iw
