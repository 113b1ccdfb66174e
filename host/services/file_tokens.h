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
  // Answers the token's path and keeps the token.
  std::optional<std::filesystem::path> find(const std::string& token) const;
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

// The largest piece readFilePart hands out at once.
inline constexpr std::size_t kMaxFilePart = 16u << 20;

// Up to `length` bytes of the token's file from `offset` on, so that a large
// file can be read a piece at a time. The token stays good for the next piece
// until a piece reaches the end of the file (a short or empty answer), and is
// used up then and on any failure. The store's limit is for whole reads: a
// piece is bounded by kMaxFilePart, so a file of any size can be streamed.
Result<std::string> readFilePart(FileTokenStore& store, const std::string& token, std::uint64_t offset, std::size_t length);

}  // namespace iw
