/*
 * Allocates a separate do-nothing object per call, handed out as its base type.
 */
#include "plain_calls.h"

namespace {
struct PlainIdle : Plain {
  void Update() override {}
};
}  // namespace

std::shared_ptr<Plain> MakePlain() { return std::make_shared<PlainIdle>(); }
