#!/usr/bin/env bash
# Sets up (Debian packages), builds with warnings as errors and runs the whole
# test suite; then runs it again in a second tree built with AddressSanitizer
# and UndefinedBehaviorSanitizer, and the concurrency tests in a third built
# with ThreadSanitizer. The sanitizer trees build only what their tests need:
# no benchmarks, no fuzz targets, and the ThreadSanitizer tree only the test
# sources that hold a concurrency test and the libraries those link. Last the
# fuzz targets are built with clang as their notes say (fuzz/README.md), so
# that the command there keeps working; they are not run here.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
# Many tests wait on the tools that make their fixtures or on the converter
# they start: twice as many tests as cores keeps the cores busy.
TEST_JOBS=$((JOBS * 2))

echo "== build (warnings as errors)"
"$ROOT/scripts/setup.sh" "$ROOT/build" -DOM_WERROR=ON
echo "== tests"
ctest --test-dir "$ROOT/build" -j "$TEST_JOBS" --output-on-failure

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
"$ROOT/scripts/setup.sh" "$ROOT/build-asan" -DOM_WERROR=ON -DOM_SANITIZE=address,undefined -DOM_BENCH=OFF
echo "== tests under ASan/UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ROOT/build-asan" -j "$TEST_JOBS" --output-on-failure

echo "== build (ThreadSanitizer)"
"$ROOT/scripts/setup.sh" "$ROOT/build-tsan" -DOM_WERROR=ON -DOM_SANITIZE=thread -DOM_BENCH=OFF \
  -DOM_TEST_FILTER=Concurrency
echo "== concurrency tests under TSan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$ROOT/build-tsan" -j "$JOBS" --output-on-failure -R 'Concurrency'

echo "== build (fuzz targets, clang)"
"$ROOT/scripts/setup.sh" "$ROOT/build-fuzz" -DOM_FUZZ=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DOM_BENCH=OFF
