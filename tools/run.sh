#!/usr/bin/env bash
# Sets up, builds and starts Kavrel (build/kavrel).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

echo "==> Configuring the build in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "==> Building Kavrel"
cmake --build build --target kavrel kavrel-jpeg

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "No display is available here, so Kavrel's window cannot be shown."
  echo "To try it on a virtual screen, run:"
  echo "    xvfb-run -a -s '-screen 0 1280x1024x24' build/kavrel"
  exit 1
fi

echo "==> Starting build/kavrel"
exec build/kavrel "$@"
