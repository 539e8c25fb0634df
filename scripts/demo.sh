#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the sample catalogue, in the
# folder demo/ (a copy of examples/catalogue, made afresh when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target rastliny

if [ ! -d demo ]; then
  cp -r examples/catalogue demo
fi
cd demo
exec ../build/rastliny
