#!/usr/bin/env bash
# Installs what is missing, builds the Debug host with ASan and UBSan and runs every test, then
# runs each fuzz target briefly. Arguments go to ctest (for example ./test.sh -R http) and skip the
# fuzz run. The output ends with ctest's summary, the fuzz results (one line per target with its
# run count) and one closing line "N passed, N failed" counting the test executables and fuzz
# targets; the exit code is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")"
scripts/setup.sh || exit 1
# clang is the project's compiler (GCC 12 miscompiles some routine waits); CC/CXX override it.
export CC=${CC:-clang} CXX=${CXX:-clang++}
jobs=${JOBS:-$(nproc)}

closing() {  # passed failed
  echo
  echo "$1 passed, $2 failed"
}

# Benchmarks are built by scripts/bench.sh, not here.
if ! cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESPERIN_SANITIZE=ON -DVESPERIN_BENCH=OFF >/dev/null || ! cmake --build build/test -j "$jobs"; then
  echo "the build failed"
  closing 0 1
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest_log=build/test/ctest-summary.log
ctest --test-dir build/test --output-on-failure -j "$jobs" "$@" | tee "$ctest_log.full"
ctest_rc=${PIPESTATUS[0]}
# ctest's summary: from its "N% tests passed" line to the end.
sed -n '/^[0-9]*% tests passed/,$p' "$ctest_log.full" >"$ctest_log"
total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$ctest_log" | head -1)
failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$ctest_log" | head -1)
if [ -z "$total" ]; then  # ctest ended without its summary (no tests, or it failed to start)
  total=1 failed=1
  echo "ctest gave no summary (exit code $ctest_rc)" >"$ctest_log"
fi
passed=$((total - failed))
if [ "$ctest_rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi

fuzz_results=build/fuzz/results.txt
fuzz_rc=0
if [ $# -eq 0 ] && [ -x scripts/fuzz.sh ]; then
  mkdir -p build/fuzz
  : >"$fuzz_results"
  FUZZ_RESULTS="$fuzz_results" scripts/fuzz.sh
  fuzz_rc=$?
  fuzz_ok=$(grep -c ': ok,' "$fuzz_results" || true)
  fuzz_bad=$(grep -c ': FAILED' "$fuzz_results" || true)
  if [ "$fuzz_rc" -ne 0 ] && [ "$fuzz_bad" -eq 0 ]; then
    echo "fuzz: the fuzz build or run failed" >>"$fuzz_results"
    fuzz_bad=1
  fi
  passed=$((passed + fuzz_ok))
  failed=$((failed + fuzz_bad))
fi

echo
echo "== summary"
cat "$ctest_log"
if [ -s "$fuzz_results" ] && [ $# -eq 0 ]; then
  echo
  cat "$fuzz_results"
fi
closing "$passed" "$failed"
[ "$failed" -eq 0 ]
