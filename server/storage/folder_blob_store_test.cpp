/*
 * Runs the shared BlobStore contract on the folder store and adds what only files can show: their
 * mode and what is left lying beside them.
 */
#include "storage/folder_blob_store.h"

#include <sys/stat.h>

#include "storage/blob_store_contract.h"

namespace iw::server {
namespace {

struct FolderStore {
  static std::unique_ptr<BlobStore> open(const std::filesystem::path& scratch) {
    // The subfolder does not exist yet, so opening the store has to create it.
    return openFolderBlobStore(scratch / "blobs");
  }
};

TEST(FolderBlobStore, KeepsObjectsPrivateToTheServerUserAndLeavesNoTemporaryFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("iw-folder-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto store = openFolderBlobStore(dir);
  const std::string id = "ab" + std::string(62, '0');
  store->put(3, id, "bytes");
  auto file = dir / "3" / "ab" / id;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  // A temporary file left in the shard would make this 2.
  for (auto& e : std::filesystem::directory_iterator(dir / "3" / "ab")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Folder, BlobStoreContract, ::testing::Types<FolderStore>);
}

}  // namespace iw::server
