#!/usr/bin/env bash
# Checks the layout and lints the sources: clang-format (and with --tidy clang-tidy) over the
# C++ tree, ESLint and Prettier over the pages (the build type-checks them).
# --fix rewrites the layout (clang-format, Prettier, ESLint's fixes) first.
# --tidy adds clang-tidy (its findings are fixed by hand). It is not yet part
# of the test command: the shell, simulator and test code still have findings
# to work through (see the last run's list with --tidy).
# Uses the compile commands of build/ (or $BUILD_DIR), configuring it if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
fix=false
tidy=false
for arg in "$@"; do
  case "$arg" in
    --fix) fix=true ;;
    --tidy) tidy=true ;;
    *) echo "usage: scripts/lint.sh [--fix] [--tidy]" >&2; exit 2 ;;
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
  # A file's findings are printed together, only when it has some.
  # tests/ is not linted yet: its findings are still to be worked through.
  # The fuzz targets are not in the normal build's compile commands: clang-tidy
  # borrows a neighbour's, plus the one definition the record fuzzer needs.
  tidy_one='out="$(clang-tidy -p "$0" --quiet --extra-arg=-DKESTROV_FUZZ_RECORD=\"status\" "$@" 2>&1)" || { printf "%s\n" "$out"; exit 1; }'
  tidy_files() { git ls-files -z -- "${@/#/src/}" "${@/#/bench/}" "${@/#/fuzz/}" "${@/#/tools/}"; }
  if ! tidy_files '*.cpp' | xargs -0 -r -P "$jobs" -n 1 bash -c "$tidy_one" "$dir"; then
    problems+=("clang-tidy found problems (above); fix them, or mark a wrong finding NOLINT(check) with the reason")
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
