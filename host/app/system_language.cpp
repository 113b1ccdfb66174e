/*
 * Builds a list of locale names from the process environment, and reduces such a list to "ru" or
 * "en". The two halves do not call each other: a caller passes the list from
 * processPreferredLanguages, or one from elsewhere, to systemLanguage. The environment is read
 * anew on each call and nothing is cached.
 */
#include "app/system_language.h"

#include <cstdlib>
#include <string_view>

namespace iw {
namespace {

bool isRussianFamily(std::string_view entry) {
  // Without a separator the whole entry is compared, so "be" matches as well as "uk-UA". The
  // comparison is exact and case-sensitive: "rus" and "RU-ru" do not match.
  auto primary = entry.substr(0, entry.find_first_of("-_"));
  return primary == "ru" || primary == "uk" || primary == "be" || primary == "kk";
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, since a std::string must not be built from a null pointer.
  return v ? v : "";
}

}  // namespace

std::string systemLanguage(const std::vector<std::string>& preferred, const std::vector<std::string>& fallback) {
  for (const auto& entry : preferred)
    if (isRussianFamily(entry)) return "ru";
  // Only the first fallback entry counts, so {"en", "ru"} gives "en", while a match anywhere in
  // preferred is enough.
  if (!fallback.empty() && isRussianFamily(fallback.front())) return "ru";
  return "en";
}

std::vector<std::string> processPreferredLanguages() {
  // gettext's order: LC_ALL, then LC_MESSAGES, then LANG name the locale; a
  // LANGUAGE list takes precedence unless that locale is "C".
  std::string locale = env("LC_ALL");
  if (locale.empty()) locale = env("LC_MESSAGES");
  if (locale.empty()) locale = env("LANG");
  auto usable = [](std::string_view v) {
    auto base = v.substr(0, v.find_first_of(".@"));
    return !base.empty() && base != "C" && base != "POSIX";
  };
  std::vector<std::string> out;
  std::string list = env("LANGUAGE");
  if (usable(locale) && !list.empty()) {
    std::string_view rest = list;
    while (!rest.empty()) {
      auto item = rest.substr(0, rest.find(':'));
      // Steps over the colon as well; the last item has none, and the empty view ends the loop.
      rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string_view();
      if (usable(item)) out.emplace_back(item.substr(0, item.find_first_of(".@")));
    }
  }
  // The locale itself comes after the LANGUAGE items, even when it repeats one of them.
  if (usable(locale)) out.emplace_back(std::string_view(locale).substr(0, locale.find_first_of(".@")));
  return out;
}

}  // namespace iw
