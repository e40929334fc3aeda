#pragma once
// Encoded audio as shipped: the bytes and their format ("mp3", "ogg" or "wav"). Decoding is the
// audio player's job.

#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class AudioClip : public Object {
 public:
  AudioClip(std::string name, Bytes bytes, std::string format)
      : Object(std::move(name)), bytes_(std::move(bytes)), format_(std::move(format)) {}
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.AudioClip"; }
  [[nodiscard]] const Bytes& GetBytes() const { return bytes_; }
  [[nodiscard]] const std::string& Format() const { return format_; }

  // "mp3", "ogg" or "wav" for a file extension (with or without the dot, any case); "" otherwise.
  [[nodiscard]] static std::string FormatFromExtension(std::string_view extension);

 private:
  Bytes bytes_;
  std::string format_;
};

}  // namespace engine
