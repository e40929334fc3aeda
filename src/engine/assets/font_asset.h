#pragma once
// The bytes of a font file (".ttf", ".otf") from a bundle; the text family opens them as a face.

#include <string>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class FontAsset : public Object {
 public:
  FontAsset(std::string name, Bytes bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.FontAsset"; }
  [[nodiscard]] const Bytes& GetBytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace engine
