#!/usr/bin/env bash
# Sets up, builds and runs every Kavrel test: once as a normal build (build/), then again under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/). KAVREL_JOBS limits the
# parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=${KAVREL_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# The roster's several-desks tests run against a throw-away PostgreSQL cluster that
# pg_virtualenv starts for each pass and drops afterwards; here they must not skip.
export KAVREL_REQUIRE_POSTGRES=1

echo "==> Configuring and building the tests in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
echo "==> Running the tests"
pg_virtualenv -t ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "==> Configuring and building the tests with AddressSanitizer and UBSan in build-sanitize/"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_SANITIZE=ON \
  -DKAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
echo "==> Running the tests under the sanitizers"
# Leaks inside the platform's libraries (fontconfig, GStreamer) are not ours to fix here.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  pg_virtualenv -t ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

echo "==> All tests passed"
