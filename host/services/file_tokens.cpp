/*
 * Turns paths into random tokens and tokens back into file content. registerFiles fills the store
 * with regular files; takeFile uses the token up first and reads the whole file, while
 * readFilePart only looks the token up and removes it at the end of the file or on failure. The
 * lock covers just the map, not the file reads, so a path is copied or moved out before the file
 * is opened.
 */
#include "services/file_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/random.h"
#include "storage/utf8.h"
#include "common/unique_fd.h"

namespace iw {

void FileTokenStore::add(const std::string& token, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  paths_[token] = std::move(path);
}

// Finding and erasing happen under one lock, so of two callers with the same token just one gets
// the path.
std::optional<std::filesystem::path> FileTokenStore::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(token);
  if (it == paths_.end()) return std::nullopt;
  auto path = std::move(it->second);
  paths_.erase(it);
  return path;
}

std::optional<std::filesystem::path> FileTokenStore::find(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(token);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

std::size_t FileTokenStore::size() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

namespace {

// The last path component as text, ill-formed UTF-8 replaced by U+FFFD.
std::string displayName(const std::filesystem::path& path) { return toValidUtf8(path.filename().string()); }

}  // namespace

Result<nlohmann::ordered_json> registerFiles(const std::vector<std::filesystem::path>& paths, FileTokenStore& store) {
  auto entries = nlohmann::ordered_json::array();
  for (const auto& path : paths) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) continue;
    // Reached only when type and size are known, so a skipped path leaves no token behind.
    auto token = makeHexToken(16);
    if (!token) return std::move(token).takeError();
    store.add(*token, path);
    entries.push_back({{"token", *token}, {"name", displayName(path)}, {"size", size}});
  }
  return entries;
}

Result<std::string> takeFile(FileTokenStore& store, const std::string& token) {
  // Taken before anything else can fail: after an error the file has to be registered again.
  auto path = store.take(token);
  if (!path) return fail("unknown file token");
  // Non-blocking, so that a file swapped for a pipe since it was picked
  // fails instead of hanging the worker.
  UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return fail(std::strerror(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return fail(std::strerror(errno));
  const std::uint64_t limit = store.byteLimit();
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail("too_large");

  // The file may grow after the size was read (or be a device that never
  // ends): the limit holds for what is actually read.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    // Checked before appending, so the result holds at most limit bytes; exactly limit still
    // passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return fail("too_large");
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string> readFilePart(FileTokenStore& store, const std::string& token, std::uint64_t offset, std::size_t length) {
  auto path = store.find(token);
  if (!path) return fail("unknown file token");
  // Failures after the token was found go through here, so that a broken file does not keep its
  // token.
  auto failed = [&](std::string text) -> Result<std::string> {
    store.take(token);
    return fail(std::move(text));
  };
  UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return failed(std::strerror(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return failed(std::strerror(errno));
  // Only regular files: a device or pipe has no places to read from.
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= size) {
    store.take(token);
    return std::string();
  }
  // Clipped to what is left: with size 10, offset 8 and length 4 this is min(4, 2) = 2. The
  // subtraction cannot wrap, as offset is below size here.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  std::string bytes(wanted, '\0');
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(file.get(), bytes.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // The first test catches a clipped piece or a file that shrank, the second a full piece that
  // stops exactly at the end, such as 6 + 4 in a file of 10.
  if (got < length || offset + got >= size) store.take(token);
  return bytes;
}

}  // namespace iw
