#!/usr/bin/env bash
# Builds Kavrel and installs it as a desktop application: `cmake --install build` into
# /usr/local, or into the prefix given ("bash tools/install.sh ~/.local" for one user).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}

bash tools/setup.sh

echo "==> Configuring the build in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "==> Building Kavrel"
cmake --build build --target kavrel kavrel-jpeg

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$prefix" 2>/dev/null || true
  [ -w "$prefix" ] || sudo=(sudo)
fi
echo "==> Installing into $prefix"
"${sudo[@]}" cmake --install build --prefix "$prefix"
