#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

int gControllers = 0;

template <class T>
Describe<T>& PaddingAndAlignment(Describe<T>& d) {
  return d
      .Field(
          "padding", FieldKind::Vector4,
          [](const T& g) { return Value(Vector4(g.padding.left, g.padding.right, g.padding.top, g.padding.bottom)); },
          [](T& g, const Value& v) {
            Vector4 p = fields::FiniteVector(v);
            g.padding = {p.x, p.y, p.z, p.w};
          })
      .Field(
          "childAlignment", FieldKind::Integer, [](const T& g) { return Value(int64_t(g.childAlignment)); },
          [](T& g, const Value& v) { g.childAlignment = fields::Enum<text::TextAnchor>(v, 8); });
}

template <class T>
ClassRegistration RowOrColumn(const char* name) {
  Describe<T> d(name);
  d.Base("Engine.LayoutGroup");
  PaddingAndAlignment(d)
      .Field(
          "spacing", FieldKind::Number, [](const T& g) { return Value(double(g.spacing)); },
          [](T& g, const Value& v) { g.spacing = fields::Number(v); })
      .Field("childControlWidth", static_cast<bool T::*>(&T::childControlWidth))
      .Field("childControlHeight", static_cast<bool T::*>(&T::childControlHeight))
      .Field("childForceExpandWidth", static_cast<bool T::*>(&T::childForceExpandWidth))
      .Field("childForceExpandHeight", static_cast<bool T::*>(&T::childForceExpandHeight));
  return d;
}

template <class T>
Describe<T>& NumberField(Describe<T>& d, const char* name, float T::*member) {
  return d.Field(
      name, FieldKind::Number, [member](const T& t) { return Value(double(t.*member)); },
      [member](T& t, const Value& v) { t.*member = fields::Number(v); });
}

const ClassRegistration kLayoutGroupClass = Describe<LayoutGroup>("Engine.LayoutGroup");
const ClassRegistration kHorizontalClass = RowOrColumn<HorizontalLayoutGroup>("Engine.HorizontalLayoutGroup");
const ClassRegistration kVerticalClass = RowOrColumn<VerticalLayoutGroup>("Engine.VerticalLayoutGroup");
const ClassRegistration kGridClass = [] {
  Describe<GridLayoutGroup> d("Engine.GridLayoutGroup");
  d.Base("Engine.LayoutGroup");
  auto finite2 = [](const Value& v) {
    Vector4 p = fields::FiniteVector(v);
    return Vector2(p.x, p.y);
  };
  PaddingAndAlignment(d)
      .Field(
          "cellSize", FieldKind::Vector2, [](const GridLayoutGroup& g) { return ValueTraits<Vector2>::To(g.cellSize); },
          [finite2](GridLayoutGroup& g, const Value& v) { g.cellSize = finite2(v); })
      .Field(
          "spacing", FieldKind::Vector2, [](const GridLayoutGroup& g) { return ValueTraits<Vector2>::To(g.spacing); },
          [finite2](GridLayoutGroup& g, const Value& v) { g.spacing = finite2(v); })
      .Field(
          "startCorner", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.startCorner)); },
          [](GridLayoutGroup& g, const Value& v) { g.startCorner = fields::Enum<GridLayoutGroup::Corner>(v, 3); })
      .Field(
          "startAxis", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.startAxis)); },
          [](GridLayoutGroup& g, const Value& v) { g.startAxis = fields::Enum<GridLayoutGroup::Axis>(v, 1); })
      .Field(
          "constraint", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.constraint)); },
          [](GridLayoutGroup& g, const Value& v) { g.constraint = fields::Enum<GridLayoutGroup::Constraint>(v, 2); })
      .Field(
          "constraintCount", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.constraintCount)); },
          [](GridLayoutGroup& g, const Value& v) { g.constraintCount = std::max(1, fields::Integer(v)); });
  return ClassRegistration(d);
}();
const ClassRegistration kFitterClass =
    Describe<ContentSizeFitter>("Engine.ContentSizeFitter")
        .Field(
            "horizontalFit", FieldKind::Integer,
            [](const ContentSizeFitter& f) { return Value(int64_t(f.horizontalFit)); },
            [](ContentSizeFitter& f, const Value& v) {
              f.horizontalFit = fields::Enum<ContentSizeFitter::FitMode>(v, 2);
            })
        .Field(
            "verticalFit", FieldKind::Integer, [](const ContentSizeFitter& f) { return Value(int64_t(f.verticalFit)); },
            [](ContentSizeFitter& f, const Value& v) { f.verticalFit = fields::Enum<ContentSizeFitter::FitMode>(v, 2); });
const ClassRegistration kElementClass = [] {
  Describe<LayoutElement> d("Engine.LayoutElement");
  d.Field("ignoreLayout", &LayoutElement::ignoreLayout);
  NumberField(d, "minWidth", &LayoutElement::minWidth);
  NumberField(d, "minHeight", &LayoutElement::minHeight);
  NumberField(d, "preferredWidth", &LayoutElement::preferredWidth);
  NumberField(d, "preferredHeight", &LayoutElement::preferredHeight);
  NumberField(d, "flexibleWidth", &LayoutElement::flexibleWidth);
  NumberField(d, "flexibleHeight", &LayoutElement::flexibleHeight);
  return ClassRegistration(d);
}();

template <class T>
T* Enabled(const SceneObject& so) {
  for (auto* c : so.GetComponents<T>()) {
    if (c->IsEnabled()) return c;
  }
  return nullptr;
}

bool Ignored(const SceneObject& so) {
  LayoutElement* e = Enabled<LayoutElement>(so);
  return e && e->ignoreLayout;
}

// The children a group places, in hierarchy order.
std::vector<RectTransform*> LayoutChildren(const SceneObject& so) {
  std::vector<RectTransform*> out;
  for (const auto& child : so.Children()) {
    if (!child->IsActiveInHierarchy() || Ignored(*child)) continue;
    if (auto* rt = RectTransform::Of(*child)) out.push_back(rt);
  }
  return out;
}

RectTransform* OwnRect(const Behaviour& b) {
  SceneObject* so = b.GetSceneObject();
  return so ? RectTransform::Of(*so) : nullptr;
}

// The alignment as fractions: x 0 left .. 1 right, y 0 top .. 1 bottom.
float AlignmentAlong(text::TextAnchor a, int axis) {
  int i = static_cast<int>(a);
  return axis == 0 ? static_cast<float>(i % 3) * 0.5f : static_cast<float>(i / 3) * 0.5f;
}

float Inner(const Padding& p, int axis) { return axis == 0 ? p.left + p.right : p.top + p.bottom; }
float Start(const Padding& p, int axis) { return axis == 0 ? p.left : p.top; }
float SizeOf(const RectTransform& rt, int axis) { return axis == 0 ? rt.GetRect().width : rt.GetRect().height; }

void Place(RectTransform& child, int axis, float inset, float size) {
  child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, inset, size);
}

void Calculate(SceneObject& so, int axis) {
  if (!so.IsActiveInHierarchy()) return;
  for (const auto& child : so.Children()) Calculate(*child, axis);
  for (auto* g : so.GetComponents<LayoutGroup>()) {
    if (g->IsEnabled()) g->CalculateLayout(axis);
  }
}

void Set(SceneObject& so, int axis) {
  if (!so.IsActiveInHierarchy()) return;
  for (auto* f : so.GetComponents<ContentSizeFitter>()) {
    if (f->IsEnabled()) f->SetLayout(axis);
  }
  for (auto* g : so.GetComponents<LayoutGroup>()) {
    if (g->IsEnabled()) g->SetLayout(axis);
  }
  for (const auto& child : so.Children()) Set(*child, axis);
}

}  // namespace

LayoutController::LayoutController() { ++gControllers; }
LayoutController::~LayoutController() { --gControllers; }
int LayoutController::LiveCount() noexcept { return gControllers; }

LayoutSizes LayoutUtility::GetSizes(RectTransform& rt, int axis) {
  LayoutSizes s;
  SceneObject* so = rt.GetSceneObject();
  if (!so) return s;
  if (LayoutGroup* g = Enabled<LayoutGroup>(*so)) {
    s = g->Totals(axis);
  } else {
    for (auto* gr : so->GetComponents<Graphic>()) {
      if (gr->IsEnabled()) s.preferred = std::max(s.preferred, gr->PreferredSize(axis));
    }
  }
  if (LayoutElement* e = Enabled<LayoutElement>(*so)) {
    float mn = axis == 0 ? e->minWidth : e->minHeight;
    float pr = axis == 0 ? e->preferredWidth : e->preferredHeight;
    float fl = axis == 0 ? e->flexibleWidth : e->flexibleHeight;
    if (mn >= 0) s.min = mn;
    if (pr >= 0) s.preferred = pr;
    if (fl >= 0) s.flexible = fl;
  }
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

void HorizontalOrVerticalLayoutGroup::CalculateLayout(int axis) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  auto children = LayoutChildren(*so);
  LayoutSizes t;
  for (RectTransform* c : children) {
    LayoutSizes s = LayoutUtility::GetSizes(*c, axis);
    if (!control) s.min = s.preferred = SizeOf(*c, axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    if (along) {
      t.min += s.min;
      t.preferred += s.preferred;
      t.flexible += s.flexible;
    } else {
      t.min = std::max(t.min, s.min);
      t.preferred = std::max(t.preferred, s.preferred);
      t.flexible = std::max(t.flexible, s.flexible);
    }
  }
  float gaps = along && !children.empty() ? spacing * static_cast<float>(children.size() - 1) : 0;
  t.min += Inner(padding, axis) + gaps;
  t.preferred += Inner(padding, axis) + gaps;
  totals_[axis] = t;
}

void HorizontalOrVerticalLayoutGroup::SetLayout(int axis) {
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  auto children = LayoutChildren(*GetSceneObject());
  const float size = SizeOf(*rt, axis);
  const float inner = size - Inner(padding, axis);
  const float align = AlignmentAlong(childAlignment, axis);
  std::vector<LayoutSizes> sizes;
  sizes.reserve(children.size());
  for (RectTransform* c : children) {
    LayoutSizes s = LayoutUtility::GetSizes(*c, axis);
    if (!control) s.min = s.preferred = SizeOf(*c, axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    sizes.push_back(s);
  }
  if (!along) {
    for (size_t i = 0; i < children.size(); ++i) {
      const LayoutSizes& s = sizes[i];
      float childSize = control ? (s.flexible > 0 ? std::max(s.min, inner) : std::clamp(inner, s.min, s.preferred))
                                : SizeOf(*children[i], axis);
      Place(*children[i], axis, Start(padding, axis) + (inner - childSize) * align, childSize);
    }
    return;
  }
  const LayoutSizes& t = totals_[axis];
  // What the children share: first up to their preferred sizes, then by flexible weight.
  float lerp = 0, extraPerFlex = 0;
  if (t.preferred > t.min) lerp = std::clamp((size - t.min) / (t.preferred - t.min), 0.0f, 1.0f);
  float extra = size - t.preferred;
  if (extra > 0 && t.flexible > 0) extraPerFlex = extra / t.flexible;
  float pos = Start(padding, axis);
  if (!(extraPerFlex > 0)) {
    // Room left over: the whole row moves by the alignment.
    float used = t.preferred > t.min ? t.min + (t.preferred - t.min) * lerp : t.preferred;
    pos += std::max(0.0f, size - used) * align;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const LayoutSizes& s = sizes[i];
    float childSize = s.min + (s.preferred - s.min) * lerp + s.flexible * extraPerFlex;
    if (control) {
      Place(*children[i], axis, pos, childSize);
    } else {
      float own = SizeOf(*children[i], axis);
      Place(*children[i], axis, pos + (childSize - own) * align, own);
    }
    pos += childSize + spacing;
  }
}

int GridLayoutGroup::Columns(int children) const {
  if (constraint == Constraint::FixedColumnCount) return std::max(1, constraintCount);
  if (constraint == Constraint::FixedRowCount) {
    int rows = std::max(1, constraintCount);
    return std::max(1, (children + rows - 1) / rows);
  }
  RectTransform* rt = OwnRect(*this);
  float width = rt ? rt->GetRect().width : 0;
  float step = cellSize.x + spacing.x;
  int cols = step > 0 ? static_cast<int>(std::floor((width - padding.left - padding.right + spacing.x + 0.001f) / step))
                      : children;
  return std::clamp(cols, 1, std::max(1, children));
}

void GridLayoutGroup::CalculateLayout(int axis) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  int n = static_cast<int>(LayoutChildren(*so).size());
  LayoutSizes t;
  if (axis == 0) {
    int minCols = constraint == Constraint::FixedColumnCount ? std::max(1, constraintCount) : 1;
    int prefCols = constraint == Constraint::Flexible
                       ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(n, 1)))))
                       : Columns(n);
    if (constraint == Constraint::FixedRowCount) minCols = prefCols;
    t.min = padding.left + padding.right + minCols * cellSize.x + (minCols - 1) * spacing.x;
    t.preferred = padding.left + padding.right + prefCols * cellSize.x + (prefCols - 1) * spacing.x;
  } else {
    int cols = Columns(n);
    int rows = std::max(1, (n + cols - 1) / cols);
    if (constraint == Constraint::FixedRowCount) rows = std::max(1, constraintCount);
    t.min = t.preferred = padding.top + padding.bottom + rows * cellSize.y + (rows - 1) * spacing.y;
  }
  totals_[axis] = t;
}

void GridLayoutGroup::SetLayout(int axis) {
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  auto children = LayoutChildren(*GetSceneObject());
  int n = static_cast<int>(children.size());
  if (n == 0) return;
  int cols = Columns(n);
  int rows = (n + cols - 1) / cols;
  if (constraint == Constraint::FixedRowCount) {
    rows = std::max(1, constraintCount);
    cols = (n + rows - 1) / rows;
  }
  if (startAxis == Axis::Vertical) {
    // Filled column by column: as many rows as fit (or the constraint), the columns follow.
    if (constraint == Constraint::Flexible) {
      float height = rt->GetRect().height;
      float step = cellSize.y + spacing.y;
      rows = step > 0 ? std::clamp(static_cast<int>(std::floor((height - padding.top - padding.bottom + spacing.y +
                                                                  0.001f) /
                                                                 step)),
                                   1, n)
                      : n;
      cols = (n + rows - 1) / rows;
    } else if (constraint == Constraint::FixedColumnCount) {
      rows = (n + cols - 1) / cols;
    }
  }
  const int count = axis == 0 ? std::min(cols, n) : std::min(rows, n);
  const float cell = axis == 0 ? cellSize.x : cellSize.y;
  const float gap = axis == 0 ? spacing.x : spacing.y;
  const float block = count * cell + (count - 1) * gap;
  const float start =
      Start(padding, axis) + (SizeOf(*rt, axis) - Inner(padding, axis) - block) * AlignmentAlong(childAlignment, axis);
  const bool flip = axis == 0 ? (startCorner == Corner::UpperRight || startCorner == Corner::LowerRight)
                              : (startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight);
  for (int i = 0; i < n; ++i) {
    int col = startAxis == Axis::Horizontal ? i % cols : i / rows;
    int row = startAxis == Axis::Horizontal ? i / cols : i % rows;
    int k = axis == 0 ? col : row;
    if (flip) k = count - 1 - k;
    Place(*children[static_cast<size_t>(i)], axis, start + static_cast<float>(k) * (cell + gap), cell);
  }
}

void ContentSizeFitter::SetLayout(int axis) {
  FitMode mode = axis == 0 ? horizontalFit : verticalFit;
  if (mode == FitMode::Unconstrained) return;
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  LayoutSizes s = LayoutUtility::GetSizes(*rt, axis);
  rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical,
                                mode == FitMode::MinSize ? s.min : s.preferred);
}

void LayoutRebuilder::RebuildTree(SceneObject& root) {
  if (LayoutController::LiveCount() == 0) return;
  for (int axis = 0; axis < 2; ++axis) {
    Calculate(root, axis);
    Set(root, axis);
  }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rt) {
  if (SceneObject* so = rt.GetSceneObject()) RebuildTree(*so);
}

}  // namespace engine::ui
