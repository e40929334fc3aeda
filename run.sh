#!/usr/bin/env bash
# Installs what is missing, builds the Release host and runs the sample game. Arguments go to
# `vesperin run` (for example ./run.sh --frames 120).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# clang is the project's compiler (GCC 12 miscompiles some routine waits); CC/CXX override it.
export CC=${CC:-clang} CXX=${CXX:-clang++}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPERIN_TESTS=OFF -DVESPERIN_BENCH=OFF >/dev/null
# The sample ships its scripts and resources as built-in packs.
cmake --build build/run --target vesperin vesperin_sample_paks
exec build/run/app/vesperin run "$@"
