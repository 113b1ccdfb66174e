#pragma once
// check_latest: fetches the update manifest from the product website. The page
// parses and judges it; the host only bounds what it will bring back.
#include <cstddef>
#include <string>

#include "common/result.h"

namespace iw {

inline constexpr std::size_t kManifestLimit = 16384;

// The website base followed by "/desktop/latest.json".
std::string manifestUrl();

// GET of one manifest: 10 s to connect and in all, no redirects, at most
// kManifestLimit bytes of UTF-8, status 200 only.
Result<std::string> fetchManifest(const std::string& url);

}  // namespace iw
