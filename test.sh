#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build
jobs=$(nproc)
(cd build && ctest --output-on-failure -j "$jobs" "$@")
if [ -x tests/fuzz/run.sh ]; then
  tests/fuzz/run.sh
fi
if [ -x tests/audio/tsan.sh ]; then
  tests/audio/tsan.sh
fi
