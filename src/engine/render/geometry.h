#pragma once
// Triangle work the rasteriser cannot do itself, as pure functions over screen-space vertices.
//
// SDL's geometry call samples a texture only inside 0..1, so wrap modes are made by cutting:
// every triangle is clipped (Sutherland-Hodgman, against one linear function of the texture
// coordinates at a time) into pieces that each lie inside one texture cell; a repeated piece
// is shifted back into 0..1, a clamped piece outside 0..1 has its coordinate pinned to the
// edge (within a sliver of 1e-4, as the rasteriser draws nothing for triangles that are flat in
// texture space), which is what sampling the edge pixels gives. The shine band uses the same clipper
// against a slanted strip of texture space, and masks that are not screen rectangles (turned, or
// with soft edges) against straight lines on the screen.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"

namespace engine::render {

// Screen pixels (y down, as the rasteriser takes them), a colour and texture coordinates.
struct DrawVertex {
  float x = 0, y = 0;
  Color color{1, 1, 1, 1};
  float u = 0, v = 0;
};

// Whole pixels (y down) covering a screen rectangle (y up) on a target of width x height; w or h
// 0 when nothing of it is on the target. Edges are clamped before they become integers: a mask
// far off screen or at the eye has huge or NaN ones.
struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};
[[nodiscard]] PixelBox PixelBoxOf(const Rect& yUp, int width, int height);

// Appends the triangle (a, b, c) to `out` (three vertices per triangle), cut for `mode` as
// above. At most `maxCells` texture cells are produced per axis; beyond that the coordinates
// are squeezed into that many repeats (a mesh asking for millions of tiles stays bounded).
void AppendWrapped(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, TextureWrapMode mode,
                   std::vector<DrawVertex>& out, int maxCells = 64);

// Appends the part of the triangle where lo <= u + slant * v <= hi (three vertices per triangle).
void AppendBand(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, float slant, float lo, float hi,
                std::vector<DrawVertex>& out);

// One side of a mask on the screen: the inside is where Distance >= 0, measured in the mask's own
// units (so that softness means what the mask says). Over `softness` from the edge inwards the
// alpha ramps from 0 to 1.
struct ClipEdge {
  float a = 0, b = 0, c = 0;
  float softness = 0;
  [[nodiscard]] float Distance(float x, float y) const noexcept { return a * x + b * y + c; }
  [[nodiscard]] float Alpha(float x, float y) const;
};

// Appends the parts of the triangles `in` (three vertices each) inside every edge. Soft bands
// are cut at their edges (and in steps across them), and each vertex's alpha is multiplied by
// every edge's ramp there: one ramp is exact, as alpha is interpolated linearly; the product of
// two at a corner is within 1/64.
void AppendInsideEdges(std::span<const DrawVertex> in, std::span<const ClipEdge> edges, std::vector<DrawVertex>& out);

}  // namespace engine::render
