#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the sample catalogue's pictures with ImageMagick: for each plant of plants.txt (but
# those listed in without_photo below) a picture "Fotky/<Slovak name>.jpg" - its flower drawn
# in its flower colour, its Slovak and Latin names written below - and the background picture
# "pozadie.jpg". The file names are UTF-8, as the program looks for them.
#
# usage: make_photos.sh [MAKE_CATALOGUE [OUT_DIR]]
#          MAKE_CATALOGUE  the built tool, which lists the plants
#                          (default: $MAKE_CATALOGUE, else build/examples/make_catalogue)
#          OUT_DIR         default: the catalogue/ folder beside this script
#        make_photos.sh --without-photo
#          prints the Slovak names of the plants that get no photo, one a line
set -euo pipefail
export LC_ALL=C.UTF-8

# These plants keep no photo, so that the program's notice and its background can be seen.
without_photo=(
  "Lipa malolistá"
  "Pŕhľava dvojdomá"
  "Forzýtia prostredná"
  "Kalina obyčajná"
)

if [ "${1:-}" = --without-photo ]; then
  printf '%s\n' "${without_photo[@]}"
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-${MAKE_CATALOGUE:-$here/../build/examples/make_catalogue}}
out=${2:-$here/catalogue}
convert=/usr/bin/convert
fonts=/usr/share/fonts/truetype/liberation
width=800 height=550
quality=85

die() {
  echo "make_photos.sh: $*" >&2
  exit 1
}
[ -x "$tool" ] || die "no make_catalogue at $tool (build it: cmake --build build --target make_catalogue)"
[ -x "$convert" ] || die "ImageMagick's $convert is missing (apt-get install imagemagick)"
for font in LiberationSans-Bold LiberationSerif-Italic LiberationSerif-BoldItalic; do
  [ -f "$fonts/$font.ttf" ] || die "font $fonts/$font.ttf is missing (apt-get install fonts-liberation)"
done

# The flower colours of plants.txt ("Farba kvetu"): petal fill and petal edge. A colour text
# may name several ("fialová alebo biela"); the petals then take them in turn. Words that are
# no colour of this table ("často", "podfarbená") are passed over.
declare -A fill=(
  [biela]="#fbfbf6"          [krémovobiela]="#f6efd6"   [žltkastobiela]="#f5efc4"
  [sivobiela]="#e6e6dc"      [žltá]="#f7d31e"           [svetložltá]="#f6e68c"
  [oranžová]="#f28c1e"       [červená]="#d9252a"        [tmavočervená]="#9c1a24"
  [ružovočervená]="#e04a68"  [ružová]="#f19ac0"         [bledoružová]="#f7c8da"
  [purpurová]="#b23a82"      [ružovofialová]="#c25fa8"  [fialová]="#8549b0"
  [svetlofialová]="#b898de"  [bledofialová]="#cbb8e8"   [modrofialová]="#6b5bd0"
  [modrá]="#3567d6"          [svetlomodrá]="#8db6ee"    [tmavomodrá]="#1e3d9c"
  [zelenkastá]="#a4bf5e"
)
edge_of() {
  case $1 in
    biela | krémovobiela | žltkastobiela | sivobiela) echo "#9a9a86" ;;
    *) echo "rgba(0,0,0,0.28)" ;;
  esac
}

# A small number from a text, to vary the pictures from plant to plant.
hash_of() { printf '%s' "$1" | cksum | cut -d' ' -f1; }

# MVG for n petals around cx,cy: ellipses of radii rx, ry reaching out from the centre,
# turned by start degrees, coloured in turn from the colour words given.
petals() {
  local cx=$1 cy=$2 n=$3 rx=$4 ry=$5 start=$6
  shift 6
  local colours=("$@") i angle c
  for ((i = 0; i < n; i++)); do
    angle=$((start + i * 360 / n))
    c=${colours[i % ${#colours[@]}]}
    printf 'push graphic-context translate %d,%d rotate %d fill "%s" stroke "%s" stroke-width 2 ellipse 0,%d %d,%d 0,360 pop graphic-context\n' \
      "$cx" "$cy" "$angle" "${fill[$c]}" "$(edge_of "$c")" "$((-ry))" "$rx" "$ry"
  done
}

disc() { # cx cy r colour
  printf 'fill "%s" stroke "rgba(0,0,0,0.25)" stroke-width 2 circle %d,%d %d,%d\n' \
    "$4" "$1" "$2" "$1" "$(($2 + $3))"
}

# The stem and two leaves under a flower at cx,cy.
stem() {
  local cx=$1 cy=$2 turn=$3
  printf 'fill none stroke "#4f7a32" stroke-width 9 path "M %d,%d C %d,%d %d,%d %d,%d"\n' \
    "$cx" 430 "$((cx + turn))" 360 "$((cx - turn))" "$((cy + 80))" "$cx" "$cy"
  printf 'push graphic-context translate %d,%d rotate %d fill "#6b9b3f" stroke "#3f6325" stroke-width 2 ellipse 0,0 70,20 0,360 pop graphic-context\n' \
    "$((cx - 62))" 352 -28 "$((cx + 62))" 318 28
}

# The flower of a plant, its shape chosen by family: many narrow rays for the daisy family,
# six tepals for the lily-like families, four for poppies and the olive family, clusters of
# small flowers for the mints, borages and legumes, five petals for the rest.
flower() {
  local family=$1 start=$2
  shift 2
  local colours=("$@") cx=400 cy=205 centre="#e9b824"
  case ${colours[0]} in žltá | svetložltá | oranžová) centre="#7b4a1b" ;; esac
  case $family in
    Asteraceae)
      petals $cx $cy 20 15 64 "$start" "${colours[@]}"
      disc $cx $cy 40 "$centre"
      ;;
    Liliaceae | Amaryllidaceae | Iridaceae | Asparagaceae)
      petals $cx $cy 6 36 82 "$start" "${colours[@]}"
      disc $cx $cy 18 "$centre"
      ;;
    Papaveraceae | Oleaceae | Urticaceae)
      petals $cx $cy 4 58 80 "$((start + 45))" "${colours[@]}"
      disc $cx $cy 22 "#3a2a1e"
      ;;
    Lamiaceae | Boraginaceae | Fabaceae | Plantaginaceae)
      local k x y
      for ((k = 0; k < 7; k++)); do
        if ((k == 6)); then x=$cx y=$cy; else
          x=$(awk -v a="$((start + k * 60))" -v c=$cx 'BEGIN { printf "%d", c + 78 * cos(a * 3.14159 / 180) }')
          y=$(awk -v a="$((start + k * 60))" -v c=$cy 'BEGIN { printf "%d", c + 78 * sin(a * 3.14159 / 180) }')
        fi
        petals "$x" "$y" 5 15 26 "$((start + k * 17))" "${colours[$((k % ${#colours[@]}))]}"
        disc "$x" "$y" 8 "$centre"
      done
      ;;
    *)
      petals $cx $cy 5 48 78 "$start" "${colours[@]}"
      disc $cx $cy 26 "$centre"
      ;;
  esac
}

# ImageMagick reads "%" and "\" in an annotation as escapes; the names are written as given.
literal() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//%/%%}"
}

backgrounds=("#f5f9ef-#d6e8c8" "#f7f6ec-#dfe9cf" "#f1f6f4-#cfe2d4")

draw_plant() {
  local name=$1 colour=$2 latin=$3 family=$4 target=$5
  local words=() parts w
  read -ra parts <<<"${colour//,/ }"
  for w in "${parts[@]}"; do
    [ -n "${fill[$w]:-}" ] && words+=("$w")
  done
  ((${#words[@]})) || die "no drawing colour for \"$colour\" ($name): add its first word to the table"
  local h
  h=$(hash_of "$name")
  local mvg
  mvg=$(
    stem 400 205 $((h % 40 - 20))
    flower "$family" $((h % 72)) "${words[@]}"
  )
  "$convert" -size ${width}x${height} "gradient:${backgrounds[h % 3]}" \
    -draw "$mvg" \
    -fill "rgba(255,255,255,0.6)" -stroke none -draw "roundrectangle 70,440 730,535 18,18" \
    -gravity south -fill "#2c4424" \
    -font "$fonts/LiberationSans-Bold.ttf" -pointsize 44 -annotate +0+50 "$(literal "$name")" \
    -font "$fonts/LiberationSerif-Italic.ttf" -pointsize 28 -annotate +0+16 "$(literal "$latin")" \
    -strip -sampling-factor 2x2 -quality $quality "jpg:$target"
}

draw_background() {
  local target=$1 mvg="" i x y a
  for ((i = 0; i < 9; i++)); do
    x=$((60 + i * 87)) y=$((470 - (i % 3) * 26)) a=$((i % 2 ? 35 : -35))
    mvg+="push graphic-context translate $x,$y rotate $a fill \"rgba(90,140,60,0.16)\" ellipse 0,0 80,24 0,360 pop graphic-context "
  done
  "$convert" -size ${width}x${height} "gradient:#f4f8f0-#cfe3c2" -draw "$mvg" \
    -gravity center -font "$fonts/LiberationSerif-BoldItalic.ttf" -pointsize 66 \
    -fill "rgba(255,255,255,0.8)" -annotate +2-28 "Databáza rastlín" \
    -fill "#35562c" -annotate +0-30 "Databáza rastlín" \
    -strip -sampling-factor 2x2 -quality $quality "jpg:$target"
}

plants=$("$tool" --list "$here/plants.txt") || die "make_catalogue could not list plants.txt"

mkdir -p "$out/Fotky"
rm -f "$out"/Fotky/*.jpg
drawn=0
while IFS=$'\t' read -r name colour latin family; do
  skip=0
  for w in "${without_photo[@]}"; do [ "$w" = "$name" ] && skip=1; done
  ((skip)) && continue
  case $name in *%* | *\[* | *\]*) die "\"$name\": ImageMagick would read %, [ or ] in a file name" ;; esac
  draw_plant "$name" "$colour" "$latin" "$family" "$out/Fotky/$name.jpg"
  drawn=$((drawn + 1))
done <<<"$plants"
draw_background "$out/pozadie.jpg"

echo "$drawn photos in $out/Fotky, the background in $out/pozadie.jpg"
