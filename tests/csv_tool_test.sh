#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# rastliny-csv on real files: the sample catalogue through export and import comes back byte
# for byte, the old catalogue is kept, a refused CSV writes nothing, what the import says it
# changes and its dry run, texts a spreadsheet would take for formulas, records with control
# characters, files too large, the lock of a running program, the backups kept, names with
# control characters shown as pictures (also on a real terminal, tmux), and the command line.
#
#   csv_tool_test.sh <rastliny-csv executable> <a catalogue file written by the program>
#                    <the project's version>
source "$(dirname "$0")/support/x_session.sh"
need_tools tmux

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

# An empty plant last: a spreadsheet drops a last row of empty cells, so the export writes
# none. Here the rows of empty cells are dropped as Calc drops them at the end of a sheet; the
# import then finds nothing to change.
mkdir empty-last
{ cat plants.csv; printf ',,,,,\r\n'; } >empty-last/in.csv
"$tool" import empty-last/in.csv empty-last/Zoznam >out 2>err || fail "import with an empty plant: $(cat err)"
[ "$(stat -c %s empty-last/Zoznam)" -eq $(($(stat -c %s "$sample") + 471)) ] ||
  fail "the empty plant was not imported"
"$tool" export empty-last/Zoznam >empty-last/out.csv || fail "export with an empty plant"
tail -n 1 empty-last/out.csv | cmp -s - <(printf '"","'"'"'","","","",""\r\n') ||
  fail "the empty plant exports as $(tail -n 1 empty-last/out.csv)"
grep -Ev '^(("",){5}""|,{5})'$'\r''?$' empty-last/out.csv >empty-last/calc.csv
"$tool" import --dry-run empty-last/calc.csv empty-last/Zoznam >out 2>err || fail "dry run: $(cat err)"
grep -q 'nemení v katalógu empty-last/Zoznam nič' out || fail "the empty plant went missing: $(cat out)"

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
# A catalogue or a CSV named that is not there: said in Slovak, with why where that is not
# plain, each name shown without its control characters; nothing written.
mkdir missing && cd missing || exit 1
cp ../one.csv . && touch file && ln -s gone dangling
# shellcheck disable=SC1111 # the Slovak quotation marks are the messages' own
cases=(
  "export missing|katalóg „missing“ neexistuje; nevypísalo sa nič"
  "export nowhere/Zoznam|katalóg „nowhere/Zoznam“ neexistuje, nie je ani priečinok „nowhere“; nevypísalo sa nič"
  "export file/Zoznam|katalóg „file/Zoznam“ neexistuje: v ceste je súbor namiesto priečinka; nevypísalo sa nič"
  "export dangling|katalóg „dangling“ neexistuje: je to odkaz na „gone“, ktorý neexistuje; nevypísalo sa nič"
  "export "$'\e'"[2Jred|katalóg „␛[2Jred“ neexistuje; nevypísalo sa nič"
  "export "$'\xc2\x9b'"2Jred|katalóg „▯2Jred“ neexistuje; nevypísalo sa nič"
  "import missing.csv Zoznam|súbor „missing.csv“ neexistuje; nezapísalo sa nič"
  "import one.csv nowhere/Zoznam|katalóg „nowhere/Zoznam“ sa nedá vytvoriť: priečinok „nowhere“ neexistuje; nezapísalo sa nič"
  "import --dry-run one.csv nowhere/Zoznam|katalóg „nowhere/Zoznam“ sa nedá vytvoriť: priečinok „nowhere“ neexistuje; nezapísalo sa nič"
  "import one.csv file/Zoznam|katalóg „file/Zoznam“ sa nedá vytvoriť: „file“ nie je priečinok; nezapísalo sa nič"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args message <<<"$c"
  # shellcheck disable=SC2086 # the arguments, split on purpose
  "$tool" $args >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$args: status $status; $(cat err)"
  [ "$(cat err)" = "rastliny-csv: $message" ] || fail "$args: $(cat err)"
  [ -s out ] && fail "$args wrote $(cat out)"
done
[ "$(ls -A | sort | tr '\n' ' ')" = "dangling err file one.csv out " ] || fail "a missing file left $(ls -A)"
cd "$work" || exit 1
head -c 100 "$sample" >short
"$tool" export short >out 2>err && fail "export of a cut-off file succeeded"
grep -q 'short: Read beyond end of file: dĺžka súboru (100 bajtov) nie je násobkom' err ||
  fail "cut-off file: $(cat err)"
[ -s out ] && fail "export of a cut-off file wrote $(cat out)"
# More records than the program loads: its own refusal, before the file is read.
truncate -s $((471 * 1001)) many
"$tool" export many >out 2>err && fail "export of 1001 records succeeded"
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
[ "$(cat err)" = "rastliny-csv: Súbor „many“ má viac ako 1000 záznamov, toľko sa do databázy nezmestí. Nenačítal sa ani jeden záznam; nevypísalo sa nič" ] ||
  fail "1001 records: $(cat err)"
[ -s out ] && fail "export of 1001 records wrote $(wc -c <out) bytes"
truncate -s $((471 * 1000)) thousand
"$tool" export thousand >out 2>err || fail "export of 1000 records: $(cat err)"
[ "$(wc -l <out)" -eq 1001 ] || fail "1000 records exported as $(wc -l <out) lines"
# A pipe or a device in place of the CSV or the catalogue: said in Slovak, at once (a pipe that
# no program writes to never blocks the tool), nothing written.
mkfifo pipe.csv
# shellcheck disable=SC1111 # the Slovak quotation marks are the messages' own
cases=(
  "import pipe.csv|„pipe.csv“ nie je obyčajný súbor, ale pomenovaná rúra. CSV sa z neho nedá načítať; nezapísalo sa nič"
  "import /dev/zero|„/dev/zero“ nie je obyčajný súbor, ale zariadenie. CSV sa z neho nedá načítať; nezapísalo sa nič"
  "export pipe.csv|„pipe.csv“ nie je obyčajný súbor, ale pomenovaná rúra. Katalóg sa z neho nedá načítať; nevypísalo sa nič"
  "export /dev/zero|„/dev/zero“ nie je obyčajný súbor, ale zariadenie. Katalóg sa z neho nedá načítať; nevypísalo sa nič"
)
cp Zoznam before
for c in "${cases[@]}"; do
  IFS='|' read -r args message <<<"$c"
  # shellcheck disable=SC2086 # the arguments, split on purpose
  timeout 10 "$tool" $args >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$args: status $status; $(cat err)"
  [ "$(cat err)" = "rastliny-csv: $message" ] || fail "$args: $(cat err)"
  [ -s out ] && fail "$args wrote $(cat out)"
done
cmp -s Zoznam before || fail "a refused pipe or device changed Zoznam"
rm pipe.csv before
"$tool" import other >out 2>err && fail "import of a folder succeeded"
[ "$(cat err)" = "rastliny-csv: other: File access denied" ] || fail "folder: $(cat err)"
# A read-only catalogue still exports (as an unprivileged user, for whom the bits count).
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
  mkdir ro && cp "$sample" ro/Zoznam && chmod 444 ro/Zoznam && chmod 755 ro "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" export ro/Zoznam >ro.csv 2>err ||
    fail "export of a read-only catalogue: $(cat err)"
  cmp -s ro.csv plants.csv || fail "the read-only catalogue exported differently"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" import one.csv ro/Zoznam >out 2>err &&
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
for args in "" "export a b" "import" "import a b c" "import --dry-run" "import --dry-run a b c" "delete" "--version x"; do
  # shellcheck disable=SC2086
  "$tool" $args >out 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "'$args' ended with $status"
  grep -q 'Použitie' err || fail "'$args' gave no usage"
done

# --- What an import changes, said before it writes; the dry run writes nothing ---------------
cd "$work" && mkdir changes && cd changes || exit 1
cp "$sample" Zoznam
"$tool" export >plants.csv || fail "export for the changes"
sed 's/"bledoružová"/"biela"/' plants.csv >colour.csv
"$tool" import --dry-run colour.csv >out 2>err || fail "dry run: $(cat err)"
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
[ "$(cat out)" = "zmení: Ruža šípová (riadok 3)
  FlowerColor: „bledoružová“ → „biela“
Spolu: pridá 0, odstráni 0, zmení 1, bez zmeny 46.
Skúška (--dry-run): nezapísalo sa nič." ] || fail "the dry run said: $(cat out)"
cmp -s Zoznam "$sample" || fail "the dry run changed Zoznam"
[ "$(ls -A | sort | tr '\n' ' ')" = "Zoznam colour.csv err out plants.csv " ] ||
  fail "the dry run left files: $(ls -A)"
# The same texts again: nothing to write, and no backup of nothing.
"$tool" import plants.csv >out 2>err || fail "an import of the same texts: $(cat err)"
tail -n 1 out | grep -q '^plants.csv nemení v katalógu Zoznam nič; nezapísalo sa nič.$' ||
  fail "an import of the same texts said: $(cat out)"
[ -e Zoznam.bak ] && fail "an import of the same texts made a backup"
cmp -s Zoznam "$sample" || fail "an import of the same texts rewrote Zoznam"
# The real import says the same before it writes.
"$tool" import colour.csv >out 2>err || fail "import of one colour: $(cat err)"
head -n 3 out | cmp -s - <(printf 'zmení: Ruža šípová (riadok 3)\n  FlowerColor: „bledoružová“ → „biela“\nSpolu: pridá 0, odstráni 0, zmení 1, bez zmeny 46.\n') ||
  fail "the import said: $(cat out)"
"$tool" import ../one.csv >out 2>err || fail "import of one plant: $(cat err)"
[ "$(grep -c '^odstráni: ' out)" -eq 47 ] && grep -q '^pridá: B (riadok 2)$' out &&
  grep -q '^Spolu: pridá 1, odstráni 47, zmení 0, bez zmeny 0.$' out ||
  fail "replacing the catalogue by one plant said: $(cat out)"

# A spreadsheet that took marked texts for what they look like: each change shown, and warned
# of. Two plants of one name swapped in the sheet are only a new order.
sed -e 's/"bledoružová"/"0042"/' plants.csv >marked.csv
"$tool" import marked.csv >/dev/null 2>err || fail "import of a marked colour: $(cat err)"
"$tool" export >marked.csv || fail "export of a marked colour"
grep -q "\"'0042\"" marked.csv || fail "the export did not mark 0042: $(grep 0042 marked.csv)"
sed "s/\"'0042\"/\"42\"/" marked.csv >calculated.csv
"$tool" import --dry-run calculated.csv >out 2>err || fail "dry run of a calculated colour: $(cat err)"
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
[ "$(head -n 3 out)" = "zmení: Ruža šípová (riadok 3)
  FlowerColor: „0042“ → „42“
  pozor: nový text poľa FlowerColor vyzerá ako číslo, dátum alebo výsledok vzorca, ktorý z pôvodného textu urobil tabuľkový procesor; ak ste ho nemenili, otvorte CSV znova so zaškrtnutou voľbou „Pole v úvodzovkách formátovať ako text“ (Format quoted field as text)" ] ||
  fail "the dry run of a calculated colour said: $(cat out)"
mkdir twins
printf '%s\r\n' "$(head -n 1 plants.csv | tr -d '\r')" '"Sambucus nigra","Baza čierna","","","Ker.","biela"' \
  '"Sambucus nigra","Baza čierna","","","Strom.","ružová"' >twins.csv
"$tool" import twins.csv twins/Zoznam >/dev/null 2>err || fail "import of two plants of one name: $(cat err)"
{ head -n 1 twins.csv; sed -n 3p twins.csv; sed -n 2p twins.csv; } >swapped.csv
"$tool" import swapped.csv twins/Zoznam >out 2>err || fail "import of the swapped plants: $(cat err)"
[ "$(head -n 1 out)" = "Spolu: pridá 0, odstráni 0, zmení 0, bez zmeny 2. Zmení sa len poradie rastlín (program ich pri štarte aj tak zoradí podľa slovenského názvu)." ] ||
  fail "the swapped plants of one name: $(cat out)"

# --- Without a catalogue named, Zoznam must be in the current folder --------------------------
# Else the import and the export refuse, name the folder the program works in when started from
# the menu (by the launcher's rule) with the command to run there, and the import how to make a
# new catalogue here on purpose. Each command offered does what it says, run as it stands.
cd "$work" && mkdir -p nocatalogue home/.config home/Dokumenty/Rastliny bin && cd nocatalogue || exit 1
ln -s "$tool" "$work/bin/rastliny-csv"
cp "$sample" "$work/home/Dokumenty/Rastliny/Zoznam"
cp ../plants.csv .
# shellcheck disable=SC2016
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$work/home/.config/user-dirs.dirs"
menu=$work/home/Dokumenty/Rastliny
# Runs line $1 of err, a command offered, with rastliny-csv on the PATH, in folder $2.
run_offered() {
  (cd "$2" && PATH="$work/bin:$PATH" HOME="$work/home" eval "$(sed -n "$1p" "$work/nocatalogue/err")")
}
for dry in "" --dry-run; do
  env -u XDG_CONFIG_HOME HOME="$work/home" "$tool" import ${dry:+"$dry"} plants.csv >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "import $dry without Zoznam here ended with $status"
  [ "$(cat err)" = "rastliny-csv: v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
Katalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku $menu:
  cd $menu && rastliny-csv import ${dry:+$dry }$work/nocatalogue/plants.csv
Nový katalóg v tomto priečinku vytvoríte zámerne, keď ho uvediete:
  rastliny-csv import plants.csv Zoznam" ] || fail "import $dry without Zoznam here said: $(cat err)"
  [ -s out ] && fail "import $dry without Zoznam here printed: $(cat out)"
  [ "$(ls -A | tr '\n' ' ')" = "err out plants.csv " ] || fail "import $dry without Zoznam left $(ls -A)"
  # The command for the menu's catalogue imports there (the same plants: nothing to change).
  run_offered 3 / >"$work/offered.out" 2>&1 || fail "import $dry, the command for the menu's catalogue: $(cat "$work/offered.out")"
  grep -q "^$work/nocatalogue/plants.csv nemení v katalógu Zoznam nič; nezapísalo sa nič.\$" "$work/offered.out" ||
    fail "import $dry, the command for the menu's catalogue said: $(cat "$work/offered.out")"
  # The command for a new catalogue makes one, also after a dry run.
  rm -rf "$work/new-here" && mkdir "$work/new-here" && cp plants.csv "$work/new-here/"
  run_offered 5 "$work/new-here" >"$work/offered.out" 2>&1 || fail "import $dry, the command for a new catalogue: $(cat "$work/offered.out")"
  cmp -s "$work/new-here/Zoznam" "$sample" || fail "import $dry: the command for a new catalogue made no catalogue: $(cat "$work/offered.out")"
done
# The export: the command writes where this export's output went, when that is a file.
env -u XDG_CONFIG_HOME HOME="$work/home" "$tool" export >exported.csv 2>err
status=$?
[ "$status" -eq 1 ] || fail "export without Zoznam here ended with $status"
[ "$(cat err)" = "rastliny-csv: v tomto priečinku nie je katalóg Zoznam; nevypísalo sa nič.
Katalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku $menu:
  cd $menu && rastliny-csv export > $work/nocatalogue/exported.csv" ] || fail "export without Zoznam here said: $(cat err)"
[ -s exported.csv ] && fail "export without Zoznam here wrote $(cat exported.csv)"
run_offered 3 / 2>"$work/offered.out" || fail "the export's command: $(cat "$work/offered.out")"
cmp -s exported.csv plants.csv || fail "the export's command did not export the menu's catalogue"
env -u XDG_CONFIG_HOME HOME="$work/home" "$tool" export 2>err | cat >/dev/null
[ "$(sed -n 3p err)" = "  cd $menu && rastliny-csv export" ] || fail "export into a pipe without Zoznam here said: $(cat err)"
rm exported.csv
# No documents folder and no catalogue yet: ~/Rastliny, which the first start makes.
for verb in "import plants.csv" export; do
  # shellcheck disable=SC2086 # the verb and its argument
  env -u XDG_CONFIG_HOME HOME="$work/nohome" "$tool" $verb >out 2>err && fail "$verb into no Zoznam succeeded"
  grep -qx "Program Databáza rastlín spúšťaný z ponuky aplikácií má katalóg v priečinku $work/nohome/Rastliny (vytvorí ho pri prvom spustení):" err ||
    fail "$verb, no documents folder: $(cat err)"
done
# In the menu's catalogue folder itself, or without a home folder, there is no other folder to
# name: the first line alone (and for the import, how to make a new catalogue).
mkdir -p "$work/own/Rastliny" && cp plants.csv "$work/own/Rastliny/"
for c in "own|$work/own/Rastliny" "none|$work/nocatalogue"; do
  IFS='|' read -r name folder <<<"$c"
  home=()
  [ "$name" = own ] && home=(HOME="$work/own")
  (cd "$folder" && env -u HOME -u XDG_CONFIG_HOME "${home[@]}" "$tool" export) >out 2>err
  [ "$(cat err)" = "rastliny-csv: v tomto priečinku nie je katalóg Zoznam; nevypísalo sa nič" ] ||
    fail "export without Zoznam, $name: $(cat err)"
  (cd "$folder" && env -u HOME -u XDG_CONFIG_HOME "${home[@]}" "$tool" import plants.csv) >out 2>err
  [ "$(cat err)" = "rastliny-csv: v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
Nový katalóg v tomto priečinku vytvoríte zámerne, keď ho uvediete:
  rastliny-csv import plants.csv Zoznam" ] || fail "import without Zoznam, $name: $(cat err)"
done
# Named, a new catalogue is made.
HOME=$work/home "$tool" import plants.csv Zoznam >out 2>err || fail "import into a new Zoznam named: $(cat err)"
cmp -s Zoznam "$sample" || fail "the new Zoznam named does not hold the plants"

# --- Texts a spreadsheet would take for formulas, numbers or dates -----------------------------
# What export writes for them, and import takes from it: the very texts, without apostrophes.
cd "$work" && mkdir formulas && cd formulas || exit 1
header='LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor'
printf '%s\r\n' "$header" \
  "\"'=1+1\",\"'=HYPERLINK(\"\"x\"\";\"\"klik\"\")\",\"'0123\",\"'1/2\",\"'1e5\",\"tab␉here\"" \
  "\"'=CMD|' /C calc'!A0\",\"''apostrof\",\"'@A1\",\"'-3\",\"'+1\",\"␉žltá\"" >formulas.csv
"$tool" import formulas.csv Zoznam >out 2>err || fail "import of the formula texts: $(cat err)"
"$tool" export >back.csv || fail "export of the formula texts"
cmp -s formulas.csv back.csv || fail "the formula texts exported as $(cat back.csv)"
# The catalogue holds the texts themselves: "=1+1" (4 bytes), "=HYPERLINK(...)" ...
[ "$(head -c 5 Zoznam | tail -c 4)" = "=1+1" ] || fail "LatinName holds $(head -c 5 Zoznam | od -c)"
[ "$(tail -c +$((471 + 53)) Zoznam | head -c 9)" = "'apostrof" ] ||
  fail "a text's own apostrophe was lost"
[ "$(tail -c +$((420 + 2)) Zoznam | head -c 8 | od -An -tx1 | tr -d ' ')" = "7461620968657265" ] ||
  fail "the tab of tab<TAB>here was not kept"

# --- Records with control characters come back as they were ------------------------------------
# A CR in a Latin name, two LFs as a Slovak name, a description of 254 letters and a lone LF.
cd "$work" && mkdir control && cd control || exit 1
cp "$sample" Zoznam
printf '\003a\rb' | dd of=Zoznam bs=1 seek=0 conv=notrunc status=none
printf '\002\n\n' | dd of=Zoznam bs=1 seek=51 conv=notrunc status=none
{ printf '\377'; head -c 254 /dev/zero | tr '\0' x; printf '\n'; } |
  dd of=Zoznam bs=1 seek=164 conv=notrunc status=none
"$tool" export >control.csv 2>err || fail "export of control characters: $(cat err)"
mkdir back
"$tool" import control.csv back/Zoznam >out 2>err || fail "import of what export wrote: $(cat err)"
cmp -n 4 Zoznam back/Zoznam || fail "the Latin name with a CR came back otherwise"
cmp -i 51 -n 3 Zoznam back/Zoznam || fail "the name of two LFs came back otherwise"
cmp -i 164 -n 256 Zoznam back/Zoznam || fail "the description with a lone LF came back otherwise"
"$tool" export back/Zoznam | cmp -s - control.csv || fail "the records came back otherwise"
# A NUL in a CSV is refused, with its row and field.
printf '%s\na\000b,b,c,d,e,f\n' "$header" >nul.csv
"$tool" import nul.csv back/Zoznam >out 2>err && fail "a NUL in a name was taken"
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
[ "$(cat err)" = "rastliny-csv: nul.csv, riadok 2, pole LatinName: riadiaci znak U+0000 do textu nepatrí; ak ho v texte naozaj chcete, napíšte namiesto neho značku „␀“ (U+2400); nezapísalo sa nič" ] ||
  fail "the NUL: $(cat err)"

# --- Files too large for a catalogue are refused before they are read -----------------------------
cd "$work" && mkdir large && cd large || exit 1
cp "$sample" Zoznam
yes a | head -c 10000000 >lines.csv
truncate -s 8G huge.csv
# Under a 3 GB limit of memory, where the tool runs under one at all (a build with the address
# sanitizer does not: it reserves far more address space than it uses).
limit=3000000
(ulimit -v "$limit" && "$tool" --help) >/dev/null 2>&1 || limit=unlimited
for big in lines.csv huge.csv; do
  (ulimit -v "$limit" && "$tool" import "$big") >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "import of $big ended with $status: $(cat err)"
  grep -q "^rastliny-csv: $big: súbor je väčší, ako môže byť CSV s 1000 rastlinami" err ||
    fail "$big: $(cat err)"
done
cmp -s Zoznam "$sample" && [ "$(ls -A | sort | tr '\n' ' ')" = "Zoznam err huge.csv lines.csv out " ] ||
  fail "a refused large file left $(ls -A)"

# --- While a running program has the catalogue's folder locked, the import writes nothing ------
# The shell itself holds the lock the program takes at start: flock on the folder.
cd "$work" && mkdir locked || exit 1
cp "$sample" locked/Zoznam
exec 9<locked
flock -n 9 || fail "the test could not lock the folder"
"$tool" import one.csv locked/Zoznam >out 2>err && fail "an import into a locked folder succeeded"
grep -q '^rastliny-csv: locked/Zoznam: katalóg má práve otvorený spustený program Databáza rastlín' err ||
  fail "the locked folder: $(cat err)"
cmp -s locked/Zoznam "$sample" && [ "$(ls -A locked)" = Zoznam ] ||
  fail "an import into a locked folder wrote $(ls -A locked)"
"$tool" import --dry-run one.csv locked/Zoznam >out 2>err || fail "a dry run in a locked folder: $(cat err)"
grep -q 'kým beží, import sa odmietne' out || fail "the dry run did not tell of the lock: $(cat out)"
exec 9<&-
"$tool" import one.csv locked/Zoznam >out 2>err || fail "import once the lock is gone: $(cat err)"

# --- Backups: the last ten are kept, and what goes is named ---------------------------------------
cd "$work" && mkdir backups && cd backups || exit 1
cp "$sample" Zoznam
for i in $(seq 1 12); do
  cp Zoznam before
  csv=../one.csv
  [ $((i % 2)) -eq 0 ] && csv=../plants.csv
  "$tool" import "$csv" >out 2>err || fail "import $i: $(cat err)"
  backup=$(sed -n 's/.*Pôvodný katalóg je v \(.*\)\.$/\1/p' out)
  cmp -s before "$backup" || fail "import $i: the backup '$backup' does not hold the old catalogue"
  [ "$i" -ge 11 ] && ! grep -q '^Zmazali sa najstaršie zálohy katalógu (1): Zoznam.bak' out &&
    fail "import $i did not say which backup went: $(cat out)"
done
[ "$(find . -maxdepth 1 -name 'Zoznam.bak*' | wc -l)" -eq 10 ] || fail "backups kept: $(ls)"
# Ten thousand backups left from before stop no import.
mkdir many && cd many || exit 1
cp "$sample" Zoznam
touch -d 2020-01-01 Zoznam.bak Zoznam.bak.{1..9999}
cp Zoznam before
"$tool" import ../../one.csv >out 2>err || fail "import beside 10000 backups: $(cat err)"
grep -q '^Zmazali sa najstaršie zálohy katalógu (9991): ' out || fail "10000 backups: $(cat out)"
[ "$(find . -maxdepth 1 -name 'Zoznam.bak*' | wc -l)" -eq 10 ] || fail "backups kept of 10000: $(find . -maxdepth 1 -name 'Zoznam.bak*' | wc -l)"
backup=$(sed -n 's/.*Pôvodný katalóg je v \(.*\)\.$/\1/p' out)
cmp -s before "$backup" || fail "beside 10000 backups, '$backup' does not hold the old catalogue"

# --- Names with control characters: shown as pictures, never sent to the terminal -----------
# A plant named so that its name, printed raw, sets the terminal's title and clears its screen;
# one with the undefined byte 0x81 of Windows-1250 (a C1 control in Unicode); and paths with
# an escape and a C1 CSI. Every line any command prints about them shows each control as its
# picture (a C1 control as ▯, the box a window draws for a character its font lacks).
cd "$work" && mkdir escapes && cd escapes || exit 1
payload='Evil␛]0;TITLE␇␛[2J'
c1=$'Mak\xc2\x81'
printf '%s\r\n' "$header" "\"A\",\"$payload\",\"\",\"\",\"\",\"\"" "\"B\",\"$c1\",\"\",\"\",\"\",\"biela\"" >evil.csv
printf '%s\r\n' "$header" "\"A\",\"$payload\",\"\",\"\",\"\",\"$c1\"" "\"C\",\"Lipa\",\"\",\"\",\"\",\"\"" >changed.csv
printf '%s\r\n' "$header" "\"A\",\"Lipa\",\"\",\"\",\"\",\"\"" >gone.csv
nel=$'Ne\xc2\x85l'  # U+0085, a C1 control the code page lacks
printf '%s\r\n' "$header" "\"A\",\"$nel\",\"\",\"\",\"\",\"\"" >nel.csv
folder=$'esc\e[2Jdir\xc2\x9b'
shown_folder='esc␛[2Jdir▯'
mkdir "$folder" && mkfifo "fifo"$'\e'"[2J.csv" && truncate -s 8G "big"$'\e'"[2J.csv"
# Each case: the arguments (words split at spaces; @ stands for the folder), the status, and
# the lines that stdout or stderr must hold, all run in turn on one catalogue.
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
cases=(
  "import evil.csv @/Zoznam|0|pridá: $payload (riadok 2)|pridá: Mak▯ (riadok 3)|Do $shown_folder/Zoznam sa zapísalo rastlín: 2."
  "import evil.csv @/Zoznam|0|evil.csv nemení v katalógu $shown_folder/Zoznam nič; nezapísalo sa nič."
  "import --dry-run changed.csv @/Zoznam|0|zmení: $payload (riadok 2)|  FlowerColor: „“ → „Mak▯“|odstráni: Mak▯|pridá: Lipa (riadok 3)"
  "import --dry-run gone.csv @/Zoznam|0|zmení: $payload → Lipa (riadok 2)|  SlovakName: „$payload“ → „Lipa“"
  "import nel.csv @/Zoznam|1|rastliny-csv: nel.csv, riadok 2, pole SlovakName: znak „▯“ (U+0085) sa nedá zapísať v kódovaní Windows-1250; nezapísalo sa nič"
  "import fifo"$'\e'"[2J.csv @/Zoznam|1|rastliny-csv: „fifo␛[2J.csv“ nie je obyčajný súbor, ale pomenovaná rúra. CSV sa z neho nedá načítať; nezapísalo sa nič"
  "import big"$'\e'"[2J.csv @/Zoznam|1|rastliny-csv: big␛[2J.csv: súbor je väčší, ako môže byť CSV s 1000 rastlinami (najviac"
  "export fifo"$'\e'"[2J.csv|1|rastliny-csv: „fifo␛[2J.csv“ nie je obyčajný súbor, ale pomenovaná rúra. Katalóg sa z neho nedá načítať; nevypísalo sa nič"
  "export @|1|rastliny-csv: $shown_folder: File access denied; nevypísalo sa nič"
)
# Whether files $@ hold a control character other than the line feed, or a C1 control.
holds_controls() { LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\\|\xc2[\x80-\x9f]' "$@"; }
for c in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$c"
  IFS=' ' read -r -a words <<<"${fields[0]}"
  words=("${words[@]//@/$folder}")
  "$tool" "${words[@]}" >out 2>err
  status=$?
  [ "$status" -eq "${fields[1]}" ] || fault "${fields[0]}: status $status; $(cat -v err)"
  for line in "${fields[@]:2}"; do
    grep -Fqx -- "$line" out || grep -Fq -- "$line" err || fault "${fields[0]} did not say $line: $(cat -v out err)"
  done
  holds_controls out err && fault "${fields[0]} printed a control character raw: $(cat -v out err)"
done
# The lock's refusal names the catalogue shown.
exec 9<"$folder"
flock -n 9 || fail "the test could not lock the folder"
"$tool" import changed.csv "$folder/Zoznam" >out 2>err && fault "an import into a locked folder succeeded"
grep -Fq "rastliny-csv: $shown_folder/Zoznam: katalóg má práve otvorený" err && ! holds_controls err ||
  fault "the lock's refusal: $(cat -v err)"
exec 9<&-
# The backups removed and kept are named shown.
for i in $(seq 1 12); do
  csv=changed.csv
  [ $((i % 2)) -eq 0 ] && csv=evil.csv
  "$tool" import "$csv" "$folder/Zoznam" >out 2>err || fail "import $i into the folder: $(cat err)"
done
grep -Fq "Zmazali sa najstaršie zálohy katalógu (1): $shown_folder/Zoznam.bak" out &&
  grep -Fq "Pôvodný katalóg je v $shown_folder/Zoznam.bak" out && ! holds_controls out ||
  fault "the backups named: $(cat -v out)"

# On a real terminal: the dry run's list stays on the screen, and the terminal's title is the
# one it had.
export LC_ALL=C.UTF-8
socket=rastliny-csv-$$
on_exit() { tmux -L "$socket" kill-server 2>/dev/null || true; }
cp "$folder/Zoznam" plain
tmux -L "$socket" -f /dev/null new-session -d -x 150 -y 20 \
  "$(printf '%q ' "$tool" import --dry-run gone.csv plain); printf 'KONIEC\n'; exec sleep 600" ||
  fail "tmux could not start"
title=$(tmux -L "$socket" display-message -p '#{pane_title}')
screen=
dry_run_ended() {
  screen=$(tmux -L "$socket" capture-pane -p)
  grep -q KONIEC <<<"$screen"
}
wait_for 30 dry_run_ended || fail "the dry run did not end on the terminal: $screen"
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
[ "$(head -n 5 <<<"$screen")" = "zmení: $payload → Lipa (riadok 2)
  SlovakName: „$payload“ → „Lipa“
odstráni: Mak▯
Spolu: pridá 0, odstráni 1, zmení 1, bez zmeny 0.
Skúška (--dry-run): nezapísalo sa nič." ] || fault "the terminal shows: $screen"
now=$(tmux -L "$socket" display-message -p '#{pane_title}')
[ "$now" = "$title" ] || fault "the dry run set the terminal's title to $now"

end_if_faults
echo PASS
