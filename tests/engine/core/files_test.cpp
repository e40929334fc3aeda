/*
 * Checks reading whole files and replacing files atomically, against a real temporary directory.
 * Reads have three outcomes: content, nothing for a missing path, or a FileError whose errno value
 * CodeOf extracts. Writes go to a temporary beside the target, which stays unchanged until Commit;
 * the tests then look at the target and at what is left next to it.
 */
#include "engine/core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using engine::AtomicFileWriter;
using engine::FileError;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  [[nodiscard]] std::string Read(const std::string& name) const {
    return engine::ToText(engine::ReadWholeFile(Path(name)));
  }
  test_support::TempDir dir_;
};

// Returns 0 when nothing was thrown, so a call that wrongly succeeds fails the comparison;
// exceptions other than FileError pass through to the test.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.Code();
  }
  return 0;
}

TEST_F(FilesTest, ReadsWholeFilesAndTellsMissingFromUnreadable) {
  dir_.Write("empty", "");
  dir_.Write("text", std::string("a\0b", 3));
  EXPECT_EQ(engine::ReadFileIfExists(Path("empty")), engine::Bytes{});
  EXPECT_EQ(Read("text"), std::string("a\0b", 3));
  // Missing: the file, or a folder on its path (a file in its place).
  EXPECT_EQ(engine::ReadFileIfExists(Path("missing")), std::nullopt);
  EXPECT_EQ(engine::ReadFileIfExists(Path("missing/deeper")), std::nullopt);
  EXPECT_EQ(engine::ReadFileIfExists(Path("text/deeper")), std::nullopt);
  EXPECT_EQ(CodeOf([&] { (void)engine::ReadWholeFile(Path("missing")); }), ENOENT);
  // Present but not readable as a file.
  fs::create_directories(dir_.Path() / "folder");
  EXPECT_EQ(CodeOf([&] { (void)engine::ReadFileIfExists(Path("folder")); }), EISDIR);
  // The limit is inclusive: the file holds 3 bytes, so 2 is too small and 3 is enough.
  EXPECT_EQ(CodeOf([&] { (void)engine::ReadFileIfExists(Path("text"), 2); }), EFBIG);
  EXPECT_EQ(engine::ReadFileIfExists(Path("text"), 3)->size(), 3u);
}

// Files whose size the system reports as 0 are read to their end, and the size limit still holds.
TEST_F(FilesTest, ReadsFilesThatReportNoSize) {
  const auto status = engine::ReadWholeFile("/proc/self/status");
  EXPECT_NE(engine::ToText(status).find("Pid:"), std::string::npos);
  // With a reported size of 0, a check made before reading would pass, so the limit has to be
  // applied to the bytes actually read.
  EXPECT_EQ(CodeOf([] { (void)engine::ReadWholeFile("/proc/self/status", 16); }), EFBIG);
}

TEST_F(FilesTest, ACommittedWriteReplacesTheFileAndLeavesNothingBeside) {
  // Longer than the replacement, so writing over it without truncating would leave a visible tail.
  dir_.Write("target", "an older and longer content");
  engine::WriteFileAtomically(Path("target"), engine::AsSpan("new"));
  EXPECT_EQ(Read("target"), "new");
  EXPECT_TRUE(test_support::LeftoversBeside(dir_.Path() / "target").empty());
  struct stat st {};
  ASSERT_EQ(::stat(Path("target").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the file must end up as 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the temporary's private mode is not kept";

  // In parts, and creating the file.
  AtomicFileWriter writer(Path("fresh"));
  writer.Write(engine::AsSpan("one "));
  writer.Write(engine::AsSpan("two"));
  EXPECT_FALSE(fs::exists(Path("fresh"))) << "nothing is published before the commit";
  // Finish alone does not publish; the target appears only with Commit.
  writer.Finish();
  EXPECT_FALSE(fs::exists(Path("fresh")));
  writer.Commit();
  EXPECT_EQ(Read("fresh"), "one two");
  EXPECT_TRUE(test_support::LeftoversBeside(dir_.Path() / "fresh").empty());
}

TEST_F(FilesTest, AFailedOrAbandonedWriteLeavesTheOldFile) {
  dir_.Write("target", "old");
  {
    // The writer leaves its scope without a Commit, so its destructor has to remove the temporary.
    AtomicFileWriter writer(Path("target"));
    writer.Write(engine::AsSpan("half"));
    EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
  }
  EXPECT_EQ(Read("target"), "old");
  EXPECT_TRUE(test_support::LeftoversBeside(dir_.Path() / "target").empty());

  // No folder: nothing to create the temporary in.
  EXPECT_EQ(CodeOf([&] { engine::WriteFileAtomically(Path("missing/target"), engine::AsSpan("x")); }), ENOENT);
  // The rename fails (a non-empty folder in the target's place): the folder stays, the temporary goes.
  dir_.Write("taken/inside", "kept");
  EXPECT_NE(CodeOf([&] { engine::WriteFileAtomically(Path("taken"), engine::AsSpan("x")); }), 0);
  EXPECT_EQ(Read("taken/inside"), "kept");
  EXPECT_TRUE(test_support::LeftoversBeside(dir_.Path() / "taken").empty());
}

// Only the temporaries no writer holds any more go; look-alike names and a writer at work stay.
TEST_F(FilesTest, RemovesOnlyTheTemporariesOfKilledWriters) {
  dir_.Write("prefs.json", "{}");
  const std::string killed = dir_.Write("prefs.json.tmp-Ab12Cd", "stale").string();
  // The stale name above ends in six alphanumeric characters. These differ by a shorter or longer
  // suffix, a '!', another target's name or another marker.
  const char* lookAlikes[] = {"prefs.json.tmp-ABC", "prefs.json.tmp-ABCDE!", "other.json.tmp-ABCDEF",
                              "prefs.json.tmp-ABCDEFG", "prefs.json.damaged-1"};
  for (const char* name : lookAlikes) dir_.Write(name, "other");
  // Opened before the cleanup so that its temporary is there to be spared; the later Commit works
  // only if it was.
  AtomicFileWriter live(Path("prefs.json"));
  live.Write(engine::AsSpan("{\"a\":1}"));

  const auto removed = engine::RemoveStaleTemporaries(Path("prefs.json"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, killed);
  EXPECT_EQ(removed[0].error, "");
  EXPECT_FALSE(fs::exists(killed));
  for (const char* name : lookAlikes) EXPECT_TRUE(fs::exists(Path(name))) << name;

  live.Commit();
  EXPECT_EQ(Read("prefs.json"), "{\"a\":1}");
}

}  // namespace
