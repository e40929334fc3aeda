#pragma once
// The baseline's objects: the idle override is defined in another translation unit, so the
// compiler sees an interface only and every call stays an indirect call, as in the engine.

#include <memory>

struct Plain {
  virtual ~Plain() = default;
  virtual void Update() = 0;
};

std::shared_ptr<Plain> MakePlain();
