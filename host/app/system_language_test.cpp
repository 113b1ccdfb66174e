/*
 * Checks the language choice against tables of locale names, and the environment reading against
 * real variables, which a fixture clears before and after so that the machine's own locale has no
 * effect.
 */
#include "app/system_language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace iw {
namespace {

TEST(SystemLanguage, PicksRussianForTheRussianFamilyOnly) {
  struct Case {
    std::vector<std::string> preferred;
    std::string expected;
  };
  const Case cases[] = {
      {{"de-DE", "uk-UA"}, "ru"}, {{"en-US"}, "en"}, {{"ru_RU"}, "ru"}, {{"rus"}, "en"},
      {{"RU-ru"}, "en"},          {{"be"}, "ru"},    {{"kk-KZ"}, "ru"}, {{}, "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemLanguage(c.preferred), c.expected);
  EXPECT_EQ(systemLanguage({"en-US"}, {"ru-RU"}), "ru");
  EXPECT_EQ(systemLanguage({}, {"en", "ru"}), "en");
}

struct LocaleEnv : ::testing::Test {
  void SetUp() override {
    for (auto n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(n);
  }
  // The variables are left unset, not put back to what they were before the test.
  void TearDown() override { SetUp(); }
};

TEST_F(LocaleEnv, ReadsTheProcessLocaleListInGettextOrder) {
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(processPreferredLanguages(), (std::vector<std::string>{"ru_RU"}));
  setenv("LANGUAGE", "de_DE:uk", 1);
  EXPECT_EQ(processPreferredLanguages(), (std::vector<std::string>{"de_DE", "uk", "ru_RU"}));
  setenv("LC_ALL", "C", 1);  // a C locale turns the LANGUAGE list off
  EXPECT_TRUE(processPreferredLanguages().empty());
  // LC_ALL hides LANG, which is still ru_RU here. The cut at the first "." drops the encoding and
  // the modifier together.
  setenv("LC_ALL", "en_GB.UTF-8@euro", 1);
  EXPECT_EQ(processPreferredLanguages(), (std::vector<std::string>{"de_DE", "uk", "en_GB"}));
}

}  // namespace
}  // namespace iw
