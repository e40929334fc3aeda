// Script faces of the two start-up scene components of the content server: Vesperin.LoginScreenScript
// (the login screen's skin) and Vesperin.ContentRangeDownload (a job's progress on screen). Scenes
// name them the same way.

#include "download/content_range_download.h"
#include "download/http_job.h"
#include "download/login_screen_script.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace Vesperin {
namespace {

const script::Registrar kLoginScreenBindings([] {
  script::Bind<LoginScreenScript> b("Vesperin.LoginScreenScript");
  b.Extends<engine::Behaviour>()
      .Field("CDN", &LoginScreenScript::CDN)
      .Field("BGSpriteRenderer", &LoginScreenScript::BGSpriteRenderer)
      .Field("progressBG", &LoginScreenScript::progressBG)
      .Field("progressFill", &LoginScreenScript::progressFill)
      .Property("updateUrl", &LoginScreenScript::updateUrl)
      .Property("job", [](const LoginScreenScript& s) { return s.Job(); })
      .Method("setupLoginScreen", &LoginScreenScript::setupLoginScreen);
  b.Params("setupLoginScreen", {"path"});
  script::engine_lua::Prepare(b.Info());

  script::Bind<ContentRangeDownload> c("Vesperin.ContentRangeDownload");
  c.Extends<engine::Behaviour>()
      .Field("job", &ContentRangeDownload::job)
      .Field("progressBar", &ContentRangeDownload::progressBar)
      .Field("text", &ContentRangeDownload::text)
      .Field("url", &ContentRangeDownload::url);
  script::engine_lua::Prepare(c.Info());
});

}  // namespace
}  // namespace Vesperin
