/*
 * Turns manifest JSON into an AssetManifest, section by section: sprites, atlases, then templates.
 * Numbers and Member hold the shape checks that the sections share. The first fault throws, so a
 * caller gets a complete manifest or none.
 */
#include "engine/assets/asset_manifest.h"

#include <cmath>

#include "engine/assets/asset_json.h"
#include "engine/assets/asset_kind.h"
#include "engine/assets/scene_template.h"
#include "engine/core/ascii.h"

namespace engine {
namespace {

std::vector<float> Numbers(const nlohmann::ordered_json& v, size_t count, const std::string& at) {
  if (!v.is_array() || v.size() != count) {
    throw AssetFormatError(at + " must be an array of " + std::to_string(count) + " numbers");
  }
  std::vector<float> out;
  for (const auto& n : v) {
    if (!n.is_number()) throw AssetFormatError(at + " must be an array of " + std::to_string(count) + " numbers");
    const double d = n.get<double>();
    // The bound is checked on the double, before narrowing, so the cast to float stays in range;
    // exactly 1e9 passes.
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw AssetFormatError(at + " holds a number out of range");
    out.push_back(static_cast<float>(d));
  }
  return out;
}

const nlohmann::ordered_json* Member(const nlohmann::ordered_json& doc, const char* key, const std::string& what) {
  auto it = doc.find(key);
  // A missing section yields null and is skipped by the caller, while one present with another
  // type, even JSON null, throws.
  if (it == doc.end()) return nullptr;
  if (!it->is_object()) throw AssetFormatError(what + ": member \"" + key + "\" must be an object");
  return &*it;
}

}  // namespace

AssetManifest ParseAssetManifest(ByteSpan json, const std::string& what, bool lowerCaseNames) {
  // Keys and atlas member lists both go through this, so a reference still matches its sprite
  // after lower-casing.
  auto name = [&](const std::string& n) { return lowerCaseNames ? ascii::Lower(n) : n; };
  auto doc = ParseAssetJson(json, what);
  if (!doc.is_object()) throw AssetFormatError(what + ": manifest is not a JSON object");
  // A missing version is accepted; 1.0 is refused because it parses as a float, not an integer.
  if (auto v = doc.find("version"); v != doc.end() && !(v->is_number_integer() && v->get<int64_t>() == 1)) {
    throw AssetFormatError(what + ": unsupported manifest version " + v->dump());
  }
  AssetManifest manifest;
  if (const auto* sprites = Member(doc, "sprites", what)) {
    for (const auto& [key, s] : sprites->items()) {
      const std::string at = what + ": sprite \"" + key + "\"";
      if (!s.is_object()) throw AssetFormatError(at + " must be an object");
      // Starts from the struct's defaults, so members left out keep them, such as pivot 0.5, 0.5.
      SpriteSettings settings;
      if (auto r = s.find("rect"); r != s.end()) {
        auto n = Numbers(*r, 4, at + " rect");
        settings.rect = Rect{n[0], n[1], n[2], n[3]};
      }
      if (auto p = s.find("pivot"); p != s.end()) {
        auto n = Numbers(*p, 2, at + " pivot");
        settings.pivot = {n[0], n[1]};
      }
      if (auto ppu = s.find("pixelsPerUnit"); ppu != s.end()) {
        if (!ppu->is_number() || !(ppu->get<double>() > 0) || !std::isfinite(ppu->get<double>())) {
          throw AssetFormatError(at + " pixelsPerUnit must be a positive number");
        }
        settings.pixelsPerUnit = ppu->get<float>();
      }
      if (auto b = s.find("border"); b != s.end()) {
        auto n = Numbers(*b, 4, at + " border");
        settings.border = {n[0], n[1], n[2], n[3]};
      }
      // When two keys fold to one name, as "UI/A.png" and "ui/a.png" do with lowerCaseNames, the
      // later settings replace the earlier.
      manifest.sprites[name(key)] = settings;
    }
  }
  if (const auto* atlases = Member(doc, "atlases", what)) {
    for (const auto& [key, a] : atlases->items()) {
      const std::string at = what + ": atlas \"" + key + "\"";
      auto list = a.is_object() ? a.find("sprites") : a.end();
      // is_object is tested first and the end check precedes the dereference, so a non-object
      // never has its placeholder iterator read.
      if (!a.is_object() || list == a.end() || !list->is_array()) {
        throw AssetFormatError(at + " must be an object with a \"sprites\" array");
      }
      std::vector<std::string> members;
      for (const auto& m : *list) {
        if (!m.is_string()) throw AssetFormatError(at + " lists a sprite that is not a string");
        members.push_back(name(m.get<std::string>()));
      }
      const std::string n = name(key);
      // Here the first of two equal names wins, unlike sprites. The map sorts its keys, so file
      // order lives in atlasOrder, which grows only on a real insertion and thus holds each name
      // once.
      if (manifest.atlases.emplace(n, std::move(members)).second) manifest.atlasOrder.push_back(n);
    }
  }
  if (const auto* templates = Member(doc, "templates", what)) {
    for (const auto& [key, t] : templates->items()) {
      const std::string n = name(key);
      SceneTemplate check(n, t);  // throws on a bad shape
      // The manifest keeps the JSON itself; the SceneTemplate built above serves only as a check
      // and is dropped after each pass.
      if (manifest.templates.emplace(n, t).second) manifest.templateOrder.push_back(n);
    }
  }
  return manifest;
}

}  // namespace engine
