#!/usr/bin/env bash
# Builds the Release benchmarks with the project's compiler (clang) in build/bench and runs them;
# each compares itself with a baseline measured in the same run and prints one "figure" line per
# comparison. Arguments are passed to every benchmark (e.g. --benchmark_filter=...).
# With --table the figures of the run replace the table in bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
table=0
args=()
for a in "$@"; do
  if [ "$a" = "--table" ]; then table=1; else args+=("$a"); fi
done
export CC=clang CXX=clang++
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPERIN_TESTS=ON -DVESPERIN_BENCH=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
targets=$(ninja -C build/bench -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build build/bench -j "${JOBS:-4}" --target $targets vesperin
figures=build/bench/figures.txt
: >"$figures"
for t in $targets; do
  exe=$(find build/bench -type f -name "$t" -perm -u+x | head -1)
  echo "== $t"
  "$exe" "${args[@]+"${args[@]}"}" | tee -a "$figures.raw"
done
grep -ao 'figure	.*' "$figures.raw" >"$figures" || true
rm -f "$figures.raw"
if [ "$table" = 1 ]; then scripts/bench_table.sh "$figures" bench/README.md; fi
