#pragma once
// The built page, stored compressed in the executable and served from memory.
#include <optional>
#include <string>
#include <string_view>

namespace iw {

struct PageFile {
  std::string content;  // decompressed
  std::string mimeType;
};

// path as requested ("/", "/index.html", "/assets/x.js"); "/" means
// "/index.html". std::nullopt when the page holds no such file.
std::optional<PageFile> loadPageFile(std::string_view path);

// The content security policy every page load is served with. connectSrc lists
// the IPC endpoints the page may reach, and nothing else.
std::string contentSecurityPolicy(std::string_view connectSrc);

}  // namespace iw
