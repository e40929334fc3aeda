/*
 * Numbers objects from one atomic counter and makes destruction a one-time step.
 */
#include "engine/core/object.h"

namespace engine {

namespace {
std::atomic<int64_t> gNextId{1};
}

Object::Object() : id_(gNextId.fetch_add(1, std::memory_order_relaxed)) {}
Object::Object(std::string name) : id_(gNextId.fetch_add(1, std::memory_order_relaxed)), name_(std::move(name)) {}
Object::~Object() = default;

void Object::MarkDestroyed() {
  bool expected = false;
  // The exchange lets one caller through; a repeated or nested call returns here.
  if (!destroyed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
  OnDestroyed();
}

}  // namespace engine
