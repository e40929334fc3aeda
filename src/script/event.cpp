/*
 * Edits the handler list by value: empty functions are skipped, duplicates are kept, and removing
 * an unknown one does nothing.
 */
#include "script/event.h"

#include <algorithm>

namespace script {

void EventBase::Add(const Function& handler) {
  if (handler) handlers_.push_back(handler);
}

void EventBase::Remove(const Function& handler) {
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it != handlers_.end()) handlers_.erase(it);
}

}  // namespace script
