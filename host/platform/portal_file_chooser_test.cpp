/*
 * Drives the portal's file dialogs against a separate portal process, and checks the glob
 * rewriting on its own. A dialog test starts that process first, because connect() answers nullptr
 * when no portal offers a file chooser. It then asks for a dialog with a callback that stores the
 * outcome; where the answer comes over the bus, waitFor turns the main context until it is there.
 * Environment variables choose how the process answers, and the options it received are read back
 * from its output.
 */
#include "platform/portal_file_chooser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace iw {
namespace {

TEST(PortalGlob, MakesSuffixPatternsMatchEitherCase) {
  // Letters after "*." become a pair of both cases while digits and dots stay, so "*.7z" gives
  // "*.7[zZ]". A pattern with another wildcard in its suffix, one that does not start with "*.",
  // or one with an empty suffix is expected back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"*.md", "*.[mM][dD]"},
      {"*.tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*.7z", "*.7[zZ]"},
      {"*.m?", "*.m?"},
      {"notes*", "notes*"},
      {"*.", "*."},
  };
  for (const auto& [pattern, glob] : cases) EXPECT_EQ(portalGlob(pattern), glob) << pattern;
}

// The stand-in portal on the tests' private session bus; it prints each
// request's options on a line of its own.
using Env = std::vector<std::pair<const char*, const char*>>;

// Runs the portal process for the length of one test. Declare it before the chooser, so that the
// chooser is destroyed while the portal still runs.
class FakePortal {
 public:
  explicit FakePortal(const Env& env) {
    gchar** envp = g_get_environ();
    // g_environ_setenv may move the array, so its result has to replace envp. The variables go
    // into this copy; the test's own environment stays as it is.
    for (const auto& [name, value] : env) envp = g_environ_setenv(envp, name, value, TRUE);
    const char* argv[] = {IW_FAKE_PORTAL, "light", nullptr};
    int out = -1;
    GError* raw = nullptr;
    const bool spawned = g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), envp, G_SPAWN_DEFAULT, nullptr,
                                                  nullptr, &pid_, nullptr, &out, nullptr, &raw);
    g_strfreev(envp);
    GErrorPtr error(raw);
    if (!spawned) {
      ADD_FAILURE() << "the stand-in portal did not start: " << error->message;
      return;
    }
    out_ = fdopen(out, "r");
    // Reading blocks here, so a test goes on to connect() after the child has reported itself
    // ready.
    EXPECT_EQ(nextLine(), "ready");
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  ~FakePortal() {
    // After a failed start pid_ is still 0, and kill() with 0 would signal the tests' whole
    // process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (out_) fclose(out_);
    // The next portal can only own the name once the bus has let it go.
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Waits about 2 s at most when the bus answers promptly (200 rounds of 10 ms). A failed call
    // leaves has at FALSE and ends the wait too.
    for (int i = 0; i < 200 && bus; ++i) {
      GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
                                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                                    nullptr);
      gboolean has = FALSE;
      if (owned) g_variant_get(owned, "(b)", &has), g_variant_unref(owned);
      if (!has) break;
      g_usleep(10000);
    }
    if (bus) g_object_unref(bus);
  }
  // Blocks until the child writes a line. An empty string stands for the end of its output or a
  // portal that did not start.
  std::string nextLine() {
    char line[4096];
    if (!out_ || !fgets(line, sizeof line, out_)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  GPid pid_ = 0;
  FILE* out_ = nullptr;
};

Result<PortalFileChooser::Uris> waitFor(std::optional<Result<PortalFileChooser::Uris>>& outcome) {
  // The answer is delivered by the main context on this very thread, so sleeping alone would never
  // see it. The iterations do not block, which lets the deadline end the wait when nothing
  // arrives.
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!outcome && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  if (!outcome) return fail("no answer within 10 s");
  return std::move(*outcome);
}

TEST(PortalFileChooser, OpenAnswersThePickedFilesAndSendsTheFilters) {
  FakePortal fake(Env{{"FAKE_PORTAL_PICK", "file:///tmp/a%20b.md file:///tmp/c.txt"}});
  auto chooser = PortalFileChooser::connect();
  ASSERT_TRUE(chooser);
  std::optional<Result<PortalFileChooser::Uris>> outcome;
  chooser->open("", "Import", {{"Markdown", {"*.md"}}}, true, [&](auto got) { outcome = std::move(got); });
  auto got = waitFor(outcome);
  ASSERT_TRUE(got) << got.error();
  // The outcome has two layers: the Result says whether a dialog could be shown, the optional
  // inside it whether the user chose something.
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, (std::vector<std::string>{"file:///tmp/a%20b.md", "file:///tmp/c.txt"}));
  const std::string request = fake.nextLine();
  EXPECT_NE(request.find("OpenFile parent= title=Import"), std::string::npos) << request;
  EXPECT_NE(request.find("'multiple': <true>"), std::string::npos) << request;
  EXPECT_NE(request.find("[('Markdown', [(uint32 0, '*.[mM][dD]')])]"), std::string::npos) << request;
}

TEST(PortalFileChooser, ACancelledDialogAnswersNoFiles) {
  FakePortal fake(Env{});
  auto chooser = PortalFileChooser::connect();
  ASSERT_TRUE(chooser);
  std::optional<Result<PortalFileChooser::Uris>> outcome;
  chooser->open("", "Attach", {}, false, [&](auto got) { outcome = std::move(got); });
  auto got = waitFor(outcome);
  // A cancel has to be a success holding nullopt; a failure would make the caller show its own
  // dialog.
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(*got);
}

TEST(PortalFileChooser, SaveSuggestsTheNameAndAnswersTheChosenLocation) {
  FakePortal fake(Env{{"FAKE_PORTAL_SAVE_DIR", "/tmp/exports"}});
  auto chooser = PortalFileChooser::connect();
  ASSERT_TRUE(chooser);
  std::optional<Result<PortalFileChooser::Uris>> outcome;
  chooser->save("", "Notes 2026.zip", [&](auto got) { outcome = std::move(got); });
  auto got = waitFor(outcome);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  // The suggested name goes out as plain text, and the answer comes back as a URI, with the space
  // as %20.
  EXPECT_EQ(**got, (std::vector<std::string>{"file:///tmp/exports/Notes%202026.zip"}));
  EXPECT_NE(fake.nextLine().find("'current_name': <'Notes 2026.zip'>"), std::string::npos);
}

TEST(PortalFileChooser, ClosingAnswersAnOpenDialogAsCancelled) {
  FakePortal fake(Env{{"FAKE_PORTAL_PICK", "file:///tmp/a.md"}});
  auto chooser = PortalFileChooser::connect();
  ASSERT_TRUE(chooser);
  std::optional<Result<PortalFileChooser::Uris>> outcome;
  chooser->open("", "Import", {}, false, [&](auto got) { outcome = std::move(got); });
  chooser->closeAll();
  // The loop has not turned since open(), so this holds only if closeAll() calls the callback
  // before it returns.
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(*outcome);
  EXPECT_FALSE(**outcome);
  // The portal's late answer finds nothing to answer.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

}  // namespace
}  // namespace iw
