#pragma once
// LoginScreenScript: dresses the login screen with a skin published on the content server, an
// asset bundle whose first asset is a template carrying a VarVars with three sprites (background,
// loading bar background, loading bar fill). The skin lives in the URL's temporary web-cache
// entry: a cached skin is applied at once, then a ranged download job revalidates it with its
// tag. A 200 applies the new skin, a 404 removes the cached one (the next start shows the
// built-in look), anything else keeps what there is. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace Vesperin {

class HTTPJob;

class LoginScreenScript : public engine::Behaviour {
 public:
  std::string CDN;  // ends with "/"
  engine::Handle<engine::ui::SpriteRenderer> BGSpriteRenderer;
  engine::Handle<engine::ui::Image> progressBG;
  engine::Handle<engine::ui::Image> progressFill;

  // CDN + "assets/defer_res_ios/login_screen/latest.dat" on iOS, "assets/defer_res/..." elsewhere.
  [[nodiscard]] std::string updateUrl() const;
  // Applies the skin bundle at `path`: a bundle without assets, without VarVars or without
  // exactly three sprites changes nothing; a bundle that does not load is logged as an error.
  void setupLoginScreen(const std::string& path);
  // The revalidating download of the last pass (null before it started).
  [[nodiscard]] const std::shared_ptr<HTTPJob>& Job() const noexcept { return job_; }

  void OnStart() override;

 private:
  engine::Routine Refresh();
  void Finished(int32_t code);

  std::shared_ptr<HTTPJob> job_;
};

}  // namespace Vesperin
