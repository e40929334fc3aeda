#pragma once
// RawImageClamp scrolls the UV rectangle of the raw image on its scene object every frame, by
// Speed UV units per second of game time in its direction (Left: x grows, Right: x shrinks, Up:
// y shrinks, Down: y grows), while it is active and enabled; the size of the rectangle stays.
// The offset is kept within 0..1, which draws the same on a repeating texture and keeps its
// precision however long it runs. Utility.ClampAnimation puts one on a raw image.

#include "engine/core/object.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/graphic.h"

namespace Vesperin {

class RawImageClamp : public engine::Behaviour {
 public:
  enum class Direction { Left = 0, Right = 1, Up = 2, Down = 3 };

  Direction direction = Direction::Right;
  float Speed = 0;

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  engine::Handle<engine::ui::RawImage> m_Image;
};

}  // namespace Vesperin
