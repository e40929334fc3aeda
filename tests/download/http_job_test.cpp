// HTTPJob and xHTTPJob against nginx and the fault server: the part plan and its Range headers,
// 304 after the HEAD, the temporary file that replaces the target only when whole, the
// restart on a changed body, part failures, resume under the same tag, and the byte texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download/http_job.h"
#include "download/range_headers.h"
#include "download/x_http_job.h"
#include "download_files.h"
#include "http/webcache_fixture.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"
#include "util/dummy_component.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using namespace download_test;
using Vesperin::HTTPJob;
using Vesperin::xHTTPJob;

// Drives a job from its start call to its OnFinished by stepping frames, and keeps what it sent
// and reported. Make wires both callbacks to a Run, the test calls Download or DownloadSaveTo,
// Wait steps until a code arrives, and Ranges turns the recorded requests into the part plan. The
// codes are 200 or 304 on success, the server's status on an HTTP error, 0 when the transfer or a
// part's digest fails without one, and -1 when the whole body fails its digest.
class HTTPJobTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  struct Run {
    std::shared_ptr<HTTPJob> job = std::make_shared<HTTPJob>();
    std::vector<std::shared_ptr<engine::HttpRequest>> sent;
    // Kept as a list so that comparing it with a single code also shows a job that reported twice.
    std::vector<int> codes;
  };

  // The Run lives on the heap because the callbacks hold its plain address: it must not move, and
  // it must outlive the job's last callback. A shared pointer in them would form a cycle, as the
  // Run owns the job.
  std::unique_ptr<Run> Make(uint64_t partSize = HTTPJob::kDefaultPartSize) {
    auto run = std::make_unique<Run>();
    run->job->perPartSize = partSize;
    Run* r = run.get();
    run->job->PrepareRequest = [r](std::shared_ptr<engine::HttpRequest> req) { r->sent.push_back(req); };
    run->job->OnFinished = [r](int32_t code) { r->codes.push_back(code); };
    return run;
  }

  bool Wait(Run& r) {
    return StepUntil([&] { return !r.codes.empty(); }, 0.05, 20s);
  }

  // Lists the GETs in the order they were prepared, leaving out the HEAD. A GET without a Range
  // header becomes "-", so a plain download can be told from a ranged one.
  static std::vector<std::string> Ranges(const Run& r) {
    std::vector<std::string> out;
    for (const auto& q : r.sent) {
      if (q->GetMethod() == "GET") out.push_back(q->GetRequestHeader("Range").value_or("-"));
    }
    return out;
  }

  std::string Fault(const std::string& query) const { return fault_->HttpUrl() + "/ranged?" + query; }
};

TEST_F(HTTPJobTest, PartsSplitAtTheirSizeWithExactRanges) {
  struct Case {
    size_t size;
    std::vector<std::string> ranges;  // in the order the stack gives them
  };
  // A body of exactly one default part goes out as a plain GET. One byte more makes a second part,
  // whose range begins and ends at 4194304 because both ends are inclusive; it is sent first, as
  // the last part pushed.
  const Case cases[] = {
      {4194304, {"-"}},
      {4194305, {"bytes=4194304-4194304", "bytes=0-4194303"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "split-" + std::to_string(c.size) + ".bin";
    nginx_->WriteFile(name, Pattern(c.size));
    auto r = Make();
    // With one worker the parts go out one after another, so their order can be compared.
    r->job->Download(nginx_->BaseUrl() + "/" + name, 1);
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->codes, std::vector<int>{200});
    EXPECT_EQ(Ranges(*r), c.ranges);
    EXPECT_EQ(r->job->TotalBytes(), c.size);
    const std::string url = nginx_->BaseUrl() + "/" + name;
    EXPECT_EQ(ReadText(DataFile(url)), Pattern(c.size));
    EXPECT_FALSE(ReadText(TagFile(url)).empty());
    EXPECT_TRUE(Leftovers(TempCacheDir()).empty());
    EXPECT_EQ(r->job->Progress(), 0.0f);  // the inputs are cleared with the release
    EXPECT_EQ(r->job->DownloadBytes(), 0u);
  }
}

TEST_F(HTTPJobTest, StoredTagTheServerAcceptsEndsWith304AfterTheHeadAlone) {
  nginx_->WriteFile("same.bin", Pattern(1000));
  const std::string url = nginx_->BaseUrl() + "/same.bin";
  auto first = Make(300);
  first->job->Download(url, 3);
  ASSERT_TRUE(Wait(*first));
  ASSERT_EQ(first->codes, std::vector<int>{200});
  EXPECT_EQ(Ranges(*first).size(), 4u);  // 300, 300, 300, 100
  // Taken after the first job, so an equal time later shows that the file was not even rewritten
  // with the same bytes.
  const auto stamp = fs::last_write_time(DataFile(url));

  auto second = Make(300);
  second->job->Download(url, 3);
  ASSERT_TRUE(Wait(*second));
  EXPECT_EQ(second->codes, std::vector<int>{304});
  // Stops the test here if the count is wrong, since the next lines index the list.
  ASSERT_EQ(second->sent.size(), 1u);
  EXPECT_EQ(second->sent[0]->GetMethod(), "HEAD");
  EXPECT_TRUE(second->sent[0]->GetRequestHeader("If-None-Match").has_value());
  EXPECT_EQ(fs::last_write_time(DataFile(url)), stamp);
  EXPECT_EQ(ReadText(DataFile(url)), Pattern(1000));
}

TEST_F(HTTPJobTest, HeadFailuresEndWithTheirCodeAndWriteNothing) {
  struct Case {
    std::string url;
    int code;
  };
  // A port without a listener refuses the connection, so there is no HTTP status to report and the
  // code is 0.
  const int closed = test_support::FreeLoopbackPort();
  const Case cases[] = {
      {nginx_->BaseUrl() + "/missing.bin", 404},
      {fault_->HttpUrl() + "/status?code=500", 500},
      {"http://127.0.0.1:" + std::to_string(closed) + "/x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = Make();
    r->job->Download(c.url, 2);
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->codes, std::vector<int>{c.code});
    EXPECT_FALSE(fs::exists(DataFile(c.url)));
  }
}

TEST_F(HTTPJobTest, SaveToReplacesALongerFileAndLeavesTheCacheTagAlone) {
  nginx_->WriteFile("saved.bin", Pattern(700));
  const std::string url = nginx_->BaseUrl() + "/saved.bin";
  const fs::path target = dir_ / "out" / "saved.bin";
  fs::create_directories(target.parent_path());
  // The old file is 4300 bytes longer than the new body; writing over it in place would leave a
  // tail of x.
  WriteText(target, std::string(5000, 'x'));
  auto r = Make(256);
  r->job->DownloadSaveTo(url, target.string(), 0);  // 0 workers are taken as one
  ASSERT_TRUE(Wait(*r));
  EXPECT_EQ(r->codes, std::vector<int>{200});
  EXPECT_EQ(ReadText(target), Pattern(700));
  // The first request is the HEAD. It carries no tag, because a stored tag speaks for the cache's
  // copy and not for a file the caller chose.
  EXPECT_FALSE(r->sent[0]->GetRequestHeader("If-None-Match").has_value());
  EXPECT_FALSE(fs::exists(TagFile(url)));
  EXPECT_TRUE(Leftovers(target.parent_path()).empty());

  // A bare file name is a file of the working folder.
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process and must stay changed until the job has ended,
  // since the relative name may be resolved as late as the final rename.
  fs::current_path(dir_);
  auto bare = Make(256);
  bare->job->DownloadSaveTo(url, "bare.bin", 2);
  // The result is kept and asserted only after the folder is restored: a failing ASSERT returns at
  // once and would leave later tests in the wrong folder.
  const bool ended = Wait(*bare);
  fs::current_path(cwd);
  ASSERT_TRUE(ended);
  EXPECT_EQ(bare->codes, std::vector<int>{200});
  EXPECT_EQ(ReadText(dir_ / "bare.bin"), Pattern(700));
}

TEST_F(HTTPJobTest, ChangedOrIgnoredRangesStartOverThenTakeOnePlainGet) {
  // In both modes the four ranges of a 1000-byte body cannot be trusted to form one body: either
  // the tag changes under them or the server does not honour Range.
  for (const std::string mode : {"etag", "ignore"}) {
    SCOPED_TRACE(mode);
    const std::string url = Fault("n=1000&mode=" + mode);
    auto r = Make(300);
    r->job->Download(url, 2);
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->codes, std::vector<int>{200});
    EXPECT_EQ(ReadText(DataFile(url)), Pattern(1000));
    // The last GET is the plain one; no ranged answer ever reached the file.
    EXPECT_EQ(Ranges(*r).back(), "-");
    EXPECT_TRUE(Leftovers(TempCacheDir()).empty());
  }
}

TEST_F(HTTPJobTest, PartFailingFiveTimesEndsWithItsStatusAndKeepsTheOldFile) {
  struct Case {
    std::string mode;
    int code;
  };
  // A part that keeps failing ends the job with the last thing known about it: the status 500, or
  // 0 when the connection is cut before there is one.
  for (const Case& c : {Case{"fail", 500}, Case{"reset", 0}}) {
    SCOPED_TRACE(c.mode);
    const std::string url = Fault("n=1000&mode=" + c.mode);
    const fs::path target = dir_ / ("old-" + c.mode + ".bin");
    WriteText(target, "old content");
    auto r = Make(300);
    r->job->DownloadSaveTo(url, target.string(), 2);
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->codes, std::vector<int>{c.code});
    EXPECT_EQ(ReadText(target), "old content");
    // The target lies directly in this folder, so a temporary made beside it would be found.
    EXPECT_TRUE(Leftovers(dir_).empty());
  }
}

TEST_F(HTTPJobTest, AnnouncedDigestsAreCheckedBeforeTheBodyIsPlaced) {
  // Parts of 300 bytes: 1000 bytes come in four ranges, 200 in one plain GET.
  struct Case {
    std::string query;
    int code;
  };
  // A wrong digest of the whole body shows only once everything has arrived and ends the job with
  // -1, whether it came in ranges or in one GET. A part's digest is judged per range, so a bad one
  // counts as a failed part and gives 0.
  const Case cases[] = {
      {"n=1000&digest=repr", 200}, {"n=1000&digest=repr&bad=1", -1}, {"n=200&digest=repr&bad=1", -1},
      {"n=200&digest=md5", 200},   {"n=200&digest=md5&bad=1", -1},   {"n=1000&digest=md5&bad=1", -1},
      // A part's own Content-MD5: a bad part is fetched again, five times, then the job gives up.
      {"n=1000&digest=partmd5", 200}, {"n=1000&digest=partmd5&bad=1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string url = Fault(c.query);
    // The loop variable is a reference into the array, so the address difference is the case's
    // index, 0 to 7, and each case gets its own file. A copy would break this.
    const fs::path target = dir_ / "digest" / (std::to_string(&c - cases) + ".bin");
    fs::create_directories(target.parent_path());
    WriteText(target, "old content");
    auto r = Make(300);
    r->job->DownloadSaveTo(url, target.string(), 2);
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->codes, std::vector<int>{c.code});
    // rfind limited to position 0 is a starts-with test.
    const size_t n = c.query.rfind("n=1000", 0) == 0 ? 1000 : 200;
    EXPECT_EQ(ReadText(target), c.code == 200 ? Pattern(n) : "old content");
    EXPECT_TRUE(Leftovers(target.parent_path()).empty());
  }
}

TEST_F(HTTPJobTest, ProgressCountsBytesAndSpeedIsSampled) {
  const std::string url = Fault("n=6000&mode=slow");
  auto r = Make(2000);
  // Before the start the total is unknown; progress must read 0 and not the result of 0 / 0.
  EXPECT_EQ(r->job->Progress(), 0.0f);
  r->job->Download(url, 3);
  bool sawPartial = false, sawSpeed = false;
  ASSERT_TRUE(StepUntil(
      [&] {
        // Progress and speed have to be caught while the job runs, because its byte count falls
        // back to 0 on release.
        const float p = r->job->Progress();
        if (p > 0.0f && p < 1.0f) sawPartial = true;
        if (r->job->SpeedBytes() > 0) sawSpeed = true;
        // Holds at every poll, also before the HEAD has told the length, when both are 0.
        EXPECT_LE(r->job->DownloadBytes(), r->job->TotalBytes());
        return !r->codes.empty();
      },
      0.05, 20s));
  EXPECT_EQ(r->codes, std::vector<int>{200});
  EXPECT_TRUE(sawPartial);
  EXPECT_TRUE(sawSpeed);
  EXPECT_EQ(r->job->TotalBytes(), 6000u);
  EXPECT_EQ(ReadText(DataFile(url)), Pattern(6000));
}

// The decimal is dropped when it is zero: 1536 / 1024 gives 1.5KB, 1048576 gives 1MB. INT64_MIN is
// -8 * 2^60, and its positive counterpart does not fit in int64_t, so the sign cannot be removed
// by plain negation.
TEST(HTTPJobText, BytesToStringUsesSteps1024AndOneDecimal) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0B"},       {512, "512B"}, {1536, "1.5KB"},     {1048576, "1MB"},
      {-2048, "-2KB"}, {1024, "1KB"}, {INT64_MIN, "-8EB"}, {INT64_MAX, "8EB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(HTTPJob::BytesToString(n), text) << n;
}

TEST(RangeHeaders, ReadOnlyTheExactForms) {
  using Vesperin::ParseContentRange;
  using Vesperin::ParseDecimalU64;
  EXPECT_EQ(ParseDecimalU64(" 42 "), 42u);
  // 18446744073709551616 is 2^64, one more than the type holds; it must be refused and not wrap to
  // 0.
  for (const char* bad : {"", "-1", "+1", "1e3", "12a", "18446744073709551616", "1, 2"}) {
    EXPECT_FALSE(ParseDecimalU64(bad).has_value()) << bad;
  }
  const auto r = ParseContentRange("bytes 4-6/11");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, 4u);
  EXPECT_EQ(r->last, 6u);
  EXPECT_EQ(r->complete, 11u);
  // A star means the sender does not know the whole length: the range is still valid, only the
  // total is absent.
  EXPECT_FALSE(ParseContentRange("bytes 0-9/*")->complete.has_value());
  // The last position is inclusive and must lie below the total, so with 11 bytes the highest
  // valid one is 10.
  for (const char* bad :
       {"bytes 6-4/11", "bytes 0-11/11", "bytes=0-1/2", "items 0-1/2", "bytes 0-/2", "bytes -1/2", "bytes 0-1/x"}) {
    EXPECT_FALSE(ParseContentRange(bad).has_value()) << bad;
  }
}

// Runs xHTTPJob, which is a routine to be awaited and reports failures as text through OnErr. The
// Make here hides the one of the base class.
class XHTTPJobTest : public HTTPJobTest {
 protected:
  struct XRun {
    std::shared_ptr<xHTTPJob> job;
    std::vector<std::string> errors;
    bool ended = false;
  };

  // Runs the job's routine on a host component until it ends.
  void RunJob(XRun& x) {
    auto* host = Vesperin::SharedRoutineHost("xhttp-test-host");
    // The Run is passed as a parameter and not captured: a coroutine copies its parameters into
    // its frame, while captures belong to the lambda object, which is gone once this statement
    // ends.
    auto handle = host->StartRoutine([](XRun* run) -> engine::Routine {
      co_await run->job->Begin();
      // Reached after success and failure alike, so the tests look at isDone and errors to tell
      // them apart.
      run->ended = true;
    }(&x));
    ASSERT_TRUE(StepUntil([&] { return x.ended; }, 0.05, 20s));
  }

  std::unique_ptr<XRun> Make(const std::string& url, const fs::path& path) {
    auto x = std::make_unique<XRun>();
    x->job = std::make_shared<xHTTPJob>(url, path.string());
    XRun* p = x.get();
    x->job->OnErr = [p](std::string e) { p->errors.push_back(std::move(e)); };
    return x;
  }
};

TEST_F(XHTTPJobTest, DownloadsWholeThenSkipsAFileThatIsComplete) {
  nginx_->WriteFile("x.bin", Pattern(3000));
  const fs::path target = dir_ / "x" / "x.bin";
  auto x = Make(nginx_->BaseUrl() + "/x.bin", target);
  RunJob(*x);
  EXPECT_TRUE(x->errors.empty());
  EXPECT_TRUE(x->job->isDone);
  EXPECT_EQ(x->job->progress, 1.0f);
  EXPECT_EQ(ReadText(target), Pattern(3000));
  EXPECT_TRUE(Leftovers(target.parent_path()).empty());

  // nginx logs a request after answering it: wait for the first job's download to be logged.
  ASSERT_TRUE(nginx_->WaitForAccess(" GET /x.bin"));
  // Lines logged up to here belong to the first job; the loop below looks only at those after
  // them.
  const size_t before = nginx_->AccessLog().size();
  auto again = Make(nginx_->BaseUrl() + "/x.bin", target);
  RunJob(*again);
  EXPECT_TRUE(again->job->isDone);
  const auto log = nginx_->AccessLogOf(before + 1);  // the second job's HEAD
  // Without a new line the loop would check nothing and pass.
  ASSERT_GT(log.size(), before);
  for (size_t i = before; i < log.size(); ++i) EXPECT_EQ(log[i].find(" GET "), std::string::npos) << log[i];
}

TEST_F(XHTTPJobTest, ResumesOnlyUnderTheSameTagAndLength) {
  const std::string url = Fault("n=2000");
  struct Case {
    std::string name;
    std::string record;
    bool resumes;
  };
  // A record holds the length on its first line and the tag on its second. Both must match the
  // server's answer; the damaged one ends before any tag.
  const Case cases[] = {
      {"same", "2000\n\"fixed-2000\"\n", true},
      {"other-tag", "2000\n\"old\"\n", false},
      {"other-length", "1999\n\"fixed-2000\"\n", false},
      {"damaged", "20", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / ("resume-" + c.name + ".bin");
    // A part that is not resumed must not survive: it holds bytes of another body.
    WriteText(target.string() + ".part", c.resumes ? Pattern(500) : std::string(500, 'x'));
    WriteText(target.string() + ".part.info", c.record);
    auto x = Make(url, target);
    RunJob(*x);
    EXPECT_TRUE(x->errors.empty());
    EXPECT_TRUE(x->job->isDone);
    // The 500 kept bytes are a true start of the body only in the first case. In the others they
    // are all x, so appending to them would fail this comparison.
    EXPECT_EQ(ReadText(target), Pattern(2000));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_FALSE(fs::exists(target.string() + ".part.info"));
  }
}

// Without a length the job could not tell a whole file from a cut one, so it treats that answer as
// an error even though the status is a success.
TEST_F(XHTTPJobTest, ErrorStatusOrMissingLengthGoesToOnErrAndWritesNoFile) {
  const std::string cases[] = {
      nginx_->BaseUrl() + "/none.bin",
      fault_->HttpUrl() + "/length?form=none",
  };
  for (const auto& url : cases) {
    SCOPED_TRACE(url);
    const fs::path target = dir_ / "err" / "e.bin";
    auto x = Make(url, target);
    RunJob(*x);
    EXPECT_EQ(x->errors.size(), 1u);
    EXPECT_FALSE(x->job->isDone);
    EXPECT_FALSE(fs::exists(target));
  }
}

// Gives scripts the server's address as BASE and the test's folder as DIR, so they can build URLs
// and targets themselves.
class DownloadJobLuaTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    env->SetGlobal("BASE", nginx_->BaseUrl());
    env->SetGlobal("DIR", dir_.string());
  }
  // Evaluates the Lua expression once per poll; it must be a boolean that turns true when the
  // script's callbacks have run.
  bool WaitFor(const std::string& expr) {
    return StepUntil([&] { return Eval<bool>(expr); }, 0.05, 20s);
  }
};

TEST_F(DownloadJobLuaTest, ScriptsDriveBothJobsAndStartTheRoutineWhereTheyChoose) {
  nginx_->WriteFile("lua.bin", Pattern(2500));
  // 2500 bytes in parts of 1000 make ranges of 1000, 1000 and 500 bytes.
  Run(R"(
    job = Vesperin.HTTPJob()
    job.perPartSize = 1000
    seen = 0
    job.PrepareRequest = function(req) seen = seen + 1 end
    job.OnFinished = function(code) finished = code end
    job:Download(BASE .. "/lua.bin", 2)
  )");
  ASSERT_TRUE(WaitFor("finished ~= nil"));
  EXPECT_EQ(Eval<int>("finished"), 200);
  EXPECT_EQ(Eval<int>("seen"), 4);  // the HEAD and three parts
  EXPECT_EQ(Eval<double>("job.TotalBytes"), 2500);
  EXPECT_EQ(Eval<std::string>("Vesperin.HTTPJob.BytesToString(1536) .. '|' .. job.SpeedString:sub(-2)"), "1.5KB|/s");

  // Begin only supplies the routine; it advances on the component the script starts it on, so that
  // host has to exist while the download runs.
  Run(R"(
    x = Vesperin.xHTTPJob(BASE .. "/lua.bin", DIR .. "/x/lua.bin")
    x.OnErr = function(e) err = e end
    host = Engine.SceneObject("x-host"):AddComponent("Vesperin.DummyComponent")
    handle = host:StartRoutine(x:Begin())
  )");
  // Also ends on an error, so that a failed job shows up in the next check instead of as a
  // time-out.
  ASSERT_TRUE(WaitFor("x.isDone or err ~= nil"));
  EXPECT_TRUE(Eval<bool>("err == nil and x.progress == 1 and x.length == 2500"));
  EXPECT_EQ(ReadText(dir_ / "x" / "lua.bin"), Pattern(2500));
}

}  // namespace
