#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them, half as many at once as there are cores,
# each for FUZZ_SECONDS (default 10 on CI, where CI is set, and 3 elsewhere, so a local ./test.sh
# stays short). A crash fails the run; its reproducer is left in build/fuzz/artifacts/. Ends with
# one line per target, "fuzz_x: ok, N runs" or "fuzz_x: FAILED ...", also written to
# $FUZZ_RESULTS when that is set.
set -euo pipefail
export CC=clang CXX=clang++  # libFuzzer needs clang
cd "$(dirname "$0")/.."
if [ -n "${CI:-}" ]; then seconds=${FUZZ_SECONDS:-10}; else seconds=${FUZZ_SECONDS:-3}; fi
jobs=${JOBS:-$(nproc)}
cores=$(nproc)
parallel=${FUZZ_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVESPERIN_FUZZ=ON -DVESPERIN_TESTS=OFF -DVESPERIN_BENCH=OFF >/dev/null
targets=$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then echo "no fuzz targets"; exit 0; fi
# shellcheck disable=SC2086
cmake --build build/fuzz -j "$jobs" --target $targets
mkdir -p build/fuzz/artifacts

run_one() {  # target: runs it and leaves its exit code in build/fuzz/<target>.rc
  local t=$1 exe corpus seeds
  exe=$(find build/fuzz -type f -name "$t" -perm -u+x | head -1)
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  # Seeds committed beside a target's source are used when present.
  seeds=$(find fuzz -type d -path "*/corpus/${t#fuzz_}" 2>/dev/null | head -1)
  local rc=0
  "$exe" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix=build/fuzz/artifacts/ \
    "$corpus" ${seeds:+"$seeds"} >"build/fuzz/$t.log" 2>&1 || rc=$?
  echo "$rc" >"build/fuzz/$t.rc"
}

echo "fuzz: $(echo $targets | wc -w) targets for ${seconds}s each, $parallel at a time"
running=0
for t in $targets; do
  rm -f "build/fuzz/$t.rc"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
results=""
for t in $targets; do
  rc=$(cat "build/fuzz/$t.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "build/fuzz/$t.log" | tail -1)
  if [ "$rc" = 0 ]; then
    results+="$t: ok, ${runs:-?} runs"$'\n'
  else
    echo "fuzz: $t FAILED (see build/fuzz/$t.log)"
    tail -30 "build/fuzz/$t.log"
    results+="$t: FAILED after ${runs:-?} runs (exit $rc, build/fuzz/$t.log)"$'\n'
    failed=1
  fi
done
printf '%s' "$results"
if [ -n "${FUZZ_RESULTS:-}" ]; then printf '%s' "$results" >"$FUZZ_RESULTS"; fi
exit $failed
