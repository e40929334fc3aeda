#!/usr/bin/env bash
# Builds the Release benchmarks and runs them; each compares itself with a baseline measured in
# the same run. Arguments are passed to every benchmark (e.g. --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPERIN_TESTS=ON -DVESPERIN_BENCH=ON >/dev/null
targets=$(ninja -C build/bench -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build build/bench -j "$jobs" --target $targets vesperin_test_support 2>/dev/null || cmake --build build/bench -j "$jobs" --target $targets
for t in $targets; do
  exe=$(find build/bench -type f -name "$t" -perm -u+x | head -1)
  echo "== $t"
  "$exe" "$@"
done
