#!/usr/bin/env bash
# Runs the configuration tool's main job on its embedded default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
build="${KVX_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
# Batch mode without a display: the information command.
"$build/shell/KVX431X_Kitwell_2010" info 3 1 || true
