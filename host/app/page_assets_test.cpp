/*
 * Checks the embedded page by following a link from the index to one of its assets, and the policy
 * by searching its text.
 */
#include "app/page_assets.h"

#include <gtest/gtest.h>

namespace iw {
namespace {

TEST(PageAssets, ServesTheBuiltIndexAndItsAssets) {
  auto index = loadPageFile("/");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mimeType, "text/html; charset=utf-8");
  auto pos = index->content.find("/assets/");
  ASSERT_NE(pos, std::string::npos) << "the page refers to its assets";
  auto end = index->content.find('"', pos);
  // Takes the text from "/assets/" up to the closing quote, so no built file name is fixed here.
  auto asset = loadPageFile(index->content.substr(pos, end - pos));
  ASSERT_TRUE(asset.has_value());
  EXPECT_FALSE(asset->content.empty());
  EXPECT_FALSE(loadPageFile("/missing.js").has_value());
  EXPECT_FALSE(loadPageFile("/../index.html").has_value());
}

TEST(PageAssets, PolicyAllowsOnlyTheGivenConnectSources) {
  auto csp = contentSecurityPolicy("ipc://localhost");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  // The semicolon shows that the list ends after the given source.
  EXPECT_NE(csp.find("connect-src ipc://localhost;"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos);
  // The offset 16 is the length of "wasm-unsafe-eval", so the search starts behind it and would
  // find a plain 'unsafe-eval' later on.
  EXPECT_EQ(csp.find("unsafe-eval'", csp.find("wasm-unsafe-eval") + 16), std::string::npos);
}

}  // namespace
}  // namespace iw
