/*
 * Runs the dispatcher against a fake host and checks the command table, the input rules, the run
 * modes and the failure texts. Fixture sends a call and waits on a promise for its reply, so most
 * tests read like plain function calls whatever the command's mode. Tests about timing or many
 * calls at once use dispatch directly, and the header test calls Dispatcher::check without running
 * a handler. The fixture's secret store lets tests look at effects and inject failures.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw {
namespace {

// FakeHost is a base class, so host is built before the dispatcher that refers to it and destroyed
// after the dispatcher has shut down.
struct Fixture : ::testing::Test, testing::FakeHost<> {
  Dispatcher dispatcher{host, 2};

  // Blocks until the reply arrives, which keeps the locals captured by reference alive for a
  // handler on another thread. The count rises before set_value, so it can be read once get
  // returns.
  CommandResult call(CommandCall c) {
    std::promise<CommandResult> p;
    int replies = 0;
    dispatcher.dispatch(std::move(c), [&](CommandResult r) {
      ++replies;
      p.set_value(std::move(r));
    });
    auto r = p.get_future().get();
    EXPECT_EQ(replies, 1);
    return r;
  }
  // Leaves the body unset, so sending a raw-body command this way tests the missing-body case.
  CommandResult named(std::string name, nlohmann::json args) {
    return call({std::move(name), std::move(args), std::nullopt, {}});
  }
  CommandResult raw(std::string name, std::string body, HeaderList headers) {
    return call({std::move(name), std::nullopt, std::move(body), std::move(headers)});
  }
};

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  auto table = commandTable();
  ASSERT_EQ(table.size(), 28u);
  std::set<std::string_view> names;
  for (const auto& c : table) names.insert(c.name);
  // A set drops duplicates, so equal sizes prove that no name occurs twice.
  EXPECT_EQ(names.size(), 28u);
  EXPECT_EQ(findCommand("oauth_wait")->mode, Mode::Blocking);
  for (auto sync : {"oauth_cancel", "open_external", "open_help", "set_menu_language", "hide_window", "quit_now",
                    "quit_cancel"})
    EXPECT_EQ(findCommand(sync)->mode, Mode::Sync) << sync;
  for (auto rawAnswer : {"blob_get", "http_request", "read_picked", "read_import"})
    EXPECT_EQ(findCommand(rawAnswer)->answer, AnswerKind::Raw) << rawAnswer;
  for (auto body : {"blob_put", "http_request", "save_file"})
    EXPECT_EQ(findCommand(body)->input, Input::RawBody) << body;
}

TEST(CommandTable, MatchesNamesExactly) {
  EXPECT_NE(findCommand("boot"), nullptr);
  for (auto wrong : {"Boot", "boot ", "boo", "bootx", ""}) EXPECT_EQ(findCommand(wrong), nullptr);
  // The explicit length keeps the trailing NUL in the view: five bytes, so it must not match the
  // four of "boot".
  EXPECT_EQ(findCommand(std::string_view("boot\0", 5)), nullptr);
}

TEST_F(Fixture, RejectsUnknownCommandsAndBadArgumentsBeforeRunningAnything) {
  struct Case {
    std::string name;
    nlohmann::json args;
    std::string error;
  };
  // The first case passes null arguments and still gets the unknown-command text, because the name
  // is looked up before the arguments are checked.
  const Case cases[] = {
      {"nope", {}, "unknown command: nope"},
      {"secret_get", nlohmann::json::object(), "command secret_get: missing required argument name"},
      {"secret_get", {{"name", 5}}, "command secret_get: argument name must be a string"},
      {"secret_set", {{"name", "iw.a"}}, "command secret_set: missing required argument value"},
      {"db_execute", {{"sql", "select 1"}, {"params", "x"}}, "command db_execute: argument params must be an array"},
      {"secret_get", nlohmann::json::array(), "command secret_get: arguments must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto r = named(c.name, c.args);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // The refused secret_set named this entry, so its absence shows that the handler did not run.
  EXPECT_FALSE(secrets.keychainGet("iw.a")->has_value());
}

TEST_F(Fixture, AppliesTheHeaderRulesOfBodyCommands) {
  EXPECT_EQ(named("blob_put", {{"id", "x"}}).error(), "expected a binary body");
  EXPECT_EQ(named("save_file", nlohmann::json::object()).error(), "expected a binary body");
  EXPECT_EQ(raw("blob_put", "abc", {}).error(), "missing header x-blob-id");
  // 0x7F is one above the highest accepted byte, 0x7E. The explicit length makes the string's size
  // plain.
  EXPECT_EQ(raw("blob_put", "abc", {{"x-blob-id", std::string("ab\x7f", 3)}}).error(), "bad header x-blob-id");
  // An empty body is still a body, so this call gets as far as the header check. X-Name is found
  // despite its case, and the text uses the table's spelling.
  EXPECT_EQ(raw("save_file", "", {{"X-Name", std::string("a\x80", 2)}}).error(), "bad header x-name");
  // A named-argument call of http_request reads as an empty body; the meta header is still required.
  EXPECT_EQ(named("http_request", nlohmann::json::object()).error(), "missing header x-iw-meta");
  EXPECT_EQ(raw("secret_get", "x", {}).error(), "command secret_get takes named arguments, not a binary body");
}

TEST(HeaderRules, AcceptTabAndPrintableAsciiUnderAnyNameCase) {
  // c must stay alive while args is used, since the checked body is a view into it.
  CommandCall c{"blob_put", std::nullopt, std::string("bytes"), {{"X-BLOB-ID", "a\tb ~"}}};
  auto args = Dispatcher::check(*findCommand("blob_put"), c);
  ASSERT_TRUE(args.ok()) << args.error();
  // Covers the edges of the accepted range: tab, space (0x20) and tilde (0x7E).
  EXPECT_EQ(args->headers.at(0), "a\tb ~");
  EXPECT_EQ(args->body, "bytes");
}

TEST_F(Fixture, RunsSecretCommandsWithTheNameRule) {
  // A secret that was never stored is answered with null, not with a failure.
  EXPECT_EQ(named("secret_get", {{"name", "iw.never.v1"}})->json, nullptr);
  ASSERT_TRUE(named("secret_set", {{"name", "iw.a"}, {"value", "one"}}).ok());
  ASSERT_TRUE(named("secret_set", {{"name", "iw.a"}, {"value", "two"}}).ok());
  EXPECT_EQ(named("secret_get", {{"name", "iw.a"}})->json, "two");
  EXPECT_EQ(named("secret_delete", {{"name", "iw.a"}})->json, nullptr);
  // Deleting a second time succeeds as well, so callers need not check first.
  EXPECT_EQ(named("secret_delete", {{"name", "iw.a"}})->json, nullptr);
  EXPECT_EQ(named("secret_get", {{"name", "iw.a"}})->json, nullptr);
  for (auto refused : {"iw", "iw.dbKey.v1", "xx.session", "iw.a b"})
    EXPECT_EQ(named("secret_get", {{"name", refused}}).error(), "secret name is not allowed") << refused;
}

TEST_F(Fixture, ReportsStoreFailuresAsTheirText) {
  // The injected text comes back behind a "keychain: " prefix, which the expected error includes.
  secrets.setFailure("the keyring is locked");
  auto r = named("secret_get", {{"name", "iw.a"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "keychain: the keyring is locked");
}

TEST_F(Fixture, RunsSyncCommandsBeforeDispatchReturns) {
  bool replied = false;
  // No future is needed: the reply has set the flag by the time dispatch returns, on this same
  // thread.
  dispatcher.dispatch({"hide_window", nlohmann::json::object(), std::nullopt, {}}, [&](CommandResult r) {
    EXPECT_EQ(r->json, nullptr);
    replied = true;
  });
  EXPECT_TRUE(replied);
  EXPECT_EQ(app.hides.load(), 1);
}

// Puts 64 calls on two workers. Each writes a name of its own, so the result does not depend on
// the order in which they run.
TEST_F(Fixture, RunsManyAsyncCallsConcurrentlyAndRepliesToEach) {
  std::vector<std::future<CommandResult>> results;
  std::vector<std::shared_ptr<std::promise<CommandResult>>> promises;
  for (int i = 0; i < 64; ++i) {
    // A Reply is a std::function and needs a copyable callable; a promise can only be moved, so
    // the lambda holds it by shared_ptr.
    auto p = std::make_shared<std::promise<CommandResult>>();
    results.push_back(p->get_future());
    dispatcher.dispatch({"secret_set", nlohmann::json{{"name", "iw.n" + std::to_string(i)}, {"value", "v"}},
                         std::nullopt, {}},
                        [p](CommandResult r) { p->set_value(std::move(r)); });
  }
  // Waiting for all the replies first means that every write is done before the store is read
  // below.
  for (auto& f : results) EXPECT_TRUE(f.get().ok());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(secrets.keychainGet("iw.n" + std::to_string(i))->value_or(""), "v");
}

TEST_F(Fixture, FlattensMultiLineFailuresToOneLine) {
  // The line feed becomes a single space in the expected text.
  secrets.setFailure("first line\nsecond line");
  auto r = named("secret_get", {{"name", "iw.a"}});
  EXPECT_EQ(r.error(), "keychain: first line second line");
}

}  // namespace
}  // namespace iw
