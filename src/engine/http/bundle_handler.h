#pragma once
// Downloads an asset bundle. The body is buffered and opened from memory on the network thread
// (the archive directory is read there, not in the frame); the bundle is handed over with the
// completion. A body that is not a bundle fails the request with a data processing error; an
// HTTP error status keeps its result and gives no bundle.

#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/http/download_handler.h"

namespace engine {

class BundleHandler : public BufferHandler {
 public:
  BundleHandler() = default;
  // Main thread: the bundle, or null when none was opened.
  [[nodiscard]] std::shared_ptr<AssetBundle> GetAssetBundle() const { return bundle_; }
  // The body went into the bundle; there are no raw bytes to hand out.
  [[nodiscard]] std::optional<Bytes> GetData() override { return std::nullopt; }
  void Dispose() override;

 protected:
  void OnNetworkEnd(bool keep) override;
  bool OnMainComplete(bool complete, std::string& error) override;

 private:
  bool openTried_ = false;
  std::shared_ptr<AssetBundle> bundle_;
  std::shared_ptr<AssetBundle> opened_;  // written on the network thread, taken with the completion
};

}  // namespace engine
