/*
 * Exercises the picking, reading and saving commands through a test host whose dialogs give
 * scripted answers. A test queues an answer, calls a pick command to turn paths into tokens, then
 * hands a token to the matching read command and checks the bytes or the error text. Picked files
 * and import files live in two separate stores, each with its own limit for whole reads, and only
 * import files are read here in pieces. Reads use tokens up, so the order of calls inside a test
 * matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "services/file_tokens.h"
#include "services/services_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;

fs::path writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A file of the given size without writing every byte.
fs::path sizedFile(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
  return path;
}

std::string token(const Json& entry) { return entry.at("token").get<std::string>(); }

class FileCommands : public ::testing::Test {
 protected:
  fs::path dir() const { return host.dataDir.path(); }
  testing::ServicesHost host;
};

TEST_F(FileCommands, PickedFilesAreListedWithoutFoldersAndEachTokenReadsOnceFromItsOwnStore) {
  const auto a = writeFile(dir() / "a.txt", "alpha");
  // The length 6 is given because the content holds a zero byte: built from the bare literal, the
  // string would stop after four bytes.
  const auto b = writeFile(dir() / "b.png", std::string("\x89PNG\0\x01", 6));
  fs::create_directory(dir() / "folder");
  host.dialogs.answerOpen(std::vector<std::string>{a, (dir() / "folder").string(), b});

  auto picked = host.named("pick_files");
  ASSERT_TRUE(picked.ok()) << picked.error();
  ASSERT_EQ(picked->json.size(), 2u);
  EXPECT_EQ(picked->json[0]["name"], "a.txt");
  EXPECT_EQ(picked->json[0]["size"], 5);
  EXPECT_EQ(picked->json[1]["name"], "b.png");
  const auto opens = host.dialogs.opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].title, "");
  EXPECT_TRUE(opens[0].filters.empty());
  EXPECT_TRUE(opens[0].multiple);

  // A token from pick_files is unknown to read_import, which looks in the other store. This try
  // uses the first entry's token, so the second entry's is still untouched for the reads below.
  auto fromImports = host.named("read_import", {{"token", token(picked->json[0])}});
  ASSERT_FALSE(fromImports.ok());
  EXPECT_EQ(fromImports.error(), "unknown file token");

  auto content = host.named("read_picked", {{"token", token(picked->json[1])}});
  ASSERT_TRUE(content.ok()) << content.error();
  EXPECT_EQ(content->kind, AnswerKind::Raw);
  EXPECT_EQ(content->bytes, std::string("\x89PNG\0\x01", 6));
  auto again = host.named("read_picked", {{"token", token(picked->json[1])}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "unknown file token");
}

TEST_F(FileCommands, ATokenIsUsedUpEvenWhenItsFileHasGone) {
  host.dialogs.answerOpen(std::vector<std::string>{writeFile(dir() / "gone.txt", "x")});
  auto picked = host.named("pick_files");
  ASSERT_TRUE(picked.ok());
  // The path is taken out of the store before the file is opened, so the first read fails with the
  // system's text and the second no longer finds the token.
  fs::remove(dir() / "gone.txt");
  auto first = host.named("read_picked", {{"token", token(picked->json[0])}});
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "No such file or directory");
  auto second = host.named("read_picked", {{"token", token(picked->json[0])}});
  EXPECT_EQ(second.error(), "unknown file token");
}

TEST_F(FileCommands, EachStoreReadsFilesUpToItsLimitAndRefusesLargerOnes) {
  // 10,485,760 is 10 * 1024 * 1024, the largest picked file that can be read; one byte more is
  // refused. The import store has a higher limit, so the same larger file reads whole there.
  const auto atLimit = sizedFile(dir() / "at.bin", 10'485'760);
  const auto overLimit = sizedFile(dir() / "over.bin", 10'485'761);
  // Answers are served in the order they were queued: the first goes to pick_files, the second to
  // pick_import.
  host.dialogs.answerOpen(std::vector<std::string>{atLimit, overLimit});
  host.dialogs.answerOpen(std::vector<std::string>{overLimit});

  auto picked = host.named("pick_files");
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked->json[1]["size"], 10'485'761) << "listed with its size all the same";
  auto fits = host.named("read_picked", {{"token", token(picked->json[0])}});
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->bytes.size(), 10'485'760u);
  auto tooLarge = host.named("read_picked", {{"token", token(picked->json[1])}});
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error(), "too_large");

  auto imported = host.named("pick_import", {{"kind", "jex"}});
  ASSERT_TRUE(imported.ok());
  auto read = host.named("read_import", {{"token", token(imported->json[0])}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->bytes.size(), 10'485'761u);
}

TEST_F(FileCommands, AnImportFileReadsInPiecesAndItsTokenLastsUntilAPieceReachesTheEnd) {
  const auto path = writeFile(dir() / "notes.enex", "0123456789");
  auto pickOne = [&] {
    host.dialogs.answerOpen(std::vector<std::string>{path.string()});
    auto picked = host.named("pick_import", {{"kind", "enex"}});
    EXPECT_TRUE(picked.ok());
    return token(picked->json[0]);
  };
  auto piece = [&](const std::string& t, Json range) {
    range["token"] = t;
    return host.named("read_import", range);
  };

  const auto t = pickOne();
  // The ten-byte file is read at 0, 4 and again 0 with the token kept, as each answer is full and
  // ends before byte 10. At offset 8 only two of the four wanted bytes are left, and that short
  // answer ends the token.
  for (auto [offset, expected] : {std::pair{0, "0123"}, {4, "4567"}, {0, "0123"}, {8, "89"}}) {
    auto part = piece(t, {{"offset", offset}, {"length", 4}});
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(part->kind, AnswerKind::Raw);
    EXPECT_EQ(part->bytes, expected);
  }
  auto afterEnd = piece(t, {{"offset", 0}, {"length", 4}});
  ASSERT_FALSE(afterEnd.ok());
  EXPECT_EQ(afterEnd.error(), "unknown file token") << "the short last piece used it up";

  // A piece that ends exactly at the end, and one past it (a reader letting go).
  const auto exact = pickOne();
  // 6 + 4 = 10 is the file's size, so a piece of full length can end the token too.
  ASSERT_EQ(piece(exact, {{"offset", 6}, {"length", 4}})->bytes, "6789");
  EXPECT_FALSE(piece(exact, {{"offset", 0}, {"length", 1}}).ok());
  const auto past = pickOne();
  ASSERT_EQ(piece(past, {{"offset", 10}, {"length", 1}})->bytes, "");
  EXPECT_FALSE(piece(past, {{"offset", 0}, {"length", 1}}).ok());

  const auto whole = pickOne();
  ASSERT_EQ(piece(whole, {{"offset", 0}, {"length", 2}})->bytes, "01");
  // Without offset and length the command reads the whole file, from byte 0 whatever the pieces
  // before it covered.
  auto rest = host.named("read_import", {{"token", whole}});
  ASSERT_TRUE(rest.ok()) << "a whole read after pieces still reads it all";
  EXPECT_EQ(rest->bytes, "0123456789");
}

TEST_F(FileCommands, AnImportPieceIsRefusedForABadRange) {
  const auto path = writeFile(dir() / "notes.enex", "0123456789");
  host.dialogs.answerOpen(std::vector<std::string>{path.string()});
  const auto t = token(host.named("pick_import", {{"kind", "enex"}})->json[0]);
  // In turn: a missing length, a missing offset, a negative offset, a zero length, one byte above
  // the largest piece, a string and a fraction. All of them fail with the same text.
  const Json bad[] = {
      {{"offset", 0}},
      {{"length", 4}},
      {{"offset", -1}, {"length", 4}},
      {{"offset", 0}, {"length", 0}},
      {{"offset", 0}, {"length", kMaxFilePart + 1}},
      {{"offset", "0"}, {"length", 4}},
      {{"offset", 0.5}, {"length", 4}},
  };
  for (Json range : bad) {
    range["token"] = t;
    auto answer = host.named("read_import", range);
    ASSERT_FALSE(answer.ok()) << range.dump();
    EXPECT_EQ(answer.error(), "bad range") << range.dump();
  }
  ASSERT_TRUE(host.named("read_import", {{"token", t}, {"offset", 0}, {"length", 4}}).ok()) << "a refused range leaves the token";

}

TEST_F(FileCommands, AFileOverTheWholeReadLimitIsRefusedWholeButReadsInPieces) {
  // Sparse: five times the import limit without writing it.
  const std::uint64_t size = 5 * host.state.importFiles.byteLimit();
  const auto path = sizedFile(dir() / "huge.enex", size);
  {
    // Opened for reading and writing, as a plain output stream would cut the file to nothing. The
    // four bytes go to size - 4, so the size stays the same and the file ends in "end>".
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(size - 4));
    out << "end>";
  }
  auto pickOne = [&] {
    host.dialogs.answerOpen(std::vector<std::string>{path.string()});
    return token(host.named("pick_import", {{"kind", "enex"}})->json[0]);
  };

  auto whole = host.named("read_import", {{"token", pickOne()}});
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error(), "too_large");

  const auto t = pickOne();
  auto first = host.named("read_import", {{"token", t}, {"offset", 0}, {"length", 4}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->bytes, std::string(4, '\0'));
  // Two bytes remain from size - 2, so the length asked for shrinks to 2 and the answer is "d>".
  auto last = host.named("read_import", {{"token", t}, {"offset", size - 2}, {"length", kMaxFilePart}});
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_EQ(last->bytes, "d>");
  EXPECT_EQ(host.state.importFiles.size(), 0u) << "the piece that reached the end used the token up";
}

// The token is added by hand, as registerFiles lists regular files only. Size 0 passes the first
// check, then the bytes actually read exceed 4096 and the loop stops.
TEST(TakeFile, StopsAtTheLimitWhateverTheFileClaimedItsSizeWas) {
  // A device reports size 0 and never ends; a file can grow after its size was read.
  FileTokenStore store(4096);
  store.add("endless", "/dev/zero");
  auto endless = takeFile(store, "endless");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "too_large");
}

TEST_F(FileCommands, EachImportKindOpensItsOwnFilterAndAnUnknownKindOpensNone) {
  const struct {
    const char* kind;
    const char* filterName;
    std::vector<std::string> patterns;
    bool multiple;
  } kinds[] = {
      {"md", "md, markdown", {"*.md", "*.markdown"}, true},
      {"enex", "enex", {"*.enex"}, false},
      {"mdzip", "zip", {"*.zip"}, false},
      {"jex", "jex", {"*.jex"}, false},
  };
  for (const auto& k : kinds) {
    // No answer is queued here, which the test dialogs treat as cancelling: a success with an
    // empty list, not an error.
    auto answer = host.named("pick_import", {{"kind", k.kind}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->json, Json::array()) << "a cancelled dialog picks nothing";
    const auto request = host.dialogs.opens().back();
    ASSERT_EQ(request.filters.size(), 1u) << k.kind;
    EXPECT_EQ(request.filters[0].name, k.filterName);
    EXPECT_EQ(request.filters[0].patterns, k.patterns) << k.kind;
    EXPECT_EQ(request.multiple, k.multiple) << k.kind;
  }
  const auto before = host.dialogs.opens().size();
  // "MD" differs from "md" in case alone, so kinds are matched exactly. The unchanged count below
  // shows that the refusal comes before a dialog opens.
  for (const char* unknown : {"txt", "MD", ""}) {
    auto answer = host.named("pick_import", {{"kind", unknown}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "unknown import kind");
  }
  EXPECT_EQ(host.dialogs.opens().size(), before);

  host.dialogs.answerOpen(std::vector<std::string>{writeFile(dir() / "n.md", "# n")});
  auto chosen = host.named("pick_import", {{"kind", "md"}});
  ASSERT_TRUE(chosen.ok());
  ASSERT_EQ(chosen->json.size(), 1u);
  EXPECT_EQ(host.state.importFiles.size(), 1u);
  EXPECT_EQ(host.state.pickedFiles.size(), 0u);
}

TEST_F(FileCommands, SaveFileProposesTheCleanedNameAndWritesTheChosenFile) {
  // The old content is longer than the new three bytes, so a write that only overwrote the start
  // would show in the comparison.
  const auto target = writeFile(dir() / "out.md", "old content");
  host.dialogs.answerSave(std::optional<std::string>(target.string()));
  // The header is form-decoded to "a/b:c d e", then the slash and the colon become underscores in
  // the proposed name.
  auto saved = host.raw("save_file", "new", {{"X-Name", "a%2Fb:c%20d+e"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->json, true);
  EXPECT_EQ(host.dialogs.saves(), std::vector<std::string>{"a_b_c d e"});
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

  // With no answer queued the dialog counts as cancelled: the command succeeds with false and
  // writes nothing.
  auto cancelled = host.raw("save_file", "never written", {{"x-name", "x.md"}});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled->json, false);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"out.md"}) << "no temporary file is left behind";
}

// A failed dialog differs from a cancelled one: its error text becomes the command's error
// unchanged.
TEST_F(FileCommands, SaveFileFailsWithTheDialogsTextWhenTheLocationIsNoFilePath) {
  host.dialogs.answerSave(fail("the chosen location is not a file path: sftp://host/x.md"));
  auto saved = host.raw("save_file", "bytes", {{"x-name", "x.md"}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "the chosen location is not a file path: sftp://host/x.md");
}

}  // namespace
}  // namespace iw
