/*
 * Works out what mask components let through, as rectangles for clipping and as yes or no answers
 * for pointer hits. Both kinds of mask start from the layout rectangle of their object: Padded
 * insets it in local space, WorldBounds boxes its corners in world space, and Intersect combines
 * such boxes down a parent chain. A Mask also reads the mesh and texture of the graphic beside it,
 * at one point in CoverageAt and as a whole in IsRectangular, which caches its texture scan. An
 * empty optional rectangle means no limit, not an empty area.
 */
#include "engine/ui/masks.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/texture.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/walk_tag.h"

namespace engine::ui {
namespace {

// Softness is registered through its accessors, so a loaded value gets the same clamping as one
// set by code.
const ClassRegistration kRectMask2DClass =
    Describe<RectMask2D>("Engine.RectMask2D")
        .Field("padding", &RectMask2D::padding)
        .Field(
            "softness", FieldKind::Vector2, [](const RectMask2D& m) { return Value(Vector4(m.GetSoftness().x, m.GetSoftness().y)); },
            [](RectMask2D& m, const Value& v) {
              const Vector4 s = fields::FiniteVector(v);
              m.SetSoftness({s.x, s.y});
            });
const ClassRegistration kMaskClass = Describe<Mask>("Engine.Mask").Field("showMaskGraphic", &Mask::showMaskGraphic);

int gLiveMasks = 0;

RectTransform* RectOf(const Behaviour& b) {
  SceneObject* so = b.GetSceneObject();
  return so ? RectTransform::Of(*so) : nullptr;
}

std::optional<Rect> Padded(const Behaviour& b, Vector4 inset) {
  RectTransform* rt = RectOf(b);
  if (!rt) return std::nullopt;
  Rect r = rt->GetRect();
  float x0 = r.x + inset.x, y0 = r.y + inset.y;
  // An inset wider than the rectangle collapses it instead of turning it inside out: x from -50 to
  // 50 with 70 off the left and 50 off the right gives x0 = 20 and x1 = max(20, 0) = 20, a zero
  // width.
  float x1 = std::max(x0, r.x + r.width - inset.z), y1 = std::max(y0, r.y + r.height - inset.w);
  return Rect::MinMax(x0, y0, x1, y1);
}

// The result is an axis-aligned box, so for a turned mask it is larger than the mask itself: a 100
// by 100 square turned by 45 degrees gives a box about 141 wide.
std::optional<Rect> WorldBounds(const Behaviour& b, Vector4 inset) {
  const std::optional<Rect> local = Padded(b, inset);
  if (!local) return std::nullopt;
  // The scene object can't be null here, since Padded found a layout rectangle through it.
  Matrix4x4 m = b.GetSceneObject()->LocalToWorldMatrix();
  const Vector3 c[4] = {{local->XMin(), local->YMin(), 0},
                        {local->XMin(), local->YMax(), 0},
                        {local->XMax(), local->YMax(), 0},
                        {local->XMax(), local->YMin(), 0}};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    Vector3 w = m.MultiplyPoint3x4(c[i]);
    // The first corner seeds all four bounds; otherwise the initial 0 would stay as the minimum
    // for corners at x 10 to 20.
    if (i == 0 || w.x < minX) minX = w.x;
    if (i == 0 || w.y < minY) minY = w.y;
    if (i == 0 || w.x > maxX) maxX = w.x;
    if (i == 0 || w.y > maxY) maxY = w.y;
  }
  return Rect::MinMax(minX, minY, maxX, maxY);
}

// Rectangles that don't meet give a zero-sized result, not an empty optional, which would mean
// unclipped: x 0 to 10 with x 20 to 30 gives x0 = 20 and x1 = max(20, 10) = 20.
std::optional<Rect> Intersect(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  float x0 = std::max(a->x, b->x), y0 = std::max(a->y, b->y);
  float x1 = std::min(a->x + a->width, b->x + b->width), y1 = std::min(a->y + a->height, b->y + b->height);
  return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

bool Inside(const Rect& r, Vector2 p) { return p.x >= r.XMin() && p.x <= r.XMax() && p.y >= r.YMin() && p.y <= r.YMax(); }

// The local point of a screen point on the mask's rectangle, if it lies inside the padded one.
std::optional<Vector2> LocalInside(const Behaviour& b, Vector2 screenPoint, Vector4 inset) {
  RectTransform* rt = RectOf(b);
  // With no rectangle there is nothing to be outside of, so a placeholder point makes the hit
  // count as inside. Callers that use the point itself must check for the rectangle first.
  if (!rt) return Vector2();
  auto local = ScreenPointToLocalPoint(*rt, screenPoint);
  if (!local || !Inside(*Padded(b, inset), *local)) return std::nullopt;
  return local;
}

// Alpha is the fourth byte of each pixel. An empty buffer counts as opaque.
bool Opaque(const Texture2D& t) {
  const Bytes& px = t.PixelsForDrawing();
  for (size_t i = 3; i < px.size(); i += 4) {
    if (px[i] != 255) return false;
  }
  return true;
}

}  // namespace

int LiveMaskCount() noexcept { return gLiveMasks; }

float SampleAlpha(const Texture2D& t, float u, float v) {
  const Bytes& px = t.PixelsForDrawing();
  const int w = t.Width(), h = t.Height();
  if (px.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return 1;
  // This has to come before the conversions to int below, which are undefined for NaN and
  // infinity.
  if (!std::isfinite(u) || !std::isfinite(v)) return 0;
  // Repeat keeps the fraction, so 1.25 becomes 0.25 and -0.25 becomes 0.75; other modes clamp to
  // the edge.
  auto wrap = [&](float c) { return t.wrapMode == TextureWrapMode::Repeat ? c - std::floor(c) : std::clamp(c, 0.0f, 1.0f); };
  // A coordinate of exactly 1 lands one past the last column: with w = 4 it gives 4, which the
  // clamp brings back to 3.
  const int x = std::clamp(static_cast<int>(wrap(u) * static_cast<float>(w)), 0, w - 1);
  const int y = std::clamp(static_cast<int>(wrap(v) * static_cast<float>(h)), 0, h - 1);
  return static_cast<float>(px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + 3]) /
         255.0f;
}

RectMask2D::RectMask2D() {
  SetWalkTag(static_cast<uint8_t>(WalkKind::RectMask));
  ++gLiveMasks;
}
RectMask2D::~RectMask2D() { --gLiveMasks; }
Mask::Mask() {
  SetWalkTag(static_cast<uint8_t>(WalkKind::Mask));
  ++gLiveMasks;
}
Mask::~Mask() { --gLiveMasks; }

// The axes are judged separately: (NaN, -3) leaves x as it was and sets y to 0.
void RectMask2D::SetSoftness(Vector2 softness) noexcept {
  if (std::isfinite(softness.x)) softness_.x = std::max(0.0f, softness.x);
  if (std::isfinite(softness.y)) softness_.y = std::max(0.0f, softness.y);
}

// Softness plays no part here, so a point in the faded border still takes hits.
bool RectMask2D::IsRaycastLocationValid(Vector2 screenPoint) const {
  return LocalInside(*this, screenPoint, padding).has_value();
}

std::optional<Rect> RectMask2D::WorldClipRect() const { return WorldBounds(*this, padding); }

std::optional<Rect> RectMask2D::LocalClipRect() const { return Padded(*this, padding); }

bool Mask::IsRaycastLocationValid(Vector2 screenPoint) const {
  // Checked first because LocalInside would answer with its placeholder point, and CoverageAt
  // would then be asked about a place nobody pointed at.
  if (!RectOf(*this)) return true;
  const auto local = LocalInside(*this, screenPoint, {});
  return local && CoverageAt(*local) > 0;
}

std::optional<Rect> Mask::WorldClipRect() const { return WorldBounds(*this, {}); }

const Graphic* Mask::MaskGraphic() const {
  SceneObject* so = GetSceneObject();
  if (!so) return nullptr;
  for (const auto& c : so->Components()) {
    // The tag comparison is what justifies the static_cast below.
    if (c->WalkTag() != static_cast<uint8_t>(WalkKind::Graphic) || c->IsDestroyed()) continue;
    auto* g = static_cast<const Graphic*>(c.get());
    if (g->IsEnabled()) return g;
  }
  return nullptr;
}

bool Mask::IsRectangular() const {
  const Graphic* g = MaskGraphic();
  RectTransform* rt = RectOf(*this);
  if (!g || !rt) return true;
  if (auto texture = g->GetMainTexture()) {
    // Scanning every pixel is costly, so the answer is kept until the texture's identity or its
    // update count changes.
    if (opacity_.texture != texture->GetInstanceID() || opacity_.updates != texture->UpdateCount()) {
      opacity_ = {texture->GetInstanceID(), texture->UpdateCount(), Opaque(*texture)};
    }
    if (!opacity_.opaque) return false;
  }
  // Triangles inside the rectangle whose areas add up to it cover it (overlaps would leave
  // the sum short of a cover, so they count as a shape).
  const Rect r = rt->GetRect();
  const float area = r.width * r.height;
  // The allowed overshoot scales with the longer side: 0.2 units for a 200 by 50 rectangle.
  const float slack = 1e-3f * std::max(r.width, r.height);
  const VertexHelper& mesh = g->Mesh();
  double sum = 0;
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    Vector2 p[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = mesh.indices[i + k];
      if (index >= mesh.vertices.size()) return false;
      p[k] = {mesh.vertices[index].position.x, mesh.vertices[index].position.y};
      if (p[k].x < r.XMin() - slack || p[k].x > r.XMax() + slack || p[k].y < r.YMin() - slack ||
          p[k].y > r.YMax() + slack) {
        return false;
      }
    }
    // Half the cross product is the triangle's area, and fabs makes winding irrelevant. A 100 by
    // 50 quad adds 2500 twice, giving 5000.
    sum += std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y)) / 2;
  }
  // An empty mesh sums to 0 and a rectangle without area fails the first test, so neither counts
  // as rectangular.
  return area > 0 && std::fabs(sum - area) <= 1e-4 * area;
}

// Overlapping triangles don't add up: the highest alpha among those covering the point wins, and
// the search ends once it reaches 1.
float Mask::CoverageAt(Vector2 local) const {
  const Graphic* g = MaskGraphic();
  // A graphic not built yet (added since the last canvas update) counts as its rectangle.
  if (!g || (g->IsDirty() && g->Mesh().indices.empty())) {
    const auto r = Padded(*this, {});
    return !r || Inside(*r, local) ? 1.0f : 0.0f;
  }
  const auto texture = g->GetMainTexture();
  const VertexHelper& mesh = g->Mesh();
  float best = 0;
  for (size_t i = 0; i + 2 < mesh.indices.size() && best < 1; i += 3) {
    const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size()) continue;
    const UIVertex &va = mesh.vertices[a], &vb = mesh.vertices[b], &vc = mesh.vertices[c];
    // Barycentric weights of the point; either winding.
    const float x1 = vb.position.x - va.position.x, y1 = vb.position.y - va.position.y;
    const float x2 = vc.position.x - va.position.x, y2 = vc.position.y - va.position.y;
    const float det = x1 * y2 - x2 * y1;
    // Written as a negated test so that a NaN determinant is skipped along with a triangle of zero
    // area.
    if (!(std::fabs(det) > 0)) continue;
    const float px = local.x - va.position.x, py = local.y - va.position.y;
    // s weighs vb, t weighs vc and the rest goes to va. For corners (0,0), (10,0), (0,10) and the
    // point (2,5), det is 100, s = 0.2 and t = 0.5, leaving 0.3 for va.
    const float s = (px * y2 - x2 * py) / det, t = (x1 * py - px * y1) / det;
    constexpr float kEdge = -1e-5f;  // a point on a shared edge belongs to both triangles
    if (s < kEdge || t < kEdge || s + t > 1 - kEdge) continue;
    if (!texture) return 1;
    const Vector2 uv = va.uv0 * (1 - s - t) + vb.uv0 * s + vc.uv0 * t;
    best = std::max(best, SampleAlpha(*texture, uv.x, uv.y));
  }
  return best;
}

// Masks on the object itself narrow the clip for what is below it, and several on one object all
// count.
std::optional<Rect> ClipForChildren(const SceneObject& so, const std::optional<Rect>& clip) {
  std::optional<Rect> out = clip;
  for (auto* m : so.GetComponents<RectMask2D>()) {
    if (m->IsEnabled()) out = Intersect(out, m->WorldClipRect());
  }
  for (auto* m : so.GetComponents<Mask>()) {
    if (m->IsEnabled()) out = Intersect(out, m->WorldClipRect());
  }
  return out;
}

std::optional<Rect> ClipRectAbove(const SceneObject& so) {
  std::vector<const SceneObject*> chain;
  // Starts at the parent, so the object's own masks stay out; the chain is then replayed from the
  // root down, as a tree walk would pass the clip along.
  for (const SceneObject* p = so.GetParent(); p; p = p->GetParent()) chain.push_back(p);
  std::optional<Rect> clip;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) clip = ClipForChildren(**it, clip);
  return clip;
}

}  // namespace engine::ui
