/*
 * Parses a JSON scene object tree, checks its shape and keeps it as a template. The factory hands
 * the parsed document to the constructor, which stores it and then checks the stored copy, so both
 * ways of building a template pass the same check. A failed check throws out of the constructor,
 * and no template object results.
 */
#include "engine/assets/scene_template.h"

#include <vector>

#include "engine/assets/asset_json.h"
#include "engine/assets/asset_kind.h"

namespace engine {
namespace {

// Walks the tree with an explicit stack; the parser already bounds the depth.
void CheckShape(const nlohmann::ordered_json& root, const std::string& what) {
  // The pointers stay valid because the tree is not changed during the walk; the string is the
  // path used in error messages.
  std::vector<std::pair<const nlohmann::ordered_json*, std::string>> pending{{&root, "root"}};
  while (!pending.empty()) {
    // A copy, since pop_back destroys the entry.
    auto [node, where] = pending.back();
    pending.pop_back();
    const std::string at = what + " (" + where + ")";
    if (!node->is_object()) throw AssetFormatError(at + ": scene object is not a JSON object");
    auto name = node->find("name");
    if (name == node->end() || !name->is_string()) throw AssetFormatError(at + ": member \"name\" must be a string");
    if (auto a = node->find("active"); a != node->end() && !a->is_boolean()) {
      throw AssetFormatError(at + ": member \"active\" must be true or false");
    }
    if (auto c = node->find("components"); c != node->end()) {
      if (!c->is_array()) throw AssetFormatError(at + ": member \"components\" must be an array");
      for (const auto& comp : *c) {
        if (!comp.is_object()) throw AssetFormatError(at + ": a component is not a JSON object");
      }
    }
    if (auto ch = node->find("children"); ch != node->end()) {
      if (!ch->is_array()) throw AssetFormatError(at + ": member \"children\" must be an array");
      // The second child of a root named "A" is reported as "root/A[1]".
      const std::string base = where + "/" + name->get<std::string>();
      for (size_t i = 0; i < ch->size(); ++i) pending.emplace_back(&(*ch)[i], base + "[" + std::to_string(i) + "]");
    }
  }
}

}  // namespace

SceneTemplate::SceneTemplate(std::string name, nlohmann::ordered_json definition)
    : Object(std::move(name)), definition_(std::move(definition)) {
  CheckShape(definition_, "template '" + GetName() + "'");
}

std::shared_ptr<SceneTemplate> SceneTemplate::FromJson(std::string name, ByteSpan json) {
  // The message still needs the name, so it is moved only in the next statement.
  auto doc = ParseAssetJson(json, "template '" + name + "'");
  return std::make_shared<SceneTemplate>(std::move(name), std::move(doc));
}

}  // namespace engine
