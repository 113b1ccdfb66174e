#pragma once
// One-time tokens for files the user picked or dropped: the page never sees a
// path, only a token that is good for one read.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace iw {

class FileTokenStore {
 public:
  explicit FileTokenStore(std::uint64_t byteLimit) : byteLimit_(byteLimit) {}

  std::uint64_t byteLimit() const { return byteLimit_; }
  void add(const std::string& token, std::filesystem::path path);
  // Removes the token and answers its path; std::nullopt for an unknown token.
  std::optional<std::filesystem::path> take(const std::string& token);
  std::size_t size() const;

 private:
  const std::uint64_t byteLimit_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::filesystem::path> paths_;
};

// Records each regular file (symbolic links followed) under a fresh token and
// answers the FileEntry array {token, name, size}, in the order of the paths.
// Paths that cannot be read or are no regular files are left out.
Result<nlohmann::ordered_json> registerFiles(const std::vector<std::filesystem::path>& paths, FileTokenStore& store);

// Uses up the token and answers the whole content of its file: "unknown file
// token", "too_large" above the store's limit, or the system's error text.
Result<std::string> takeFile(FileTokenStore& store, const std::string& token);

}  // namespace iw
