#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# rastliny-katalog on a fixture folder that has every kind of trouble in it: the photo report's
# every line and its exit status; the catalogue page with its texts escaped (names with markup,
# ampersands and quotes), line breaks kept, thumbnails upright and in the list's order, frames
# for the photos it cannot show; a catalogue the program refuses, an output folder that cannot
# be written (as an unprivileged user) and a write cut short, each with nothing left behind;
# a signal while it writes, a writer killed (its temporary removed by the next run, a live
# writer's kept), links to nowhere and in a circle in Fotky, names that would lead out of
# Fotky, names with control characters, and the command line.
#
#   katalog_tool_test.sh <rastliny-katalog> <rastliny-csv> <the project's version>
# shellcheck disable=SC1111 # the Slovak quotation marks „…“ are the texts' own
source "$(dirname "$0")/support/x_session.sh"
need_tools convert python3 setpriv
tool=$(realpath "${1:?the rastliny-katalog executable}")
csv=$(realpath "${2:?the rastliny-csv executable}")
version=${3:?the project version}
make_work rastliny-katalog
chmod 755 "$work"
cd "$work" || exit 1

# --- The fixture: plants made through rastliny-csv, photos of every kind --------------------
# Names with markup: one holds a slash, so it can have no photo file; one has a photo.
script='<script>alert("x")</script> & „uvodz“ '"'"'apostrof'"'"
marked='Kvet <img src=x onerror="y"> & '"'"'z'"'"
{
  echo 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor'
  echo '"Rosa canina","Ruža šípová","Rosaceae","ružovité","Ker.","ružová"'
  echo '"Papaver rhoeas","Mak vlčí","Papaveraceae","makovité","Poľná burina.","červená"'
  echo '"Lilium martagon","Ľalia zlatohlavá","Liliaceae","ľaliovité","Cut off.","ružová"'
  echo '"Tulipa","Tulipán","Liliaceae","ľaliovité","Damaged.","žltá"'
  echo '"Fifo fifo","Fifo","A","B","A pipe.","modrá"'
  echo '"Magna magna","Veľká","A","B","Too large.","biela"'
  echo '"Versa versa","Otočená","A","B","Its photo is stored on its side.","zelená"'
  echo '"Bellis perennis","Sedmokráska obyčajná","Asteraceae","astrovité","Prvý riadok.'
  echo 'Druhý riadok & <b>tučný</b>?","biela"'
  echo "\"A & B\",\"${script//\"/\"\"}\",\"<i>Fam</i>\",\"x\",\"Markup.\",\"<img src=x onerror=alert(1)>\""
  echo "\"Flos\",\"${marked//\"/\"\"}\",\"F\",\"G\",\"Markup with a photo.\",\"biela\""
} >plants.csv
mkdir -p cat/Fotky/staré && cd cat || exit 1
"$csv" import ../plants.csv Zoznam >/dev/null || fail "rastliny-csv could not make the fixture"
convert -size 400x300 xc:red -fill blue -draw 'rectangle 0,0 199,149' ../a.jpg
convert -size 40x30 xc:green ../a.png
python3 - ../a.jpg <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
tiff = b'II*\x00' + struct.pack('<IHHHII', 8, 1, 0x0112, 3, 1, 6) + struct.pack('<I', 0)
app1 = b'Exif\x00\x00' + tiff
open('Fotky/Otočená.jpg', 'wb').write(d[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + d[2:])
open('Fotky/Ľalia zlatohlavá.jpg', 'wb').write(d[:len(d) // 2])
open('Fotky/Tulipán.jpg', 'wb').write(b'\xff\xd8\xff\xc0\x00\x05' + b'no frame here' * 3)
PY
cp ../a.png "Fotky/Mak vlčí.jpg"
cp ../a.jpg "Fotky/Sedmokráska obyčajná.JPG"
cp ../a.jpg "Fotky/$marked.jpg"
cp ../a.jpg "Fotky/Ruza  sipova.jpg"
cp ../a.jpg Fotky/IMG_0412.jpg
cp ../a.jpg "Fotky/staré/Ruža šípová.jpg"
mkfifo Fotky/Fifo.jpg
truncate -s 65M "Fotky/Veľká.jpg"

# --- The photo report: every line -----------------------------------------------------------
notice='program povie „Tento záznam nemá priradenú fotografiu“'
expected="Rastliny bez fotografie (2):
  $script – v mene je „/“, takže nemôže mať fotografiu v priečinku Fotky
  Ruža šípová – chýba Fotky/Ruža šípová.jpg
Súbory v priečinku Fotky, ktoré nie sú fotografiou žiadnej rastliny (2):
  IMG_0412.jpg
  Ruza  sipova.jpg – najbližšia rastlina: „Ruža šípová“ (bez fotografie; premenujte súbor na „Ruža šípová.jpg“)
Fotografie, ktoré program nezobrazí celé (5):
  Fotky/Fifo.jpg (Fifo): nie je to obyčajný súbor (rúra); $notice
  Fotky/Mak vlčí.jpg (Mak vlčí): nie je to súbor JPEG, ale obrázok PNG; $notice
  Fotky/Tulipán.jpg (Tulipán): poškodený súbor JPEG (JPEG error #"
limit 60 "$tool" fotky >report 2>err
status=$?
[ "$status" -eq 1 ] || fail "fotky ended with $status, not 1: $(cat err)"
[ -s err ] && fail "fotky wrote on stderr: $(cat err)"
[ "$(head -n 10 report | sed '$s/JPEG error #.*/JPEG error #/')" = "$expected" ] ||
  fail "the report begins otherwise: $(diff <(echo "$expected") <(head -n 10 report))"
grep -Fxq "  Fotky/Veľká.jpg (Veľká): súbor má 65 MiB, viac ako 64 MiB, ktoré program prečíta; $notice" report ||
  fault "no line for the file too large: $(cat report)"
grep -Eq '^  Fotky/Ľalia zlatohlavá.jpg \(Ľalia zlatohlavá\): neúplný alebo poškodený súbor JPEG \(varovaní dekodéra: [0-9]+\); program zobrazí obrázok, kde chýbajú dáta, sivou$' report ||
  fault "no line for the photo cut off: $(cat report)"
[ "$(tail -n 1 report)" = "Spolu: 10 rastlín, 8 s fotografiou, 2 bez fotografie, 2 súbory navyše, 5 fotografií s chybou." ] ||
  fault "the counts are: $(tail -n 1 report)"
[ "$(wc -l <report)" -eq 13 ] || fault "the report has $(wc -l <report) lines: $(cat report)"
# The photo named with markup is its plant's (found, shown), the folder staré is not listed.
grep -q 'Kvet' report && fault "the photo named with markup is listed: $(cat report)"
grep -q 'staré' report && fault "a folder inside Fotky is listed"

# As a page: the same lines, escaped; the page is written whole.
mkdir page
limit 60 "$tool" fotky --html page >/dev/null 2>&1
[ $? -eq 1 ] || fault "fotky --html did not end with 1"
[ -f "page/Kontrola fotografií.html" ] || fail "no page of the report"
grep -q '<p>  Fotky/Mak vlčí.jpg (Mak vlčí): nie je to súbor JPEG' "page/Kontrola fotografií.html" ||
  fault "the report page lacks its lines"
[ "$(ls -A page)" = "Kontrola fotografií.html" ] || fault "the report page left: $(ls -A page)"

# --- The catalogue page ---------------------------------------------------------------------
limit 60 "$tool" html >out 2>err || fail "html: $(cat err)"
page="Katalóg rastlín.html"
[ "$(cat out)" = "Katalóg je v $page: 10 rastlín, 4 s fotografiou." ] || fault "html said: $(cat out)"
# Each photo it cannot show gets a line on stderr, and a frame.
[ "$(grep -c '^rastliny-katalog: ' err)" -eq 5 ] && [ "$(wc -l <err)" -eq 5 ] || fault "stderr: $(cat err)"
grep -Fq "rastliny-katalog: Fotky/Mak vlčí.jpg: nie je to súbor JPEG, ale obrázok PNG" err || fault "no line for the PNG"
[ "$(grep -c 'class="bez-fotky"' "$page")" -eq 6 ] || fault "not six frames"
[ "$(grep -c '>Bez fotografie<' "$page")" -eq 2 ] || fault "the plant without a photo has no frame saying so"
[ "$(grep -c '>Fotografia sa nedá zobraziť<' "$page")" -eq 4 ] || fault "the photos it cannot show have no frame saying so"
[ "$(grep -c '<img ' "$page")" -eq 4 ] || fault "not four thumbnails"
# The photo stored on its side is upright: 400 x 300 turned is 300 x 400, in 320 x 240 180 x 240.
grep -q 'width="180" height="240" alt="Otočená"' "$page" || fault "the turned photo's thumbnail is not upright"
grep -q 'width="320" height="240" alt="Sedmokráska obyčajná"' "$page" || fault "a photo is not shrunk to 320 x 240"
# The thumbnails are JPEG files the size the page says.
python3 - "$page" <<'PY' || fault "a thumbnail is no JPEG of its size"
import base64, re, struct, sys
page = open(sys.argv[1], encoding='utf-8').read()
for w, h, data in re.findall(r'<img width="(\d+)" height="(\d+)" alt="[^"]*" src="data:image/jpeg;base64,([^"]+)"', page):
    jpeg = base64.b64decode(data)
    assert jpeg[:2] == b'\xff\xd8', 'no SOI'
    at = jpeg.index(b'\xff\xc0')
    height, width = struct.unpack('>HH', jpeg[at + 5:at + 9])
    assert (width, height) == (int(w), int(h)), (width, height, w, h)
PY
# Texts: no markup from a record, every one escaped.
grep -q '<script' "$page" && fault "a name's <script> reached the page as markup"
grep -q '<img src=x' "$page" && fault "a colour's <img> reached the page as markup"
grep -q '<i>Fam' "$page" && fault "a family's <i> reached the page as markup"
grep -Fq '<h2>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; „uvodz“ &#39;apostrof&#39;</h2>' "$page" ||
  fault "the name with markup is not escaped as a heading"
grep -Fq 'alt="Kvet &lt;img src=x onerror=&quot;y&quot;&gt; &amp; &#39;z&#39;"' "$page" ||
  fault "the name with markup is not escaped in the photo's alt text"
grep -Fq '<p class="latinsky">A &amp; B</p>' "$page" || fault "the Latin name's & is not escaped"
grep -Fq '<dd>&lt;img src=x onerror=alert(1)&gt;</dd>' "$page" || fault "the colour is not escaped"
grep -Fq '<p class="opis">Prvý riadok.<br>Druhý riadok &amp; &lt;b&gt;tučný&lt;/b&gt;?</p>' "$page" ||
  fault "the description's line break is not kept, or its markup not escaped"
grep -q '<script\|<iframe\|javascript:' "$page" && fault "the page runs a script"
iconv -f UTF-8 -t UTF-8 "$page" >/dev/null || fault "the page is not UTF-8"
# The list's order: by Slovak name, as the program sorts it.
order=$(grep -o '<h2>[^<]*</h2>' "$page" | sed 's/<[^>]*>//g' | grep -v '^Obsah$' | tr '\n' '|')
[ "$order" = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; „uvodz“ &#39;apostrof&#39;|Fifo|Kvet &lt;img src=x onerror=&quot;y&quot;&gt; &amp; &#39;z&#39;|Mak vlčí|Otočená|Ruža šípová|Sedmokráska obyčajná|Tulipán|Veľká|Ľalia zlatohlavá|" ] ||
  fault "the blocks are not in the list's order: $order"
[ "$(ls -A | sort | tr '\n' ' ')" = "Fotky Katalóg rastlín.html Zoznam err out page report " ] ||
  fault "html left: $(ls -A)"

# On a terminal a line counts the thumbnails, and ends at the last.
if command -v script >/dev/null; then
  script -qec "$tool html >/dev/null" /dev/null >progress
  grep -Fq $'\rNáhľady fotografií: 10 z 10\r' progress ||
    fault "no progress line on a terminal: $(od -c progress | head -n 5)"
fi

# Into another folder, given.
mkdir elsewhere
limit 60 "$tool" html elsewhere >/dev/null 2>&1 || fault "html into a folder given failed"
[ "$(ls -A elsewhere)" = "$page" ] || fault "html elsewhere left: $(ls -A elsewhere)"

# --- Refusals: nothing written ------------------------------------------------------------
# A catalogue the program refuses: its own message.
mkdir ../torn && head -c 470 Zoznam >../torn/Zoznam
(cd ../torn && limit 60 "$tool" html >out 2>err)
[ $? -eq 2 ] || fault "a torn catalogue: html did not end with 2"
[ "$(cat ../torn/err)" = "rastliny-katalog: Zoznam: Read beyond end of file; nezapísalo sa nič" ] ||
  fault "a torn catalogue: $(cat ../torn/err)"
[ "$(ls -A ../torn | sort | tr '\n' ' ')" = "Zoznam err out " ] || fault "a torn catalogue left: $(ls -A ../torn)"
(cd ../torn && limit 60 "$tool" fotky >out 2>err)
[ $? -eq 2 ] || fault "a torn catalogue: fotky did not end with 2"
# No catalogue here: said in Slovak, with the folder the program started from the menu works in
# (by the launcher's rule; here ~/Rastliny, no documents folder) and the command to run there,
# which does what it says as it stands. In that folder itself, or without a home folder, the
# first line alone.
rm ../torn/Zoznam
mkdir -p ../home/Rastliny "../Jana's home/Rastliny" ../bin ../out ../nohome
cp Zoznam ../home/Rastliny/
cp Zoznam "../Jana's home/Rastliny/"
jana=$(realpath "../Jana's home/Rastliny")
jana_word="'$(realpath ..)/Jana'\\''s home/Rastliny'"  # as a shell reads it
ln -s "$tool" ../bin/rastliny-katalog
menu=$(realpath ../home/Rastliny)
bin=$(realpath ../bin)
out=$(realpath ../out)
fresh=$(realpath ../nohome)/Rastliny
found="Katalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku $menu:"
first="Program Databáza rastlín spúšťaný z ponuky aplikácií má katalóg v priečinku $fresh (vytvorí ho pri prvom spustení):"
# Each case: the home folder, the arguments, the status and what the command says; a
# command offered is run and leaves the file named last (empty: nothing to look for).
cases=(
  "home|html|2|v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
$found
  cd $menu && rastliny-katalog html|$menu/Katalóg rastlín.html"
  "home|html ../out|2|v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
$found
  cd $menu && rastliny-katalog html $out|$out/Katalóg rastlín.html"
  "home|fotky|2|v tomto priečinku nie je katalóg Zoznam.
$found
  cd $menu && rastliny-katalog fotky|"
  "home|fotky --html ../out|2|v tomto priečinku nie je katalóg Zoznam.
$found
  cd $menu && rastliny-katalog fotky --html $out|$out/Kontrola fotografií.html"
  "Jana's home|html|2|v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
Katalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku $jana:
  cd $jana_word && rastliny-katalog html|$jana/Katalóg rastlín.html"
  "nohome|html|2|v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič.
$first
  cd $fresh && rastliny-katalog html|"
  "-|html|2|v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič|"
  "-|fotky|2|v tomto priečinku nie je katalóg Zoznam|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' home args expected_status message made <<<"$c"
  made=${made%$'\n'}
  what="no catalogue, HOME $home, $args"
  homes=()
  [ "$home" = - ] || homes=(HOME="$(realpath "../$home")")
  # shellcheck disable=SC2086 # the arguments, split on purpose
  (cd ../torn && env -u HOME -u XDG_CONFIG_HOME "${homes[@]}" timeout "$((60 * time_factor))" "$tool" $args >out 2>err)
  status=$?
  [ "$status" -eq "$expected_status" ] || fault "$what: status $status"
  [ "$(cat ../torn/err)" = "rastliny-katalog: $message" ] || fault "$what: $(cat ../torn/err)"
  [ "$(ls -A ../torn | sort | tr '\n' ' ')" = "err out " ] || fault "$what left: $(ls -A ../torn)"
  [ -n "$made" ] || continue
  rm -f "$made"
  offered=$(sed -n 3p ../torn/err)
  (cd / && PATH=$bin:$PATH eval "$offered") >"$work/offered" 2>&1
  [ -s "$made" ] || fault "$what: the command offered did not write $made: $(cat "$work/offered")"
done
[ -e "$fresh" ] && fault "a refusal made $fresh"
# A catalogue that is a link to nothing.
(cd ../torn && ln -s gone Zoznam && limit 60 "$tool" html >out 2>err)
[ $? -eq 2 ] || fault "a link to nothing: html did not end with 2"
[ "$(cat ../torn/err)" = "rastliny-katalog: katalóg Zoznam neexistuje: je to odkaz na súbor, ktorý neexistuje; nezapísalo sa nič" ] ||
  fault "a link to nothing: $(cat ../torn/err)"
rm ../torn/Zoznam
# In the menu's catalogue folder itself, its Zoznam gone.
mv "$menu/Zoznam" ../menu-zoznam
home=$(realpath ../home)
(cd "$menu" && env -u XDG_CONFIG_HOME HOME="$home" timeout "$((60 * time_factor))" "$tool" html >"$work/own.out" 2>"$work/own.err")
[ "$(cat "$work/own.err")" = "rastliny-katalog: v tomto priečinku nie je katalóg Zoznam; nezapísalo sa nič" ] ||
  fault "in the menu's folder: $(cat "$work/own.err")"
mv ../menu-zoznam "$menu/Zoznam"

# An output folder that cannot be written, as a user the permissions hold for (root ignores them).
mkdir ../locked && chmod 755 ../locked
cp "$tool" ../rastliny-katalog && chmod 755 ../rastliny-katalog
chown -R 65534:65534 . && chmod -R a+rX .
(setpriv --reuid=65534 --regid=65534 --clear-groups timeout "$((60 * time_factor))" ../rastliny-katalog html ../locked >../locked.out 2>../locked.err)
[ $? -eq 2 ] || fault "an unwritable folder: html did not end with 2"
[ "$(cat ../locked.err)" = "rastliny-katalog: do priečinka ../locked sa nedá zapísať (chýba právo na zápis); nezapísalo sa nič" ] ||
  fault "an unwritable folder: $(cat ../locked.err)"
[ -z "$(ls -A ../locked)" ] || fault "an unwritable folder got: $(ls -A ../locked)"
# The check that the permission really held for that user.
setpriv --reuid=65534 --regid=65534 --clear-groups touch ../locked/x 2>/dev/null && fail "the user could write the locked folder"

# A read-only catalogue is read: both commands only read Zoznam (as the unprivileged user,
# for whom the permission holds; the folder itself can be written, so the page can).
mkdir ../ro && cp Zoznam ../ro/Zoznam && chmod 444 ../ro/Zoznam && chown -R 65534:65534 ../ro
setpriv --reuid=65534 --regid=65534 --clear-groups sh -c ': >>../ro/Zoznam' 2>/dev/null &&
  fail "the user could write the read-only Zoznam"
for command in html fotky; do
  (cd ../ro && setpriv --reuid=65534 --regid=65534 --clear-groups \
    timeout "$((60 * time_factor))" ../rastliny-katalog "$command" >"$command.out" 2>"$command.err")
  status=$?
  [ "$status" -ne 2 ] || fault "a read-only Zoznam: $command ended with 2: $(cat "../ro/$command.err")"
  grep -q 'Zoznam' "../ro/$command.err" && fault "a read-only Zoznam: $command said: $(cat "../ro/$command.err")"
done
[ -s "../ro/Katalóg rastlín.html" ] || fault "a read-only Zoznam: no page was written"

# A write cut short (the file size limit, a disk full alike): the old page stays, no temporary file.
echo "the old page" >"$page"
(trap '' XFSZ && ulimit -f 8 && limit 60 "$tool" html >out 2>err)
[ $? -eq 2 ] || fault "a write cut short did not end with 2"
grep -q 'nedá zapísať (súbor by bol väčší, ako sa dovoľuje); nezapísalo sa nič' err || fault "a write cut short: $(cat err)"
[ "$(cat "$page")" = "the old page" ] || fault "a write cut short changed the old page"
[ -z "$(find . -maxdepth 1 -name '.Katal*')" ] || fault "a write cut short left $(find . -maxdepth 1 -name '.Katal*')"

# Ended by a signal while it writes (held in a message to a standard error nobody reads): the
# temporary file goes with it, and no page is there.
mkdir ../signal && cd ../signal || exit 1
python3 -c '
print("LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor")
for i in range(600): print(f"\"A\",\"Rastlina {i:03d}\",\"B\",\"C\",\"D\",\"E\"")' >../signal.csv
"$csv" import ../signal.csv Zoznam >/dev/null && mkdir Fotky
for i in $(seq -w 0 599); do ln ../a.png "Fotky/Rastlina $i.jpg"; done
mkfifo ../held
"$tool" html 2>../held >/dev/null &
writer=$!
exec 3<>../held  # a reader that never reads: the writes on standard error stop once the pipe is full
temp_made() { [ -n "$(find . -maxdepth 1 -name '.Katal*')" ]; }
wait_for 30 temp_made || fail "no temporary file while the page is written"
kill -TERM "$writer"
wait "$writer"
status=$?
exec 3<&-
[ "$status" -eq 143 ] || fault "ended by SIGTERM with $status"
[ -z "$(find . -maxdepth 1 -name '.Katal*')" ] || fault "SIGTERM left $(find . -maxdepth 1 -name '.Katal*')"
[ ! -e "$page" ] || fault "SIGTERM left a page"

# Killed while it writes (SIGKILL, as the system kills a program out of memory): nothing can
# remove its temporary then. The next run removes the temporaries of writers that no longer
# run, and only those: that of a writer still at work stays, and so do files of like names.
temps() { find . -maxdepth 1 -name '.Katal*' | sort; }
temp_count() { [ "$(temps | wc -l)" -eq "$1" ]; }
mkfifo ../held2
"$tool" html 2>../held2 >/dev/null &
live=$!
exec 4<>../held2
wait_for 30 temp_count 1 || fail "no temporary file of the writer at work"
live_temp=$(temps)
"$tool" html 2>../held >/dev/null &
killed=$!
exec 3<>../held
wait_for 30 temp_count 2 || fail "no temporary file of the writer to be killed"
kill -KILL "$killed"
wait "$killed" 2>/dev/null
exec 3<&-
abandoned=$(temps | grep -vxF "$live_temp")
[ -n "$abandoned" ] || fail "SIGKILL left no temporary to remove"
likes=(".$page.zaloha" ".$page.AbCd12" ".$page.1.2" "$page.1.2.AbCd12" ".$page.x.2.AbCd12")
for like in "${likes[@]}"; do echo "the user's" >"$like"; done
limit 60 "$tool" html >out 2>err || fault "html beside the temporaries: $(cat err)"
[ -e "$abandoned" ] && fault "the temporary of the killed writer is still there: $(temps)"
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
grep -Fxq "rastliny-katalog: zmazal sa dočasný súbor „${abandoned#./}“, ktorý zostal po nedokončenom zápise" err ||
  fault "the removal was not said: $(cat err)"
[ -e "$live_temp" ] || fault "the temporary of the writer still at work was removed"
for like in "${likes[@]}"; do [ -e "$like" ] || fault "$like, a file of a like name, was removed"; done
kill -TERM "$live"
wait "$live"
exec 4<&-
[ "$(temps | tr '\n' '|')" = "./.$page.1.2|./.$page.AbCd12|./.$page.x.2.AbCd12|./.$page.zaloha|" ] ||
  fault "after the second writer: $(temps)"
rm -f -- "${likes[@]}" "$page"
cd ../cat || exit 1

# A clean folder: the report says so and ends with 0.
mkdir ../clean && cd ../clean || exit 1
printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n"A","Baza čierna","B","C","D","E"\n' >plants.csv
"$csv" import plants.csv Zoznam >/dev/null && mkdir Fotky && cp ../a.jpg "Fotky/Baza čierna.jpg"
limit 60 "$tool" fotky >report 2>&1
status=$?
[ "$status" -eq 0 ] || fault "a clean folder: fotky ended with $status: $(cat report)"
[ "$(cat report)" = "Všetko je v poriadku: každá rastlina má fotografiu, ktorú program zobrazí, a v priečinku Fotky nie je nič navyše.
Spolu: 1 rastlina, 1 s fotografiou, 0 bez fotografie, 0 súborov navyše, 0 fotografií s chybou." ] ||
  fault "a clean folder's report: $(cat report)"
# Links to nowhere and in a circle are files with a problem, each listed with its reason; the
# folder is read to its end. So is a photo that is such a link, and one that leads to a device
# that cannot be opened (the terminal of a process that has none). Names with controls (an
# escape, a C1 CSI in UTF-8, the undefined byte 0x81 of Windows-1250) are shown as pictures.
ln -s /nonexistent/usb/IMG_1.jpg Fotky/IMG_1.jpg
ln -s loop.jpg Fotky/loop.jpg
touch Fotky/$'IMG\xc2\x9b2J.jpg' Fotky/$'IMG\e]0;X\a.jpg' Fotky/$'IMG\x81.jpg'
printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n"A","Baza čierna","B","C","D","E"\n"A","Lipa","B","C","D","E"\n"A","Tis","B","C","D","E"\n' >plants.csv
"$csv" import plants.csv Zoznam >/dev/null || fail "the plants with links"
ln -s /nonexistent/lipa.jpg Fotky/Lipa.jpg
ln -s /dev/tty Fotky/Tis.jpg
setsid -w timeout "$((60 * time_factor))" "$tool" fotky >report 2>err
status=$?
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
expected="Súbory v priečinku Fotky, ktoré nie sú fotografiou žiadnej rastliny (5):
  IMG␛]0;X␇.jpg
  IMG_1.jpg – odkaz na „/nonexistent/usb/IMG_1.jpg“, ktorý neexistuje
  IMG▯.jpg
  IMG▯2J.jpg
  loop.jpg – symbolický odkaz vedie do kruhu
Fotografie, ktoré program nezobrazí celé (2):
  Fotky/Lipa.jpg (Lipa): je to odkaz na „/nonexistent/lipa.jpg“, ktorý neexistuje; $notice
  Fotky/Tis.jpg (Tis): nie je to obyčajný súbor (zariadenie alebo socket, ktoré sa nedá otvoriť); $notice
Spolu: 3 rastliny, 3 s fotografiou, 0 bez fotografie, 5 súborov navyše, 2 fotografie s chybou."
[ "$status" -eq 1 ] || fault "links in Fotky: fotky ended with $status: $(cat err)"
[ "$(cat report)" = "$expected" ] || fault "links in Fotky: $(diff <(echo "$expected") report | cat -v)"
LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\\|\xc2[\x80-\x9f]' report err &&
  fault "the report printed a control character raw: $(cat -v report)"
rm -r Fotky
limit 60 "$tool" fotky >report 2>&1
[ $? -eq 1 ] && [ "$(head -n 1 report)" = "Priečinok Fotky chýba: žiadna rastlina nemá fotografiu." ] ||
  fault "without Fotky: $(cat report)"

# A name that would lead out of Fotky ("/" in it) has no photo, whatever lies where it leads:
# the photo outside Fotky is never read, and the page shows the plain frame. The undefined byte
# 0x81 of Windows-1250 in a name is shown on the page as the program's window shows it.
mkdir -p ../escape/cat/Fotky && cd ../escape/cat || exit 1
printf 'LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n"A","../../secret","","","",""\n"A","../secret","","","",""\n"A","Fotky/../Mak","","","",""\n"A","Mak\xc2\x81","","","",""\n' >plants.csv
"$csv" import plants.csv Zoznam >/dev/null || fail "the plants with slashes"
cp ../../a.jpg ../secret.jpg && cp ../../a.jpg secret.jpg && cp ../../a.jpg Fotky/Mak.jpg
limit 60 "$tool" html >out 2>err || fault "html with slashes: $(cat err)"
[ "$(grep -c '<img ' "$page")" -eq 0 ] || fault "a photo outside Fotky reached the page: $(grep -o '<img [^>]*alt="[^"]*"' "$page")"
[ "$(grep -c '>Bez fotografie<' "$page")" -eq 4 ] || fault "the names with slashes have no plain frame"
grep -Fq '<h2>Mak▯</h2>' "$page" || fault "the byte 0x81 is not shown as the window shows it"
LC_ALL=C grep -q $'\xc2[\x80-\x9f]' "$page" && fault "the page holds a C1 control raw"
limit 60 "$tool" fotky >report 2>err
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
expected="Rastliny bez fotografie (4):
  ../../secret – v mene je „/“, takže nemôže mať fotografiu v priečinku Fotky
  ../secret – v mene je „/“, takže nemôže mať fotografiu v priečinku Fotky
  Fotky/../Mak – v mene je „/“, takže nemôže mať fotografiu v priečinku Fotky
  Mak▯ – chýba Fotky/Mak▯.jpg
Súbory v priečinku Fotky, ktoré nie sú fotografiou žiadnej rastliny (1):
  Mak.jpg
Spolu: 4 rastliny, 0 s fotografiou, 4 bez fotografie, 1 súbor navyše, 0 fotografií s chybou."
[ "$(cat report)" = "$expected" ] || fault "names with slashes: $(diff <(echo "$expected") report | cat -v)"
cd ../../clean || exit 1

# A folder where the page should be: said in Slovak, nothing written.
mkdir -p "../folder-page/$page"
limit 60 "$tool" html ../folder-page >out 2>err
[ $? -eq 2 ] || fault "a folder in the page's place: html did not end with 2"
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
[ "$(cat err)" = "rastliny-katalog: do priečinka ../folder-page sa nedá zapísať (na mieste súboru „$page“ je priečinok); nezapísalo sa nič" ] ||
  fault "a folder in the page's place: $(cat err)"
[ "$(ls -A ../folder-page)" = "$page" ] || fault "a folder in the page's place left: $(ls -A ../folder-page)"
# An output folder that is a link in a circle.
ln -s loop ../loop
limit 60 "$tool" html ../loop >out 2>err
[ "$(cat err)" = "rastliny-katalog: do priečinka ../loop sa nedá zapísať (symbolický odkaz vedie do kruhu); nezapísalo sa nič" ] ||
  fault "an output folder in a circle: $(cat err)"

# --- The command line ---------------------------------------------------------------------
[ "$("$tool" --version)" = "rastliny-katalog $version" ] || fault "--version: $("$tool" --version)"
"$tool" --help | grep -q '^  rastliny-katalog html \[PRIEČINOK\]$' || fault "--help lacks the usage"
for wrong in "" "tlac" "html a b" "fotky --html" "fotky x"; do
  # shellcheck disable=SC2086 # the words of each wrong command line
  "$tool" $wrong >/dev/null 2>err
  [ $? -eq 2 ] && grep -q '^Použitie:' err || fault "'$wrong' was not refused with the usage"
done
end_if_faults
echo PASS
