#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the project's .clang-tidy on the program's own sources, given a build
# folder with compile_commands.json (default: build). Skipped, with a line saying so, when
# clang-tidy is not installed. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy is not installed; static checks skipped"
  exit 0
fi
mapfile -t sources < <(git ls-files 'base/*.cpp' 'data/*.cpp' 'toolkit/*.cpp' 'main_window/*.cpp' \
  'dialogs/*.cpp' 'tools/*.cpp' 'csv/*.cpp')
echo "tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2> >(grep -v '^[0-9]* warnings\? generated' >&2)
echo "tidy: clean"
