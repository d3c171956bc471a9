#!/usr/bin/env bash
# Fuzzes the parsers of outside input with clang's libFuzzer: builds the
# fuzz targets (every fuzz/*.cpp of the tree, KVX_FUZZ=ON) and runs each for
# SECONDS (default 60), all at once, from its seed corpus
# (<folder>/fuzz/corpus/<target>/, kept in the tree and never changed) and
# the inputs earlier runs found (<build>/corpus/<target>/). Prints the
# executions of each target; a finding is kept in <build>/findings/ and
# makes the status 1.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     e.g. tools/fuzz.sh 60 row_list
#
# Without clang and its fuzzer runtime the targets are skipped (status 0).
# KVX_FUZZ_BUILD_DIR chooses the build folder (default build/fuzz).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
build="${KVX_FUZZ_BUILD_DIR:-$root/build/fuzz}"

if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer -o /dev/null - >/dev/null 2>&1; then
  echo "fuzz: clang with libFuzzer is not installed (Debian: clang, libclang-rt-14-dev); fuzz targets skipped"
  exit 0
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DKVX_FUZZ=ON -DKVX_BUILD_GUI=OFF -DKVX_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null || exit 1
fi
cmake --build "$build" -j"${KVX_JOBS:-$(nproc)}" --target fuzz >"$build/fuzz-build.log" 2>&1 || {
  cat "$build/fuzz-build.log"
  echo "fuzz: the targets did not build"
  exit 1
}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
mkdir -p "$build/corpus" "$build/findings" "$build/logs"

# All targets at once; each one process.
pids=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [[ -x "$exe" ]] || { echo "fuzz: no target $t"; exit 1; }
  seeds="$(find "$root" -path "$root/build" -prune -o -type d -path "*/fuzz/corpus/$t" -print | head -n 1)"
  mkdir -p "$build/corpus/$t"
  # Only the found inputs' folder is written to; the seeds are read.
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
         -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" ${seeds:+"$seeds"} \
         >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$build/logs/$t.log" | tail -n 1)"
    printf 'fuzz_%-28s %s\n' "$t" "${runs:-? executions (see $build/logs/$t.log)}"
  else
    status=1
    printf 'fuzz_%-28s FINDING: %s\n' "$t" "$(grep -m1 -E 'ERROR|SUMMARY' "$build/logs/$t.log")"
    grep -h 'Test unit written to' "$build/logs/$t.log" | sed 's/^/    /'
  fi
done
exit $status
