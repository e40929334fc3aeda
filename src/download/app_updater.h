#pragma once
// AppUpdater: keeps the script pack "s.paks" and the resource pack "r.pak" in the persistent data
// directory current with the content server before the scripted game takes over, then activates
// the objects that continue the start-up. Each pack is asked for with its stored tag (the
// iWebCache downloader); a 304 means current. A failed check is retried every second.
//
// Downloaded packs are downloaded code and data: a new script pack replaces the installed one only
// when it decrypts under the build key, opens as a bundle and every record parses; a new resource
// pack only when it opens as a bundle. Anything else leaves the installed pack in place and the
// check is retried. A pack replaced on disk takes effect at the next start.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace Vesperin {

class AppUpdater : public engine::Behaviour {
 public:
  using Check = std::function<std::string(const std::string& path)>;

  std::vector<engine::Handle<engine::SceneObject>> finishedAcvite;
  std::string CDN;
  std::string PublisherChannel;
  // The loading bar: its fill amount and its text show the resource pack's progress.
  engine::Handle<engine::ui::Image> progressBar;
  engine::Handle<engine::ui::Text> progressBarText;
  // The same progress, 0 to 1, and as text ("42.5%"), for scripts.
  float progress = 0.0f;
  std::string progressText;
  // Called with every progress report (the loading bar of the scene).
  std::function<void(float)> onProgress;

  [[nodiscard]] std::string BaseUrl() const;
  [[nodiscard]] bool SPackReady() const noexcept { return sPackReady_; }
  [[nodiscard]] bool RPackReady() const noexcept { return rPackReady_; }
  [[nodiscard]] bool IsReady() const noexcept { return sPackReady_ && rPackReady_; }

  void PerformCheckSPack();
  void PerformCheckRPack();
  void onFinished();

  // The vetting of a downloaded pack file: the empty text accepts it.
  static std::string CheckScriptPack(const std::string& path);
  static std::string CheckResourcePack(const std::string& path);

  void OnStart() override;

 private:
  engine::Routine WatchReady();
  void Progress(float p);

  bool sPackReady_ = false;
  bool rPackReady_ = false;
};

}  // namespace Vesperin
