#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's start to its first paint with 1000 records, beside the bare Qt program, on
# the offscreen platform: instruction counts (callgrind) and peak memory (time -v). The bare
# program builds the same widgets with the same texts and fonts and does the same load, lock
# and sort (about 9.8 M instructions of either count), so the ratio is what the program's
# window layer and start sequence add.
#   bash bench/startup_compare.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target startup_program startup_bare make_bench_catalogue >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_bench_catalogue" Zoznam 1000
export QT_QPA_PLATFORM=offscreen

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.log"
  sed -n 's/^summary: //p' "$work/cg.out"
}
peak_kb() {
  local best=
  for _ in 1 2 3; do
    /usr/bin/time -v "$@" 2>"$work/time.log" >/dev/null
    local kb
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.log")
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
  done
  echo "$best"
}

p_ins=$(instructions "$build/bench/startup_program")
b_ins=$(instructions "$build/bench/startup_bare")
p_mem=$(peak_kb "$build/bench/startup_program")
b_mem=$(peak_kb "$build/bench/startup_bare")
printf '%-10s %15s %12s\n' "" "instructions" "peak KiB"
printf '%-10s %15s %12s\n' program "$p_ins" "$p_mem" bare "$b_ins" "$b_mem"
awk -v a="$p_ins" -v b="$b_ins" -v c="$p_mem" -v d="$b_mem" \
  'BEGIN { printf "ratio      %15.3f %12.3f\n", a / b, c / d }'
echo "(bare: the same widgets, texts, fonts, load, lock and sort, in plain Qt)"
