#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The CSV round trip through LibreOffice Calc itself: the export opened with the import
# options the README gives (UTF-8, comma, quote, quoted fields as text), saved again as CSV
# (UTF-8, comma, quote, every text cell quoted) and imported gives back every text, those a
# spreadsheet would take for formulas, numbers or dates included, and an empty plant last.
# scripts/install-deps.sh installs Calc (without its window: libreoffice-calc-nogui); the
# test is skipped only where it has not been installed.
#
#   csv_calc_test.sh <rastliny-csv executable> <a catalogue file written by the program>
source "$(dirname "$0")/support/x_session.sh"

tool=$(realpath "${1:?the rastliny-csv executable}")
sample=$(realpath "${2:?a catalogue file}")
office=$(command -v soffice || command -v libreoffice) || {
  echo "SKIP: LibreOffice Calc (soffice or libreoffice) is not installed"
  exit 77
}
make_work rastliny-calc
cd "$work" || exit 1
export HOME="$work"  # a profile of its own

# The sample catalogue, and below it the texts a spreadsheet changes on its own.
header='LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor'
"$tool" export "$sample" | tail -n +2 >sample-rows.csv || fail "export of the sample"
{
  printf '%s\r\n' "$header"
  cat sample-rows.csv
  printf '%s\r\n' \
    "\"'=1+1\",\"'=HYPERLINK(\"\"x\"\";\"\"klik\"\")\",\"'0123\",\"'1/2\",\"'1e5\",\"tab␉here\"" \
    "\"'=CMD|' /C calc'!A0\",\"''apostrof\",\"'@A1\",\"'-3\",\"'TRUE\",\"␉žltá\"" \
    '"","","","","",""' # an empty plant last: its row must stay in the sheet
} >rastliny.csv
"$tool" import rastliny.csv Zoznam >out 2>err || fail "the test's own CSV: $(cat err)"
"$tool" export Zoznam >before.csv || fail "export"

# Calc's filter options: comma (44), quote (34), UTF-8 (76), from row 1, no column formats,
# language 1051 (Slovak); then quoted fields as text, special numbers off. And for the CSV
# saved: the same, every text cell quoted.
mkdir calc
"$office" --headless --norestore \
  --infilter="Text - txt - csv (StarCalc):44,34,76,1,,1051,true,false" \
  --convert-to "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true" \
  --outdir calc before.csv >calc.log 2>&1 || fail "Calc: $(cat calc.log)"
[ -s calc/before.csv ] || fail "Calc wrote nothing: $(cat calc.log)"

"$tool" import --dry-run calc/before.csv Zoznam >out 2>err || fail "the CSV Calc saved: $(cat err)"
grep -q 'nemení v katalógu Zoznam nič' out || fail "after Calc the import would change: $(cat out)"
echo PASS
