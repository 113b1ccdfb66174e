#pragma once
// A signature-checking S3 fake (npm @20minutes/s3rver, pinned in
// package.json) run by Node on 127.0.0.1 with a free port, started on first
// use and gone when the test process ends: it exits once its standard input
// closes. Missing Node or the package throws, so the tests fail rather than
// skip.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "storage/s3_blob_store.h"

namespace iw::server::testing {

class TestS3 {
 public:
  static constexpr const char* kAccessKey = "S3RVER";
  static constexpr const char* kSecretKey = "S3RVER";
  static constexpr const char* kBucket = "inkwarden-test";

  static TestS3& shared() {
    static TestS3 instance;
    return instance;
  }

  S3Config config() const {
    S3Config c;
    c.https = false;
    c.host = "127.0.0.1";
    c.port = port_;
    c.bucket = kBucket;
    c.accessKey = kAccessKey;
    c.secretKey = kSecretKey;
    return c;
  }

  ~TestS3() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  TestS3() {
    auto script = std::filesystem::path(__FILE__).parent_path() / "s3_fake.cjs";
    auto package = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                   "node_modules" / "@20minutes" / "s3rver";
    if (!std::filesystem::exists(package))
      throw std::runtime_error("test s3: " + package.string() + " is missing (run npm ci, see scripts/setup.sh)");
    char tmpl[] = "/tmp/iw-s3-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("test s3: cannot make a temporary folder");
    dir_ = tmpl;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("test s3: pipe failed");
    std::string scriptText = script.string(), dirText = dir_.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("test s3: fork failed");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execlp("node", "node", scriptText.c_str(), dirText.c_str(), kBucket, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    auto at = line.find("\"port\":");
    if (at == std::string::npos) throw std::runtime_error("test s3: the fake did not start (is Node 20 installed?)");
    port_ = std::atoi(line.c_str() + at + 7);
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace iw::server::testing
