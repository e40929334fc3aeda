#!/usr/bin/env bash
# Installs what is missing, builds the Release host and runs the sample game from its sources in
# the development mode (`vesperin run --dev`), so an edit of examples/sample shows at the next
# run. Arguments go to `vesperin run` (for example ./run.sh --watch, or ./run.sh path/to/game).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# clang is the project's compiler (GCC 12 miscompiles some routine waits); CC/CXX override it.
export CC=${CC:-clang} CXX=${CXX:-clang++}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPERIN_TESTS=OFF -DVESPERIN_BENCH=OFF >/dev/null
cmake --build build/run --target vesperin
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  exec build/run/app/vesperin run --dev "$@"
fi
exec build/run/app/vesperin run --dev examples/sample "$@"
