/*
 * Reuses idle curl handles in order of cost: one with matching options, then any other after a
 * reset, then a new one.
 */
#include "engine/http/easy_pool.h"

namespace engine {

void EasyPool::Clear() {
  for (auto& e : idle_) curl_easy_cleanup(e.easy);
  idle_.clear();
}

CURL* EasyPool::Acquire(const HttpEasyProfile& profile, bool& fresh) {
  for (size_t i = idle_.size(); i-- > 0;) {
    if (idle_[i].profile == profile) {
      CURL* e = idle_[i].easy;
      // Filling the gap with the last entry avoids shifting the rest; order carries no meaning.
      idle_[i] = idle_.back();
      idle_.pop_back();
      fresh = false;
      return e;
    }
  }
  fresh = true;
  if (!idle_.empty()) {
    CURL* e = idle_.back().easy;
    idle_.pop_back();
    // The reset clears the old profile's options, so none leak into this request.
    curl_easy_reset(e);
    return e;
  }
  return curl_easy_init();
}

void EasyPool::Release(CURL* easy, const HttpEasyProfile& profile) {
  if (!easy) return;
  if (idle_.size() < capacity_) {
    idle_.push_back({easy, profile});
  } else {
    curl_easy_cleanup(easy);
  }
}

}  // namespace engine
