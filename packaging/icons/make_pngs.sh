#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders rastliny.svg into the PNG sizes beside it (committed; run again after changing the
# drawing). Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" rastliny.svg -o "rastliny-$size.png"
done
