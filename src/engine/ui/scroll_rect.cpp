#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

using events::PointerEventData;

const ClassRegistration kScrollRectClass = Describe<ScrollRect>("Engine.ScrollRect")
                                               .Field("content", &ScrollRect::content)
                                               .Field("viewport", &ScrollRect::viewport)
                                               .Field("horizontal", &ScrollRect::horizontal)
                                               .Field("vertical", &ScrollRect::vertical)
                                               .Field("movementType", &ScrollRect::movementType)
                                               .Field("elasticity", &ScrollRect::elasticity)
                                               .Field("inertia", &ScrollRect::inertia)
                                               .Field("decelerationRate", &ScrollRect::decelerationRate)
                                               .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

bool LeftButton(const PointerEventData& d) { return d.button == PointerEventData::InputButton::Left; }

}  // namespace

float ScrollRect::RubberDelta(float overStretching, float viewSize) {
  if (!(viewSize > 0)) return 0;
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

float ScrollRect::SmoothDamp(float current, float target, float& speed, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (speed + omega * change) * dt;
  speed = (speed - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // No overshoot past the target.
  if ((target - current > 0) == (output > target)) {
    output = target;
    speed = dt > 0 ? (output - target) / dt : 0;
  }
  return output;
}

RectTransform* ScrollRect::View() const {
  if (RectTransform* v = viewport.Get()) return v;
  SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<RectTransform>() : nullptr;
}

Vector2 ScrollRect::ContentPosition() const {
  RectTransform* c = content.Get();
  return c ? c->GetAnchoredPosition() : Vector2();
}

void ScrollRect::UpdateBounds() const {
  RectTransform* view = View();
  RectTransform* c = content.Get();
  viewBounds_ = view ? view->GetRect() : Rect();
  if (!view || !c || !c->GetSceneObject() || !view->GetSceneObject()) {
    contentBounds_ = Rect();
    return;
  }
  auto corners = c->GetWorldCorners();
  view->Apply();
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Vector3& w : corners) {
    Vector3 p = view->GetSceneObject()->InverseTransformPoint(w);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    contentBounds_ = viewBounds_;
    return;
  }
  // Content smaller than the view is treated as view-sized, placed by its pivot, so that it
  // rests where its pivot puts it instead of being pushed to an edge.
  Vector2 size(x1 - x0, y1 - y0), pos(x0, y0);
  const Vector2 pivot = c->GetPivot();
  const Vector2 excess = viewBounds_.Size() - size;
  if (excess.x > 0) {
    pos.x -= excess.x * pivot.x;
    size.x = viewBounds_.width;
  }
  if (excess.y > 0) {
    pos.y -= excess.y * pivot.y;
    size.y = viewBounds_.height;
  }
  contentBounds_ = Rect(pos, size);
}

Rect ScrollRect::ViewBounds() const {
  UpdateBounds();
  return viewBounds_;
}

Rect ScrollRect::ContentBounds() const {
  UpdateBounds();
  return contentBounds_;
}

Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  const Vector2 min = contentBounds_.Min() + delta, max = contentBounds_.Max() + delta;
  const Vector2 vmin = viewBounds_.Min(), vmax = viewBounds_.Max();
  if (horizontal) {
    if (min.x > vmin.x) {
      offset.x = vmin.x - min.x;
    } else if (max.x < vmax.x) {
      offset.x = vmax.x - max.x;
    }
  }
  if (vertical) {
    if (max.y < vmax.y) {
      offset.y = vmax.y - max.y;
    } else if (min.y > vmin.y) {
      offset.y = vmin.y - min.y;
    }
  }
  return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
  RectTransform* c = content.Get();
  if (!c) return;
  const Vector2 now = c->GetAnchoredPosition();
  if (!horizontal) position.x = now.x;
  if (!vertical) position.y = now.y;
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
  if (position != now) {
    c->SetAnchoredPosition(position);
    UpdateBounds();
  }
}

void ScrollRect::SetVelocity(Vector2 v) noexcept {
  velocity_ = std::isfinite(v.x) && std::isfinite(v.y) ? v : Vector2();
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
  if (LeftButton(eventData)) velocity_ = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
  if (!LeftButton(eventData) || !IsActiveAndEnabled() || !content.Get()) return;
  RectTransform* view = View();
  if (!view) return;
  UpdateBounds();
  auto local = ScreenPointToLocalPoint(*view, eventData.position);
  if (!local) return;
  pointerStartLocalCursor_ = *local;
  contentStartPosition_ = ContentPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
  if (!dragging_ || !LeftButton(eventData) || !IsActiveAndEnabled()) return;
  RectTransform* view = View();
  if (!view) return;
  auto local = ScreenPointToLocalPoint(*view, eventData.position);
  if (!local) return;
  UpdateBounds();
  Vector2 position = contentStartPosition_ + (*local - pointerStartLocalCursor_);
  // How far past an edge the pointer has pulled the content.
  const Vector2 offset = CalculateOffset(position - ContentPosition());
  position += offset;
  if (movementType == MovementType::Elastic) {
    for (int axis = 0; axis < 2; ++axis) {
      if (At(offset, axis) != 0)
        At(position, axis) -= RubberDelta(At(offset, axis), At(viewBounds_.Size(), axis));
    }
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
  if (LeftButton(eventData)) dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
  if (!IsActiveAndEnabled() || !content.Get()) return;
  UpdateBounds();
  Vector2 delta = eventData.scrollDelta;
  // The wheel turned up shows what is above: the content moves down.
  delta.y *= -1;
  if (vertical && !horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  if (eventData.IsScrolling()) scrolling_ = true;
  Vector2 position = ContentPosition() + delta * scrollSensitivity;
  if (movementType == MovementType::Clamped) position += CalculateOffset(position - ContentPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

void ScrollRect::OnEnable() {
  hasPrev_ = false;
  dragging_ = false;
}

void ScrollRect::OnDisable() {
  dragging_ = false;
  scrolling_ = false;
  velocity_ = {};
}

void ScrollRect::OnLateUpdate() {
  RectTransform* c = content.Get();
  if (!c) return;
  UpdateBounds();
  const float dt = static_cast<float>(Time::UnscaledDeltaTime());
  const Vector2 offset = CalculateOffset({});
  if (dt > 0 && !dragging_ && (offset != Vector2() || velocity_ != Vector2())) {
    Vector2 position = ContentPosition();
    for (int axis = 0; axis < 2; ++axis) {
      float& v = At(velocity_, axis);
      if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
        // Spring back toward the edge (slower while the wheel drives it).
        const float smooth = scrolling_ ? elasticity * 3 : elasticity;
        float speed = v;
        At(position, axis) = SmoothDamp(At(position, axis), At(position, axis) + At(offset, axis), speed, smooth, dt);
        if (!(std::fabs(speed) >= 1)) speed = 0;
        v = speed;
      } else if (inertia) {
        v *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
        if (!(std::fabs(v) >= 1)) v = 0;  // slow enough, or not a number (a NaN setting)
        At(position, axis) += v * dt;
      } else {
        v = 0;
      }
    }
    if (movementType == MovementType::Clamped) {
      const Vector2 over = CalculateOffset(position - ContentPosition());
      position += over;
      // At the edge the movement stops.
      if (over.x != 0) velocity_.x = 0;
      if (over.y != 0) velocity_.y = 0;
    }
    SetContentAnchoredPosition(position);
  }
  if (dragging_ && inertia && dt > 0) {
    const Vector2 newVelocity = (ContentPosition() - prevPosition_) / dt;
    velocity_ = Vector2::Lerp(velocity_, newVelocity, std::min(1.0f, dt * 10));
  }
  UpdateBounds();
  if (!hasPrev_ || viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ ||
      ContentPosition() != prevPosition_) {
    const bool first = !hasPrev_;
    UpdatePrevData();
    if (!first) onValueChanged.Invoke(GetNormalizedPosition());
  }
  scrolling_ = false;
}

void ScrollRect::UpdatePrevData() {
  prevPosition_ = ContentPosition();
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
  hasPrev_ = true;
}

float ScrollRect::NormalizedOn(int axis) const {
  UpdateBounds();
  const float contentSize = At(contentBounds_.Size(), axis), viewSize = At(viewBounds_.Size(), axis);
  const float hidden = contentSize - viewSize;
  // Nothing hidden (content that fits): there is nowhere to scroll, so the position is 0.
  if (!(hidden > 0.001f)) return 0;
  const float v = (At(viewBounds_.Min(), axis) - At(contentBounds_.Min(), axis)) / hidden;
  return std::isfinite(v) ? v : 0;
}

void ScrollRect::SetNormalizedOn(float value, int axis) {
  RectTransform* c = content.Get();
  if (!c || !std::isfinite(value)) return;
  UpdateBounds();
  const float hidden = std::max(0.0f, At(contentBounds_.Size(), axis) - At(viewBounds_.Size(), axis));
  const float contentMin = At(viewBounds_.Min(), axis) - value * hidden;
  Vector2 position = c->GetAnchoredPosition();
  const float shift = contentMin - At(contentBounds_.Min(), axis);
  if (std::fabs(shift) > 0.01f) {
    At(position, axis) += shift;
    c->SetAnchoredPosition(position);
    velocity_ = {};
    UpdateBounds();
  }
}

Vector2 ScrollRect::GetNormalizedPosition() const { return {NormalizedOn(0), NormalizedOn(1)}; }

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetNormalizedOn(p.x, 0);
  SetNormalizedOn(p.y, 1);
}

}  // namespace engine::ui
