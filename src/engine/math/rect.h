/*
 * Stores one corner and a size that may be negative, and has both tests work on the ordered edges
 * from XMin, XMax, YMin and YMax, so {5, 0, -2, 1} spans x from 3 to 5.
 */
#pragma once
// An axis-aligned rectangle given by its minimum corner and its size (y up).

#include <algorithm>

#include "engine/math/vector.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
  constexpr Rect(Vector2 position, Vector2 size) : x(position.x), y(position.y), width(size.x), height(size.y) {}
  // The bounds are not reordered: MinMax(5, 0, 3, 1) stores x 5 and width -2, which the edge
  // getters still read as 3 to 5.
  static constexpr Rect MinMax(float xmin, float ymin, float xmax, float ymax) {
    return {xmin, ymin, xmax - xmin, ymax - ymin};
  }

  [[nodiscard]] constexpr float XMin() const { return std::min(x, x + width); }
  [[nodiscard]] constexpr float XMax() const { return std::max(x, x + width); }
  [[nodiscard]] constexpr float YMin() const { return std::min(y, y + height); }
  [[nodiscard]] constexpr float YMax() const { return std::max(y, y + height); }
  [[nodiscard]] constexpr Vector2 Position() const { return {x, y}; }
  [[nodiscard]] constexpr Vector2 Size() const { return {width, height}; }
  [[nodiscard]] constexpr Vector2 Center() const { return {x + width / 2, y + height / 2}; }
  [[nodiscard]] constexpr Vector2 Min() const { return {XMin(), YMin()}; }
  [[nodiscard]] constexpr Vector2 Max() const { return {XMax(), YMax()}; }

  // Minimum edges inclusive, maximum edges exclusive.
  [[nodiscard]] constexpr bool Contains(Vector2 p) const {
    return p.x >= XMin() && p.x < XMax() && p.y >= YMin() && p.y < YMax();
  }
  [[nodiscard]] constexpr bool Overlaps(const Rect& o) const {
    // Strict comparisons on both axes: x ranges 0 to 2 and 2 to 4 share an edge but do not
    // overlap.
    return o.XMax() > XMin() && o.XMin() < XMax() && o.YMax() > YMin() && o.YMin() < YMax();
  }
  // Compares the stored fields, so {0, 0, 2, 2} and {2, 2, -2, -2} differ although they cover the
  // same area.
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace engine
