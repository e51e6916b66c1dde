#!/usr/bin/env bash
# Sets up, builds and runs every Kavrel test: once as a normal build (build/), then again under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "==> Configuring and building the tests in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
echo "==> Running the tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "==> Configuring and building the tests with AddressSanitizer and UBSan in build-sanitize/"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_SANITIZE=ON \
  -DKAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
echo "==> Running the tests under the sanitizers"
# Leaks inside the platform's libraries (fontconfig, GStreamer) are not ours to fix here.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

echo "==> All tests passed"
