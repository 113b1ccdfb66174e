/*
 * Checks on real files which paths get a token, what their entries say, and that a token can be
 * taken once.
 */
#include "services/file_tokens.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

namespace iw {
namespace {

namespace fs = std::filesystem;

TEST(RegisterFiles, RecordsRegularFilesUnderOneTimeTokensAndLeavesOthersOut) {
  // The process id keeps test processes running side by side apart; a directory left by an earlier
  // run is removed first.
  fs::path dir = fs::temp_directory_path() / ("iw-tokens-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "a.txt") << "hello"; }
  { std::ofstream(dir / "b\xff.md") << ""; }
  // The link is listed under its own name but with the size of its target, 5.
  fs::create_symlink(dir / "a.txt", dir / "link");

  FileTokenStore store(10);
  auto entries = registerFiles({dir / "a.txt", dir / "folder", dir / "missing", dir / "b\xff.md", dir / "link"}, store);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0]["name"], "a.txt");
  EXPECT_EQ((*entries)[0]["size"], 5);
  EXPECT_EQ((*entries)[1]["name"], "b\xEF\xBF\xBD.md");
  EXPECT_EQ((*entries)[2]["name"], "link");
  EXPECT_EQ((*entries)[2]["size"], 5);
  const std::regex hex32("[0-9a-f]{32}");
  for (const auto& e : *entries) EXPECT_TRUE(std::regex_match(e["token"].get<std::string>(), hex32));
  // The object's text starts with a brace, so its first member begins at index 1.
  EXPECT_EQ(entries->at(0).dump().find("\"token\""), 1u) << "members in order token, name, size";

  const std::string token = (*entries)[0]["token"];
  EXPECT_EQ(store.take(token), dir / "a.txt");
  EXPECT_EQ(store.take(token), std::nullopt) << "a token is good for one read";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace iw
