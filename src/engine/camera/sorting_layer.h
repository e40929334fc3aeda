#pragma once
// Sorting layers: named bands that world renderers draw in, lowest value first, before their
// order within the layer counts. The list starts as the one layer "Default"; a game names its
// layers once (lowest first, "Default" among them or added at the front).

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SortingLayer {
 public:
  // Replaces the layer list. Empty and repeated names are dropped.
  static void SetLayers(const std::vector<std::string>& names);
  [[nodiscard]] static const std::vector<std::string>& Layers();
  // The layer's position in the list; an unknown name counts as "Default" (logged once per name).
  [[nodiscard]] static int GetLayerValueFromName(std::string_view name);
};

}  // namespace engine
