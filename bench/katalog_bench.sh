#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# rastliny-katalog at full size, side by side in one run: a catalogue of 1000 plants with
# 12 MP camera-like photos (4000 x 3000, baseline, 1.5 to 4 MB; a few distinct files linked
# under every plant's name) made on two cores, beside the floor: the sum of its thumbnails'
# decodes alone on one core, divided by the two cores; its peak resident memory; then its page
# in headless Chromium (the first contentful paint, the load, a print to PDF), beside the same
# page with its thumbnails as files in a folder beside it.
#
#   bash bench/katalog_bench.sh <build folder> [plants]
#
# On a machine others are busy on, RASTLINY_BENCH_NICE=-20 (root) runs the floor and the
# catalogue at that priority, so that they get the two cores they are given.
set -euo pipefail
build=$(realpath "${1:?the build folder}")
plants=${2:-1000}
cores=0,1
priority=()
[ -n "${RASTLINY_BENCH_NICE:-}" ] && priority=(nice -n "$RASTLINY_BENCH_NICE")
tool=$build/katalog/rastliny-katalog
csv=$build/csv/rastliny-csv
decodes=$build/bench/katalog_decodes
for t in "$tool" "$csv" "$decodes"; do [ -x "$t" ] || { echo "build $t first" >&2; exit 2; }; done
for t in convert chromium pdfinfo python3 taskset /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "$t is needed (scripts/install-deps.sh)" >&2; exit 2; }
done
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/rastliny-katalog-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The photos, made once per build folder: plasma with noise, as detailed as camera photos.
photos=$build/bench/katalog_photos
mkdir -p "$photos"
for i in 1 2 3 4; do
  [ -s "$photos/p$i.jpg" ] && continue
  echo "making the 12 MP photo $i ..." >&2
  convert -size 4000x3000 -seed "$i" "plasma:$(sed -n "${i}p" <<<$'green-yellow\nred-orange\nblue-white\nviolet-green')" \
    -attenuate "0.$((i + 1))" +noise Gaussian -quality 92 -sampling-factor 2x2 "jpg:$photos/p$i.jpg.new"
  mv "$photos/p$i.jpg.new" "$photos/p$i.jpg"
done

# The catalogue: 1000 plants through rastliny-csv, each plant's photo a link to one of them.
mkdir -p "$work/cat/Fotky"
cd "$work/cat"
python3 - "$plants" >plants.csv <<'PY'
import random, sys
random.seed(1)
letters = 'abcdeghiklmnoprstuvzáäčďéíľňóôšťúýž'
word = lambda n: ''.join(random.choice(letters) for _ in range(n))
print('LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor')
for i in range(int(sys.argv[1])):
    name = f'{word(random.randint(4, 10)).capitalize()} {word(7)} {i:04d}'
    text = ' '.join(word(random.randint(2, 9)) for _ in range(18)).capitalize() + '.'
    print(f'"{word(8).capitalize()} {word(7)}","{name}","{word(8).capitalize()}aceae",'
          f'"{word(6)}ovité","{text}","{word(6)}"')
PY
"$csv" import plants.csv Zoznam >/dev/null
rm plants.csv
"$csv" export | python3 -c '
import csv, os, sys
rows = list(csv.reader(sys.stdin))[1:]
for i, row in enumerate(rows):
    os.link(f"{sys.argv[1]}/p{i % 4 + 1}.jpg", f"Fotky/{row[1]}.jpg")
' "$photos"

# The floor: each photo's decode at the thumbnail's size, alone on one core, in processor time.
read -r floor encodes < <("${priority[@]}" taskset -c 0 "$decodes" "$photos"/p{1,2,3,4}.jpg | awk -v n="$plants" '
  { ms[NR] = $2; enc[NR] = $3 }
  END { for (i = 0; i < n; ++i) { s += ms[i % 4 + 1]; e += enc[i % 4 + 1] }; printf "%.2f %.2f\n", s / 1000, e / 1000 }')
# The catalogue on two cores, warm (the photos in the page cache from the floor's reads).
/usr/bin/time -f '%e %M %U %S' -o "$work/time" "${priority[@]}" taskset -c "$cores" "$tool" html >/dev/null 2>"$work/err" ||
  { cat "$work/err" >&2; exit 1; }
read -r seconds rss_kb user system <"$work/time"
page="$work/cat/Katalóg rastlín.html"
python3 - "$floor" "$seconds" "$rss_kb" "$page" "$user" "$system" "$encodes" <<'PY'
import os, sys
floor, seconds, rss = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]) / 1024
cpu = float(sys.argv[5]) + float(sys.argv[6])
print(f'thumbnail decodes, sum (processor time) {floor:8.2f} s')
print(f'  divided by 2 cores (the floor)        {floor / 2:8.2f} s')
print(f'catalogue on 2 cores                    {seconds:8.2f} s   = {seconds / (floor / 2):.2f} x the floor (goal <= 1.3)')
print(f'  its processor time (user + system)  {cpu:8.2f} s   = {cpu / floor:.2f} x the decodes\' sum')
print(f'  of which the thumbnails\' encodes     {float(sys.argv[7]):8.2f} s   (processor time, alone)')
print(f'  cores it had, on average (cpu / wall) {cpu / seconds:8.2f}   of 2')
print(f'  machine load (1 min) while it ran     {os.getloadavg()[0]:8.1f}   on {os.cpu_count()} processors')
print(f'peak resident memory                    {rss:8.1f} MB  (goal <= 100)')
print(f'page                                    {os.path.getsize(sys.argv[4]) / 1e6:8.1f} MB')
PY

# The photo report reads and decodes every photo the same way, without the thumbnails.
/usr/bin/time -f '%e %M' -o "$work/time" "${priority[@]}" taskset -c "$cores" "$tool" fotky >/dev/null 2>&1 ||
  [ $? -eq 1 ] || { echo "fotky failed" >&2; exit 1; }
read -r seconds rss_kb <"$work/time"
printf 'photo report on 2 cores                 %8.2f s, peak resident memory %.1f MB\n' "$seconds" \
  "$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')"

# The same page with its thumbnails as files in a folder beside it.
python3 - "$page" "$work/cat/split" <<'PY'
import base64, os, re, sys
source, folder = sys.argv[1], sys.argv[2]
os.makedirs(f'{folder}/nahlady')
n = 0
def out(match):
    global n
    n += 1
    open(f'{folder}/nahlady/{n}.jpg', 'wb').write(base64.b64decode(match.group(1)))
    return f'src="nahlady/{n}.jpg"'
page = re.sub(r'src="data:image/jpeg;base64,([^"]+)"', out, open(source, encoding='utf-8').read())
open(f'{folder}/katalog.html', 'w', encoding='utf-8').write(page)
PY
for variant in "one file (data: URIs)|$page" "file + folder|$work/cat/split/katalog.html"; do
  name=${variant%%|*}
  file=${variant#*|}
  result=$(taskset -c "$cores" python3 "$here/chromium_paint.py" "file://$file" "$work/out.pdf")
  pages=$(pdfinfo "$work/out.pdf" | sed -n 's/^Pages: *//p')
  size=$(pdfinfo "$work/out.pdf" | sed -n 's/^Page size: *//p')
  python3 -c '
import json, sys
r = json.loads(sys.argv[2])
paint, load, printed = r["first_paint_s"], r["load_s"], r["print_s"]
print(f"Chromium, {sys.argv[1]:22s} first paint {paint:6.3f} s (goal <= 2), load {load:6.3f} s, "
      f"print to PDF {printed:6.2f} s: {sys.argv[3]} pages, {sys.argv[4]}")
' "$name" "$result" "$pages" "$size"
done
