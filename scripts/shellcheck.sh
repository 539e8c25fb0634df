#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs shellcheck, with the project's .shellcheckrc, over every shell script in the
# repository: the files named *.sh and those whose first line starts a shell. Skipped, with
# a line saying so, when shellcheck is not installed. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v shellcheck >/dev/null 2>&1; then
  echo "shellcheck: shellcheck is not installed; shell scripts not checked"
  exit 0
fi
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da)?sh( |$)'; then
    scripts+=("$file")
  fi
done < <(git ls-files -z --cached --others --exclude-standard)
echo "shellcheck: ${#scripts[@]} scripts"
# A few scripts to each shellcheck, as many at once as there are cores; any finding fails.
printf '%s\0' "${scripts[@]}" | xargs -0 -n 4 -P "$(nproc)" shellcheck
echo "shellcheck: clean"
