#!/usr/bin/env bash
# Builds the tests and the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs the whole GoogleTest
# suite there (on a private X server, for the label window's tests), leak
# checking on. `--build-only` stops after the build (scripts/fuzz.sh uses it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/need-packages.sh
need_packages "${linux_build_packages[@]}" clang libclang-rt-14-dev llvm-14 xvfb
# No optimisation and line tables only: readable stacks at a fraction of the
# compile time; the suite still runs in well under a minute.
sanitize="-O0 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE= \
  -DKESTROV_BENCH=OFF -DKESTROV_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)" --target kestrov_core_tests kestrov_linux_tests kestrov_fuzzers
[ "${1:-}" = "--build-only" ] && exit 0

# Without its symbolizer a sanitizer's report gives only addresses.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:external_symbolizer_path=$symbolizer"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:external_symbolizer_path=$symbolizer"
tests/scripts/sanitizer_report_names.sh build-asan "$sanitize"
xvfb=tests/platform/linux/overlay/on_xvfb.sh
if [ -n "${1:-}" ]; then
  for suite in kestrov_core_tests kestrov_linux_tests; do
    $xvfb build-asan/tests/$suite --gtest_brief=1 --gtest_filter="$1"
  done
  exit 0
fi
build-asan/tests/kestrov_core_tests --gtest_brief=1
# The web view's label window starts WebKit's own processes: in a process that
# has already run every other test, its web process fails to reach the X
# server, so it runs in a process of its own, as CTest runs each test.
web_view="WithAPlainChildOrAWebView/OverlayClickTest.*/1"
$xvfb build-asan/tests/kestrov_linux_tests --gtest_brief=1 --gtest_filter="-$web_view" \
  --gtest_output=json:build-asan/linux-tests.json
$xvfb build-asan/tests/kestrov_linux_tests --gtest_brief=1 --gtest_filter="$web_view"
# A test earlier in the process once took the X server from them: the label
# window's tests would skip, and this stage would pass without them.
python3 tests/scripts/none_skipped.py build-asan/linux-tests.json OverlayX11Test OverlayClickTest
