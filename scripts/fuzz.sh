#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly (FUZZ_SECONDS, default 10).
# A crash fails the run; its reproducer is left in build/fuzz/artifacts/.
set -euo pipefail
export CC=clang CXX=clang++  # libFuzzer needs clang
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
jobs=$(nproc)
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVESPERIN_FUZZ=ON -DVESPERIN_TESTS=OFF -DVESPERIN_BENCH=OFF >/dev/null
targets=$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then echo "no fuzz targets"; exit 0; fi
# shellcheck disable=SC2086
cmake --build build/fuzz -j "$jobs" --target $targets
mkdir -p build/fuzz/artifacts
failed=0
for t in $targets; do
  exe=$(find build/fuzz -type f -name "$t" -perm -u+x | head -1)
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  # Seeds committed beside a target's source are used when present.
  seeds=$(find fuzz -type d -path "*/corpus/${t#fuzz_}" 2>/dev/null | head -1)
  echo "fuzz: $t for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix=build/fuzz/artifacts/ \
       "$corpus" ${seeds:+"$seeds"} >"build/fuzz/$t.log" 2>&1; then
    echo "fuzz: $t FAILED (see build/fuzz/$t.log)"
    tail -30 "build/fuzz/$t.log"
    failed=1
  fi
done
exit $failed
