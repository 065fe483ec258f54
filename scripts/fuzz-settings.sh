#!/usr/bin/env bash
# Builds the settings and argument reader under libFuzzer with ASan and UBSan
# and runs it for a while (default 30 s).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
out=build-fuzz
mkdir -p "$out/corpus-settings"
printf '{"keyClicks": true, "chordWindowMs": 80, "theme": "dark"}' > "$out/corpus-settings/object"
printf '[true, 30, false, 500, "light"]' > "$out/corpus-settings/array"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc \
  fuzz/settings_file_fuzz.cpp src/settings/settings.cpp src/json/parse.cpp src/json/decode.cpp \
  src/commands/dispatcher.cpp src/log/log.cpp src/log/line_format.cpp \
  $(pkg-config --cflags spdlog) $(pkg-config --libs spdlog) -o "$out/settings_file_fuzz"
"$out/settings_file_fuzz" -max_total_time="$seconds" -max_len=4096 "$out/corpus-settings"
