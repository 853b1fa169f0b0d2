#!/usr/bin/env bash
# Bounded fuzzing runs under AddressSanitizer: the game-data loader, seeded with the
# containers that mkgame writes from the descriptions in corpus/, and bytecode that passes the
# load check, run on the machine (seeds in vm_corpus/).
# FUZZ_RUNS sets the number of inputs (default 50000); a failing input is kept in build-fuzz/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
    >/dev/null
fi
cmake --build "$build" --target fuzz_gamedata fuzz_vm fuzz_image mkgame
seeds=$(mktemp -d)
trap 'rm -rf "$seeds" "${log:-}"' EXIT
for description in "$root"/tests/fuzz/corpus/*.json; do
  "$build/tools/mkgame" "$description" "$seeds/$(basename "$description" .json).win"
done
# Leaks are not what this run looks for: code records deliberately outlive each load.
log=$(mktemp)
if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_gamedata" -runs="${FUZZ_RUNS:-50000}" -max_len=16384 \
  -seed=1 -artifact_prefix="$build/fuzz/" "$seeds" >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60
  echo "fuzz: the loader failed on a generated input"
  exit 1
fi
tail -n 3 "$log"
# Bytecode that the load check accepts, run on the machine (seeds: small assembled bodies).
vmseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "${log:-}"' EXIT
cp "$root"/tests/fuzz/vm_corpus/* "$vmseeds"/
if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_vm" -runs="${FUZZ_RUNS:-50000}" -max_len=1024 \
  -seed=1 -artifact_prefix="$build/fuzz/" "$vmseeds" >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60
  echo "fuzz: code that passed the load check failed when run"
  exit 1
fi
tail -n 3 "$log"
# Image files: seeded with the decoder tests' fixtures (PNG, JPEG, GIF and BMP variants).
imageseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "$imageseeds" "${log:-}"' EXIT
/usr/bin/python3 "$root/tests/graphics/image_fixtures.py" "$imageseeds" >/dev/null
rm -f "$imageseeds"/*.rgba "$imageseeds"/manifest.txt
if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_image" -runs="${FUZZ_RUNS:-50000}" -max_len=8192 \
  -seed=1 -artifact_prefix="$build/fuzz/" "$imageseeds" >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60
  echo "fuzz: an image file failed to decode safely"
  exit 1
fi
tail -n 3 "$log"
