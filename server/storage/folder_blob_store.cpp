/*
 * Implements BlobStore on a local folder with POSIX calls. The store keeps no state but its root
 * path and takes no locks: each put writes a temporary file of its own, the last rename wins, and
 * a reader gets one whole version. put, get and remove check the id before building a path from
 * it. System errors leave as StorageError, but get and remove treat a missing file as a normal
 * answer.
 */
#include "storage/folder_blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace iw::server {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, int err) {
  throw StorageError("blobs: " + what + ": " + std::strerror(err));
}

// Closes the descriptor on every way out, exceptions included. It may hold -1, so the result of
// open goes straight in and is tested afterwards. Copying is off because two owners would close
// the same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// fsync on a file covers its contents, not its name. A rename or unlink is sure to outlast a power
// loss only once the folder is flushed too.
void syncDir(const fs::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) fail("open folder", errno);
  if (::fsync(d.fd) != 0) fail("flush folder", errno);
}

// Blob ids are checked before they get here; refuse anything else all the
// same, since the id becomes a file name.
void checkId(const std::string& id) {
  bool ok = id.size() == 64;
  for (char ch : id) ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
  if (!ok) throw StorageError("blobs: bad blob id");
}

class FolderBlobStore final : public BlobStore {
 public:
  explicit FolderBlobStore(fs::path dir) : dir_(std::move(dir)) {
    // The error_code form lets a failure leave as StorageError rather than filesystem_error.
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) throw StorageError("blobs: create " + dir_.string() + ": " + ec.message());
  }

  void put(AccountId account, const std::string& blobId, std::string_view bytes) override {
    checkId(blobId);
    fs::path accountDir = dir_ / std::to_string(account);
    fs::path shard = accountDir / blobId.substr(0, 2);
    // Has to be asked before create_directories, after which the answer would be true every time.
    bool newShard = !fs::exists(shard);
    std::error_code ec;
    fs::create_directories(shard, ec);
    if (ec) throw StorageError("blobs: create folder: " + ec.message());
    fs::path target = shard / blobId;
    // Lies in the target's own folder, since rename is atomic only within one file system. The
    // random part lets two uploads of one blob run side by side.
    fs::path tmp = shard / (blobId + "." + tempSuffix() + ".tmp");
    {
      Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (f.fd < 0) fail("create", errno);
      const char* p = bytes.data();
      std::size_t left = bytes.size();
      // write may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
      // blob skips it and becomes an empty file.
      while (left > 0) {
        ssize_t n = ::write(f.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // Saved first, because unlink may overwrite errno.
          int err = errno;
          ::unlink(tmp.c_str());
          fail("write", err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      // Comes before the rename; otherwise a crash could leave the final name on a file whose
      // contents never reached the disk.
      if (::fsync(f.fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        fail("flush", err);
      }
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
      int err = errno;
      ::unlink(tmp.c_str());
      fail("rename", err);
    }
    syncDir(shard);
    // A new shard's name is an entry in the account folder, and a new account's name one in the
    // root, so both are flushed as well.
    if (newShard) {
      syncDir(accountDir);
      syncDir(dir_);
    }
  }

  std::optional<std::string> get(AccountId account, const std::string& blobId) override {
    checkId(blobId);
    fs::path file = dir_ / std::to_string(account) / blobId.substr(0, 2) / blobId;
    Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
      // Also the answer when the account or shard folder does not exist.
      if (errno == ENOENT) return std::nullopt;
      fail("open", errno);
    }
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("read", errno);
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  void remove(AccountId account, const std::string& blobId) override {
    checkId(blobId);
    fs::path shard = dir_ / std::to_string(account) / blobId.substr(0, 2);
    if (::unlink((shard / blobId).c_str()) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;
      fail("remove", errno);
    }
    syncDir(shard);
  }

  void list(const std::function<void(const BlobObject&)>& visit) override {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      // Depth 0 holds the account folders, 1 the shards and 2 the files.
      if (it.depth() != 2 || !it->is_regular_file()) continue;
      fs::path p = it->path();
      std::string name = p.filename().string();
      if (name.size() != 64) continue;  // temporary files
      AccountId account = 0;
      // stoll throws on a folder name that is not a number; such a folder is not ours, so its
      // files are passed over.
      try {
        account = std::stoll(p.parent_path().parent_path().filename().string());
      } catch (...) {
        continue;
      }
      struct stat st {};
      // A file removed since the folder was read is skipped, not an error.
      if (::stat(p.c_str(), &st) != 0) continue;
      // Seconds and nanoseconds become milliseconds: 5 s and 250,000,000 ns give 5250.
      visit({account, name, static_cast<std::int64_t>(st.st_size),
             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000});
    }
    if (ec) throw StorageError("blobs: list: " + ec.message());
  }

 private:
  static std::string tempSuffix() {
    // One generator per thread needs no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng());
  }

  fs::path dir_;
};

}  // namespace

std::unique_ptr<BlobStore> openFolderBlobStore(const std::filesystem::path& dir) {
  return std::make_unique<FolderBlobStore>(dir);
}

}  // namespace iw::server
