#!/usr/bin/env bash
# The sanitizer stage of CI: a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ (or $QUENLOR_SANITIZE_BUILD_DIR) that also
# builds the fuzz targets. Each fuzz target runs over its seeds and then
# $QUENLOR_FUZZ_SECONDS (30) more; then the whole test suite runs. A sanitizer report, a
# fuzz finding or a failed test fails the run; the output ends with CTest's summary.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENLOR_SANITIZE_BUILD_DIR:-$top/build-sanitize}
"$top/scripts/bootstrap.sh"
source "$top/scripts/sanitizers/environment.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENLOR_WERROR=ON -DQUENLOR_SANITIZE=address,undefined -DQUENLOR_FUZZ=ON -DQUENLOR_BUILD_BENCH=OFF "$@" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
fuzz_status=0
bash "$top/scripts/fuzz.sh" "$build" || fuzz_status=$?
test_status=0
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 1200 || test_status=$?
[ "$fuzz_status" -eq 0 ] && [ "$test_status" -eq 0 ]
