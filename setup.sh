#!/usr/bin/env bash
# Installs every system package the engine needs, then configures and builds it.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libopenal-dev libalut-dev libogg-dev libvorbisidec-dev libmpg123-dev
  libjson-c-dev libzip-dev libgif-dev libjpeg-dev libpng-dev libfreetype-dev zlib1g-dev
  libbox2d-dev libcurl4-openssl-dev libutf8proc-dev libsodium-dev libffi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  glslang-dev spirv-tools libspirv-cross-c-shared-dev
  python3 python3-pil python3-numpy python3-scipy python3-shapely lua5.4 luajit valgrind nodejs
  vorbis-tools lame sox
  xvfb xdotool x11-utils imagemagick xclip love
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a comma decimal mark: the tests check that files the engine writes do not change.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "setup: could not make the de_DE.UTF-8 locale"
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build
