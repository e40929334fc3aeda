/*
 * Builds a clip from its JSON description and refuses members of the wrong type or range with
 * AssetFormatError. FromJson reads the clip's own members first, then each event through ReadFloat
 * and ReadString, and passes it to AddEvent, which finds its place by time. Members left out get
 * defaults, except an event's function name.
 */
#include "engine/assets/animation_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/assets/asset_json.h"
#include "engine/assets/asset_kind.h"

namespace engine {
namespace {

// The fallback applies only when the key is absent; a value that is present but no number, null
// included, throws. The text in what names the clip or event in the message.
float ReadFloat(const nlohmann::ordered_json& obj, const char* key, float fallback, const std::string& what) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_number()) throw AssetFormatError(what + ": member \"" + key + "\" must be a number");
  const double v = it->get<double>();
  // Tested while still a double, because converting a value outside float's range is undefined
  // behaviour.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
    throw AssetFormatError(what + ": member \"" + key + "\" is out of range");
  }
  return static_cast<float>(v);
}

// An absent member and an empty string give the same result, so the caller's single empty test on
// "function" covers both.
std::string ReadString(const nlohmann::ordered_json& obj, const char* key, const std::string& what) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_string()) throw AssetFormatError(what + ": member \"" + key + "\" must be a string");
  return it->get<std::string>();
}

}  // namespace

std::shared_ptr<AnimationClip> AnimationClip::FromJson(std::string name, ByteSpan json) {
  const std::string what = "animation clip '" + name + "'";
  auto doc = ParseAssetJson(json, what);
  if (!doc.is_object()) throw AssetFormatError(what + ": description is not a JSON object");
  const float length = ReadFloat(doc, "length", 0, what);
  if (length < 0) throw AssetFormatError(what + ": negative length");
  auto clip = std::make_shared<AnimationClip>(name, length);
  clip->frameRate_ = ReadFloat(doc, "frameRate", 30, what);
  if (auto loop = doc.find("loop"); loop != doc.end()) {
    if (!loop->is_boolean()) throw AssetFormatError(what + ": member \"loop\" must be true or false");
    clip->loop_ = loop->get<bool>();
  }
  auto events = doc.find("events");
  if (events == doc.end()) return clip;
  if (!events->is_array()) throw AssetFormatError(what + ": member \"events\" must be an array");
  for (size_t i = 0; i < events->size(); ++i) {
    const auto& e = (*events)[i];
    const std::string ewhat = what + " event " + std::to_string(i);
    if (!e.is_object()) throw AssetFormatError(ewhat + ": not a JSON object");
    AnimationEvent event;
    event.time = ReadFloat(e, "time", 0, ewhat);
    // A time past the clip's length is accepted, but ClipPlayback ends its spans at the length, so
    // such an event does not fire.
    if (event.time < 0) throw AssetFormatError(ewhat + ": negative time");
    event.functionName = ReadString(e, "function", ewhat);
    if (event.functionName.empty()) throw AssetFormatError(ewhat + ": member \"function\" is missing");
    event.stringParameter = ReadString(e, "string", ewhat);
    event.floatParameter = ReadFloat(e, "float", 0, ewhat);
    if (auto it = e.find("int"); it != e.end()) {
      // A value held as floating point, such as 3.0, is refused too.
      if (!it->is_number_integer()) throw AssetFormatError(ewhat + ": member \"int\" must be an integer");
      const auto v = it->get<int64_t>();
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw AssetFormatError(ewhat + ": member \"int\" is out of range");
      }
      event.intParameter = static_cast<int>(v);
    }
    event.objectParameter = ReadString(e, "object", ewhat);
    clip->AddEvent(std::move(event));
  }
  return clip;
}

void AnimationClip::AddEvent(AnimationEvent event) {
  // Finds the first event that is later, so adding 0.5 to 0.2, 0.5, 1.0 inserts it just before
  // 1.0.
  auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                             [](float t, const AnimationEvent& e) { return t < e.time; });
  events_.insert(at, std::move(event));
}

}  // namespace engine
