#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, from Debian's packages, whatever of the build and test tools is missing.
#   install-deps.sh            the program's packages and every test tool
#   install-deps.sh --program  only what building and running the program needs
#   install-deps.sh --package  that, and what making its Debian package needs
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev libxcb1-dev
  libgtest-dev libbenchmark-dev
  libx11-dev libxdamage-dev libxtst-dev          # the key-to-paint benchmark (XDamage, XTest)
  fonts-liberation
  libjpeg-turbo-progs imagemagick   # test fixtures and the sample photos
  xvfb xdotool x11-xkb-utils x11-apps            # the end-to-end run under a real X server
  openbox mutter icewm fluxbox xfwm4 wmctrl x11-utils  # ... and on the desktops people run
  weston xwayland                                 # ... a Wayland desktop through XWayland
  clang libclang-rt-14-dev                       # the fuzz targets (libFuzzer)
  clang-tidy                                     # the static checks (scripts/tidy.sh)
  clang-format shellcheck                        # the gates (scripts/format.sh, shellcheck.sh)
  ccache                                         # compiled objects kept between builds
  at-spi2-core dbus-x11 python3-pyatspi           # the program as a screen reader sees it
  chromium poppler-utils                          # rastliny-katalog's page shown and printed
  libreoffice-calc-nogui                          # rastliny-csv's round trip through Calc
  tmux                                           # the companions' output on a real terminal
  stress-ng                                      # the test command under load (test.sh --load)
)

# The desktop: Qt's texts in Slovak, the launcher's documents folder; the packaging tests:
# the freedesktop validators, the window's icon property, the Debian package's tools, the
# manual pages' checker and index (whatis), Debian's package checker, and the tool that packs
# up an installed rastliny so that the package test can install it again afterwards.
packages+=(
  qt6-translations-l10n xdg-user-dirs
  desktop-file-utils appstream x11-utils dpkg-dev file groff-base libxml2-utils
  man-db lintian dpkg-repack
)
# What the package recommends: installed beforehand, so that installing the package made here
# (scripts/package.sh, the package test) asks for nothing more.
package_recommends=(xdg-user-dirs xdg-utils libnotify-bin)
packages+=("${package_recommends[@]}")

# Installed without their recommendations: KDE's window manager with its Breeze decoration (the
# recommendations would bring most of the desktop); a session manager for the logout test
# (xsm) with the X authority tool it cannot work without (iceauth, only a recommendation of
# its package) and xrandr for the two-monitor run.
bare_packages=(kwin-x11 kwin-style-breeze x11-session-utils x11-xserver-utils)

# What building and running the program alone needs (scripts/demo.sh).
program_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev libxcb1-dev
  fonts-liberation qt6-translations-l10n xdg-user-dirs
)
case "${1:-}" in
  --program) packages=("${program_packages[@]}") bare_packages=() ;;
  --package) packages=("${program_packages[@]}" dpkg-dev file "${package_recommends[@]}") bare_packages=() ;;
  "") ;;
  *)
    echo "usage: install-deps.sh [--program | --package]" >&2
    exit 2
    ;;
esac

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_bare < <(missing_of "${bare_packages[@]}")
if ((${#missing[@]} + ${#missing_bare[@]})); then
  echo "Installing: ${missing[*]} ${missing_bare[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
  if ((${#missing_bare[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing_bare[@]}"
  fi
fi
