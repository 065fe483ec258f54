#!/usr/bin/env bash
# Builds the firmware check fuzz target with clang and runs it briefly
# (FUZZ_SECONDS, default 60) from a corpus seeded with a signed image.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang++ >/dev/null || { echo "clang is needed: apt-get install clang" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz-firmware -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROV_FUZZ=ON -DKESTROV_TESTS=OFF -DKESTROV_BENCH=OFF >/dev/null
cmake --build build-fuzz-firmware --target kestrov_fuzz_firmware
corpus=build-fuzz-firmware/firmware-corpus
mkdir -p "$corpus"
# The seed comes from the image builder of the ordinary (gcc) build.
if [ ! -f "$corpus/signed.bin" ]; then
  cmake -S . -B build -G Ninja >/dev/null && cmake --build build --target kestrov-firmware-image >/dev/null
  build/tools/kestrov-firmware-image --out "$corpus/signed.bin" >/dev/null
fi
build-fuzz-firmware/kestrov_fuzz_firmware -max_total_time="${FUZZ_SECONDS:-60}" -max_len=16384 "$corpus"
