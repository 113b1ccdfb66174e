#include "services/save_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "storage/storage_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProposedSaveName, DecodesTheHeaderAsAFormValueAndReplacesWhatNoFileNameMayHold) {
  const struct {
    const char* header;
    const char* name;
  } cases[] = {
      {"a/b:c", "a_b_c"},
      {"My%20Notes.md", "My Notes.md"},
      {"a+b", "a b"},
      {"a%2Bb", "a+b"},
      {"%D0%97%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8.md", "Заметки.md"},
      {"x%26y&z=1", "x&y"},
      {"%2F%3a", "__"},
      {"tab%09nl%0Adel%7F", "tab_nl_del_"},
      {"c1%C2%80%C2%9F%C2%A0", "c1__\xC2\xA0"},
      {"bad%FFutf8", "bad\xEF\xBF\xBDutf8"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"a=b", "a=b"},
      {"..", ".."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proposedSaveName(c.header), c.name) << c.header;
}

class ReplaceFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(ReplaceFile, ReplacesAnExistingFileAndWritesANewOne) {
  const fs::path existing = dir.path() / "notes.zip";
  std::ofstream(existing) << "old";
  ASSERT_TRUE(replaceFileAtomically(existing, std::string("new\0bytes", 9)).ok());
  EXPECT_EQ(contentOf(existing), std::string("new\0bytes", 9));

  // A name near the file system's limit still leaves room for the hidden copy.
  const fs::path longName = dir.path() / (std::string(120, 'n') + std::string(64, 'x') + "Ж" + std::string(66, 'y'));
  ASSERT_EQ(longName.filename().native().size(), 252u);
  auto saved = replaceFileAtomically(longName, "long");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(contentOf(longName), "long");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{longName.filename(), "notes.zip"}));
}

TEST_F(ReplaceFile, AFailedSaveLeavesNoHiddenFileAndTheTargetAsItWas) {
  const fs::path target = dir.path() / "target.md";
  std::ofstream(target) << "keep me";
  fs::create_directories(dir.path() / "folder" / "inside");

  // The write fails part-way: the process may not write files beyond 4 bytes.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto tooBig = replaceFileAtomically(target, "more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error(), "File too large");

  // The rename fails: the chosen name is a folder with content.
  auto ontoFolder = replaceFileAtomically(dir.path() / "folder", "data");
  ASSERT_FALSE(ontoFolder.ok());
  EXPECT_EQ(ontoFolder.error(), "Is a directory");

  // The temporary file cannot even be created.
  auto noFolder = replaceFileAtomically(dir.path() / "missing" / "x.md", "data");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error(), "No such file or directory");

  EXPECT_EQ(contentOf(target), "keep me");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "target.md"}));
  EXPECT_EQ(namesIn(dir.path() / "folder"), std::vector<std::string>{"inside"});
}

}  // namespace
}  // namespace iw
