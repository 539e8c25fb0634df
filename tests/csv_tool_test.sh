#!/usr/bin/env bash
# rastliny-csv on real files: the sample catalogue through export and import comes back byte
# for byte, the old catalogue is kept, a refused CSV writes nothing, and the command line.
#
#   csv_tool_test.sh <rastliny-csv executable> <a catalogue file written by the program>
#                    <the project's version>
source "$(dirname "$0")/support/x_session.sh"

tool=$(realpath "${1:?the rastliny-csv executable}")
sample=$(realpath "${2:?a catalogue file}")
version=${3:?the project version}
make_work rastliny-csv
cd "$work" || exit 1

# --- Export, import, the same bytes; default names in the current folder -------------------
cp "$sample" Zoznam
"$tool" export >plants.csv 2>err || fail "export: $(cat err)"
[ -s err ] && fail "export wrote on stderr: $(cat err)"
head -n 1 plants.csv | cmp -s - <(printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\r\n') ||
  fail "the header row is $(head -n 1 plants.csv | od -c | head -n 2)"
iconv -f UTF-8 -t UTF-8 plants.csv >/dev/null || fail "the export is not UTF-8"
grep -q 'Ruža šípová' plants.csv || fail "the export lacks a Slovak name in UTF-8"

mkdir other
"$tool" import plants.csv other/Zoznam >out 2>err || fail "import: $(cat err)"
cmp -s other/Zoznam "$sample" || fail "export then import changed the records"
[ "$(ls -A other)" = Zoznam ] || fail "a first import left more than Zoznam: $(ls -A other)"
grep -q "rastlín: $(($(stat -c %s "$sample") / 471))" out || fail "import said: $(cat out)"

# Over an existing catalogue: the old one is kept as Zoznam.bak.
printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\nA,B,C,D,E,F\n' >one.csv
"$tool" import one.csv >out 2>err || fail "import over Zoznam: $(cat err)"
cmp -s Zoznam.bak "$sample" || fail "the old catalogue was not kept as Zoznam.bak"
[ "$(stat -c %s Zoznam)" -eq 471 ] || fail "the new Zoznam is not one record"
grep -q 'Zoznam.bak' out || fail "import did not name the backup: $(cat out)"
"$tool" export | tail -n 1 | cmp -s - <(printf '"A","B","C","D","E","F"\r\n') ||
  fail "the imported record exports as $("$tool" export | tail -n 1)"

# --- A refused CSV writes nothing ------------------------------------------------------------
cp "$sample" Zoznam
rm -f Zoznam.bak
printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\nA,B,C,D,E,F\nA,Niño,C,D,E,F\n' >bad.csv
before=$(ls -A | sort)
"$tool" import bad.csv >out 2>err
status=$?
[ "$status" -eq 1 ] || fail "a refused import ended with $status"
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
[ "$(cat err)" = "rastliny-csv: bad.csv, riadok 3, pole SlovakName: znak „ñ“ (U+00F1) sa nedá zapísať v kódovaní Windows-1250; nezapísalo sa nič" ] ||
  fail "the refusal said: $(cat err)"
[ "$(wc -l <err)" -eq 1 ] || fail "the refusal is not one line"
cmp -s Zoznam "$sample" || fail "a refused import changed Zoznam"
[ "$(ls -A | sort)" = "$before" ] || fail "a refused import left files: $(ls -A)"

# --- Files that cannot be read -----------------------------------------------------------------
"$tool" export missing >out 2>err && fail "export of a missing file succeeded"
[ "$(cat err)" = "rastliny-csv: missing: File not found" ] || fail "missing file: $(cat err)"
[ -s out ] && fail "export of a missing file wrote $(cat out)"
head -c 100 "$sample" >short
"$tool" export short >out 2>err && fail "export of a cut-off file succeeded"
grep -q 'short: dĺžka súboru (100 bajtov) nie je násobkom' err || fail "cut-off file: $(cat err)"
"$tool" import other >out 2>err && fail "import of a folder succeeded"
[ "$(cat err)" = "rastliny-csv: other: File access denied" ] || fail "folder: $(cat err)"
# A read-only catalogue still exports (as an unprivileged user, for whom the bits count).
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
  mkdir ro && cp "$sample" ro/Zoznam && chmod 444 ro/Zoznam && chmod 755 ro "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" export ro/Zoznam >ro.csv 2>err ||
    fail "export of a read-only catalogue: $(cat err)"
  cmp -s ro.csv plants.csv || fail "the read-only catalogue exported differently"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" import plants.csv ro/Zoznam >out 2>err &&
    fail "import into a read-only catalogue succeeded"
  [ "$(cat err)" = "rastliny-csv: ro/Zoznam: File access denied; katalóg zostal, ako bol" ] ||
    fail "read-only import: $(cat err)"
  cmp -s ro/Zoznam "$sample" || fail "a failed import changed the read-only catalogue"
fi

# --- The command line ----------------------------------------------------------------------------
"$tool" --help >out 2>err || fail "--help failed"
grep -q 'rastliny-csv export' out && grep -q 'rastliny-csv import' out || fail "--help: $(cat out)"
"$tool" --version >out 2>err || fail "--version failed"
[ "$(cat out)" = "rastliny-csv $version" ] || fail "--version printed: $(cat out)"
[ -s err ] && fail "--version wrote on stderr: $(cat err)"
for args in "" "export a b" "import" "import a b c" "delete" "--version x"; do
  # shellcheck disable=SC2086
  "$tool" $args >out 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "'$args' ended with $status"
  grep -q 'Použitie' err || fail "'$args' gave no usage"
done

echo PASS
