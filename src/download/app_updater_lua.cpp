// Script face of Vesperin.AppUpdater (a component: scenes name it "Vesperin.AppUpdater"): its
// settings, the readiness flags, the pack checks and the resource pack's progress.

#include <memory>
#include <string>
#include <vector>

#include "download/app_updater.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace Vesperin {
namespace {

using Objects = std::vector<engine::SceneObject*>;

// The strings are the names scripts use. The two checks and onFinished are bound as plain calls
// with no test of readiness, so a script that calls onFinished activates the objects at once, even
// while a pack is still pending.
const script::Registrar kAppUpdaterBindings([] {
  script::Bind<AppUpdater> b("Vesperin.AppUpdater");
  b.Extends<engine::Behaviour>()
      .Property(
          "finishedAcvite",
          [](const AppUpdater& u) {
            // A new list on every read, with null where an object is gone, so positions match the
            // stored handles. Changing this list does not reach the component; a script has to
            // assign the property.
            Objects out;
            for (const auto& h : u.finishedAcvite) out.push_back(h.Get());
            return out;
          },
          [](AppUpdater& u, const Objects& objects) {
            // Assignment replaces the whole list rather than adding to it.
            u.finishedAcvite.clear();
            for (auto* so : objects) u.finishedAcvite.emplace_back(so);
          })
      .Field("progressBar", &AppUpdater::progressBar)
      .Field("progressBarText", &AppUpdater::progressBarText)
      .Field("CDN", &AppUpdater::CDN)
      .Field("PublisherChannel", &AppUpdater::PublisherChannel)
      .Field("progress", &AppUpdater::progress)
      .Field("progressText", &AppUpdater::progressText)
      .Field("onProgress", &AppUpdater::onProgress)
      .Property("BaseUrl", &AppUpdater::BaseUrl)
      .Property("IsReady", &AppUpdater::IsReady)
      .Property("SPackReady", &AppUpdater::SPackReady)
      .Property("RPackReady", &AppUpdater::RPackReady)
      .Method("PerformCheckSPack", &AppUpdater::PerformCheckSPack)
      .Method("PerformCheckRPack", &AppUpdater::PerformCheckRPack)
      .Method("onFinished", &AppUpdater::onFinished);
  script::engine_lua::Prepare(b.Info());
});

}  // namespace
}  // namespace Vesperin
