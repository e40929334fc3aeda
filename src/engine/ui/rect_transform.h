#pragma once
// Layout rectangles: a component beside the scene object's transform that places the object
// inside its parent's rectangle by anchors, pivot, anchored position and size delta (y up).
//
// The anchors are fractions of the parent rectangle; the pivot is a fraction of this one. The
// anchored position is the pivot's offset from the anchor reference point (the anchors blended
// by the pivot), and the size delta is how much bigger than the anchor span this rectangle is.
// The scene object's local position follows (x, y) from these whenever they or the parent
// rectangle change; a script that moves the transform directly moves the anchored position
// by the same amount.

#include <array>

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/walk_tag.h"

namespace engine {

class SceneObject;

class RectTransform final : public Component {
 public:
  RectTransform() { SetWalkTag(static_cast<uint8_t>(ui::WalkKind::Rect)); }

  // The object's layout rectangle, if any: a tag comparison rather than a cast, because layout
  // and canvas updates ask for it on every object every frame.
  [[nodiscard]] static RectTransform* Of(const SceneObject& so) noexcept {
    for (const auto& c : so.Components()) {
      if (c->WalkTag() == static_cast<uint8_t>(ui::WalkKind::Rect) && !c->IsDestroyed()) {
        return static_cast<RectTransform*>(c.get());
      }
    }
    return nullptr;
  }

  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

  [[nodiscard]] Vector2 GetAnchorMin() const noexcept { return anchorMin_; }
  void SetAnchorMin(Vector2 v);
  [[nodiscard]] Vector2 GetAnchorMax() const noexcept { return anchorMax_; }
  void SetAnchorMax(Vector2 v);
  [[nodiscard]] Vector2 GetPivot() const noexcept { return pivot_; }
  // Keeps the anchored position: the rectangle moves around the new pivot point.
  void SetPivot(Vector2 v);
  [[nodiscard]] Vector2 GetAnchoredPosition() const;
  void SetAnchoredPosition(Vector2 v);
  [[nodiscard]] Vector2 GetSizeDelta() const noexcept { return sizeDelta_; }
  void SetSizeDelta(Vector2 v);
  // The lower-left and upper-right corners relative to their anchors.
  [[nodiscard]] Vector2 GetOffsetMin() const;
  void SetOffsetMin(Vector2 v);
  [[nodiscard]] Vector2 GetOffsetMax() const;
  void SetOffsetMax(Vector2 v);

  // The rectangle in local space: its position is the lower-left corner relative to the pivot.
  [[nodiscard]] Rect GetRect() const;
  // Corners 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  [[nodiscard]] std::array<Vector3, 4> GetLocalCorners() const;
  [[nodiscard]] std::array<Vector3, 4> GetWorldCorners() const;

  // Sets the size along an axis keeping the anchors (the size delta takes the difference).
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors to one parent edge, `inset` from it, `size` long along that axis.
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

  // The parent's layout rectangle; the screen-sized root rectangle when there is none.
  [[nodiscard]] Rect GetParentRect() const;
  // A rectangle for objects whose parent has no layout rectangle (a canvas sets it).
  void SetRootSize(Vector2 size);
  [[nodiscard]] Vector2 GetRootSize() const noexcept { return rootSize_; }

  // Writes the local position from the layout values (parents first).
  void Apply() const;
  // The same for a parent rectangle already known (a walk down the tree); returns GetRect().
  // Adopt() and Write() in one, reading the position once: this runs for every object of every
  // canvas every frame.
  Rect ApplyIn(const Rect& parent) const {
    if (SceneObject* so = GetSceneObject()) {
      const Vector3 p = so->GetLocalPosition();
      const Vector2 now(p.x, p.y);
      if (wrote_ && now != written_) anchoredPosition_ += now - written_;  // a direct move of the transform
      const Vector2 pos = AnchorReference(parent) + anchoredPosition_;
      if (!wrote_ || pos != now) so->SetLocalPosition({pos.x, pos.y, p.z});
      written_ = pos;
      wrote_ = true;
    }
    Vector2 size = SizeIn(parent);
    return Rect(-Vector2::Scale(pivot_, size), size);
  }

 private:
  [[nodiscard]] Vector2 AnchorReference(const Rect& parent) const {
    Vector2 a{anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x,
              anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y};
    return parent.Position() + Vector2::Scale(parent.Size(), a);
  }
  [[nodiscard]] Vector2 SizeIn(const Rect& parent) const {
    return Vector2::Scale(parent.Size(), anchorMax_ - anchorMin_) + sizeDelta_;
  }
  void Adopt() const;  // picks up a direct move of the transform
  void Write() const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  mutable Vector2 anchoredPosition_;
  Vector2 sizeDelta_{100, 100};
  Vector2 rootSize_;
  bool hasRootSize_ = false;
  mutable Vector2 written_;  // the local (x, y) last written
  mutable bool wrote_ = false;
};

}  // namespace engine
