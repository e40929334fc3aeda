#include "engine/render/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::render {
namespace {

// Polygons stay small: a triangle cut by a handful of lines.
using Polygon = std::vector<DrawVertex>;

DrawVertex Lerp(const DrawVertex& p, const DrawVertex& q, float t) {
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, Color::LerpUnclamped(p.color, q.color, t),
          p.u + (q.u - p.u) * t, p.v + (q.v - p.v) * t};
}

// Keeps the part of `in` where f(vertex) >= 0, for a function linear over the polygon.
template <class F>
void ClipBy(const Polygon& in, F&& f, Polygon& out) {
  out.clear();
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const DrawVertex& p = in[i];
    const DrawVertex& q = in[(i + 1) % n];
    const float dp = f(p), dq = f(q);
    if (dp >= 0) out.push_back(p);
    if ((dp >= 0) != (dq >= 0)) out.push_back(Lerp(p, q, dp / (dp - dq)));
  }
}

// Keeps the part of `in` where sign * (fu * u + fv * v - k) >= 0.
void Clip(const Polygon& in, float fu, float fv, float k, float sign, Polygon& out) {
  ClipBy(in, [&](const DrawVertex& p) { return sign * (fu * p.u + fv * p.v - k); }, out);
}

void EmitFan(const Polygon& poly, std::vector<DrawVertex>& out) {
  for (size_t i = 1; i + 1 < poly.size(); ++i) {
    out.push_back(poly[0]);
    out.push_back(poly[i]);
    out.push_back(poly[i + 1]);
  }
}

// The cells [k, k + 1] a coordinate range touches: repeat numbers them by floor; clamp has
// three (below 0, inside, above 1) shown here as -1, 0 and 1.
void CellRange(float lo, float hi, TextureWrapMode mode, int& first, int& last) {
  if (mode == TextureWrapMode::Clamp) {
    first = lo < 0 ? -1 : (lo >= 1 ? 1 : 0);
    last = hi > 1 ? 1 : (hi <= 0 ? -1 : 0);
    return;
  }
  first = static_cast<int>(std::floor(lo));
  last = static_cast<int>(std::ceil(hi)) - 1;
  if (last < first) last = first;
}

// Clips to cell `k` along u (fu = 1) or v (fv = 1).
void ClipToCell(const Polygon& in, bool alongU, int k, TextureWrapMode mode, Polygon& tmp, Polygon& out) {
  const float fu = alongU ? 1.0f : 0.0f, fv = alongU ? 0.0f : 1.0f;
  if (mode == TextureWrapMode::Clamp) {
    if (k < 0) {
      Clip(in, fu, fv, 0, -1, out);
    } else if (k > 0) {
      Clip(in, fu, fv, 1, 1, out);
    } else {
      Clip(in, fu, fv, 0, 1, tmp);
      Clip(tmp, fu, fv, 1, -1, out);
    }
    return;
  }
  Clip(in, fu, fv, static_cast<float>(k), 1, tmp);
  Clip(tmp, fu, fv, static_cast<float>(k + 1), -1, out);
}

// How far inside the edge a clamped piece reaches: the rasteriser drops triangles that are
// flat in texture space, so a pinned coordinate keeps a sliver of extent.
constexpr float kClampSliver = 1e-4f;

// `lo`..`hi`: the coordinate's range over the triangle, to spread a pinned piece over the sliver.
float IntoCell(float t, int k, TextureWrapMode mode, float lo, float hi) {
  if (mode != TextureWrapMode::Clamp) return t - static_cast<float>(k);
  if (k < 0) return lo < 0 ? kClampSliver * (t - lo) / -lo : 0.0f;
  if (k > 0) return hi > 1 ? 1 - kClampSliver * (hi - t) / (hi - 1) : 1.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

void AppendWrapped(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, TextureWrapMode mode,
                   std::vector<DrawVertex>& out, int maxCells) {
  for (const DrawVertex* p : {&a, &b, &c}) {
    if (!std::isfinite(p->u) || !std::isfinite(p->v)) return;  // nothing sensible to sample
  }
  float ulo = std::min({a.u, b.u, c.u}), uhi = std::max({a.u, b.u, c.u});
  float vlo = std::min({a.v, b.v, c.v}), vhi = std::max({a.v, b.v, c.v});
  if (ulo >= 0 && uhi <= 1 && vlo >= 0 && vhi <= 1) {
    out.insert(out.end(), {a, b, c});
    return;
  }
  Polygon tri{a, b, c};
  // Too many repeats: squeeze the coordinates so that maxCells repeats cover the range.
  if (mode == TextureWrapMode::Repeat) {
    auto squeeze = [&](float lo, float hi, float DrawVertex::*member) {
      if (hi - lo <= static_cast<float>(maxCells)) return;
      float scale = static_cast<float>(maxCells) / (hi - lo);
      for (auto& p : tri) p.*member = (p.*member - lo) * scale;
    };
    squeeze(ulo, uhi, &DrawVertex::u);
    squeeze(vlo, vhi, &DrawVertex::v);
    ulo = std::min({tri[0].u, tri[1].u, tri[2].u}), uhi = std::max({tri[0].u, tri[1].u, tri[2].u});
    vlo = std::min({tri[0].v, tri[1].v, tri[2].v}), vhi = std::max({tri[0].v, tri[1].v, tri[2].v});
  }
  int u0, u1, v0, v1;
  CellRange(ulo, uhi, mode, u0, u1);
  CellRange(vlo, vhi, mode, v0, v1);
  Polygon column, piece, tmp;
  for (int i = u0; i <= u1; ++i) {
    ClipToCell(tri, true, i, mode, tmp, column);
    if (column.size() < 3) continue;
    for (int j = v0; j <= v1; ++j) {
      ClipToCell(column, false, j, mode, tmp, piece);
      if (piece.size() < 3) continue;
      for (auto& p : piece) {
        p.u = IntoCell(p.u, i, mode, ulo, uhi);
        p.v = IntoCell(p.v, j, mode, vlo, vhi);
      }
      EmitFan(piece, out);
    }
  }
}

void AppendBand(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, float slant, float lo, float hi,
                std::vector<DrawVertex>& out) {
  Polygon tri{a, b, c}, tmp, piece;
  Clip(tri, 1, slant, lo, 1, tmp);
  Clip(tmp, 1, slant, hi, -1, piece);
  if (piece.size() >= 3) EmitFan(piece, out);
}

float ClipEdge::Alpha(float x, float y) const {
  if (softness <= 0) return 1;
  return std::clamp(Distance(x, y) / softness, 0.0f, 1.0f);
}

void AppendInsideEdges(std::span<const DrawVertex> in, std::span<const ClipEdge> edges, std::vector<DrawVertex>& out) {
  // A soft band is cut at its inner edge and at steps between: one cut makes a single ramp
  // exact, the steps keep the product of two ramps at a corner within 1/64 of exact.
  constexpr int kSteps = 4;
  // Most triangles lie wholly inside (or outside); the cutting below is for the rest, with
  // buffers kept from call to call.
  thread_local std::vector<Polygon> pieces, next;
  thread_local Polygon tmp, part;
  for (size_t t = 0; t + 2 < in.size(); t += 3) {
    bool inside = true, outside = false;
    for (const ClipEdge& e : edges) {
      const float d0 = e.Distance(in[t].x, in[t].y), d1 = e.Distance(in[t + 1].x, in[t + 1].y),
                  d2 = e.Distance(in[t + 2].x, in[t + 2].y);
      inside = inside && std::min({d0, d1, d2}) >= e.softness;
      outside = outside || !(std::max({d0, d1, d2}) > 0);
    }
    if (outside) continue;
    if (inside) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(t), in.begin() + static_cast<std::ptrdiff_t>(t) + 3);
      continue;
    }
    pieces.assign(1, Polygon{in[t], in[t + 1], in[t + 2]});
    for (const ClipEdge& e : edges) {
      next.clear();
      for (const Polygon& poly : pieces) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (const DrawVertex& p : poly) {
          const float d = e.Distance(p.x, p.y);
          lo = std::min(lo, d), hi = std::max(hi, d);
        }
        if (!(hi > 0)) continue;  // wholly outside (or NaN)
        if (lo >= e.softness) {   // wholly inside, past the band
          next.push_back(poly);
          continue;
        }
        // The pieces between the cuts at 0, at softness * k / kSteps, and past the band.
        const int intervals = e.softness > 0 ? kSteps + 1 : 1;
        for (int k = 0; k < intervals; ++k) {
          const float from = e.softness * static_cast<float>(k) / kSteps;
          const bool open = k == intervals - 1;
          const float to = open ? std::numeric_limits<float>::infinity() : e.softness * static_cast<float>(k + 1) / kSteps;
          if (hi <= from || lo >= to) continue;
          ClipBy(poly, [&](const DrawVertex& p) { return e.Distance(p.x, p.y) - from; }, tmp);
          if (open) {
            part.swap(tmp);
          } else {
            ClipBy(tmp, [&](const DrawVertex& p) { return to - e.Distance(p.x, p.y); }, part);
          }
          if (part.size() >= 3) next.push_back(part);
        }
      }
      pieces.swap(next);
      if (pieces.empty()) break;
    }
    for (Polygon& poly : pieces) {
      for (DrawVertex& p : poly) {
        for (const ClipEdge& e : edges) p.color.a *= e.Alpha(p.x, p.y);
      }
      EmitFan(poly, out);
    }
  }
}

PixelBox PixelBoxOf(const Rect& yUp, int width, int height) {
  auto pixel = [](float v, int limit) { return v > 0 ? static_cast<int>(std::min(v, static_cast<float>(limit))) : 0; };
  const float h = static_cast<float>(height);
  const int x0 = pixel(std::floor(yUp.XMin()), width), x1 = pixel(std::ceil(yUp.XMax()), width);
  const int y0 = pixel(h - std::ceil(yUp.YMax()), height), y1 = pixel(h - std::floor(yUp.YMin()), height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace engine::render
