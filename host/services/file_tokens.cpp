#include "services/file_tokens.h"

#include "common/random.h"

namespace iw {

void FileTokenStore::add(const std::string& token, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  paths_[token] = std::move(path);
}

std::optional<std::filesystem::path> FileTokenStore::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(token);
  if (it == paths_.end()) return std::nullopt;
  auto path = std::move(it->second);
  paths_.erase(it);
  return path;
}

std::size_t FileTokenStore::size() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

namespace {

// The last path component as text, invalid UTF-8 replaced by U+FFFD.
std::string displayName(const std::filesystem::path& path) {
  std::string raw = path.filename().string();
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = raw[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= raw.size();
    for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(raw[i + k]) >> 6) == 2;
    if (valid && len > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      unsigned char c1 = raw[i + 1];
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) || (len == 3 && c == 0xED && c1 >= 0xA0) ||
          (len == 4 && c == 0xF0 && c1 < 0x90) || (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90))))
        valid = false;
    }
    if (valid) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<nlohmann::ordered_json> registerFiles(const std::vector<std::filesystem::path>& paths, FileTokenStore& store) {
  auto entries = nlohmann::ordered_json::array();
  for (const auto& path : paths) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) continue;
    auto token = makeHexToken(16);
    if (!token) return std::move(token).takeError();
    store.add(*token, path);
    entries.push_back({{"token", *token}, {"name", displayName(path)}, {"size", size}});
  }
  return entries;
}

}  // namespace iw
