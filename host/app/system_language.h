#pragma once
#include <string>
#include <vector>

namespace iw {

// "ru" when a preferred language is Russian, Ukrainian, Belarusian or Kazakh,
// else "en". fallback is consulted the same way when the list has no match.
std::string systemLanguage(const std::vector<std::string>& preferred,
                           const std::vector<std::string>& fallback = {});

// The process's preferred languages from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG, as gettext reads them ("C" and "POSIX" left out).
std::vector<std::string> processPreferredLanguages();

}  // namespace iw
