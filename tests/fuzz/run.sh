#!/usr/bin/env bash
# Bounded fuzzing runs under AddressSanitizer: the game-data loader, seeded with the
# containers that mkgame writes from the descriptions in corpus/, and bytecode that passes the
# load check, run on the machine (seeds in vm_corpus/), image files (PNG, JPEG, GIF, BMP), Ogg Vorbis,
# high-score files and INI text, and the rest below (built-ins called with any values among them).
# FUZZ_RUNS sets the number of inputs (default 50000); a failing input is kept in build-fuzz/fuzz/.
set -euo pipefail
# It takes no arguments: anything given (--help, say) prints the lines above instead of a run.
if [ $# -gt 0 ]; then
  sed -n '2,6s/^# //p' "$0"
  echo "usage: tests/fuzz/run.sh   (no arguments; FUZZ_RUNS=N in the environment)"
  case "$1" in -h|--help) exit 0 ;; *) exit 2 ;; esac
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
    >/dev/null
fi
cmake --build "$build" --target fuzz_gamedata fuzz_vm fuzz_image fuzz_ogg fuzz_files fuzz_model fuzz_skeleton fuzz_savegame fuzz_net fuzz_json fuzz_vector fuzz_debugger \
  fuzz_builtins mkgame lsan_exceptions asan_net asan_library
# One bounded run of a target over a seed folder; a failure prints the report and stops.
# Leaks are not what these runs look for: code records deliberately outlive each load.
log=$(mktemp)
seeds=$(mktemp -d)
vmseeds=$(mktemp -d)
imageseeds=$(mktemp -d)
filesseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "$imageseeds" "$filesseeds" "$log"' EXIT
# Options after the failure text go to the target as they are.
fuzz() {
  local target=$1 max_len=$2 corpus=$3 failure=$4
  shift 4
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$target" -runs="${FUZZ_RUNS:-50000}" -max_len="$max_len" \
    -seed=1 -artifact_prefix="$build/fuzz/" "$@" "$corpus" >"$log" 2>&1; then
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
# Bytecode that the load check accepts, run on the machine by both run loops, which must agree
# (seeds: small assembled bodies, some in the shapes the fused forms take, some calling a script
# and built-ins).
cp "$root"/tests/fuzz/vm_corpus/* "$vmseeds"/
fuzz fuzz_vm 1024 "$vmseeds" "code that passed the load check failed when run, or the two run loops disagreed on it"
# Image files: seeded with the decoder tests' fixtures (PNG, JPEG, GIF and BMP variants).
/usr/bin/python3 "$root/tests/graphics/image_fixtures.py" "$imageseeds" >/dev/null
rm -f "$imageseeds"/*.rgba "$imageseeds"/manifest.txt
fuzz fuzz_image 8192 "$imageseeds" "an image file failed to decode safely"
# Ogg Vorbis (seeds: a mono and a stereo tone made by sox and oggenc, and the mono one with its
# identification header claiming 2^31 - 1 Hz, the highest rate that plays).
oggseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "$imageseeds" "$filesseeds" "$log" "$oggseeds"' EXIT
sox -n -r 22050 -c 1 -b 16 "$oggseeds/mono.wav" synth 0.25 sine 441 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$oggseeds/stereo.wav" synth 0.1 sine 440 sine 660 vol 0.5
oggenc -Q -q 0 -o "$oggseeds/mono.ogg" "$oggseeds/mono.wav"
oggenc -Q -q 0 -o "$oggseeds/stereo.ogg" "$oggseeds/stereo.wav"
rm -f "$oggseeds"/*.wav
/usr/bin/python3 - "$oggseeds/mono.ogg" "$oggseeds/huge_rate.ogg" <<'EOF'
import struct, sys
ogg = bytearray(open(sys.argv[1], "rb").read())
at = ogg.index(b"\x01vorbis")
ogg[at + 12:at + 16] = struct.pack("<I", 0x7FFFFFFF)
# The first page's checksum (the Ogg CRC: polynomial 0x04C11DB7, not reflected, over the page
# with its checksum field zeroed).
length = 27 + ogg[26] + sum(ogg[27:27 + ogg[26]])
ogg[22:26] = bytes(4)
crc = 0
for byte in ogg[:length]:
    crc ^= byte << 24
    for _ in range(8):
        crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
ogg[22:26] = struct.pack("<I", crc)
open(sys.argv[2], "wb").write(ogg)
EOF
# Each input decodes six ways, twice over, so a fifth of the runs keeps this step short.
FUZZ_RUNS=$(( ${FUZZ_RUNS:-50000} / 5 )) fuzz fuzz_ogg 8192 "$oggseeds" "Ogg Vorbis data caused a memory fault or a hang" \
  -timeout=10
rm -rf "$oggseeds"
# High-score files, INI text and text files read line by line (no seeds: the formats are small
# enough to find from nothing).
fuzz fuzz_files 2048 "$filesseeds" "a high-score file, INI text or text file caused a memory fault"
# 3-D model files (seed: a model with a command of every kind, as d3d_model_save writes it).
modelseeds=$(mktemp -d)
cp "$root"/tests/fuzz/model_corpus/* "$modelseeds"/
fuzz fuzz_model 4096 "$modelseeds" "a 3-D model file caused a memory fault or did not save back to itself"
rm -rf "$modelseeds"
# Skeleton atlas and JSON text (seed: a rig with every attachment and timeline kind).
skelseeds=$(mktemp -d)
cp "$root"/tests/fuzz/skeleton_corpus/* "$skelseeds"/
fuzz fuzz_skeleton 4096 "$skelseeds" "a skeleton atlas or JSON caused a memory fault"
rm -rf "$skelseeds"
# Saved games (seeds: a save of the target's own fixture game, written by the target itself).
saveseeds=$(mktemp -d)
trap 'rm -rf "$seeds" "$vmseeds" "$imageseeds" "$filesseeds" "$log" "$modelseeds" "$skelseeds" "$saveseeds"' EXIT
export SAVE_FUZZ_SEEDS="$saveseeds"
fuzz fuzz_savegame 65536 "$saveseeds" "a saved game caused a memory fault"
# Network packets: TCP stream assembly and reliable-UDP datagrams (no seeds: small formats).
netseeds=$(mktemp -d)
printf '\x00\x05\xde\xc0\xad\xde\x0c\x00\x00\x00\x03\x00\x00\x00abc' >"$netseeds/framed"
# Each input goes through a real socket pair, so a tenth of the runs keeps this step short.
FUZZ_RUNS=$(( ${FUZZ_RUNS:-50000} / 10 )) fuzz fuzz_net 2048 "$netseeds" "a network packet caused a memory fault"
rm -rf "$netseeds"
# Remote-debugger requests (no seeds: the first byte picks the command, the rest is its payload).
debugseeds=$(mktemp -d)
printf '\x0d\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff' >"$debugseeds/ds"
printf '\x0a\x01\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00w\x00\x08\x00\x00\x00' >"$debugseeds/watch"
FUZZ_RUNS=$(( ${FUZZ_RUNS:-50000} / 5 )) fuzz fuzz_debugger 4096 "$debugseeds" "a debugger request caused a memory fault"
rm -rf "$debugseeds"
# Network clients under AddressSanitizer: destroying inside an event never touches freed memory.
if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/asan_net" --gtest_brief=1 >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60 || true
  echo "network clients: a memory fault under AddressSanitizer"
  exit 1
fi
echo "network clients: no memory fault under AddressSanitizer"
# The exception cases (throw, catch, finally, a throw across nested runs, no handler) under
# LeakSanitizer: no try record, error object or frame may be left behind.
if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/lsan_exceptions" --gtest_brief=1 >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60 || true
  echo "leak check: the exception cases left memory behind"
  exit 1
fi
echo "leak check: the exception cases free everything they make"

# JSON text through JSON.parse and JSON.stringify (seeds: small documents of every kind).
jsonseeds=$(mktemp -d)
cp "$root"/tests/fuzz/json_corpus/* "$jsonseeds"/
fuzz fuzz_json 4096 "$jsonseeds" "JSON text caused a memory fault in JSON.parse or JSON.stringify"
rm -rf "$jsonseeds"
# Built-ins called with any values: numbers at the edges, texts, arrays, a struct and the
# results of earlier calls (seeds: short programs naming their built-ins). The target works in
# a sandbox of its own, so the seed folder is an absolute path; a call that allocates past
# 1 GB, or a program that runs past 10 seconds, fails the step.
builtinseeds=$(mktemp -d)
cp "$root"/tests/fuzz/builtins_corpus/* "$builtinseeds"/
FUZZ_RUNS=$(( ${FUZZ_RUNS:-50000} / 5 )) fuzz fuzz_builtins 600 "$builtinseeds" \
  "a built-in called with outside values caused a memory fault, a hang or an abort" \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10
rm -rf "$builtinseeds"
# Vector sprite data (seeds: descriptions written by mkgame's vector writer).
vectorseeds=$(mktemp -d)
for description in "$root"/tests/fuzz/vector_corpus/*.json; do
  "$build/tools/mkgame" --zls "$description" "$vectorseeds/$(basename "$description" .json).zls"
done
fuzz fuzz_vector 8192 "$vectorseeds" "vector sprite data caused a memory fault"
rm -rf "$vectorseeds"
# The standard library's memory-heavy cases under AddressSanitizer (leaks are not looked for).
if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/asan_library" --gtest_brief=1 \
  --gtest_filter='LibraryTest.callbacks*:LibraryTest.long_texts*' >"$log" 2>&1; then
  grep -v '^INFO' "$log" | head -n 60 || true
  echo "standard library: a memory fault under AddressSanitizer"
  exit 1
fi
echo "standard library: no memory fault under AddressSanitizer"
