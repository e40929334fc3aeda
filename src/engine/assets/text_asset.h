#pragma once
// Raw bytes of a file (any extension), readable as UTF-8 text.

#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class TextAsset : public Object {
 public:
  TextAsset(std::string name, Bytes bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.TextAsset"; }
  [[nodiscard]] const Bytes& GetBytes() const { return bytes_; }
  [[nodiscard]] std::string GetText() const { return ToText(bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace engine
