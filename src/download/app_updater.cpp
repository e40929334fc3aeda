/*
 * Requests both packs at start, repeats each request until it succeeds, and then activates the
 * waiting objects. The completion callbacks set sPackReady_ and rPackReady_, which WatchReady
 * polls every frame; the two checks run independently and neither flag is ever cleared. Callbacks
 * hold a Handle instead of `this` and resolve it when they run, so one that arrives after the
 * component is gone does nothing.
 */
#include "download/app_updater.h"

#include <cstdio>
#include <filesystem>

#include "download/downloader.h"
#include "engine/assets/asset_bundle.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/json.h"
#include "engine/scene/application.h"
#include "engine/scene/class_registry.h"
#include "hostbase/game_conf.h"
#include "sched/main_thread.h"
#include "security/aes_helper.h"
#include "security/player_prefs.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

const engine::ClassRegistration kAppUpdaterClass = engine::Describe<AppUpdater>("Vesperin.AppUpdater")
                                                       .Field("finishedAcvite", &AppUpdater::finishedAcvite)
                                                       .Field("progressBar", &AppUpdater::progressBar)
                                                       .Field("progressBarText", &AppUpdater::progressBarText)
                                                       .Field("CDN", &AppUpdater::CDN)
                                                       .Field("PublisherChannel", &AppUpdater::PublisherChannel);

bool IsIos() {
  const std::string p = engine::Application::PlatformName();
  return p == "IPhonePlayer" || p == "iOS";
}

std::string PersistentFile(const char* name) {
  return (fs::path(engine::Application::PersistentDataPath()) / name).string();
}

}  // namespace

// CDN is joined without a separator, so it has to end in a slash. A non-empty "__preversion__"
// preference takes precedence over the channel. For version 1.2.0 and channel "x" on Android the
// result is CDN + "assets/update-x/v1.2.0/android/", and with the preference set CDN +
// "assets/update/v1.2.0-pre/android/".
std::string AppUpdater::BaseUrl() const {
  const std::string v = engine::Application::Version();
  // Every platform that is not iOS uses the android folder, desktop included.
  const std::string platform = IsIos() ? "ios" : "android";
  if (!PlayerPrefs::GetString("__preversion__", "").empty())
    return CDN + "assets/update/v" + v + "-pre/" + platform + "/";
  if (PublisherChannel.empty()) return CDN + "assets/update/v" + v + "/" + platform + "/";
  return CDN + "assets/update-" + PublisherChannel + "/v" + v + "/" + platform + "/";
}

void AppUpdater::OnStart() {
  // Comes before the checks because their retries are scheduled through MainThread.
  MainThread::initMainThread(false);
  StartRoutine(WatchReady());
  PerformCheckSPack();
  PerformCheckRPack();
}

// Calls onFinished once and ends. While either pack keeps failing it goes on waiting, as there is
// no timeout.
engine::Routine AppUpdater::WatchReady() {
  while (!IsReady()) co_await engine::WaitFrame();
  onFinished();
}

void AppUpdater::PerformCheckSPack() {
  engine::Handle<AppUpdater> self(this);
  iWebCache::Downloader::Download(BaseUrl() + "s.paks", PersistentFile("s.paks"), 1, std::nullopt, &CheckScriptPack)
      ->OnComplete([self](int32_t code, std::shared_ptr<iWebCache::Object>) {
        AppUpdater* u = self.Get();
        if (!u) return;
        // 200 is a newly fetched pack, 304 one that is already current.
        if (code == 200 || code == 304) {
          u->sPackReady_ = true;
          return;
        }
        // Any other code asks again after a second, with no limit on attempts. The handle is
        // resolved anew because the component may go away during the delay, and the address is
        // rebuilt, so a changed CDN or channel counts from the next attempt.
        MainThread::executeDelayInUpdate(1.0, [self] {
          if (AppUpdater* again = self.Get()) again->PerformCheckSPack();
        });
      });
}

void AppUpdater::PerformCheckRPack() {
  engine::Handle<AppUpdater> self(this);
  auto* d =
      iWebCache::Downloader::Download(BaseUrl() + "r.pak", PersistentFile("r.pak"), 5, std::nullopt, &CheckResourcePack)
          ->OnComplete([self](int32_t code, std::shared_ptr<iWebCache::Object>) {
            AppUpdater* u = self.Get();
            if (!u) return;
            if (code == 200 || code == 304) {
              u->rPackReady_ = true;
              return;
            }
            MainThread::executeDelayInUpdate(1.0, [self] {
              if (AppUpdater* again = self.Get()) again->PerformCheckRPack();
            });
          });
  d->OnProgress([self](float p) {
    if (AppUpdater* u = self.Get()) u->Progress(p);
  });
}

void AppUpdater::Progress(float p) {
  progress = p;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(p) * 100.0);  // '.' whatever the locale: "C"
  progressText = text;
  if (auto* bar = progressBar.Get()) bar->SetFillAmount(p);
  if (auto* label = progressBarText.Get()) label->SetText(progressText);
  // Called last, so the callback already finds progress and progressText updated.
  if (onProgress) onProgress(p);
}

void AppUpdater::onFinished() {
  for (const auto& h : finishedAcvite) {
    // Caught per object, so one that throws while being activated does not keep the others from
    // starting.
    try {
      if (auto* so = h.Get()) so->SetActive(true);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("AppUpdater.onFinished: ") + e.what());
    }
  }
}

std::string AppUpdater::CheckScriptPack(const std::string& path) {
  try {
    const engine::Bytes data = engine::ReadWholeFile(path);
    engine::Bytes plain = AESHelper::Decrpyt(GameConf::EncryptPassword(), data);
    // Decrpyt hands its input back when it cannot decrypt: such a pack is not ours.
    if (plain == data) return "the script pack does not decrypt under the build key";
    auto bundle = engine::AssetBundle::LoadFromMemoryOnePass(std::move(plain));
    if (!bundle) return "the script pack is not a bundle";
    // A single bad record rejects the whole pack.
    for (size_t i = 0; i < bundle->AssetCount(); ++i) {
      const std::string name(bundle->AssetName(i));
      const auto entry = bundle->TakeEntry(name);
      if (!entry) return "unreadable record " + name;
      const engine::Json record =
          engine::ParseJson(std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size()));
      // The order matters: each key is looked up only once it is known to exist.
      if (!record.is_object() || !record.contains("code") || !record["code"].is_string() ||
          !record.contains("OutFile") || !record["OutFile"].is_string()) {
        return "record " + name + " is not a script record";
      }
    }
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string AppUpdater::CheckResourcePack(const std::string& path) {
  try {
    // The bundle is opened only as a test and not kept; an exception becomes the reason for
    // refusal.
    return engine::AssetBundle::LoadFromFile(path) ? "" : "the resource pack is not a bundle";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace Vesperin
