#!/usr/bin/env bash
# Builds the HID tests with ThreadSanitizer (warnings are errors) and runs
# the ones where threads meet: the channel's reader thread against the
# worker and GUI threads that take and copy reports, readers of the device
# state while the controller is identified again, the fixture bus and the
# hidraw backend's readers. Extra arguments go to both test programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_TSAN_BUILD_DIR:-$root/build/tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKVX_TSAN=ON -DKVX_WERROR=ON -DKVX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"${KVX_JOBS:-4}" --target kvx_controller_tests kvx_platform_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# ThreadSanitizer needs the classic address layout on kernels with a high
# mmap randomisation; setarch -R gives it to the test programs only.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" "$build/controller/kvx_controller_tests" --gtest_filter='HidReaderThread.*:HidChannel.*:DeviceTest.ConcurrentReaders*' "$@"
"${run[@]}" "$build/platform/kvx_platform_tests" \
    --gtest_filter='FixtureBus.*:FixtureNotifier.*:LinuxBackend.*:LinuxHidrawIo.*' "$@"
