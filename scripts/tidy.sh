#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the project's .clang-tidy on the program's own sources, given a build
# folder with compile_commands.json (default: build). Skipped, with a line saying so, when
# clang-tidy is not installed. Exits non-zero on any finding.
#
# A file found clean is not checked again while nothing its result depends on has changed:
# its stamp in BUILD/tidy/clean/ is named by a hash of the file, its compile command,
# .clang-tidy, clang-tidy's version and every header of the project (a header's code is
# checked in the files that include it). RASTLINY_TIDY_ALL=1 checks every file regardless.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy is not installed; static checks skipped"
  exit 0
fi
mapfile -t sources < <(git ls-files 'base/*.cpp' 'data/*.cpp' 'toolkit/*.cpp' 'main_window/*.cpp' \
  'dialogs/*.cpp' 'tools/*.cpp' 'csv/*.cpp' 'katalog/*.cpp')

# The compile commands as clang-tidy is to read them: without -Werror (RASTLINY_WERROR), which
# would make clang's own warnings, a different set from GCC's that the build keeps to, into
# findings; and without the precompiled Qt headers (cmake/precompiled.cmake), which are GCC's
# and which clang cannot read: each unit is read with its own includes alone, so one that
# leaves out a header it uses fails here.
work=$build/tidy
mkdir -p "$work/clean"
sed -E 's# -Werror##g; s# -Winvalid-pch -include (\\"[^"]*/cmake_pch\.hxx\\"|[^ "]*/cmake_pch\.hxx)##g' \
  "$build/compile_commands.json" >"$work/compile_commands.json.new"
mv "$work/compile_commands.json.new" "$work/compile_commands.json"

common=$(
  {
    clang-tidy --version
    cat .clang-tidy
    while IFS= read -r -d '' header; do
      [ -f "$header" ] && printf '%s\n' "$header" && cat "$header"
    done < <(git ls-files -z --cached --others --exclude-standard '*.h')
  } | sha256sum | cut -d' ' -f1
)
# The compile command of each file, one line each: "file<TAB>command".
commands=$(sed -nE 's#^ *"command": "(.*)",?$#\1#p; s#^ *"file": "(.*)",?$#FILE \1#p' \
  "$work/compile_commands.json")

stale=()
keep=()
for source in "${sources[@]}"; do
  command=$(grep -F -x -A0 -B1 "FILE $PWD/$source" <<<"$commands" | head -n 1 || true)
  key=$({
    echo "$common"
    printf '%s\n' "$command"
    cat "$source"
  } | sha256sum | cut -d' ' -f1)
  keep+=("$key")
  if [ "${RASTLINY_TIDY_ALL:-0}" = 1 ] || [ ! -e "$work/clean/$key" ]; then
    stale+=("$source" "$key")
  fi
done
echo "tidy: ${#sources[@]} files, $((${#stale[@]} / 2)) changed since they were found clean"

# The stamps in use are touched; those unused for a month (files as they were long ago) go.
for key in "${keep[@]}"; do
  [ ! -e "$work/clean/$key" ] || touch "$work/clean/$key"
done
find "$work/clean" -type f -mtime +30 -delete

if ((${#stale[@]})); then
  # shellcheck disable=SC2016 # expanded by the bash that xargs starts
  printf '%s\0' "${stale[@]}" |
    xargs -0 -P "$(nproc)" -n 2 bash -c \
      'clang-tidy -p "$0" --quiet "$1" && touch "$0/clean/$2"' "$work" \
      2> >(grep -v '^[0-9]* warnings\? generated' >&2)
fi
echo "tidy: clean"
