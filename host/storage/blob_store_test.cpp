/*
 * Drives the blob commands through a host on a temporary folder and checks both their answers and
 * the files left in blobsDir. The fixture's helpers send a command by name and unpack its answer.
 * Files are also planted or read directly, to set up states such as an interrupted put and to see
 * what really reached the folder. Only the overlap test calls the store's putBlob itself, from
 * several threads.
 */
#include "storage/blob_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "storage/storage_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;
using testing::StorageHost;
using testing::TempDir;

// Repeats one character to the 64 that isBlobId demands, so idOf('a') is valid and idOf('A') fails
// on its letter case alone.
std::string idOf(char c) { return std::string(64, c); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Blobs : ::testing::Test {
  // Declared before the host, so the folder exists when the host is built and is removed only
  // after the host is gone.
  TempDir dir;
  StorageHost h{dir.path()};

  // Returns the whole raw answer, presence byte included, so expected values start with \x01 or
  // are a single zero byte.
  std::string get(const std::string& id) {
    auto r = h.named("blob_get", {{"id", id}});
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, AnswerKind::Raw);
    return r.ok() ? r->bytes : "";
  }
  std::set<std::string> list() {
    auto r = h.named("blob_list");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r->json.get<std::set<std::string>>() : std::set<std::string>();
  }
};

TEST_F(Blobs, StoreReadListAndDeleteBytesExactly) {
  std::string bytes;
  // 7 shares no factor with 256, so the first 256 steps already produce every byte value once,
  // zeros and line ends included.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_EQ(h.named("blob_has", {{"id", id}})->json, false);
  EXPECT_EQ(get(id), std::string(1, '\0'));
  ASSERT_EQ(h.putBlob(id, bytes)->json, nullptr);
  EXPECT_EQ(h.named("blob_has", {{"id", id}})->json, true);
  EXPECT_EQ(get(id), "\x01" + bytes);
  EXPECT_EQ(readFile(h.state.blobsDir / id), bytes);
  EXPECT_EQ(list(), std::set<std::string>{id});
  EXPECT_EQ(h.named("blob_delete", {{"id", id}})->json, nullptr);
  // Deleting again succeeds, because deleteBlob treats ENOENT as done.
  EXPECT_EQ(h.named("blob_delete", {{"id", id}})->json, nullptr);
  EXPECT_EQ(h.named("blob_has", {{"id", id}})->json, false);
  EXPECT_EQ(list(), std::set<std::string>{});
}

TEST_F(Blobs, AnswersAnEmptyBlobAsThePresenceByteAlone) {
  ASSERT_TRUE(h.putBlob(idOf('e'), "").ok());
  EXPECT_EQ(get(idOf('e')), "\x01");
}

TEST_F(Blobs, NeverRewritesAnExistingBlob) {
  ASSERT_TRUE(h.putBlob(idOf('a'), "first").ok());
  auto again = h.putBlob(idOf('a'), "different");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->json, nullptr);
  // The literal is split because a hex escape swallows every hex digit after it: "\x01first" would
  // read the f as part of the number.
  EXPECT_EQ(get(idOf('a')), "\x01" "first");
  EXPECT_FALSE(fs::exists(h.state.blobsDir / (idOf('a') + ".tmp")));
}

TEST_F(Blobs, RefusesInvalidIdsInEveryCommand) {
  // The last two are exactly 64 characters long (3 + 61 and 60 + 4), so only the character check
  // stops a path or a temporary name.
  const std::string invalid[] = {idOf('A'),
                                 std::string(63, 'a'),
                                 std::string(65, 'a'),
                                 std::string(63, 'a') + "g",
                                 "",
                                 "../" + std::string(61, 'a'),
                                 std::string(60, 'a') + ".tmp"};
  for (const auto& id : invalid) {
    const std::string text = "invalid blob id: " + id;
    EXPECT_EQ(h.named("blob_has", {{"id", id}}).error(), text);
    EXPECT_EQ(h.putBlob(id, "x").error(), text);
    EXPECT_EQ(h.named("blob_get", {{"id", id}}).error(), text);
    EXPECT_EQ(h.named("blob_delete", {{"id", id}}).error(), text);
  }
  EXPECT_TRUE(fs::is_empty(h.state.blobsDir));
}

TEST_F(Blobs, ListsOnlyFilesNamedLikeIds) {
  ASSERT_TRUE(h.putBlob(idOf('1'), "x").ok());
  ASSERT_TRUE(h.putBlob(idOf('2'), "y").ok());
  const std::string stray[] = {"x.tmp", idOf('3') + ".tmp", idOf('B'), ".DS_Store", std::string(63, '4'),
                               std::string(63, '5') + "\xff"};
  for (const auto& name : stray)
    std::ofstream(h.state.blobsDir / name) << "stray";
  EXPECT_EQ(list(), (std::set<std::string>{idOf('1'), idOf('2')}));
}

TEST_F(Blobs, ReusesTheTemporaryFileAnInterruptedPutLeftBehind) {
  // The leftover is longer than the new content: without O_TRUNC, "short" would be followed by
  // 4995 old bytes.
  std::ofstream(h.state.blobsDir / (idOf('c') + ".tmp")) << std::string(5000, 'z');
  EXPECT_EQ(h.named("blob_has", {{"id", idOf('c')}})->json, false);
  ASSERT_TRUE(h.putBlob(idOf('c'), "short").ok());
  EXPECT_EQ(get(idOf('c')), "\x01" "short");
  EXPECT_FALSE(fs::exists(h.state.blobsDir / (idOf('c') + ".tmp")));
}

// Puts of one id at the same time share the temporary file; without taking
// turns one could truncate it under the other just before it is published.
TEST_F(Blobs, PublishesCompleteContentWhenPutsOfOneIdOverlap) {
  std::mt19937 random(1234);
  for (int round = 0; round < 6; ++round) {
    // Each round needs a fresh id, since a put that finds its target in place writes nothing.
    const std::string id = std::string(63, 'd') + "0123456789ab"[round];
    std::string content(4 << 20, '\0');
    for (auto& c : content) c = static_cast<char>(random());
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w)
      writers.emplace_back([&] { EXPECT_TRUE(putBlob(h.state.blobsDir, id, content).ok()); });
    for (auto& t : writers) t.join();
    const std::string published = readFile(h.state.blobsDir / id);
    // Compared inside ASSERT_TRUE so that a failure reports the size instead of printing 4 MiB of
    // random bytes.
    ASSERT_TRUE(published == content) << "round " << round << ": " << published.size() << " bytes published";
  }
}

TEST_F(Blobs, ReportsFileSystemErrorsWithTheirText) {
  // A directory can be opened read-only, so blob_get fails only at read, after the presence byte
  // is already in the answer.
  fs::create_directory(h.state.blobsDir / idOf('f'));
  EXPECT_EQ(h.named("blob_get", {{"id", idOf('f')}}).error(), "Is a directory");
  EXPECT_EQ(h.named("blob_delete", {{"id", idOf('f')}}).error(), "Is a directory");
  fs::remove_all(h.state.blobsDir);
  EXPECT_EQ(h.putBlob(idOf('a'), "x").error(), "No such file or directory");
  EXPECT_EQ(h.named("blob_list").error(), "No such file or directory");
  // A missing folder also gives ENOENT on open, which readBlob takes as "no such blob", so get
  // answers absent where put and list fail.
  EXPECT_EQ(get(idOf('a')), std::string(1, '\0'));
}

}  // namespace
}  // namespace iw
