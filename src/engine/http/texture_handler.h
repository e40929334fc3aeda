#pragma once
// Downloads a picture into a texture. The body is buffered and decoded (PNG or JPEG) on the
// network thread; the texture itself is made on the main thread with the completion. A body
// that does not decode fails the request with a data processing error; an HTTP error status
// keeps its result and gives no texture.

#include <memory>
#include <optional>
#include <string>

#include "engine/assets/image.h"
#include "engine/assets/texture.h"
#include "engine/http/download_handler.h"

namespace engine {

class TextureHandler : public BufferHandler {
 public:
  // With `readable` false the texture drops its pixel copy once made.
  explicit TextureHandler(bool readable = true) : readable_(readable) {}
  // Main thread: the texture, or null when none was made.
  [[nodiscard]] std::shared_ptr<Texture2D> GetTexture() const { return texture_; }
  void Dispose() override;

 protected:
  void OnNetworkEnd(bool keep) override;
  bool OnMainComplete(bool complete, std::string& error) override;

 private:
  bool readable_;
  bool decodeTried_ = false;
  std::optional<Image> decoded_;
  std::string decodeError_;
  std::shared_ptr<Texture2D> texture_;
};

}  // namespace engine
