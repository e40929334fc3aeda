// ZipUtility against the system's zip and unzip: trees zipped here pass `unzip -t` and extract
// byte-identical, archives of `zip -r` extract byte-identical through every unpack operation,
// and hostile or damaged archives leave the output folder and earlier files intact.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "download/zip_utility.h"
#include "support/engine_test.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // relative path -> content; "x/" is a folder

// A file that is missing or cannot be opened gives an empty string, not an error, so a test that
// expects empty content must check existence separately.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fixed seed gives the same bytes on every run, each the low eight bits of one draw. Such
// bytes hardly compress, so an archive of them stays about as large as its input; the progress
// test depends on that.
std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void WriteTree(const fs::path& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    if (rel.back() == '/') {
      fs::create_directories(root / rel);
      continue;
    }
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << content;
  }
}

// Every file and folder under root, as WriteTree takes it.
Tree ReadTree(const fs::path& root) {
  Tree t;
  // The iterator throws when root does not exist, so an extraction that made nothing at all shows
  // up as a failed test. It does not descend into links to folders.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory())
      t[rel + "/"] = "";
    else
      t[rel] = ReadFile(e.path());
  }
  return t;
}

// Names with sizes and hashes instead of contents, so a mismatch prints readably.
Tree Digest(const Tree& t) {
  Tree out;
  for (const auto& [k, v] : t) {
    // Each byte is mixed in by XOR and a multiplication that wraps at 64 bits, so its position
    // counts as well. Empty content gives "0:1469598103934665603" for a file and a folder alike;
    // only the trailing slash in the key tells them apart.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : v) h = (h ^ c) * 1099511628211ull;
    out[k] = std::to_string(v.size()) + ":" + std::to_string(h);
  }
  return out;
}

// The tree with the folders its paths pass through, as extraction makes them.
Tree WithFolders(const Tree& t) {
  // For "a/b/c/deep.txt" the slashes at 1, 3 and 5 add "a/", "a/b/" and "a/b/c/". The test at + 1
  // < size stops at a closing slash, so "empty-folder/" adds nothing beyond itself.
  Tree out = t;
  for (const auto& [rel, content] : t)
    for (size_t at = rel.find('/'); at != std::string::npos && at + 1 < rel.size(); at = rel.find('/', at + 1))
      out[rel.substr(0, at + 1)] = "";
  return out;
}

// Runs a shell command made of our own temporary paths; its exit status.
int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Writes an archive with the given entries (names as given, no checks), optionally encrypted.
void MakeArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
                 const char* password = nullptr) {
  // libzip only notes the entries while they are added; it reads their content and writes the file
  // in zip_close. A failed ASSERT returns from this helper only, and the calling test goes on.
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, content] : entries) {
    // The last argument of zip_source_buffer hands the copy to libzip, which releases it with
    // free, so it must come from malloc and must not be freed here. The extra byte keeps the
    // request above zero for empty content.
    char* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(za, copy, content.size(), 1);
    const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << name;
    if (password) zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_TRAD_PKWARE, password);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Records every call, in order.
struct Recorder : ZipUtility::UnzipCallback, ZipUtility::ZipCallback {
  // Holds one line per hook call, such as "pre d/" or "finished true", so a test can compare the
  // whole sequence. Byte counts go to readBytes and do not disturb that comparison.
  std::vector<std::string> calls;
  std::map<std::string, std::string> data;
  std::vector<uint64_t> readBytes;
  bool OnPreZip(const ZipUtility::ZipEntry& e) override {
    calls.push_back("pre " + e.Name);
    return skip.count(e.Name) == 0;
  }
  void OnPostZip(const ZipUtility::ZipEntry& e) override { calls.push_back("post " + e.Name); }
  bool OnPreUnzip(const ZipUtility::ZipEntry& e) override {
    calls.push_back("pre " + e.Name);
    return skip.count(e.Name) == 0;
  }
  void OnPostUnzip(const ZipUtility::ZipEntry& e) override { calls.push_back("post " + e.Name); }
  void OnPostUnzipData(const std::string& name, const std::string& raw) override {
    calls.push_back("data " + name);
    data[name] = raw;
  }
  void OnFinished(bool result) override { calls.push_back(result ? "finished true" : "finished false"); }
  void OnReadBytes(uint64_t n) override { readBytes.push_back(n); }
  [[nodiscard]] int Finished() const {
    int n = 0;
    // rfind with position 0 is a prefix test, so both results count, and each match adds 1. Tests
    // expect exactly 1, which catches a missing report as well as a repeated one.
    for (const auto& c : calls) n += c.rfind("finished", 0) == 0;
    return n;
  }
  [[nodiscard]] bool Last(const std::string& c) const { return !calls.empty() && calls.back() == c; }
  // Entry names as the hooks receive them, so a folder needs its trailing slash: "tree/skip/", not
  // "tree/skip".
  std::set<std::string> skip;
};

class ZipUtilityTest : public test_support::TestBase {
 protected:
  ZipUtilityTest() { quietLog_ = true; }
  void SetUp() override {
    TestBase::SetUp();
    // These settings are static and outlive a test. Setting them before each one undoes what
    // others change, such as the cap of 1000 bytes or the added ".tmp".
    ZipUtility::IgnoresExt = {".meta"};
    ZipUtility::MaxMemoryEntrySize = uint64_t{256} << 20;
  }
  fs::path In() const { return dir_ / "in"; }
  fs::path Out() const { return dir_ / "out"; }
};

// The tree as zipped from the folder "tree": folders' .meta files are left out.
Tree Expected(const Tree& tree) {
  Tree t;
  t["tree/"] = "";
  for (const auto& [rel, content] : tree) {
    // The length test must come first: for a name shorter than five characters size() - 5 wraps
    // around and compare throws.
    if (rel.size() >= 5 && rel.compare(rel.size() - 5, 5, ".meta") == 0) continue;
    t["tree/" + rel] = content;
    for (size_t at = rel.find('/'); at != std::string::npos && at + 1 < rel.size(); at = rel.find('/', at + 1))
      t["tree/" + rel.substr(0, at + 1)] = "";
  }
  return t;
}

// Covers an empty file, an empty folder, nesting, non-ASCII names with a space, 20971520 bytes
// that hardly compress and a long run that compresses well. The .meta files are left out only when
// ZipUtility does the zipping; archives of the system's zip must give them back.
const Tree kTree = {
    {"empty.txt", ""},
    {"empty-folder/", ""},
    {"a/b/c/deep.txt", "deep\n"},
    {"目录/中文 名.txt", "中文内容\n"},
    {"big.bin", Random(20 << 20, 7)},
    {"text.txt", std::string(100000, 'x') + "end\n"},
    {"inside.meta", "left out"},
    {"a/inner.meta", "left out too"},
};

TEST_F(ZipUtilityTest, ZippedTreesPassUnzipAndExtractIdentical) {
  WriteTree(In() / "tree", kTree);
  std::ofstream(In() / "top.meta") << "top-level files are never filtered";
  for (const char* password : {"", "s3cret pass"}) {
    SCOPED_TRACE(password);
    const fs::path archive = dir_ / (std::string(password).empty() ? "plain.zip" : "locked.zip");
    Recorder rec;
    const std::vector<std::string> paths = {(In() / "tree").string(), (In() / "top.meta").string()};
    ASSERT_TRUE(ZipUtility::Zip(&paths, archive.string(), password, &rec));
    EXPECT_EQ(rec.Finished(), 1);
    EXPECT_TRUE(rec.Last("finished true"));

    // *password is the first character, which is the terminator for the empty string, so the plain
    // archive gets no -P option. The quotes keep the space in the other password from splitting
    // it.
    const std::string pass = *password ? std::string(" -P '") + password + "'" : "";
    EXPECT_EQ(Sh("unzip -t" + pass + " " + Q(archive)), 0);
    const fs::path out = dir_ / ("x-" + archive.stem().string());
    ASSERT_EQ(Sh("unzip -q" + pass + " " + Q(archive) + " -d " + Q(out)), 0);
    Tree want = Expected(kTree);
    want["top.meta"] = "top-level files are never filtered";
    EXPECT_EQ(Digest(ReadTree(out)), Digest(want));
  }
}

// c.meta leaves no trace in the calls, not even a "pre", so the filter works before the hooks are
// asked. The calls also nest: the "post" of a folder comes after those of its content.
TEST_F(ZipUtilityTest, EntryNamesOfFilesAndFolders) {
  std::ofstream(dir_ / "a.txt") << "a";
  WriteTree(dir_ / "d", {{"b.txt", "b"}, {"c.meta", "c"}});
  Recorder rec;
  std::vector<std::string> one = {(dir_ / "a.txt").string()};
  ASSERT_TRUE(ZipUtility::Zip(&one, (dir_ / "1.zip").string(), "", &rec));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"pre a.txt", "post a.txt", "finished true"}));

  Recorder rec2;
  std::vector<std::string> folder = {(dir_ / "d").string() + "/"};  // a trailing slash names the folder too
  ASSERT_TRUE(ZipUtility::Zip(&folder, (dir_ / "2.zip").string(), "", &rec2));
  EXPECT_EQ(rec2.calls,
            (std::vector<std::string>{"pre d/", "pre d/b.txt", "post d/b.txt", "post d/", "finished true"}));

  Recorder listing;
  ZipUtility::UnzipFileToMemory((dir_ / "2.zip").string(), "", &listing);
  // Unpacking to memory reports files only: the archive holds "d/", yet no call names it. A file
  // ends with its "data" call, with no "post" after it.
  EXPECT_EQ(listing.calls, (std::vector<std::string>{"pre d/b.txt", "data d/b.txt", "finished true"}));
}

TEST_F(ZipUtilityTest, ArchivesOfZipExtractIdenticalThroughEveryOperation) {
  // The tree goes straight into the folder and zip runs inside it on ".", so the entry names carry
  // no leading folder and can be compared with kTree as it stands.
  WriteTree(In(), kTree);
  for (const char* password : {"", "pw"}) {
    SCOPED_TRACE(password);
    const fs::path archive = dir_ / (*password ? "zip-locked.zip" : "zip-plain.zip");
    const std::string pass = *password ? std::string(" -P ") + password : "";
    ASSERT_EQ(Sh("cd " + Q(In()) + " && zip -r -q" + pass + " " + Q(archive) + " ."), 0);
    const std::string bytes = ReadFile(archive);

    struct Op {
      const char* name;
      std::function<void(const fs::path&, Recorder&)> run;
    };
    const std::vector<Op> toDisk = {
        {"file",
         [&](const fs::path& o, Recorder& r) { ZipUtility::UnzipFile(archive.string(), o.string(), password, &r); }},
        {"bytes", [&](const fs::path& o, Recorder& r) { ZipUtility::UnzipBytes(bytes, o.string(), password, &r); }},
        {"file stream",
         [&](const fs::path& o, Recorder& r) {
           ZipUtility::FileStream s(archive.string());
           ZipUtility::UnzipStreamToPath(&s, o.string(), password, &r);
         }},
        {"pipe stream",
         [&](const fs::path& o, Recorder& r) {
           // A stream that cannot seek is spooled first.
           std::FILE* p = ::popen(("cat " + Q(archive)).c_str(), "r");
           // The directory of a zip archive sits at its end, which a pipe can reach only by
           // reading everything before it, hence the spooling.
           ZipUtility::FileStream s(p, true, false, false);
           ZipUtility::UnzipStreamToPath(&s, o.string(), password, &r);
           s.Close();
         }},
    };
    int n = 0;
    for (const auto& op : toDisk) {
      SCOPED_TRACE(op.name);
      Recorder rec;
      // The counter starts again for each password, so the suffix keeps the folders apart: "out0"
      // to "out3", then "out0p" to "out3p".
      const fs::path out = dir_ / ("out" + std::to_string(n++) + (*password ? "p" : ""));
      op.run(out, rec);
      EXPECT_EQ(rec.Finished(), 1);
      EXPECT_TRUE(rec.Last("finished true"));
      EXPECT_EQ(Digest(ReadTree(out)), Digest(WithFolders(kTree)));
    }

    Tree files;
    for (const auto& [k, v] : kTree)
      if (k.back() != '/') files[k] = v;
    for (int op = 0; op < 3; ++op) {
      Recorder rec;
      if (op == 0) ZipUtility::UnzipFileToMemory(archive.string(), password, &rec);
      if (op == 1) ZipUtility::UnzipBytesToMemory(bytes, password, &rec);
      if (op == 2) {
        ZipUtility::MemoryStream s(bytes);
        ZipUtility::UnzipStreamToMemory(&s, password, &rec);
      }
      EXPECT_TRUE(rec.Last("finished true")) << op;
      EXPECT_EQ(Digest(Tree(rec.data.begin(), rec.data.end())), Digest(files)) << op;
    }
  }
}

TEST_F(ZipUtilityTest, NamesLeavingTheOutputFolderAreSkipped) {
  fs::create_directories(Out());
  // The link in the output folder points to "outside". The name "out-x" begins with the same
  // letters as "out", so a check that merely compares the start of the path text would let
  // "../out-x/sibling.txt" through.
  fs::create_directories(dir_ / "outside");
  fs::create_directories(dir_ / "out-x");
  fs::create_directory_symlink(dir_ / "outside", Out() / "link");
  const fs::path archive = dir_ / "evil.zip";
  // Seven of the eight names must be refused. "a/../../up.txt" leaves the folder only once its
  // steps are resolved, giving "../up.txt", and "link/through-link.txt" only through the link on
  // disk, not by its text.
  MakeArchive(archive, {{"../escaped.txt", "x"},
                        {"/abs.txt", "x"},
                        {"C:/drive.txt", "x"},
                        {"a/../../up.txt", "x"},
                        {"..\\back.txt", "x"},
                        {"../out-x/sibling.txt", "x"},
                        {"link/through-link.txt", "x"},
                        {"ok/fine.txt", "fine"}});
  Recorder rec;
  ZipUtility::UnzipFile(archive.string(), Out().string(), "", &rec);
  // A skipped name is not a failure: the run ends with true, and the good entry after the bad ones
  // is still written.
  EXPECT_TRUE(rec.Last("finished true"));
  EXPECT_EQ(ReadFile(Out() / "ok/fine.txt"), "fine");
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_TRUE(fs::is_empty(dir_ / "out-x"));
  for (const char* p : {"escaped.txt", "up.txt", "abs.txt", "back.txt"}) EXPECT_FALSE(fs::exists(dir_ / p)) << p;
  EXPECT_FALSE(fs::exists("/abs.txt"));
  EXPECT_GE(CountLog("skipped entry", engine::LogType::Warning), 7u);

  // A link stored in an archive is never made on disk.
  fs::create_directories(In());
  fs::create_symlink("/etc/passwd", In() / "pw-link");
  ASSERT_EQ(Sh("cd " + Q(In()) + " && zip -q -y " + Q(dir_ / "links.zip") + " pw-link"), 0);
  Recorder rec2;
  ZipUtility::UnzipFile((dir_ / "links.zip").string(), (dir_ / "links").string(), "", &rec2);
  // symlink_status looks at the link rather than its target, so a link made here would be found
  // whatever it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "links/pw-link")));
  EXPECT_TRUE(HasLog("skipped link entry", engine::LogType::Warning));
}

TEST_F(ZipUtilityTest, AFailedEntryLeavesNothingAndTheEarlierFileIntact) {
  const fs::path archive = dir_ / "damaged.zip";
  const std::string good(5000, 'g');
  MakeArchive(archive, {{"first.txt", good}, {"second.txt", std::string(5000, 's')}, {"third.txt", "3"}});
  // Flip a byte inside the second entry's data: its CRC no longer matches.
  std::string bytes = ReadFile(archive);
  // The name stands in the local header, before the data, and again in the directory at the end;
  // find returns the first. Its 10 characters lead past the name and 5 more into the compressed
  // bytes. XOR with a value other than zero is sure to change the byte.
  const size_t at = bytes.find("second.txt");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10 + 5] ^= 0x55;
  fs::create_directories(Out());
  std::ofstream(Out() / "second.txt") << "earlier";

  Recorder rec;
  // The damaged entry makes the result false, yet the one after it is still extracted. The earlier
  // "second.txt" survives, so new content must not replace it before that content has been
  // checked.
  ZipUtility::UnzipBytes(bytes, Out().string(), "", &rec);
  EXPECT_EQ(rec.Finished(), 1);
  EXPECT_TRUE(rec.Last("finished false"));
  EXPECT_EQ(ReadFile(Out() / "second.txt"), "earlier");
  EXPECT_EQ(ReadFile(Out() / "first.txt"), good);
  EXPECT_EQ(ReadFile(Out() / "third.txt"), "3");
  for (const char* name : {"first.txt", "second.txt", "third.txt"})
    EXPECT_TRUE(test_support::LeftoversBeside(Out() / name).empty()) << "temporary file left beside " << name;

  // In memory the damaged entry reports no data.
  Recorder mem;
  ZipUtility::UnzipBytesToMemory(bytes, "", &mem);
  EXPECT_EQ(mem.data.count("second.txt"), 0u);
  EXPECT_EQ(mem.data.count("third.txt"), 1u);
  EXPECT_TRUE(mem.Last("finished false"));
}

TEST_F(ZipUtilityTest, WrongOrMissingPasswordFailsEveryEntry) {
  const fs::path archive = dir_ / "locked.zip";
  MakeArchive(archive, {{"a.txt", std::string(3000, 'a')}, {"b.txt", "b"}}, "right");
  // "Right" differs from the real password in case only. Traditional zip encryption tests a
  // password against very little data, so a wrong one can pass that test by chance; the entry must
  // then still fail on its garbled content or CRC.
  for (const char* password : {"", "wrong", "Right"}) {
    SCOPED_TRACE(password);
    Recorder rec;
    const fs::path out = dir_ / (std::string("o-") + password);
    ZipUtility::UnzipFile(archive.string(), out.string(), password, &rec);
    EXPECT_EQ(rec.Finished(), 1);
    EXPECT_TRUE(rec.Last("finished false"));
    EXPECT_FALSE(fs::exists(out / "a.txt"));
  }
  Recorder ok;
  ZipUtility::UnzipFile(archive.string(), (dir_ / "o-ok").string(), "right", &ok);
  EXPECT_TRUE(ok.Last("finished true"));
  EXPECT_EQ(ReadFile(dir_ / "o-ok/a.txt"), std::string(3000, 'a'));
  for (const auto& l : logs_) EXPECT_EQ(l.text.find("right"), std::string::npos) << "password logged: " << l.text;
}

TEST_F(ZipUtilityTest, AFailingFileFailsZipAndKeepsTheEarlierArchive) {
  WriteTree(In() / "tree", {{"ok.txt", "ok"}, {"sub/also.txt", "also"}});
  // The walk finds the link by name, but its target does not exist, so it cannot be read, while
  // the other files of the tree are fine.
  fs::create_symlink(dir_ / "nowhere", In() / "tree/sub/dangling.txt");
  const fs::path archive = dir_ / "out.zip";
  std::ofstream(archive) << "earlier archive";
  Recorder rec;
  std::vector<std::string> paths = {(In() / "tree").string()};
  EXPECT_FALSE(ZipUtility::Zip(&paths, archive.string(), "", &rec));
  EXPECT_EQ(rec.Finished(), 1);
  EXPECT_TRUE(rec.Last("finished false"));
  EXPECT_EQ(ReadFile(archive), "earlier archive");
  // Only the earlier archive and the input folder may remain; a temporary archive under another
  // name would be caught here.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path() == archive || e.path().filename() == "in") << "left behind: " << e.path();

  // Missing paths and missing arguments.
  Recorder missing;
  std::vector<std::string> none = {(dir_ / "no-such").string()};
  EXPECT_FALSE(ZipUtility::Zip(&none, (dir_ / "n.zip").string(), "", &missing));
  EXPECT_EQ(missing.calls, (std::vector<std::string>{"finished false"}));
  EXPECT_FALSE(fs::exists(dir_ / "n.zip"));
  Recorder null;
  EXPECT_FALSE(ZipUtility::Zip(nullptr, (dir_ / "n.zip").string(), "", &null));
  EXPECT_EQ(null.calls, (std::vector<std::string>{"finished false"}));
}

TEST_F(ZipUtilityTest, LinkLoopsAreWalkedOnceAndTheArchiveNeverHoldsItself) {
  WriteTree(In() / "tree", {{"f.txt", "f"}, {"sub/g.txt", "g"}});
  // The link leads from tree/sub back to tree, so a walk that follows links without noting visited
  // folders would never end.
  fs::create_directory_symlink(In() / "tree", In() / "tree/sub/loop");
  // The target lies in the very folder being zipped and already exists, so the walk is bound to
  // meet it.
  const fs::path archive = In() / "tree/self.zip";
  std::ofstream(archive) << "an earlier copy of the archive itself";
  Recorder rec;
  std::vector<std::string> paths = {(In() / "tree").string()};
  ASSERT_TRUE(ZipUtility::Zip(&paths, archive.string(), "", &rec));
  Recorder listing;
  ZipUtility::UnzipFileToMemory(archive.string(), "", &listing);
  EXPECT_EQ(Tree(listing.data.begin(), listing.data.end()), (Tree{{"tree/f.txt", "f"}, {"tree/sub/g.txt", "g"}}));
  EXPECT_TRUE(HasLog("reached again through a link", engine::LogType::Warning));
}

TEST_F(ZipUtilityTest, APreHookSkipsAFolderWithEverythingBelow) {
  WriteTree(In() / "tree", {{"keep.txt", "k"}, {"skip/a.txt", "a"}, {"skip/deeper/b.txt", "b"}});
  Recorder rec;
  rec.skip = {"tree/skip/"};
  std::vector<std::string> paths = {(In() / "tree").string()};
  ASSERT_TRUE(ZipUtility::Zip(&paths, (dir_ / "s.zip").string(), "", &rec));
  Recorder listing;
  ZipUtility::UnzipFileToMemory((dir_ / "s.zip").string(), "", &listing);
  EXPECT_EQ(Tree(listing.data.begin(), listing.data.end()), (Tree{{"tree/keep.txt", "k"}}));

  // Skipping on the way out: the skipped entry is neither written nor reported after.
  Recorder out;
  out.skip = {"tree/keep.txt"};
  ZipUtility::UnzipFile((dir_ / "s.zip").string(), Out().string(), "", &out);
  EXPECT_FALSE(fs::exists(Out() / "tree/keep.txt"));
  EXPECT_TRUE(fs::is_directory(Out() / "tree"));
}

TEST_F(ZipUtilityTest, ReadProgressAtLeastEveryMebibyteAndAtTheEnd) {
  const fs::path archive = dir_ / "big.zip";
  // Random content hardly compresses, so the archive has about 4194304 bytes (3 MiB and 1 MiB),
  // and one report per mebibyte gives at least four.
  MakeArchive(archive, {{"r1.bin", Random(3 << 20, 1)}, {"r2.bin", Random(1 << 20, 2)}});
  Recorder rec;
  ZipUtility::UnzipFileToMemory(archive.string(), "", &rec);
  ASSERT_GE(rec.readBytes.size(), 4u);
  for (size_t i = 1; i < rec.readBytes.size(); ++i) EXPECT_GT(rec.readBytes[i], rec.readBytes[i - 1]);
  EXPECT_GE(rec.readBytes.back(), fs::file_size(archive) - 200);  // all but the headers read last
}

TEST_F(ZipUtilityTest, MemoryCapFailsTheLargeEntryOnly) {
  const fs::path archive = dir_ / "cap.zip";
  // 5000 equal letters pack into far fewer than 1000 bytes, so this entry fails only if the cap is
  // held against the unpacked size.
  MakeArchive(archive, {{"small.txt", "s"}, {"large.bin", std::string(5000, 'L')}});
  ZipUtility::MaxMemoryEntrySize = 1000;
  Recorder rec;
  ZipUtility::UnzipFileToMemory(archive.string(), "", &rec);
  EXPECT_EQ(rec.data.count("small.txt"), 1u);
  EXPECT_EQ(rec.data.count("large.bin"), 0u);
  EXPECT_TRUE(rec.Last("finished false"));
  EXPECT_TRUE(HasLog("memory cap", engine::LogType::Error));
}

TEST_F(ZipUtilityTest, MalformedArchivesFinishFalseOnce) {
  const fs::path good = dir_ / "good.zip";
  MakeArchive(good, {{"a.txt", std::string(2000, 'a')}, {"b.txt", "bb"}});
  const std::string bytes = ReadFile(good);
  // rfind gives the last directory record, here that of b.txt, while find further down gives the
  // first, that of a.txt. A record has 46 fixed bytes, so cutting at cd + 20 ends inside it.
  const size_t cd = bytes.rfind(std::string("PK\x01\x02", 4));
  const size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(cd, std::string::npos);
  ASSERT_NE(eocd, std::string::npos);
  std::string lying = bytes;
  // Offsets 8 and 10 of the end record hold the entry count twice, for this disk and in total, low
  // byte first. Both change from 2 to 9, so they still agree with each other.
  lying[eocd + 8] = 9, lying[eocd + 10] = 9;  // nine entries announced
  std::string method = bytes;
  method[bytes.find(std::string("PK\x01\x02", 4)) + 10] = 99;  // unknown compression of the first entry
  const fs::path locked = dir_ / "locked.zip";
  MakeArchive(locked, {{"x.txt", "x"}}, "pw");

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not an archive", "hello, this is text"},
      {"truncated central directory", bytes.substr(0, cd + 20)},
      {"no end record", bytes.substr(0, eocd)},
      {"lying entry count", lying},
      {"unknown method", method},
      {"encrypted without password", ReadFile(locked)},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    for (int toDisk = 0; toDisk < 2; ++toDisk) {
      Recorder rec;
      if (toDisk)
        ZipUtility::UnzipBytes(data, (dir_ / "m").string(), "", &rec);
      else
        ZipUtility::UnzipBytesToMemory(data, "", &rec);
      EXPECT_EQ(rec.Finished(), 1);
      EXPECT_TRUE(rec.Last("finished false"));
    }
  }
  Recorder null;
  ZipUtility::UnzipBytes("", (dir_ / "m").string(), "", &null);
  EXPECT_EQ(null.calls, (std::vector<std::string>{"finished false"}));
  ZipUtility::UnzipStreamToMemory(nullptr, "", nullptr);  // no callback, no crash
}

TEST_F(ZipUtilityTest, ManyFilesStayWithinTheDescriptorLimit) {
  fs::create_directories(In());
  for (int i = 0; i < 400; ++i) std::ofstream(In() / ("f" + std::to_string(i) + ".txt"), std::ios::app) << i;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // Only the soft limit is lowered, so it can be raised again without special rights. With 400
  // files and 64 descriptors, keeping each input open until the archive is finished would fail.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::string> paths = {In().string()};
  const bool ok = ZipUtility::Zip(&paths, (dir_ / "many.zip").string(), "pw", nullptr);
  ::setrlimit(RLIMIT_NOFILE, &old);
  // This check waits until the limit is back: a failed ASSERT leaves the test at once, and the low
  // limit would stay for the rest of the process.
  ASSERT_TRUE(ok);
  EXPECT_EQ(Sh("unzip -t -P pw " + Q(dir_ / "many.zip")), 0);
}

TEST_F(ZipUtilityTest, ExcludedExtensionsIgnoreCase) {
  ZipUtility::IgnoresExt = {".meta", ".tmp"};
  EXPECT_TRUE(ZipUtility::checkExcludeFileExt("A.META"));
  EXPECT_TRUE(ZipUtility::checkExcludeFileExt("x.tmp"));
  // The dot is part of the extension, so "meta" alone does not match, and for "a.meta.txt" only
  // the last extension counts.
  EXPECT_FALSE(ZipUtility::checkExcludeFileExt("meta"));
  EXPECT_FALSE(ZipUtility::checkExcludeFileExt("a.meta.txt"));
}

}  // namespace
