#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layers and their arrows: each folder of the program includes only its own headers and
# those of the layers below it (base/ nothing of ours; data/ and toolkit/ base/; csv/ and
# examples/ data/ and base/; katalog/ toolkit/, data/, base/ and of the forms only the photo
# lookup; the forms main_window/, dialogs/, toolkit/, data/ and base/). The
# #include lines of the sources are read; no library target exports the whole source tree; and,
# with a build folder, a unit of each layer is compiled as the build compiles it with a
# wrong-way include, which must not be found, and with a right-way one, which must.
#
#   layers_test.sh <source folder> [<build folder with compile_commands.json>]
set -uo pipefail
source=$(realpath "${1:?the source folder}")
build=${2:-}
status=0
complain() {
  echo "layers: $*" >&2
  status=1
}

# Single headers a layer may include beside its folders: rastliny-katalog uses the main
# window's rule of which file is a plant's photo, and nothing else of the forms.
declare -A allowed_headers=(
  [katalog]="main_window/photo_lookup.h"
)
declare -A allowed=(
  [base]="base"
  [data]="data base"
  [toolkit]="toolkit base"
  [csv]="csv data base"
  [examples]="examples data base"
  [katalog]="katalog toolkit data base"
  [main_window]="main_window dialogs toolkit data base"
  [dialogs]="dialogs main_window toolkit data base"
)

# 1. The #include "…" lines of every source and header of each layer, read in one pass a layer.
for layer in "${!allowed[@]}"; do
  [[ -d $source/$layer ]] || {
    complain "no folder $layer/"
    continue
  }
  while IFS= read -r finding; do
    complain "$finding"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$source/$layer" \
    --include='*.h' --include='*.cpp' --include='*.cc' |
    awk -v root="$source/" -v layer="$layer" -v allowed="${allowed[$layer]}" \
      -v headers="${allowed_headers[$layer]:-}" '
      {
        # file:line:text
        i = index($0, ":"); file = substr($0, 1, i - 1); rest = substr($0, i + 1)
        i = index(rest, ":"); line = substr(rest, 1, i - 1); text = substr(rest, i + 1)
        if (substr(file, 1, length(root)) == root) file = substr(file, length(root) + 1)
        name = ""
        if (match(text, /^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"/)) {
          name = substr(text, RSTART, RLENGTH)
          sub(/^[^"]*"/, "", name)
          sub(/"$/, "", name)
        }
        slash = index(name, "/")
        if (slash == 0) {
          printf "%s:%s: \"%s\" is not spelled with its folder\n", file, line, name
        } else if (index(" " allowed " ", " " substr(name, 1, slash - 1) " ") == 0 &&
                   index(" " headers " ", " " name " ") == 0) {
          printf "%s:%s: %s/ includes %s (it may use only: %s)\n", file, line, layer, name, allowed
        }
      }')
done

# 2. No library of the program makes the whole source tree its include folder.
while IFS= read -r hit; do
  complain "${hit#"$source"/}: a target exports the whole source tree"
done < <(grep -nE 'target_include_directories\(.*\$\{(PROJECT|CMAKE)_SOURCE_DIR\}[[:space:]]*\)' \
  "$source/CMakeLists.txt" "$source"/{base,data,toolkit,csv,katalog}/CMakeLists.txt \
  "$source"/examples/*.cmake)

# 3. The build itself refuses a wrong-way include and takes a right-way one.
if [[ -n $build ]]; then
  commands=$build/compile_commands.json
  [[ -f $commands ]] || complain "no $commands"
  work=$(mktemp -d "${TMPDIR:-/tmp}/rastliny-layers-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # layer, a unit of it, a header it may include, a header it must not find
  probes=(
    "base base/windows1250.cpp base/utf8.h data/plant_record.h"
    "data data/plant_table.cpp base/utf8.h toolkit/forms.h"
    "toolkit toolkit/ansi_text.cpp base/utf8.h data/plant_table.h"
    "toolkit toolkit/forms.cpp toolkit/ansi_text.h main_window/main_form.h"
    "csv csv/plant_csv.cpp data/plant_table.h toolkit/ansi_text.h"
    "examples examples/catalogue_source.cpp data/plant_record.h toolkit/forms.h"
    "katalog katalog/thumbnail.cpp toolkit/jpeg_decoder.h dialogs/edit_dialog.h"
    "katalog katalog/photo_report.cpp main_window/photo_lookup.h dialogs/closing_dialog.h"
  )
  # Each probe's two compiles, as the unit's own compile command with the unit replaced by a
  # file holding just the include: one line "good|bad <TAB> header <TAB> folder <TAB> command".
  printf '%s\n' "${probes[@]}" >"$work/probes"
  python3 - "$commands" "$source" "$work" >"$work/compiles" <<'PY'
import json, shlex, sys
commands, source, work = sys.argv[1:]
entries = {e["file"]: e for e in json.load(open(commands))}
for number, probe in enumerate(open(f"{work}/probes")):
    layer, unit, good, bad = probe.split()
    entry = entries.get(f"{source}/{unit}")
    if entry is None:
        print(f"missing\t{unit}\t-\t-")
        continue
    words = entry.get("arguments") or shlex.split(entry["command"])
    kept, skip = [], False
    for w in words:
        if skip:
            skip = False
        elif w in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif w not in ("-MD", "-MMD") and not w.endswith("/" + unit):
            kept.append(w)
    for kind, header in (("good", good), ("bad", bad)):
        probe_file = f"{work}/probe{number}{kind}.cpp"
        with open(probe_file, "w") as f:
            f.write(f'#include "{header}"\n')
        command = shlex.join(kept + ["-fsyntax-only", probe_file])
        print(f"{kind}\t{header}\t{entry['directory']}\t{layer}\t{command}")
PY
  [[ -s $work/compiles ]] || complain "no compile commands for the probes"
  # The compiles run side by side, each into its own output and status; then each is judged.
  n=0
  while IFS=$'\t' read -r kind header directory layer command; do
    n=$((n + 1))
    [[ $kind == missing ]] && continue
    (
      code=0
      (cd "$directory" && eval "$command") >"$work/out$n" 2>&1 || code=$?
      echo "$code" >"$work/status$n"
    ) &
  done <"$work/compiles"
  wait
  n=0
  while IFS=$'\t' read -r kind header directory layer command; do
    n=$((n + 1))
    if [[ $kind == missing ]]; then
      complain "$header is not in $commands"
      continue
    fi
    if [[ $(cat "$work/status$n" 2>/dev/null) == 0 ]]; then
      [[ $kind == bad ]] && complain "$layer/ finds $header, which it must not use"
    elif [[ $kind == good ]]; then
      complain "$layer/ cannot include $header: $(head -3 "$work/out$n")"
    elif ! grep -q "$header" "$work/out$n"; then
      complain "$layer/ including $header failed otherwise: $(head -3 "$work/out$n")"
    fi
  done <"$work/compiles"
fi

[[ $status == 0 ]] && echo "layers: the arrows hold"
exit "$status"
