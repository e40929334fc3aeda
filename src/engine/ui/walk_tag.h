#pragma once
// What a component is to the canvas walk, given by the UI classes as their Component::WalkTag so
// the walk over every object of every canvas every frame switches on a byte. Classes that give
// none (0) are nothing the walk reads (the renderer still casts those to find world drawers).

#include <cstdint>

namespace engine::ui {

// The canvas walk itself looks at the kinds up to Canvas and notes Effect; the layout kinds are
// for the layout's own lookups.
enum class WalkKind : uint8_t {
  Unknown = 0,
  Rect,
  Graphic,
  Group,
  Mask,
  RectMask,
  Canvas,
  Effect,
  Other,
  LayoutGroup,
  SizeFitter,
  LayoutElement,
};

}  // namespace engine::ui
