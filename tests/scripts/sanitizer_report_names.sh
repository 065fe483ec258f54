#!/usr/bin/env bash
# Builds a program that reads past a heap block with the sanitizers' flags and
# fails unless AddressSanitizer's report names the function and its line: on a
# machine without the symbolizer it would give only addresses.
#   sanitizer_report_names.sh BUILD_FOLDER "SANITIZER FLAGS"
set -euo pipefail
dir=$1/sanitizer-report-names
flags=$2
mkdir -p "$dir"
cat >"$dir/read_past_the_end.cpp" <<'PROGRAM'
#include <cstdlib>
__attribute__((noinline)) int readPastTheEnd(const volatile int* block) { return block[4]; }
int main() { return readPastTheEnd(static_cast<volatile int*>(std::malloc(4 * sizeof(int)))); }
PROGRAM
# shellcheck disable=SC2086 # the flags are words
clang++ $flags -o "$dir/read_past_the_end" "$dir/read_past_the_end.cpp"
report=$("$dir/read_past_the_end" 2>&1 || true)
if ! grep -q "heap-buffer-overflow" <<<"$report" || ! grep -q "in readPastTheEnd.*read_past_the_end.cpp:2" <<<"$report"; then
  echo "$0: a sanitizer's report doesn't name functions and lines (is llvm-symbolizer installed?):" >&2
  echo "$report" | head -20 >&2
  exit 1
fi
