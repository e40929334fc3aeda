#!/usr/bin/env bash
# Installs what is missing, builds the Release host and runs the sample game.
set -euo pipefail
cd "$(dirname "$0")"
# The set-up also covers test-only tools (the Node peers); a problem there need not stop a run.
scripts/setup.sh || echo "run.sh: the set-up reported a problem (above); building anyway" >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPERIN_TESTS=OFF -DVESPERIN_BENCH=OFF >/dev/null
cmake --build build/release --target vesperin
exec build/release/app/vesperin run "$@"
