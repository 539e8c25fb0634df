#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing for the program alone, builds it (without the tests and
# benchmarks, in build-demo/) and starts it on the sample catalogue, in the folder demo/ (a
# copy of examples/catalogue, made afresh when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --program

cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLINY_TESTS=OFF \
  -DRASTLINY_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target rastliny

if [ ! -d demo ]; then
  cp -r examples/catalogue demo
fi
cd demo
exec ../build-demo/rastliny
