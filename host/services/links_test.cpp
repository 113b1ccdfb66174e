/*
 * Sends open_external and open_help by name through the test host, whose links object records the
 * URLs it was asked to open and can be told to fail. Success is therefore judged by that record,
 * and refusal by the error text and a record that has not grown.
 */
#include "services/links.h"

#include <gtest/gtest.h>

#include "storage/storage_test_host.h"

namespace iw {
namespace {

struct Links : ::testing::Test {
  testing::TempDir dir;
  testing::StorageHost host{dir.path()};

  CommandResult openExternal(const std::string& url) { return host.named("open_external", {{"url", url}}); }
  CommandResult openHelp(const std::string& kind, const std::string& lang) {
    return host.named("open_help", {{"kind", kind}, {"lang", lang}});
  }
};

TEST_F(Links, OpensWebAndMailLinksInTheirNormalForm) {
  // Scheme and host become lower case, the default port 443 goes and 8080 stays. The letter ü is
  // two UTF-8 bytes and so becomes two escapes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPS://WWW.Example.COM", "https://www.example.com/"},
      {"https://example.com:443/a b?q=ü#top", "https://example.com/a%20b?q=%c3%bc#top"},
      {"  http://example.com:8080/p\n  ", "http://example.com:8080/p"},
      {"MAILTO:support@example.com?subject=Hello there", "mailto:support@example.com?subject=Hello%20there"},
  };
  for (const auto& [url, _] : cases) {
    auto r = openExternal(url);
    ASSERT_TRUE(r) << url << ": " << r.error();
    EXPECT_TRUE(r->json.is_null());
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.second);
  // Comparing whole lists also checks the order and that each link was opened just once.
  EXPECT_EQ(host.links.opened(), expected);
}

TEST_F(Links, RefusesOtherSchemesAndTextThatIsNoUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///etc/passwd", "scheme is not allowed"},
      {"ftp://example.com/file", "scheme is not allowed"},
      {"javascript:alert(1)", "scheme is not allowed"},
      {"JavaScript:alert(1)", "scheme is not allowed"},
      {"data:text/html,<script>", "scheme is not allowed"},
      {"example.com/page", "relative URL without a base"},
      {"", "relative URL without a base"},
  };
  for (const auto& [url, error] : cases) {
    auto r = openExternal(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), error) << url;
  }
  // A space inside the host passes the scheme check and fails in the parser, so only the failure
  // is checked and not its wording.
  auto badHost = openExternal("https://exa mple.com/");
  EXPECT_FALSE(badHost);
  EXPECT_TRUE(host.links.opened().empty());
}

TEST_F(Links, OpensTheHelpPagesInThePageLanguageAndTheSupportAddress) {
  const std::string base = IW_WEBSITE_URL;
  // "de" shows that an unlisted language gets the unprefixed page; the support address is the same
  // in both languages.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"site", "ru", base + "/"},
      {"site", "en", base + "/en/"},
      {"privacy", "ru", base + "/privacy"},
      {"privacy", "en", base + "/en/privacy"},
      {"privacy", "de", base + "/privacy"},
      {"support", "en", std::string("mailto:") + IW_SUPPORT_EMAIL},
      {"support", "ru", std::string("mailto:") + IW_SUPPORT_EMAIL},
  };
  std::vector<std::string> expected;
  for (const auto& [kind, lang, url] : cases) {
    auto r = openHelp(kind, lang);
    ASSERT_TRUE(r) << kind << "/" << lang << ": " << r.error();
    expected.push_back(url);
  }
  EXPECT_EQ(host.links.opened(), expected);

  auto unknown = openHelp("terms", "en");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown help link");
  // The count is unchanged, so the unknown kind never reached the opener.
  EXPECT_EQ(host.links.opened().size(), expected.size());
}

TEST_F(Links, ReportsAnOpenerThatCannotStart) {
  // Both commands must hand on the opener's own text unchanged.
  host.links.failWith = "no application for https";
  auto external = openExternal("https://example.com/");
  ASSERT_FALSE(external);
  EXPECT_EQ(external.error(), "no application for https");
  auto help = openHelp("site", "en");
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error(), "no application for https");
}

}  // namespace
}  // namespace iw
