#!/usr/bin/env bash
# Bounded fuzzing runs under AddressSanitizer: the game-data loader, seeded with the
# containers that mkgame writes from the descriptions in corpus/, and bytecode that passes the
# load check, run on the machine (seeds in vm_corpus/), image files (PNG, JPEG, GIF, BMP), and
# high-score files and INI text.
# FUZZ_RUNS sets the number of inputs (default 50000); a failing input is kept in build-fuzz/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
    >/dev/null
fi
cmake --build "$build" --target fuzz_gamedata fuzz_vm fuzz_image fuzz_files fuzz_skeleton mkgame lsan_exceptions
# One bounded run of a target over a seed folder; a failure prints the report and stops.
# Leaks are not what these runs look for: code records deliberately outlive each load.
log=$(mktemp)
seeds=$(mktemp -d)
vmseeds=$(mktemp -d)
imageseeds=$(mktemp -d)
filesseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "$imageseeds" "$filesseeds" "$log"' EXIT
fuzz() {
  local target=$1 max_len=$2 corpus=$3 failure=$4
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$target" -runs="${FUZZ_RUNS:-50000}" -max_len="$max_len" \
    -seed=1 -artifact_prefix="$build/fuzz/" "$corpus" >"$log" 2>&1; then
    grep -v '^INFO' "$log" | head -n 60 || true
    echo "fuzz: $failure"
    exit 1
  fi
  tail -n 3 "$log"
}
for description in "$root"/tests/fuzz/corpus/*.json; do
  "$build/tools/mkgame" "$description" "$seeds/$(basename "$description" .json).win"
done
fuzz fuzz_gamedata 16384 "$seeds" "the loader failed on a generated input"
# Bytecode that the load check accepts, run on the machine (seeds: small assembled bodies).
cp "$root"/tests/fuzz/vm_corpus/* "$vmseeds"/
fuzz fuzz_vm 1024 "$vmseeds" "code that passed the load check failed when run"
# Image files: seeded with the decoder tests' fixtures (PNG, JPEG, GIF and BMP variants).
/usr/bin/python3 "$root/tests/graphics/image_fixtures.py" "$imageseeds" >/dev/null
rm -f "$imageseeds"/*.rgba "$imageseeds"/manifest.txt
fuzz fuzz_image 8192 "$imageseeds" "an image file failed to decode safely"
# High-score files and INI text (no seeds: the formats are small enough to find from nothing).
fuzz fuzz_files 2048 "$filesseeds" "a high-score file or INI text caused a memory fault"
# Skeleton atlas and JSON text (seed: a rig with every attachment and timeline kind).
skelseeds=$(mktemp -d)
cp "$root"/tests/fuzz/skeleton_corpus/* "$skelseeds"/
fuzz fuzz_skeleton 4096 "$skelseeds" "a skeleton atlas or JSON caused a memory fault"
rm -rf "$skelseeds"
# The exception cases (throw, catch, finally, a throw across nested runs, no handler) under
# LeakSanitizer: no try record, error object or frame may be left behind.
if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/lsan_exceptions" --gtest_brief=1 >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60 || true
  echo "leak check: the exception cases left memory behind"
  exit 1
fi
echo "leak check: the exception cases free everything they make"

