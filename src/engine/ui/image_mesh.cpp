// The vertex streams of images: simple, sliced, tiled and filled (axis and radial).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

// UI units per sprite pixel: sprites are laid out at 100 pixels per unit.
constexpr float kReferencePixelsPerUnit = 100;
// Tiles are made larger rather than let one image pass this many vertices.
constexpr size_t kMaxTiledVertices = 65000;

// The sprite's rectangle as texture coordinates (u0, v0, u1, v1); the whole texture without one.
Vector4 OuterUV(const Sprite* s) {
  if (!s) return {0, 0, 1, 1};
  auto tex = s->GetTexture();
  if (!tex || tex->Width() <= 0 || tex->Height() <= 0) return {0, 0, 1, 1};
  float w = static_cast<float>(tex->Width()), h = static_cast<float>(tex->Height());
  const Rect& r = s->Rect();
  return {r.x / w, r.y / h, (r.x + r.width) / w, (r.y + r.height) / h};
}

// The sprite's rectangle inside its borders, as texture coordinates.
Vector4 InnerUV(const Sprite& s, Vector4 outer) {
  const Rect& r = s.Rect();
  const Vector4& b = s.Border();
  float du = (outer.z - outer.x) / r.width, dv = (outer.w - outer.y) / r.height;
  return {outer.x + b.x * du, outer.y + b.y * dv, outer.z - b.z * du, outer.w - b.w * dv};
}

float UnitsPerPixel(const Sprite& s) { return kReferencePixelsPerUnit / s.PixelsPerUnit(); }

// A run along one axis: positions p0..p1 drawn with texture coordinates t0..t1.
struct Span {
  float p0, p1, t0, t1;
};

// Along one axis: the low border, the middle (stretched, or repeated every `tile` units), the
// high border. Borders longer than the rectangle shrink together.
void Spans(std::vector<Span>& out, float lo, float hi, float bLo, float bHi, Vector4 uv, float tile) {
  // uv: outer low, inner low, inner high, outer high
  out.clear();
  float len = hi - lo;
  if (len <= 0) return;
  if (bLo + bHi > len) {
    float k = len / (bLo + bHi);
    bLo *= k;
    bHi *= k;
  }
  if (bLo > 0) out.push_back({lo, lo + bLo, uv.x, uv.y});
  float m0 = lo + bLo, m1 = hi - bHi;
  if (m1 > m0 && tile <= 0) out.push_back({m0, m1, uv.y, uv.z});
  if (m1 > m0 && tile > 0) {
    // Counted, not stepped: far from zero a small tile would not move a float position on.
    const double count = std::ceil((static_cast<double>(m1) - m0) / tile);
    for (double i = 0; i < count; ++i) {
      float p = static_cast<float>(m0 + i * tile);
      float e = std::min(static_cast<float>(m0 + (i + 1) * tile), m1);
      if (e > p) out.push_back({p, e, uv.y, uv.y + (uv.z - uv.y) * (e - p) / tile});
    }
  }
  if (bHi > 0) out.push_back({hi - bHi, hi, uv.z, uv.w});
}

void AddGrid(VertexHelper& vh, const std::vector<Span>& xs, const std::vector<Span>& ys, Color color,
             bool skipMiddle, size_t xMid0, size_t xMid1, size_t yMid0, size_t yMid1) {
  for (size_t j = 0; j < ys.size(); ++j) {
    for (size_t i = 0; i < xs.size(); ++i) {
      if (skipMiddle && i >= xMid0 && i < xMid1 && j >= yMid0 && j < yMid1) continue;
      const Span& x = xs[i];
      const Span& y = ys[j];
      if (x.p1 <= x.p0 || y.p1 <= y.p0) continue;
      vh.AddRect({x.p0, y.p0, x.p1, y.p1}, {x.t0, y.t0, x.t1, y.t1}, color);
    }
  }
}

// The exit point of a ray from `c` at angle `a` out of the unit square.
Vector2 ExitPoint(Vector2 c, float a) {
  float dx = std::cos(a), dy = std::sin(a);
  float t = std::numeric_limits<float>::max();
  if (dx > 1e-6f) t = std::min(t, (1 - c.x) / dx);
  if (dx < -1e-6f) t = std::min(t, -c.x / dx);
  if (dy > 1e-6f) t = std::min(t, (1 - c.y) / dy);
  if (dy < -1e-6f) t = std::min(t, -c.y / dy);
  if (t == std::numeric_limits<float>::max()) t = 0;
  return {std::clamp(c.x + dx * t, 0.0f, 1.0f), std::clamp(c.y + dy * t, 0.0f, 1.0f)};
}

// The radial fill as a fan of the unit square around `centre`, from angle `start` sweeping
// `sweep` radians (negative clockwise); the corners inside the sweep keep the square's outline.
std::vector<Vector2> RadialOutline(Vector2 centre, float start, float sweep) {
  constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
  std::vector<Vector2> pts;
  pts.push_back(ExitPoint(centre, start));
  struct Corner {
    float t;
    Vector2 p;
  };
  Corner corners[4];
  int n = 0;
  const Vector2 square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  float dir = sweep < 0 ? -1.0f : 1.0f, extent = std::fabs(sweep);
  for (const Vector2& q : square) {
    Vector2 d = q - centre;
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f) continue;
    float t = std::fmod((std::atan2(d.y, d.x) - start) * dir, kTwoPi);
    if (t < 0) t += kTwoPi;
    if (t > 1e-5f && t < extent - 1e-5f) corners[n++] = {t, q};
  }
  std::sort(corners, corners + n, [](const Corner& a, const Corner& b) { return a.t < b.t; });
  for (int i = 0; i < n; ++i) pts.push_back(corners[i].p);
  pts.push_back(ExitPoint(centre, start + sweep));
  return pts;
}

void AddRadial(VertexHelper& vh, Image::FillMethod method, int origin, bool clockwise, float amount, Vector4 pos,
               Vector4 uv, Color color) {
  constexpr float kPi = std::numbers::pi_v<float>;
  origin = std::clamp(origin, 0, 3);
  Vector2 centre;
  float lo = 0, range = 0;  // the angles the full fill covers: lo .. lo + range
  switch (method) {
    case Image::FillMethod::Radial90: {
      // Around a corner: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
      const Vector2 c[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      const float a[4] = {0, -kPi / 2, kPi, kPi / 2};
      centre = c[origin];
      lo = a[origin];
      range = kPi / 2;
      break;
    }
    case Image::FillMethod::Radial180: {
      // Around an edge's middle: 0 bottom, 1 left, 2 top, 3 right.
      const Vector2 c[4] = {{.5f, 0}, {0, .5f}, {.5f, 1}, {1, .5f}};
      const float a[4] = {0, -kPi / 2, kPi, kPi / 2};
      centre = c[origin];
      lo = a[origin];
      range = kPi;
      break;
    }
    default: {
      // Around the centre, starting at 0 bottom, 1 right, 2 top, 3 left.
      const float a[4] = {-kPi / 2, 0, kPi / 2, kPi};
      centre = {.5f, .5f};
      range = 2 * kPi;
      float start = a[origin];
      lo = clockwise ? start - range : start;
      break;
    }
  }
  float sweep = range * amount;
  float start = clockwise ? lo + range : lo;
  std::vector<Vector2> outline = RadialOutline(centre, start, clockwise ? -sweep : sweep);
  auto vertex = [&](Vector2 p) {
    UIVertex v;
    v.position = {pos.x + (pos.z - pos.x) * p.x, pos.y + (pos.w - pos.y) * p.y, 0};
    v.uv0 = {uv.x + (uv.z - uv.x) * p.x, uv.y + (uv.w - uv.y) * p.y};
    v.color = color;
    return v;
  };
  auto base = static_cast<uint32_t>(vh.vertices.size());
  vh.AddVert(vertex(centre));
  for (const Vector2& p : outline) vh.AddVert(vertex(p));
  for (uint32_t i = 1; i < outline.size(); ++i) {
    // Wound like the quads (clockwise, y up) whichever way the fill sweeps.
    if (clockwise) {
      vh.AddTriangle(base, base + i, base + i + 1);
    } else {
      vh.AddTriangle(base, base + i + 1, base + i);
    }
  }
}

}  // namespace

float Image::PreferredSize(int axis) {
  const std::shared_ptr<Sprite>& shown = ActiveSprite();
  if (!shown) return 0;
  const Rect& r = shown->Rect();
  return (axis == 0 ? r.width : r.height) * UnitsPerPixel(*shown);
}

void Image::SetNativeSize() {
  const std::shared_ptr<Sprite>& shown = ActiveSprite();
  RectTransform* rt = GetRectTransform();
  if (!rt || !shown) return;
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, PreferredSize(0));
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, PreferredSize(1));
  SetVerticesDirty();
}

bool Image::PopulateQuad() {
  const Sprite* shown = ActiveSprite().get();
  if (type != Type::Simple || (preserveAspect && shown) || !HasBuildRect()) return false;
  const Rect& r = BuildRect();
  if (!(r.width > 0) || !(r.height > 0)) return false;
  SetQuad({r.x, r.y, r.x + r.width, r.y + r.height}, shown ? OuterUV(shown) : Vector4(0, 0, 1, 1));
  return true;
}

void Image::PopulateMesh(VertexHelper& vh) {
  const std::shared_ptr<Sprite>& shown = ActiveSprite();
  if (!HasBuildRect()) return;
  const Rect r = BuildRect();
  if (!(r.width > 0) || !(r.height > 0)) return;
  Vector4 pos{r.x, r.y, r.x + r.width, r.y + r.height};
  Vector4 uv = OuterUV(shown.get());
  if (type == Type::Simple && !(preserveAspect && shown)) {
    vh.AddRect(pos, uv, color);  // the common case, straight to the quad
    return;
  }
  const bool bordered = shown && shown->HasBorder();

  if ((type == Type::Simple || type == Type::Filled) && preserveAspect && shown) {
    float aspect = shown->Rect().width / shown->Rect().height;
    Vector2 pivot{r.width > 0 ? -r.x / r.width : 0.5f, r.height > 0 ? -r.y / r.height : 0.5f};  // the rect is pivot-relative
    if (r.width / r.height > aspect) {
      float w = r.height * aspect;
      pos.x += (r.width - w) * pivot.x;
      pos.z = pos.x + w;
    } else {
      float h = r.width / aspect;
      pos.y += (r.height - h) * pivot.y;
      pos.w = pos.y + h;
    }
  }

  switch (type) {
    case Type::Sliced:
    case Type::Tiled: {
      if (type == Type::Sliced && !bordered) break;
      if (!shown) break;
      float k = UnitsPerPixel(*shown);
      Vector4 b = bordered ? shown->Border() : Vector4();
      b = {b.x * k, b.y * k, b.z * k, b.w * k};
      Vector4 in = bordered ? InnerUV(*shown, uv) : uv;
      float tileW = 0, tileH = 0;
      if (type == Type::Tiled) {
        tileW = std::max(0.0f, shown->Rect().width * k - b.x - b.z);
        tileH = std::max(0.0f, shown->Rect().height * k - b.y - b.w);
        if (tileW <= 0 || tileH <= 0) {
          tileW = tileH = 0;  // all border: stretch the middle
        } else {
          // Keep the tile count bounded: a huge rectangle with tiny tiles gets larger tiles.
          // A side of one tile does not shrink as its tiles grow, so grow again until the count fits.
          float mw = std::max(0.0f, r.width - b.x - b.z), mh = std::max(0.0f, r.height - b.y - b.w);
          const double limit = static_cast<double>(kMaxTiledVertices) / 4 - 8;
          for (int pass = 0; pass < 64; ++pass) {
            double tiles = std::ceil(double(mw) / tileW) * std::ceil(double(mh) / tileH);
            if (!(tiles > limit)) break;
            float grow = static_cast<float>(std::sqrt(tiles / limit)) * 1.01f;
            tileW *= grow;
            tileH *= grow;
          }
        }
      }
      std::vector<Span> xs, ys;
      Spans(xs, pos.x, pos.z, b.x, b.z, {uv.x, in.x, in.z, uv.z}, tileW);
      Spans(ys, pos.y, pos.w, b.y, b.w, {uv.y, in.y, in.w, uv.w}, tileH);
      // The middle spans lie between the border spans.
      size_t x0 = b.x > 0 ? 1 : 0, x1 = xs.size() - (b.z > 0 && !xs.empty() ? 1 : 0);
      size_t y0 = b.y > 0 ? 1 : 0, y1 = ys.size() - (b.w > 0 && !ys.empty() ? 1 : 0);
      AddGrid(vh, xs, ys, color, !fillCenter, x0, x1, y0, y1);
      return;
    }
    case Type::Filled: {
      if (fillAmount_ <= 0) return;
      if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        // Each axis on its own branch: a reference chosen at run time would keep pos and uv
        // in memory for the common path too.
        auto fill = [this](float& lo, float& hi, float& ulo, float& uhi) {
          if (fillOrigin == 1) {
            lo = hi - (hi - lo) * fillAmount_;
            ulo = uhi - (uhi - ulo) * fillAmount_;
          } else {
            hi = lo + (hi - lo) * fillAmount_;
            uhi = ulo + (uhi - ulo) * fillAmount_;
          }
        };
        if (fillMethod == FillMethod::Horizontal) {
          fill(pos.x, pos.z, uv.x, uv.z);
        } else {
          fill(pos.y, pos.w, uv.y, uv.w);
        }
        break;
      }
      if (fillAmount_ >= 1) break;  // a whole radial fill is the plain quad
      AddRadial(vh, fillMethod, fillOrigin, fillClockwise, fillAmount_, pos, uv, color);
      return;
    }
    case Type::Simple: break;
  }
  vh.AddRect(pos, uv, color);
}

std::shared_ptr<Texture2D> RawImage::GetMainTexture() const { return IsAlive(texture.get()) ? texture : nullptr; }

void RawImage::SetUVRect(const Rect& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  uvRect_ = r;
  SetVerticesDirty();
}

float RawImage::PreferredSize(int axis) {
  if (!IsAlive(texture.get())) return 0;
  return axis == 0 ? static_cast<float>(texture->Width()) * std::fabs(uvRect_.width)
                   : static_cast<float>(texture->Height()) * std::fabs(uvRect_.height);
}

bool RawImage::PopulateQuad() {
  if (!HasBuildRect()) return false;
  const Rect& r = BuildRect();
  if (!(r.width > 0) || !(r.height > 0)) return false;
  const Rect& u = uvRect_;
  SetQuad({r.x, r.y, r.x + r.width, r.y + r.height}, {u.x, u.y, u.x + u.width, u.y + u.height});
  return true;
}

void RawImage::PopulateMesh(VertexHelper& vh) {
  if (!HasBuildRect()) return;
  const Rect& r = BuildRect();
  if (!(r.width > 0) || !(r.height > 0)) return;
  const Rect& u = uvRect_;
  vh.AddRect({r.x, r.y, r.x + r.width, r.y + r.height}, {u.x, u.y, u.x + u.width, u.y + u.height}, color);
}

}  // namespace engine::ui
