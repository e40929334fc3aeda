/*
 * Calls the static helpers of Utility, Extendsion and EngineObjectExtention directly from C++ and
 * checks results, object state, files and log lines. The string helpers run in plain tests without
 * a fixture, the rest on an engine with a manual clock. Much of the work isn't finished when a
 * call returns: destruction, waits and queued actions land in a later Frame(), and streaming
 * copies are awaited with StepUntil. Tests therefore often check the state both before and after
 * the step. Files live under the scratch directory dir_ and go through WriteFile and ReadFile.
 */
#include "util/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/scene/engine.h"
#include "support/temp_dir.h"
#include "util/engine_object_extention.h"
#include "util/extendsion.h"
#include "util_fixture.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::FormatArg;
using engine::SceneObject;
using Vesperin::Extendsion;
using Vesperin::Utility;

// Creates missing parent folders first, so a test can name a deep path directly. Binary mode keeps
// the bytes as given, and the temporary stream closes the file before the function returns.
void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Reads raw bytes, including zeros and white space. A file that can't be opened reads as an empty
// string, so comparing with non-empty content also proves that the file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UtilityTest : public util_test::EngineFixture {};

// ---------------------------------------------------------------- strings and logging

TEST(UtilityStrings, TruncateCountsCharacters) {
  struct Case {
    const char* value;
    int max;
    const char* expected;
  };
  // A limit of 0 or below keeps no character and leaves just the dots, but an empty text isn't
  // longer than 0 and stays empty. In the last row the two-byte character counts as one, so a
  // limit of 2 keeps three bytes.
  const Case cases[] = {
      {"abcdefgh", 5, "abcde..."},
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefgh", 20, "abcdefgh"},
      {"abc", 0, "..."},
      {"abc", -3, "..."},
      {"", 0, ""},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9..."},  // never splits a multi-byte character
  };
  for (const auto& c : cases) EXPECT_EQ(Utility::Truncate(c.value, c.max), c.expected) << c.value << " " << c.max;
}

TEST(UtilityStrings, ObjectTextsTruncatedAndTabbed) {
  // Each item is cut on its own: 'abcdef' loses two characters at a limit of 4, while 'True' just
  // fits.
  EXPECT_EQ(Utility::ToStringsTruncate(4, {engine::FormatArg("abcdef"), nullptr, 12, true}),
            "abcd...\tnil\t12\tTrue\t");
  EXPECT_EQ(Utility::ToStringsTruncate(3, {}), "");
  EXPECT_EQ(Utility::ToString(static_cast<const engine::Object*>(nullptr)), "nil");
  // The number is turned into text before it is cut, so the limit counts digits.
  EXPECT_EQ(Utility::ToStringTruncate(engine::FormatArg(1234567), 4), "1234...");
}

TEST(UtilityStrings, ListOperations) {
  const std::vector<std::string> s = {"ab.lua", "b.txt", "a.lua", "ab"};
  // Both filters keep the order of the input.
  EXPECT_EQ(Utility::StartsWith(s, "ab"), (std::vector<std::string>{"ab.lua", "ab"}));
  EXPECT_EQ(Utility::EndsWith(s, ".lua"), (std::vector<std::string>{"ab.lua", "a.lua"}));
  EXPECT_EQ(Utility::Replace({"aXbXX", "c"}, "X", "yy"), (std::vector<std::string>{"ayybyyyy", "c"}));
  // An empty search text matches nothing and leaves the item as it is; it must neither loop nor
  // insert the replacement.
  EXPECT_EQ(Utility::Replace({"abc"}, "", "z"), (std::vector<std::string>{"abc"}));
  // Byte order: '.' (0x2E) is below 'b', so 'a.lua' comes before 'ab', and a prefix comes before
  // the longer text.
  EXPECT_EQ(Utility::Sort(s), (std::vector<std::string>{"a.lua", "ab", "ab.lua", "b.txt"}));
}

TEST_F(UtilityTest, LogObjectsTruncateLevelFollowsType) {
  Utility::LogObjectsTruncate(0, 10, {"as error"});
  Utility::LogObjectsTruncate(2, 10, {"as warning"});
  Utility::LogObjectsTruncate(1, 10, {"as info"});
  // A type other than 0 or 2 falls back to the plain log level.
  Utility::LogObjectsTruncate(7, 2, {"other"});
  EXPECT_TRUE(Logged("as error\t", engine::LogType::Error));
  EXPECT_TRUE(Logged("as warning\t", engine::LogType::Warning));
  EXPECT_TRUE(Logged("as info\t", engine::LogType::Log));
  EXPECT_TRUE(Logged("ot...\t", engine::LogType::Log));
}

// ---------------------------------------------------------------- digests

TEST_F(UtilityTest, Md5HelpersAgreeOnKnownAnswers) {
  EXPECT_EQ(Utility::StringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Utility::StringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  const engine::Bytes abc = engine::ToBytes("abc");
  EXPECT_EQ(Utility::ByteMD5(abc), "900150983cd24fb0d6963f7d28e17f72");
  WriteFile(dir_ / "abc.txt", "abc");
  EXPECT_EQ(Utility::FileMD5((dir_ / "abc.txt").string()), "900150983cd24fb0d6963f7d28e17f72");
  // In C++ an unreadable file is reported by an exception, not by an empty digest.
  EXPECT_THROW((void)Utility::FileMD5((dir_ / "missing").string()), std::runtime_error);
}

// ---------------------------------------------------------------- scene objects

TEST_F(UtilityTest, FindSceneObjectTakesTheFirstMatchAndNeverBacktracks) {
  SceneObject* a1 = SceneObject::Create("A");
  SceneObject* b1 = SceneObject::Create("B", a1);
  SceneObject::Create("Other", b1);
  SceneObject* a2 = SceneObject::Create("A");
  SceneObject* b2 = SceneObject::Create("B", a2);
  SceneObject* c2 = SceneObject::Create("C", b2);
  SceneObject* hidden = SceneObject::Create("Hidden", a1);
  // An inactive object must still be found by its path.
  hidden->SetActive(false);
  SceneObject* kept = SceneObject::Create("Kept");
  // Keeping the object across scene loads takes it out of the active scene, whose roots are where
  // the search starts.
  engine::KeepAcrossSceneLoads(kept);

  EXPECT_EQ(Utility::FindSceneObject("A"), a1);
  EXPECT_EQ(Utility::FindSceneObject("A/B"), b1);
  EXPECT_EQ(Utility::FindSceneObject("A/B/C"), nullptr);  // A/B/C exists under the second A
  EXPECT_EQ(Utility::FindSceneObject("A/Hidden"), hidden);
  EXPECT_EQ(Utility::FindSceneObject("Nope/B"), nullptr);
  EXPECT_EQ(Utility::FindSceneObject("Kept"), nullptr);  // not part of the active scene
  (void)c2;
}

TEST_F(UtilityTest, DestroyRunsBeforeDestroyHooksFirst) {
  std::vector<std::string> seen;
  // The hook records whether the object was still alive, which shows that it runs before the
  // destruction and can read the object.
  const uint64_t id = Utility::AddBeforeDestroyHook(
      [&](engine::Object* o) { seen.push_back(o->GetName() + (o->IsDestroyed() ? ":dead" : ":alive")); });
  SceneObject* later = SceneObject::Create("later");
  SceneObject* timed = SceneObject::Create("timed");
  SceneObject* now = SceneObject::Create("now");
  // Handles are made while the objects live, as they can still be asked after the raw pointers
  // have gone stale.
  engine::Handle<SceneObject> hl(later), ht(timed), hn(now);

  Utility::Destroy(later);
  Utility::Destroy(timed, 1.0);
  Utility::DestroyImmediate(now, true);
  // All three entries are there before a frame has run: the hook is called at the request, even
  // for the object that has a second left to live.
  EXPECT_EQ(seen, (std::vector<std::string>{"later:alive", "timed:alive", "now:alive"}));
  EXPECT_TRUE(hn.IsNull());
  EXPECT_FALSE(hl.IsNull());
  Frame(0.1);
  EXPECT_TRUE(hl.IsNull());
  EXPECT_FALSE(ht.IsNull());
  Frame(0.3);
  Frame(0.3);
  Frame(0.2);
  EXPECT_FALSE(ht.IsNull());  // 0.9 s of game time
  // This brings the game time to 1.1 s, past the 1.0 s asked for.
  Frame(0.2);
  EXPECT_TRUE(ht.IsNull());

  Utility::RemoveBeforeDestroyHook(id);
  Utility::DestroyImmediate(SceneObject::Create("unhooked"));
  // The object destroyed after the hook was removed adds no entry.
  EXPECT_EQ(seen.size(), 3u);
  Utility::Destroy(nullptr);  // a missing object is ignored
}

TEST_F(UtilityTest, ClearAndChildOperations) {
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* c1 = SceneObject::Create("c1", parent);
  SceneObject* c2 = SceneObject::Create("c2", parent);
  SceneObject::Create("grandchild", c1);

  Extendsion::SetActiveAllChild(parent, false);
  EXPECT_FALSE(c1->IsActiveSelf());
  EXPECT_FALSE(Extendsion::IsActive(c2));
  // Only the children are switched; the parent keeps its own state.
  EXPECT_TRUE(Extendsion::IsActive(parent));
  Extendsion::SetActiveAllChild(parent, true);
  EXPECT_TRUE(Extendsion::IsActive(c2));
  Extendsion::SetActiveAllChild(nullptr, true);

  engine::Handle<SceneObject> h1(c1);
  EXPECT_FALSE(Extendsion::IsDestroyed(h1));
  EXPECT_FALSE(Extendsion::IsDestroyed(engine::Handle<SceneObject>{}));  // never set: not destroyed
  // Clear returns its argument so that calls can be chained, while the children stay until the end
  // of the frame.
  EXPECT_EQ(Utility::Clear(parent), parent);
  Frame();
  EXPECT_EQ(parent->GetChildCount(), 0u);
  EXPECT_TRUE(Extendsion::IsDestroyed(h1));
  EXPECT_TRUE(Vesperin::EngineObjectExtention::IsNull(h1));
  EXPECT_TRUE(Vesperin::EngineObjectExtention::IsNull(static_cast<engine::Object*>(nullptr)));
  EXPECT_FALSE(Vesperin::EngineObjectExtention::IsNull(parent));

  SceneObject::Create("d1", parent);
  SceneObject::Create("d2", parent);
  Extendsion::DestroyAllChild(parent);
  Frame();
  EXPECT_EQ(parent->GetChildCount(), 0u);
  Extendsion::DestroyAllChild(nullptr);
}

// ---------------------------------------------------------------- frame-stepped helpers

TEST_F(UtilityTest, SharedInstanceIsOneSurvivingHost) {
  // The first call makes the host and later ones return the same component, so routines started
  // from different places share it.
  Vesperin::DummyComponent* host = Utility::getSharedInstance();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Utility::getSharedInstance(), host);
  EXPECT_EQ(host->GetSceneObject()->GetName(), "SharedUtility");
  EXPECT_TRUE(host->GetSceneObject()->SurvivesSceneLoad());
  EXPECT_EQ(Utility::SharedUtilityObject.Get(), host->GetSceneObject());
}

TEST_F(UtilityTest, YieldWaitsForTheWaitOrOperation) {
  int frames = 0, op = 0;
  Utility::Yield(engine::WaitFrame(), [&] { ++frames; });
  auto operation = std::make_shared<engine::ManualOperation>();
  Utility::Yield(operation, [&] { ++op; });
  // A missing callback is allowed and must not break the frame in which its wait ends.
  Utility::Yield(engine::WaitFrame(), nullptr);
  EXPECT_EQ(frames, 0);
  Frame();
  EXPECT_EQ(frames, 1);
  Frame();
  EXPECT_EQ(op, 0);
  // Completion is noticed in the frame loop, so the callback needs one more Frame().
  operation->Complete();
  Frame();
  EXPECT_EQ(op, 1);
}

TEST_F(UtilityTest, DelayActionCountsGameTime) {
  SceneObject* so = SceneObject::Create("delay");
  auto* host = so->AddComponent<Vesperin::DummyComponent>();
  engine_->SetTimeScale(0.5);
  bool fired = false;
  Utility::DelayAction(host, 1.0, [&] { fired = true; });
  for (int i = 0; i < 19; ++i) Frame(0.1);  // 1.9 s of real time is 0.95 s of game time
  EXPECT_FALSE(fired);
  // Two more frames take the game time to 1.05 s. One would end at about 1.0 s, where rounding
  // could decide.
  Frame(0.1);
  Frame(0.1);
  EXPECT_TRUE(fired);

  engine_->SetTimeScale(0.0);
  bool frozen = false;
  Utility::DelayAction(host, 0.0, [&] { frozen = true; });
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_TRUE(frozen);  // a zero delay is due even with the clock stopped
  bool stopped = false;
  Utility::DelayAction(host, 0.5, [&] { stopped = true; });
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_FALSE(stopped);

  // Without a host the handle is empty, but it can still be asked.
  EXPECT_TRUE(Utility::DelayAction(nullptr, 1.0, [] {}).IsEmpty());
}

// Counts once before its first wait, so the first step happens inside StartRoutine. n is a plain
// pointer kept across frames, so the integer must outlive the routine.
engine::Routine CountFrames(int* n) {
  for (int i = 0; i < 3; ++i) {
    ++*n;
    co_await engine::WaitFrame();
  }
}

TEST_F(UtilityTest, StartRoutineRunsOnTheSharedHost) {
  int n = 0;
  auto handle = Utility::StartRoutine(CountFrames(&n));
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(handle.IsRunning());
  EXPECT_EQ(Utility::getSharedInstance()->RunningRoutineCount(), 1u);
  Frame();
  Frame();
  // The count reaches 3 in the second frame. The third frame ends the last wait and lets the
  // routine finish, which the handle check below needs.
  Frame();
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(handle.IsRunning());
  // Either callback would fail the test if it were run by this call.
  Utility::StartEditorRoutine([] { FAIL(); }, [] { FAIL(); });
}

TEST_F(UtilityTest, AsyncActionRunsEveryActionThenAllDoneInTheNextFrame) {
  std::vector<int> ran;
  // The null entry is skipped, so three actions and the all-done marker 99 make four entries.
  Utility::AsyncAction([&] { ran.push_back(99); },
                       {[&] { ran.push_back(1); }, [&] { ran.push_back(2); }, nullptr, [&] { ran.push_back(3); }});
  EXPECT_TRUE(ran.empty());  // queued only
  Frame();
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.back(), 99);
  // The three actions may run in any order, so they are compared as a set; end() - 1 leaves out
  // the marker checked above.
  EXPECT_EQ(std::set<int>(ran.begin(), ran.end() - 1), (std::set<int>{1, 2, 3}));

  ran.clear();
  Utility::AsyncAction([&] { ran.push_back(99); }, {});
  Frame();
  EXPECT_EQ(ran, std::vector<int>{99});
  Utility::AsyncAction(nullptr, {[&] { ran.push_back(5); }});
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{99, 5}));
}

// ---------------------------------------------------------------- files

TEST_F(UtilityTest, CopyDirectoryLeavesOutIgnoredEndingsAndOverwrites) {
  const fs::path src = dir_ / "src", dst = dir_ / "dst";
  WriteFile(src / "a.txt", "a");
  WriteFile(src / "b.meta", "b");
  WriteFile(src / "sub" / "c.txt", "c");
  WriteFile(src / "sub" / "d.meta", "d");
  WriteFile(src / "sub" / "deeper" / "e.bytes", "e");
  fs::create_directories(src / "empty");
  WriteFile(dst / "a.txt", "old");
  // The link points to a sibling folder. If it were followed, the content of sub would be copied a
  // second time under loop.
  fs::create_directory_symlink(src / "sub", src / "loop");

  // Read literally, the empty ending would match each file name and nothing would be copied. It
  // must be passed over.
  ASSERT_TRUE(Utility::CopyDirectory(src.string(), dst.string(), {".meta", ""}));
  EXPECT_EQ(ReadFile(dst / "a.txt"), "a");
  EXPECT_EQ(ReadFile(dst / "sub" / "c.txt"), "c");
  EXPECT_EQ(ReadFile(dst / "sub" / "deeper" / "e.bytes"), "e");
  EXPECT_TRUE(fs::is_directory(dst / "empty"));
  EXPECT_FALSE(fs::exists(dst / "b.meta"));
  EXPECT_FALSE(fs::exists(dst / "sub" / "d.meta"));
  EXPECT_FALSE(fs::exists(dst / "loop"));  // linked directories are not followed

  const fs::path all = dir_ / "all";
  ASSERT_TRUE(Utility::CopyDirectory(src.string(), all.string()));
  EXPECT_TRUE(fs::exists(all / "sub" / "d.meta"));

  // The target lies inside the source, so a copy could run into its own output. It is refused
  // before the folder is made.
  EXPECT_FALSE(Utility::CopyDirectory(src.string(), (src / "sub" / "copy").string()));
  EXPECT_FALSE(fs::exists(src / "sub" / "copy"));
  EXPECT_FALSE(Utility::CopyDirectory((dir_ / "missing").string(), dst.string()));
  EXPECT_TRUE(Logged("CopyDirectory", engine::LogType::Error));
}

TEST_F(UtilityTest, CopyFromStreamingThroughAFileUrl) {
  // The spaces in the folder and file names must survive the way through a URL.
  const fs::path streaming = dir_ / "stream ing";
  std::string content = "pack";
  // The zero byte is added on its own, since a string built from a C literal would end at it. With
  // 0xFF it shows that the content isn't handled as text.
  content.push_back('\0');
  content += "\xFF\x01 bytes";
  WriteFile(streaming / "sub" / "s 1.paks", content);
  engine::Application::SetStreamingAssetsPath(streaming.string() + "/");
  const fs::path des = dir_ / "out.paks";
  // The old file is longer than the new content, so writing over it without cutting it off would
  // leave a tail.
  WriteFile(des, "old content that is longer than the new one");

  int calls = 0;
  bool result = false;
  // The leading slash is accepted although the streaming path already ends in one.
  Utility::CopyFromStreaming("/sub/s 1.paks", des.string(), [&](bool ok) {
    ++calls;
    result = ok;
  });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_TRUE(result);
  EXPECT_EQ(ReadFile(des), content);
  // No helper file may stay beside the target after a successful copy.
  EXPECT_TRUE(test_support::LeftoversBeside(des).empty());

  calls = 0;
  Utility::CopyFromStreaming("missing.paks", des.string(), [&](bool ok) {
    ++calls;
    result = ok;
  });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ReadFile(des), content);  // a failed copy leaves the old file
  EXPECT_TRUE(Logged("www.error:", engine::LogType::Error));
}

TEST_F(UtilityTest, FileDeleteRemovesFilesAndLogsFailures) {
  WriteFile(dir_ / "f", "x");
  Utility::FileDelete((dir_ / "f").string());
  EXPECT_FALSE(fs::exists(dir_ / "f"));
  // Deleting a file that is already gone is silent. This is checked before the folder case below,
  // which does log an error.
  Utility::FileDelete((dir_ / "f").string());
  EXPECT_FALSE(Logged("FileDelete", engine::LogType::Error));
  WriteFile(dir_ / "full" / "inner", "x");
  // A folder that isn't empty is refused, and its content stays.
  Utility::FileDelete((dir_ / "full").string());
  EXPECT_TRUE(Logged("FileDelete", engine::LogType::Error));
  EXPECT_TRUE(fs::exists(dir_ / "full" / "inner"));
}

// ---------------------------------------------------------------- sprites and textures

std::shared_ptr<engine::Texture2D> MakeTexture(int w, int h, const std::vector<Color32>& pixels) {
  auto t = std::make_shared<engine::Texture2D>(w, h);
  t->SetPixels32(pixels);
  return t;
}

TEST_F(UtilityTest, ScaleTexture2DSamplesBilinearlyAtXOverWidth) {
  const Color32 k(0, 0, 0, 255), w(255, 255, 255, 255);
  auto source = MakeTexture(2, 1, {k, w});
  auto scaled = Utility::ScaleTexture2D(source, 4, 2);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->Width(), 4);
  EXPECT_EQ(scaled->Height(), 2);
  EXPECT_EQ(scaled->Format(), source->Format());
  // The pixels of the new texture are applied once as a whole, not after each write.
  EXPECT_EQ(scaled->UpdateCount(), 1u);
  // u = 0, 0.25, 0.5, 0.75 fall at -0.5, 0, 0.5, 1 pixel centres from the first one.
  const std::vector<uint8_t> expected = {0, 0, 128, 255};
  // The first sample lies left of the first centre and takes the edge value 0. The third lies
  // midway between 0 and 255, and 127.5 rounds to 128. The source has a single row, so both rows
  // of the result are equal.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(scaled->GetPixel(x, y).r, expected[static_cast<size_t>(x)]) << x << "," << y;

  // Vertically: rows 0 (red 0) and 1 (red 200), sampled at v = 0, 1/3, 2/3.
  auto tall = MakeTexture(1, 2, {Color32(0, 0, 0, 255), Color32(200, 0, 0, 255)});
  // Rows are sampled at y / 3, not y / 2, so the last one falls at 2/3 and doesn't reach the full
  // 200.
  auto s3 = Utility::ScaleTexture2D(tall, 1, 3);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->GetPixel(0, 0).r, 0);
  EXPECT_EQ(s3->GetPixel(0, 1).r, 33);   // 200 * (2/3 - 0.5)
  EXPECT_EQ(s3->GetPixel(0, 2).r, 167);  // 200 * (4/3 - 0.5)

  EXPECT_EQ(Utility::ScaleTexture2D(nullptr, 4, 4), nullptr);
  EXPECT_EQ(Utility::ScaleTexture2D(source, 0, 4), nullptr);
  // This stays last because the source that scaled above can't be scaled any more after
  // Apply(true).
  source->Apply(true);
  EXPECT_EQ(Utility::ScaleTexture2D(source, 4, 4), nullptr);
  EXPECT_TRUE(Logged("ScaleTexture2D Error:", engine::LogType::Error));
}

TEST_F(UtilityTest, SpritesFromTexturesAndScaledSprites) {
  const Color32 r(255, 0, 0, 255), g(0, 255, 0, 255);
  std::vector<Color32> px(16, g);
  // Rows start at the bottom, so y = 0 and 1 with x = 2 and 3 fill the indices 2, 3, 6 and 7.
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) px[static_cast<size_t>(y * 4 + x)] = r;  // bottom-right quadrant red
  auto texture = MakeTexture(4, 4, px);

  auto whole = Utility::ToSprite(texture);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->Rect(), engine::Rect(0, 0, 4, 4));
  EXPECT_FLOAT_EQ(whole->Pivot().x, 0.5f);
  EXPECT_FLOAT_EQ(whole->Pivot().y, 0.5f);

  auto quadrant = engine::Sprite::Create(texture, engine::Rect(2, 0, 2, 2), {0, 0});
  auto scaled = Utility::ScaleSprite(quadrant, 6, 3);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->Rect(), engine::Rect(0, 0, 6, 3));
  // All 18 pixels must be pure red: the scaling may read only the sprite's own rect, and green
  // from its neighbours would show at the edges.
  for (auto c : scaled->GetTexture()->GetPixels32()) EXPECT_EQ(c, r);

  EXPECT_EQ(Utility::ToSprite(std::shared_ptr<engine::Texture2D>{}), nullptr);
  EXPECT_EQ(Utility::ScaleSprite(nullptr, 2, 2), nullptr);
  // Null inputs give null without a log line. This must come before the next case, which does log.
  EXPECT_TRUE(logs_.empty());
  // The pointer has the base type, so ToSprite has to find out at run time that this isn't a 2D
  // texture.
  std::shared_ptr<engine::Texture> volume = std::make_shared<engine::Texture3D>(2, 2, 2);
  EXPECT_EQ(Utility::ToSprite(volume), nullptr);
  EXPECT_TRUE(Logged("TextureToSprite Error:", engine::LogType::Log));
}

}  // namespace
