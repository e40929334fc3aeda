/*
 * Decodes a downloaded picture in OnNetworkEnd and turns the stored result into a texture in
 * OnMainComplete.
 */
#include "engine/http/texture_handler.h"

namespace engine {

void TextureHandler::OnNetworkEnd(bool keep) {
  if (!keep) return;
  decodeTried_ = true;
  decoded_ = DecodeImage(Data(), &decodeError_);
}

bool TextureHandler::OnMainComplete(bool, std::string& error) {
  // With keep false nothing was decoded, and the request completes without a texture.
  if (!decodeTried_) return true;
  if (!decoded_) {
    error = "cannot decode texture: " + (decodeError_.empty() ? std::string("not a picture") : decodeError_);
    return false;
  }
  auto texture = std::make_shared<Texture2D>(decoded_->width, decoded_->height);
  texture->SetImage(std::move(*decoded_));
  // Moving out of the optional leaves it engaged, so it is reset.
  decoded_.reset();
  if (!readable_) texture->Apply(true);
  texture_ = std::move(texture);
  return true;
}

void TextureHandler::Dispose() {
  BufferHandler::Dispose();
  decoded_.reset();
  texture_.reset();
}

}  // namespace engine
