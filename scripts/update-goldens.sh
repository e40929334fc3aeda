#!/usr/bin/env bash
# Redraws the golden pictures of the renderer and console tests (tests/engine/render/golden/,
# tests/diag/golden/) from the
# current code. Goldens change only through this script: review the new pictures (git diff
# shows which changed) before committing them. Builds the test tree first, as ./test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/test/build.ninja ]; then
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESPERIN_SANITIZE=ON >/dev/null
fi
cmake --build build/test --target test_engine_render test_diag
VESPERIN_UPDATE_GOLDENS=1 build/test/tests/engine/render/test_engine_render --gtest_filter='Golden*'
VESPERIN_UPDATE_GOLDENS=1 build/test/tests/diag/test_diag --gtest_filter='ScreenLogDraw*'
git status --short tests/engine/render/golden tests/diag/golden
