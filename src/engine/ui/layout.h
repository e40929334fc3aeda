#pragma once
// Automatic layout: layout groups place their children (horizontal, vertical, grid), content
// size fitters size their own rectangle, layout elements override what an element asks for.
//
// Every element has, per axis (0 horizontal, 1 vertical), a minimum, a preferred and a flexible
// size: a layout element's values where set (>= 0), else a layout group's totals of its children,
// else the largest preferred size of its graphics (text: its preferred size; image: its sprite's
// size), with minimum 0 and flexible 0. A group gives each child its minimum, then shares what is
// left up to the preferred sizes, then the rest by flexible weight; force-expand counts every
// child as flexible 1. Children are anchored to the group's top-left corner.
//
// LayoutRebuilder lays out a tree: horizontal sizes bottom-up, horizontal placement top-down,
// then the same vertically, so heights that depend on widths (wrapped text) see the new widths.
// The canvas update runs it before rebuilding graphics; nothing is done for trees without
// layout components.

#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/text/text_generator.h"

namespace engine {
class RectTransform;
class SceneObject;
}  // namespace engine

namespace engine::ui {

struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};

// A layout group or fitter: counted so trees without them skip layout.
class LayoutController : public Behaviour {
 public:
  LayoutController();
  ~LayoutController() override;
  LayoutController(const LayoutController&) = delete;
  LayoutController& operator=(const LayoutController&) = delete;
  [[nodiscard]] static int LiveCount() noexcept;
};

class LayoutElement : public Behaviour {
 public:
  bool ignoreLayout = false;
  // -1: not set.
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
};

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public LayoutController {
 public:
  using TextAnchor = text::TextAnchor;

  Padding padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // Totals of the children along an axis, computed by the last layout pass.
  [[nodiscard]] const LayoutSizes& Totals(int axis) const noexcept { return totals_[axis]; }

  virtual void CalculateLayout(int axis) = 0;
  virtual void SetLayout(int axis) = 0;

 protected:
  LayoutSizes totals_[2];
};

// Children in a row (horizontal) or a column (vertical).
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childControlWidth = true, childControlHeight = true;
  bool childForceExpandWidth = true, childForceExpandHeight = true;

  void CalculateLayout(int axis) override;
  void SetLayout(int axis) override;

 protected:
  explicit HorizontalOrVerticalLayoutGroup(bool vertical) : vertical_(vertical) {}

 private:
  bool vertical_;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
};

// Children in cells of one size, filled row by row (or column by column) from a corner.
class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Vector2 cellSize{100, 100};
  Vector2 spacing;
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  void CalculateLayout(int axis) override;
  void SetLayout(int axis) override;

 private:
  [[nodiscard]] int Columns(int children) const;
};

// Sizes its own rectangle to its content's minimum or preferred size.
class ContentSizeFitter : public LayoutController {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void SetLayout(int axis);
};

class LayoutRebuilder {
 public:
  // Lays out every group and fitter under `root` (root included).
  static void RebuildTree(SceneObject& root);
  // Lays out the tree of `rt` now (scripts call it after changing content).
  static void ForceRebuildLayoutImmediate(RectTransform& rt);
};

class LayoutUtility {
 public:
  // What `rt` asks for along `axis` (0 horizontal, 1 vertical).
  [[nodiscard]] static LayoutSizes GetSizes(RectTransform& rt, int axis);
  [[nodiscard]] static float GetMinSize(RectTransform& rt, int axis) { return GetSizes(rt, axis).min; }
  [[nodiscard]] static float GetPreferredSize(RectTransform& rt, int axis) { return GetSizes(rt, axis).preferred; }
  [[nodiscard]] static float GetFlexibleSize(RectTransform& rt, int axis) { return GetSizes(rt, axis).flexible; }
};

}  // namespace engine::ui
