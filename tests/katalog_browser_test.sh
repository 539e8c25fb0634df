#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The catalogue page of the sample catalogue in a real browser: headless Chromium shows it
# (a screenshot) and prints it to PDF without an error; the PDF is A4, every plant's block is
# whole on one page, the contents and the links are not on the paper; its first pages turned
# into pictures by pdftoppm are not blank. With RASTLINY_SCREENSHOTS the screenshot and the
# pages are kept there.
#
#   katalog_browser_test.sh <rastliny-katalog> <the sample catalogue folder>
source "$(dirname "$0")/support/x_session.sh"
need_tools chromium pdftoppm pdftotext pdfinfo identify python3
tool=$(realpath "${1:?the rastliny-katalog executable}")
sample=$(realpath "${2:?the sample catalogue}")
make_work rastliny-katalog-browser keep
cp -r "$sample" "$work/cat"
cd "$work/cat" || exit 1
limit 60 "$tool" html >out 2>err || fail "html: $(cat err)"
page=$work/cat/Katalóg\ rastlín.html

# A fresh profile each time; the sandbox needs a user other than root.
browser=(chromium --headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile")
[ "$(id -u)" -eq 0 ] && browser+=(--no-sandbox)
url="file://$page"
HOME=$work limit 120 "${browser[@]}" --window-size=1000,1400 --screenshot="$work/screen.png" \
  "$url" >"$work/screen.log" 2>&1 || fail "the screenshot: $(tail -n 5 "$work/screen.log")"
HOME=$work limit 180 "${browser[@]}" --no-pdf-header-footer --print-to-pdf="$work/katalog.pdf" \
  "$url" >"$work/print.log" 2>&1 || fail "the print to PDF: $(tail -n 5 "$work/print.log")"
[ -s "$work/katalog.pdf" ] || fail "no PDF: $(tail -n 5 "$work/print.log")"

# The screenshot: the page drawn, not a blank window.
[ "$(identify -format '%wx%h' "$work/screen.png")" = 1000x1400 ] || fail "the screenshot's size"
colours=$(identify -format '%k' "$work/screen.png")
[ "$colours" -gt 200 ] || fail "the screenshot has only $colours colours: the page was not drawn"

# The PDF: A4 pages, each block whole on one page, no navigation.
info=$(pdfinfo "$work/katalog.pdf") || fail "pdfinfo: $info"
grep -Eq '^Page size: +59[45](\.[0-9]+)? x 84[12](\.[0-9]+)? pts \(A4\)' <<<"$info" || fail "not A4: $info"
pages=$(sed -n 's/^Pages: *//p' <<<"$info")
for ((p = 1; p <= pages; ++p)); do pdftotext -f "$p" -l "$p" "$work/katalog.pdf" "$work/page$p.txt"; done
python3 - "$page" "$work" "$pages" <<'PY' || fail "the printed blocks"
import html, re, sys
source, work, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = [re.sub(r'\s+', ' ', open(f'{work}/page{p}.txt', encoding='utf-8').read()) for p in range(1, pages + 1)]
blocks = re.findall(r'<article id="r\d+">.*?<h2>(.*?)</h2>.*?<p class="opis">(.*?)</p>', open(source, encoding='utf-8').read(), re.S)
assert len(blocks) == 47, f'{len(blocks)} blocks'
failed = []
for name, description in blocks:
    name = html.unescape(name)
    last = ' '.join(html.unescape(re.sub('<br>', ' ', description)).split()[-6:])
    at = [p for p, t in enumerate(text) if f'{name} ' in t + ' ']
    ends = [p for p, t in enumerate(text) if last in t]
    if len(at) != 1 or at[0] not in ends:
        failed.append(f'{name}: name on pages {[p + 1 for p in at]}, its end on {[p + 1 for p in ends]}')
for t in text:
    if 'Obsah' in t:
        failed.append('the contents or a link to them is on paper')
        break
if not 10 <= pages <= 20:
    failed.append(f'{pages} pages for 47 plants')
print('\n'.join(failed))
sys.exit(1 if failed else 0)
PY
grep -q 'Katalóg rastlín' "$work/page1.txt" || fail "the first page has no title"

# The first two pages as pictures: drawn, with the photos in them.
pdftoppm -r 60 -png -f 1 -l 2 "$work/katalog.pdf" "$work/page" || fail "pdftoppm"
for png in "$work"/page-*1.png "$work"/page-*2.png; do
  [ -s "$png" ] || fail "pdftoppm made no $png"
  colours=$(identify -format '%k' "$png")
  [ "$colours" -gt 200 ] || fail "$png has only $colours colours: no photos on it"
done
if [ -n "${RASTLINY_SCREENSHOTS:-}" ]; then
  mkdir -p "$RASTLINY_SCREENSHOTS"
  cp "$work/screen.png" "$RASTLINY_SCREENSHOTS/katalog-screen.png"
  cp "$work"/page-*.png "$RASTLINY_SCREENSHOTS/"
fi
echo PASS
