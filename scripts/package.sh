#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package and installs it: installs what building it needs, builds the
# programs alone (without the tests and benchmarks, and without precompiled headers: what GCC
# writes into a program read through one may depend on where the header was mapped, and the
# package is to be the same wherever and however it is built) in build-package/, makes
# build-package/rastliny_VERSION_ARCH.deb with cpack and installs it with apt-get. Run it as
# root, or as a user who may use sudo: only the installing goes through sudo then.
#   package.sh               build the package and install it
#   package.sh --no-install  build the package alone
set -euo pipefail
cd "$(dirname "$0")/.."
install=1
case "${1:-}" in
  --no-install) install=0 ;;
  "") ;;
  *)
    echo "usage: package.sh [--no-install]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh --package
cmake -S . -B build-package -G Ninja -DRASTLINY_TESTS=OFF -DRASTLINY_BENCH=OFF -DRASTLINY_PCH=OFF
cmake --build build-package
rm -f build-package/rastliny_*.deb
(cd build-package && cpack -G DEB)
deb=$(ls build-package/rastliny_*.deb)
echo "The package: $deb"
if [ "$install" -eq 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get install "./$deb"
fi
