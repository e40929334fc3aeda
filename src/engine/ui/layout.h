#pragma once
// Automatic layout: layout groups place their children (horizontal, vertical, grid), content
// size fitters size their own rectangle, layout elements override what an element asks for.
//
// Every element has, per axis (0 horizontal, 1 vertical), a minimum, a preferred and a flexible
// size, offered by the components on its object: a layout group (its children's totals) and each
// graphic (minimum 0 and its preferred size: text its preferred size, an image its sprite's size;
// no flexible size) at priority 0, each layout element at its layoutPriority (default 1; values
// below 0 are not set). Per value the highest priority offering one wins, the largest among
// equals; none gives 0. A group gives each child its minimum, then shares what is left up to the
// preferred sizes, then the rest by flexible weight; force-expand counts every child as
// flexible 1. Children are anchored to the group's top-left corner.
//
// LayoutRebuilder lays out a tree: horizontal sizes bottom-up, horizontal placement top-down,
// then the same vertically, so heights that depend on widths (wrapped text) see the new widths.
// The canvas update lays out only the layout roots marked for rebuild: MarkLayoutForRebuild
// marks one, a graphic whose vertices are marked dirty marks its own, and the canvas update
// itself marks each layout group or fitter whose settings, rectangle, enabled state or laid-out
// children (which, their order, their rectangles' anchors, pivots and size deltas, their layout
// elements) changed since its last layout. Other changes made from C++ call MarkLayoutForRebuild.

#include <cstdint>

#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/text/text_generator.h"
#include "engine/ui/walk_tag.h"

namespace engine {
class RectTransform;
class SceneObject;
}  // namespace engine

namespace engine::ui {

struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};

// A layout group or fitter: listed so the canvas update can see which of them changed, and
// counted so trees without them skip layout.
class LayoutController : public Behaviour {
 public:
  ~LayoutController() override;
  LayoutController(const LayoutController&) = delete;
  LayoutController& operator=(const LayoutController&) = delete;
  [[nodiscard]] static int LiveCount() noexcept;

 protected:
  explicit LayoutController(WalkKind kind);
  // Mixes this controller's own settings into `h` (the rebuilder mixes in the rest).
  virtual void HashSettings(uint64_t& h) const = 0;

 private:
  friend class LayoutRebuilder;
  // Everything this controller's layout reads but graphics' preferred sizes (a graphic marks its
  // layout itself when its vertices are marked dirty), as a hash.
  [[nodiscard]] uint64_t State() const;

  size_t index_ = 0;      // place in the list of live controllers
  uint64_t laidOut_ = 0;  // the state hash after its last layout
  bool seen_ = false;     // laidOut_ is set
};

class LayoutElement : public Behaviour {
 public:
  LayoutElement() { SetWalkTag(static_cast<uint8_t>(WalkKind::LayoutElement)); }

  bool ignoreLayout = false;
  // -1: not set.
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  // Which offer wins where several components on the object offer a size (graphics and layout
  // groups offer at 0).
  int layoutPriority = 1;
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
  LayoutGroup() : LayoutController(WalkKind::LayoutGroup) {}
  void HashSettings(uint64_t& h) const override;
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
  void HashSettings(uint64_t& h) const override;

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

 protected:
  void HashSettings(uint64_t& h) const override;

 private:
  [[nodiscard]] int Columns(int children) const;
};

// Sizes its own rectangle to its content's minimum or preferred size.
class ContentSizeFitter : public LayoutController {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  ContentSizeFitter() : LayoutController(WalkKind::SizeFitter) {}

  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void SetLayout(int axis);

 protected:
  void HashSettings(uint64_t& h) const override;
};

class LayoutRebuilder {
 public:
  // Marks the layout `rt` takes part in for the next canvas update: the outermost of the
  // unbroken run of layout groups on the parents above it, or else `rt` itself when it has a
  // layout group or fitter. Nothing is marked when no layout component places or sizes it.
  static void MarkLayoutForRebuild(RectTransform& rt);
  // The canvas update: marks the controllers under `root` (root included) that changed, then
  // lays out every marked root there, outermost first.
  static void RebuildMarked(SceneObject& root);
  // Lays out every group and fitter under `root` (root included).
  static void RebuildTree(SceneObject& root);
  // Lays out the tree of `rt` now (scripts call it after changing content).
  static void ForceRebuildLayoutImmediate(RectTransform& rt);
  // Layout passes (RebuildTree calls) run so far: what tests count.
  [[nodiscard]] static uint64_t PassCount() noexcept;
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
