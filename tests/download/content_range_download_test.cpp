// The start-up scene's content-server components as scene files and scripts name them: a
// ContentRangeDownload showing a slow ranged job on its slider and text, the scene fields of
// AppUpdater and LoginScreenScript, and their Lua faces.

#include <gtest/gtest.h>

#include <string>

#include "download/app_updater.h"
#include "download/content_range_download.h"
#include "download/login_screen_script.h"
#include "engine/scene/scene_file.h"
#include "http/webcache_fixture.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"

namespace {

using namespace webcache_test;

// Loads scene JSON and runs Lua against the same live components, comparing what a scene file sets
// with what C++ and scripts read back. A test loads a scene text, fetches components by object
// path through Find, then either steps frames while the fault server feeds a real job or reads the
// fields without any download. The engine types are installed in the Lua environment before each
// test, so a scene object can be handed to a script as a global.
class ContentServerSceneTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  void SetUp() override {
    // The base goes first because the install that follows works on its env.
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
  }
  template <class T>
  T* Find(const std::string& path) {
    auto* so = engine::SceneObject::Find(path);
    // A missing object and a missing component both give null, so callers assert the result before
    // using it.
    return so ? so->GetComponent<T>() : nullptr;
  }
};

TEST_F(ContentServerSceneTest, ContentRangeDownloadShowsTheJobOnItsSliderAndText) {
  // The slow mode spreads the 6000 bytes over many frames; a quick answer could finish between two
  // polls and never show a partial value.
  const std::string url = fault_->HttpUrl() + "/ranged?n=6000&mode=slow";
  engine::LoadSceneText(R"({"objects": [
      {"name": "Bar", "components": [{"type": "Engine.Slider"}]},
      {"name": "Label", "components": [{"type": "Engine.Text"}]},
      {"name": "Demo", "components": [{"type": "Vesperin.ContentRangeDownload", "fields": {
          "progressBar": {"object": "Bar"}, "text": {"object": "Label"}, "url": ")" +
                            url + R"("}}]}]})",
                        "demo.json");
  auto* demo = Find<Vesperin::ContentRangeDownload>("Demo");
  auto* bar = Find<engine::ui::Slider>("Bar");
  auto* label = Find<engine::ui::Text>("Label");
  ASSERT_TRUE(demo && bar && label);
  ASSERT_TRUE(StepUntil([&] { return demo->job != nullptr; }, 0.0, 10s));
  demo->job->perPartSize = 2000;  // before the HEAD answer: three slow ranges
  bool sawPartial = false;
  ASSERT_TRUE(StepUntil(
      [&] {
        // Both bounds are strict: 0 is also the slider's resting value and 1 would be a finished
        // job. Slider and text must show the running job in the same poll.
        const float v = bar->GetValue();
        if (v > 0 && v < 1 && label->GetText().find("/6000 ") != std::string::npos) sawPartial = true;
        // Only the prefix is matched, so a job that ends with another code also stops the wait and
        // is then caught by the exact check for 200.
        return LoggedPrefix("==>结束 :", engine::LogType::Log);
      },
      0.05, 20s));
  EXPECT_TRUE(sawPartial);
  EXPECT_TRUE(Logged("==>结束 :200", engine::LogType::Log));
  // One more frame lets the component write the released job's values before they are read.
  Frame(0.05);
  // A released job reads 0 bytes done and keeps its length.
  EXPECT_EQ(label->GetText(), "0/6000 " + demo->job->SpeedString());
  EXPECT_EQ(bar->GetValue(), 0.0f);
}

TEST_F(ContentServerSceneTest, UpdaterAndLoginScreenTakeTheirSceneFieldsAndScriptMembers) {
  const auto roots = engine::LoadSceneText(R"({"objects": [
      {"name": "Next", "active": false},
      {"name": "Fill", "components": [{"type": "Engine.Image"}]},
      {"name": "Percent", "components": [{"type": "Engine.Text"}]},
      {"name": "BG", "components": [{"type": "Engine.SpriteRenderer"}]},
      {"name": "Start", "active": false, "components": [
        {"type": "Vesperin.AppUpdater", "fields": {"CDN": "https://cdn.example/", "PublisherChannel": "gp",
          "finishedAcvite": [{"object": "Next"}], "progressBar": {"object": "Fill"},
          "progressBarText": {"object": "Percent"}}},
        {"type": "Vesperin.LoginScreenScript", "fields": {"CDN": "https://cdn.example/",
          "BGSpriteRenderer": {"object": "BG"}, "progressBG": {"object": "Fill"}, "progressFill": {"object": "Fill"}}}]}]})",
                        "start.json");
  // Inactive, so that nothing is asked of the server: the fields are what is looked at.
  engine::SceneObject* start = roots.back();
  auto* u = start->GetComponent<Vesperin::AppUpdater>();
  auto* login = start->GetComponent<Vesperin::LoginScreenScript>();
  ASSERT_TRUE(u && login);
  // The scene file names an object, and the reference yields the component of the field's own type
  // on it: the Image of Fill here, the Text of Percent below.
  EXPECT_EQ(u->progressBar.Get(), Find<engine::ui::Image>("Fill"));
  EXPECT_EQ(u->progressBarText.Get(), Find<engine::ui::Text>("Percent"));
  ASSERT_EQ(u->finishedAcvite.size(), 1u);
  EXPECT_EQ(login->BGSpriteRenderer.Get(), Find<engine::ui::SpriteRenderer>("BG"));

  env->SetGlobal("start", start);
  // The platform is switched between two reads of one component, so the URL must be worked out at
  // each read: the folder is defer_res_ios here and defer_res for Android. The slash that ends the
  // CDN field is not doubled.
  engine::Application::SetPlatformName("IPhonePlayer");
  EXPECT_EQ(Eval<std::string>("start:GetComponent('Vesperin.LoginScreenScript').updateUrl"),
            "https://cdn.example/assets/defer_res_ios/login_screen/latest.dat");
  engine::Application::SetPlatformName("Android");
  EXPECT_EQ(Eval<std::string>("start:GetComponent('Vesperin.LoginScreenScript').updateUrl"),
            "https://cdn.example/assets/defer_res/login_screen/latest.dat");
  // In the Lua pattern %- is a literal hyphen. The gp comes from the PublisherChannel field, and
  // the match stops at the v, leaving the version open.
  EXPECT_TRUE(Eval<bool>(R"((function()
    local u = start:GetComponent('Vesperin.AppUpdater')
    return u.progressBar.sceneObject.name == 'Fill' and u.progressBarText.sceneObject.name == 'Percent'
       and u.BaseUrl:find('/assets/update%-gp/v') ~= nil
  end)())"));
  // No scene fields are given and no frame is stepped before the check, so the job and the slider
  // are still nil.
  Run(R"(
    demo = Engine.SceneObject('Demo2'):AddComponent('Vesperin.ContentRangeDownload')
    demo.url = 'not a url'
  )");
  EXPECT_TRUE(Eval<bool>("demo.job == nil and demo.progressBar == nil and demo.url == 'not a url'"));
}

}  // namespace
