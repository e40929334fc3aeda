#!/usr/bin/env bash
# Installs what is missing, builds the Debug host with ASan and UBSan and runs every test, then
# runs each fuzz target briefly. Arguments go to ctest (for example ./test.sh -R http).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# clang is the project's compiler (GCC 12 miscompiles some routine waits); CC/CXX override it.
export CC=${CC:-clang} CXX=${CXX:-clang++}
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESPERIN_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"
if [ $# -eq 0 ] && [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
