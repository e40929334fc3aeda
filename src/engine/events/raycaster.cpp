/*
 * Keeps one process-wide list of enabled raycasters; both disabling and destruction erase from it.
 */
#include "engine/events/raycaster.h"

#include <algorithm>

namespace engine::events {
namespace {

std::vector<BaseRaycaster*>& List() {
  static std::vector<BaseRaycaster*> list;
  return list;
}

void Remove(BaseRaycaster* r) {
  auto& list = List();
  list.erase(std::remove(list.begin(), list.end(), r), list.end());
}

}  // namespace

BaseRaycaster::~BaseRaycaster() { Remove(this); }

const std::vector<BaseRaycaster*>& BaseRaycaster::All() { return List(); }

void BaseRaycaster::OnEnable() {
  // Removing first keeps a single entry per raycaster and moves a re-enabled one to the end.
  Remove(this);
  List().push_back(this);
}

void BaseRaycaster::OnDisable() { Remove(this); }

}  // namespace engine::events
