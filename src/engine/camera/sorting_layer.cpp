/*
 * Keeps one process-wide list of layer names and turns a name into its index there. SetLayers
 * replaces the whole list, so an index looked up before that call may mean another layer
 * afterwards. The reference from Layers shows the new content too.
 */
#include "engine/camera/sorting_layer.h"

#include <algorithm>
#include <set>

#include "engine/core/log.h"

namespace engine {
namespace {

std::vector<std::string>& List() {
  static std::vector<std::string> layers{"Default"};
  return layers;
}

}  // namespace

void SortingLayer::SetLayers(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  // {"Back", "", "Back", "UI"} becomes {"Default", "Back", "UI"}, so "Back" gets the value 1.
  if (std::find(out.begin(), out.end(), "Default") == out.end()) out.insert(out.begin(), "Default");
  List() = std::move(out);
}

const std::vector<std::string>& SortingLayer::Layers() { return List(); }

int SortingLayer::GetLayerValueFromName(std::string_view name) {
  const auto& l = List();
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] == name) return static_cast<int>(i);
  }
  static std::set<std::string, std::less<>> warned;
  // The cap keeps the set from growing without end; past 256 names an unknown one falls back
  // silently.
  if (warned.size() < 256 && warned.insert(std::string(name)).second) {
    Log::Warning("no sorting layer \"" + std::string(name) + "\"; drawing in \"Default\"");
  }
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] == "Default") return static_cast<int>(i);
  }
  return 0;
}

}  // namespace engine
