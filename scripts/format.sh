#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks with clang-format --dry-run that every C++ source and header in the repository is
# formatted as .clang-format says; the files are those git knows of (tracked, or new and not
# ignored). Skipped, with a line saying so, when clang-format is not installed. Exits non-zero,
# naming the files and lines, when one is not. `clang-format -i FILE` formats a file.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is not installed; formatting not checked"
  exit 0
fi
sources=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && sources+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h')
echo "format: ${#sources[@]} files"
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "format: not formatted as .clang-format says:" >&2
  for file in "${sources[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || echo "  $file" >&2
  done
  exit 1
fi
echo "format: clean"
