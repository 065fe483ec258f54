#!/usr/bin/env bash
# Checks the layout and lints the sources: clang-format and clang-tidy over the
# C++ tree, ESLint and Prettier over the pages (the build type-checks them).
# --fix rewrites the layout (clang-format, Prettier, ESLint's fixes) first;
# clang-tidy's findings are fixed by hand.
# --no-tidy skips clang-tidy, the slow part (minutes), for a quick look.
# Uses the compile commands of build/ (or $BUILD_DIR), configuring it if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/need-packages.sh
need_packages clang-format clang-tidy git "${linux_build_packages[@]}" "${windows_build_packages[@]}"
dir="${BUILD_DIR:-build}"
fix=false
tidy=true
for arg in "$@"; do
  case "$arg" in
    --fix) fix=true ;;
    --no-tidy) tidy=false ;;
    *) echo "usage: scripts/lint.sh [--fix] [--no-tidy]" >&2; exit 2 ;;
  esac
done
jobs="$(nproc)"
problems=()

# Tracked files only: build folders and generated code stay out.
cpp_files() { git ls-files -z -- "${@/#/src/}" "${@/#/tests/}" "${@/#/bench/}" "${@/#/fuzz/}" "${@/#/tools/}"; }

if $fix; then
  cpp_files '*.cpp' '*.h' | xargs -0 -r clang-format -i
fi
if ! cpp_files '*.cpp' '*.h' | xargs -0 -r -P "$jobs" -n 20 clang-format --dry-run --Werror; then
  problems+=("the C++ layout differs from .clang-format (scripts/lint.sh --fix rewrites it)")
fi

if $tidy; then
  if [ ! -f "$dir/compile_commands.json" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  fi
  # Each source once; headers are checked through them (HeaderFilterRegex).
  # A file's findings are printed together, only when it has some. A source
  # that passed before as it stands is skipped (scripts/lib/clang_tidy_cached.py).
  # The fuzz targets are not in the normal build's compile commands: clang-tidy
  # borrows a neighbour's, plus the one definition the record fuzzer needs.
  export KESTROV_TIDY_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/kestrov-companion/clang-tidy"
  # A hit renews its mark, so what a month left alone belongs to sources long changed.
  [ -d "$KESTROV_TIDY_CACHE" ] && find "$KESTROV_TIDY_CACHE" -type f -mtime +30 -delete
  tidy_one=(python3 scripts/lib/clang_tidy_cached.py "$dir" --extra-arg=-DKESTROV_FUZZ_RECORD=\"status\")
  # The Windows sources are checked as the Windows build compiles them:
  # clang with mingw-w64's headers and its C++ library.
  windows_dir="${WINDOWS_BUILD_DIR:-build-windows}"
  source scripts/lib/windows-sdks.sh
  sdks="$(windows_sdks_folder)"
  # Configured each time: the SDKs' folder decides which sources the build has.
  cmake -S . -B "$windows_dir" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKESTROV_BENCH=OFF \
    -DKESTROV_WINDOWS_SDKS="$sdks" >/dev/null
  # Without the SDKs from NuGet the sources over WebView2 and C++/WinRT aren't built, so they can't be checked.
  windows_sdk_only='^$'
  if [ -z "$sdks" ]; then
    windows_sdk_only='(/ble/winrt_[^/]*\.cpp$|/webview2_windows\.cpp$|/com_handler_test\.cpp$|/standins/webview2/)'
    echo "lint: the Windows sources over WebView2 and C++/WinRT were left out: their SDKs come from NuGet through dotnet"
  else
    cmake --build "$windows_dir" --target kestrov_webview2_standin_generated >/dev/null
  fi
  mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -1)
  tidy_windows=(python3 scripts/lib/clang_tidy_cached.py "$windows_dir" --extra-arg=-Wno-unknown-warning-option
    "--extra-arg=-isystem$mingw_cxx" "--extra-arg=-isystem$mingw_cxx/x86_64-w64-mingw32"
    "--extra-arg=-isystem$mingw_cxx/backward")
  windows_only='(/windows/|_cng\.cpp$|_windows_test\.cpp$)'
  if ! cpp_files '*.cpp' | grep -zvE "$windows_only" | xargs -0 -r -P "$jobs" -n 1 "${tidy_one[@]}"; then
    problems+=("clang-tidy found problems (above); fix them, or mark a wrong finding NOLINT(check) with the reason")
  fi
  if ! cpp_files '*.cpp' | grep -zE "$windows_only" | grep -zvE "$windows_sdk_only" |
    xargs -0 -r -P "$jobs" -n 1 "${tidy_windows[@]}"; then
    problems+=("clang-tidy found problems in the Windows sources (above)")
  fi
fi

if [ -f ui/package.json ]; then
  eslint=(npx --no-install eslint --max-warnings 0 .)
  prettier=(npx --no-install prettier --log-level warn .)
  if $fix; then
    (cd ui && "${prettier[@]}" --write && "${eslint[@]}" --fix) || true
  fi
  (cd ui && "${eslint[@]}") || problems+=("ESLint found problems in ui/ (above)")
  (cd ui && "${prettier[@]}" --check) || problems+=("the layout of the files above in ui/ differs from Prettier's (scripts/lint.sh --fix rewrites it)")
fi

if [ ${#problems[@]} -gt 0 ]; then
  printf 'lint: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "lint: clean"
