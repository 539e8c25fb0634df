#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang in build-fuzz/ and runs each one for a fixed time, as
# many at once as there are cores, starting from the seeds tests/fuzz/make_seeds.cpp makes
# and from what earlier runs kept.
# Any crash, sanitizer report, broken check, input over the time or memory limit, or leak
# fails the script; the input that did it is kept in build-fuzz/fuzz/crashes/<target>/.
#
#   bash scripts/fuzz.sh [seconds per target]     (default 60, or RASTLINY_FUZZ_SECONDS)
#   bash scripts/fuzz.sh --build-only             the build alone
#
# RASTLINY_WERROR=ON in the environment builds them with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-${RASTLINY_FUZZ_SECONDS:-60}}
build="build-fuzz"
out=$build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRASTLINY_FUZZ=ON -DRASTLINY_TESTS=OFF \
  -DRASTLINY_BENCH=OFF -DRASTLINY_WERROR="${RASTLINY_WERROR:-OFF}"
cmake --build "$build" --target fuzzers -j "$(nproc)"
((!build_only)) || exit 0
"$build/tests/fuzz/fuzz_make_seeds" "$out/seeds"

# Limits per input. The picture's follow the decoder's own bounds on time and memory
# (fuzz_make_seeds --picture-limits works them out from toolkit/jpeg_decoder.h).
picture_line=$("$build/tests/fuzz/fuzz_make_seeds" --picture-limits)
read -ra picture_limits <<<"$picture_line"
picture_limits+=(-max_len=65536 -entropic_scale_per_exec_time=1 -dict=tests/fuzz/jpeg.dict)
# shellcheck disable=SC2034 # read by name below, as "${target}_limits[@]"
data_file_limits=(-timeout=10 -rss_limit_mb=1024 -max_len=8192)
# shellcheck disable=SC2034 # the same
ansi_text_limits=(-timeout=10 -rss_limit_mb=1024 -max_len=1024)
# shellcheck disable=SC2034 # the same
jpeg_markers_limits=(-timeout=10 -rss_limit_mb=1024 -max_len=4096 -dict=tests/fuzz/jpeg.dict)

export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
targets=(data_file picture jpeg_markers ansi_text)
# One target on each core: on two cores the four take two minutes instead of four, and each
# still has a core of its own for its whole time.
slots=$(nproc)
echo "fuzz: ${targets[*]}, ${seconds}s each, $((slots < ${#targets[@]} ? slots : ${#targets[@]})) at once"
running=0
for target in "${targets[@]}"; do
  if ((running >= slots)); then
    wait -n || true
    running=$((running - 1))
  fi
  limits="${target}_limits[@]"
  mkdir -p "$out/corpus/$target" "$out/crashes/$target"
  rm -f "$out/$target.status"
  (
    status=0
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" "${!limits}" \
      -artifact_prefix="$out/crashes/$target/" -print_final_stats=1 \
      "$out/corpus/$target" "$out/seeds/$target" >"$out/$target.log" 2>&1 || status=$?
    echo "$status" >"$out/$target.status"
  ) &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  log=$out/$target.log
  if [ "$(cat "$out/$target.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz: $target"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
      sed "s/^/  /"
  else
    tail -n 40 "$log"
    echo "fuzz: $target FAILED (log $log, inputs in $out/crashes/$target/)"
    failed+=("$target")
  fi
done
((${#failed[@]} == 0)) || { echo "fuzz: failed: ${failed[*]}"; exit 1; }
