#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The committed sample catalogue agrees with its source:
#   - Zoznam rebuilt from plants.txt is byte for byte the committed examples/catalogue/Zoznam;
#   - every photo in examples/catalogue/Fotky is named after a plant's Slovak name (UTF-8),
#     and the plants without one are exactly those make_photos.sh leaves out;
#   - the photos and pozadie.jpg are small JPEG files.
# usage: examples_catalogue.sh MAKE_CATALOGUE EXAMPLES_DIR WORK_DIR
source "$(dirname "$0")/support/x_session.sh"
set -euo pipefail
export LC_ALL=C

tool=$1 examples=$2 work=$3
catalogue=$examples/catalogue

rm -rf "$work"
mkdir -p "$work"

# 1. The data file.
"$tool" "$examples/plants.txt" "$work/Zoznam" >/dev/null
if ! cmp "$work/Zoznam" "$catalogue/Zoznam"; then
  fault "examples/catalogue/Zoznam differs from what plants.txt gives;" \
    "rebuild it: make_catalogue examples/plants.txt examples/catalogue/Zoznam"
fi

# 2. The photo names.
"$tool" --list "$examples/plants.txt" | cut -f1 | sort >"$work/plants"
bash "$examples/make_photos.sh" --without-photo | sort >"$work/without_photo"
find "$catalogue/Fotky" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort >"$work/files"
sed 's/\.jpg$//' "$work/files" | sort >"$work/photos"

if [ ! -s "$work/without_photo" ]; then
  fault "make_photos.sh lists no plant without a photo"
fi
if grep -v '\.jpg$' "$work/files"; then
  fault "files in Fotky/ not named *.jpg (above)"
fi
if comm -23 "$work/photos" "$work/plants" | grep .; then
  fault "photos of no plant in plants.txt (above)"
fi
if comm -23 "$work/without_photo" "$work/plants" | grep .; then
  fault "make_photos.sh leaves out plants that plants.txt does not have (above)"
fi
comm -23 "$work/plants" "$work/photos" >"$work/missing"
if ! cmp -s "$work/missing" "$work/without_photo"; then
  echo "plants without a photo:" >&2
  cat "$work/missing" >&2
  echo "plants make_photos.sh leaves out:" >&2
  cat "$work/without_photo" >&2
  fault "the plants without a photo are not exactly those make_photos.sh leaves out"
fi

# 3. The pictures themselves: JPEG, and small.
total=0
for f in "$catalogue/pozadie.jpg" "$catalogue"/Fotky/*.jpg; do
  if [ ! -f "$f" ]; then
    fault "missing: $f"
    continue
  fi
  if [ "$(head -c 3 "$f" | od -An -tx1 | tr -d ' \n')" != ffd8ff ]; then
    fault "not a JPEG file: $f"
  fi
  size=$(stat -c %s "$f")
  total=$((total + size))
  if [ "$size" -gt 81920 ]; then
    fault "larger than 80 KB ($size bytes): $f"
  fi
done
if [ "$total" -gt $((3 * 1024 * 1024)) ]; then
  fault "the pictures take $total bytes, more than 3 MB"
fi

end_if_faults
echo "catalogue: $(wc -l <"$work/plants") plants, $(wc -l <"$work/photos") photos, all in order"
