#!/usr/bin/env bash
# Runs the test suite: installs what is missing, configures, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), and
# runs every test with ctest; then every fuzz target for a few seconds
# (tools/fuzz.sh, KVX_FUZZ_SECONDS).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
build="${KVX_BUILD_DIR:-$root/build/asan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKVX_SANITIZE=ON -DKVX_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
# A few seconds of every fuzz target (skipped with a message without clang).
"$root/tools/fuzz.sh" "${KVX_FUZZ_SECONDS:-5}"
