/*
 * The bundle waits in opened_ until OnMainComplete moves it to bundle_, so GetAssetBundle sees
 * nothing earlier.
 */
#include "engine/http/bundle_handler.h"

namespace engine {

void BundleHandler::OnNetworkEnd(bool keep) {
  if (!keep) return;
  openTried_ = true;
  opened_ = AssetBundle::LoadFromMemory(TakeData());
}

bool BundleHandler::OnMainComplete(bool, std::string& error) {
  // A transfer that was not kept never tried to open, so its own result stands.
  if (!openTried_) return true;
  bundle_ = std::move(opened_);
  if (!bundle_) {
    error = "cannot open the downloaded asset bundle";
    return false;
  }
  return true;
}

void BundleHandler::Dispose() {
  BufferHandler::Dispose();
  opened_.reset();
  bundle_.reset();
}

}  // namespace engine
