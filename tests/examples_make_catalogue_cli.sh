#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make_catalogue's command line: exit status and message for each kind of fault, and that a
# failed run leaves the output file as it was (no partial file, no temporary left behind).
# usage: examples_make_catalogue_cli.sh MAKE_CATALOGUE WORK_DIR
source "$(dirname "$0")/support/x_session.sh"
export LC_ALL=C.UTF-8

tool=$(realpath "$1") work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

cat >good.txt <<'TXT'
Latinsky: Rosa canina
Slovensky: Ruža šípová
Čeľaď latinsky: Rosaceae
Čeľaď slovensky: ružovité
Farba kvetu: bledoružová
Popis: Ostnatý ker.
TXT
sed 's/^Farba kvetu: .*/Farba kvetu: rødlig/' good.txt >foreign.txt
# 51 characters, one more than the field holds.
sed "s/^Latinsky: .*/Latinsky: Rosa $(printf 'č%.0s' {1..46})/" good.txt >long.txt
grep -v '^Popis' good.txt >incomplete.txt

# name | expected status | text the message must hold | arguments (OUTPUT is out/Zoznam)
cases=(
  "no arguments|2|usage:|"
  "three arguments|2|usage:|good.txt out/Zoznam extra"
  "unknown option|2|usage:|--lsit good.txt"
  "missing source|1|cannot open nothing.txt|nothing.txt out/Zoznam"
  "character outside Windows-1250|1|foreign.txt:5: plant \"Ruža šípová\", field \"Farba kvetu\": character \"ø\"|foreign.txt out/Zoznam"
  "field too long|1|long.txt:1: plant \"Ruža šípová\", field \"Latinsky\": 51 characters|long.txt out/Zoznam"
  "field missing|1|field \"Popis\": missing|incomplete.txt out/Zoznam"
  "list of a faulty source|1|field \"Popis\": missing|--list incomplete.txt"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name status text args <<<"$c"
  mkdir -p out
  printf 'old' >out/Zoznam
  # shellcheck disable=SC2086
  "$tool" $args >stdout 2>stderr
  got=$?
  [ "$got" = "$status" ] || fault "$name: exit status $got, expected $status"
  grep -qF "$text" stderr || fault "$name: message lacks '$text': $(cat stderr)"
  [ "$(cat out/Zoznam)" = old ] || fault "$name: out/Zoznam was changed"
  [ ! -e out/Zoznam.tmp ] || fault "$name: out/Zoznam.tmp left behind"
  [ ! -s stdout ] || fault "$name: printed to stdout: $(cat stdout)"
done

# A good source: one record of 471 bytes, written into a folder made for it; --list prints
# the plant's line.
rm -rf out
if "$tool" good.txt out/new/Zoznam >/dev/null 2>stderr; then
  [ "$(stat -c %s out/new/Zoznam)" = 471 ] || fault "good source: Zoznam is not 471 bytes"
else
  fault "good source refused: $(cat stderr)"
fi
expected=$'Ruža šípová\tbledoružová\tRosa canina\tRosaceae'
[ "$("$tool" --list good.txt)" = "$expected" ] || fault "--list: $("$tool" --list good.txt)"

end_if_faults
echo "make_catalogue: ${#cases[@]} faulty command lines refused, a good one accepted"
