#pragma once
// ContentRangeDownload: shows a ranged download job's progress on screen, a demonstration of the
// job for a pack file of the content server (`url`, a setting). The job starts before the first
// frame; every frame the slider shows its progress and the text "{done}/{total} {speed}".

#include <cstdint>
#include <memory>
#include <string>

#include "download/http_job.h"
#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"

namespace Vesperin {

class ContentRangeDownload : public engine::Behaviour {
 public:
  std::shared_ptr<HTTPJob> job;
  engine::Handle<engine::ui::Slider> progressBar;
  engine::Handle<engine::ui::Text> text;
  std::string url;

  void OnStart() override;
  void OnUpdate() override;
};

}  // namespace Vesperin
