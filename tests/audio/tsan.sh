#!/usr/bin/env bash
# The streaming, group and sync-group tests under ThreadSanitizer: the Ogg workers, the group
# loader and the sync-group workers share their records with the main thread only through
# their locks and atomics, and a race fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-tsan"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build "$build" -j "${TSAN_JOBS:-4}" --target test_audio_streams
cd "$build"
# OpenAL Soft's own mixer thread is not ours to judge: only reports in our code fail the run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/audio/tsan.supp" \
  ./_tests/audio/test_audio_streams --gtest_filter='OggSounds.*:Groups.*:SyncGroup*' --gtest_brief=1
