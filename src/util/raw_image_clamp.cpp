/*
 * Scrolls a texture by shifting the UV window of a raw image while the window keeps its size.
 * OnCreate looks the image up once, and OnUpdate works through that handle, doing nothing when
 * there is no image or it has been destroyed.
 */
#include "util/raw_image_clamp.h"

#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace Vesperin {

namespace {

const engine::ClassRegistration kRawImageClampClass = engine::Describe<RawImageClamp>("Vesperin.RawImageClamp")
                                                          .Field("direction", &RawImageClamp::direction)
                                                          .Field("Speed", &RawImageClamp::Speed);

}  // namespace

void RawImageClamp::OnCreate() {
  if (auto* so = GetSceneObject()) m_Image = engine::Handle<engine::ui::RawImage>(so->GetComponent<engine::ui::RawImage>());
}

void RawImageClamp::OnUpdate() {
  engine::ui::RawImage* image = m_Image.Get();
  if (!image) return;
  // Scaling by the frame time makes the speed independent of the frame rate: Speed 0.5 and a frame
  // of 0.02 s give a step of 0.01.
  const float step = static_cast<float>(engine::Engine::Current().DeltaTime()) * Speed;
  engine::Rect uv = image->GetUVRect();
  switch (direction) {
    // The signs follow the picture, not the window: a window moving to larger x shows parts
    // further right, so the picture seems to slide left. A negative Speed reverses each direction.
    case Direction::Left: uv.x += step; break;
    case Direction::Right: uv.x -= step; break;
    case Direction::Up: uv.y -= step; break;
    case Direction::Down: uv.y += step; break;
  }
  image->SetUVRect(uv);
}

}  // namespace Vesperin
