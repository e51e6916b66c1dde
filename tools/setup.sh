#!/usr/bin/env bash
# Installs the Debian 12 packages that Kavrel needs to build, run and test.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  fonts-wqy-microhei adwaita-icon-theme
  libgtest-dev libbenchmark-dev
  libjpeg-dev libjpeg-turbo-progs
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev libquazip1-qt6-dev libxlsxwriter-dev postgresql
  libdlib-dev libblas-dev liblapack-dev  # dlib's CMake target links BLAS and LAPACK by name
  python-matplotlib-data mate-backgrounds  # a portrait and landscapes for the face tests
  python3-skimage opencv-doc  # more hand-marked faces (tests/face/hand-marked.tsv)
  libdlib-data  # the landmark model the program reads
  xvfb xauth xdotool x11-utils
  qt6-translations-l10n qt6-image-formats-plugins
  openbox desktop-file-utils appstream locales
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "==> All build and test packages are already installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

echo "==> Installing Debian packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
