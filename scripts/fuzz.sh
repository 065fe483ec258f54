#!/usr/bin/env bash
# Runs the libFuzzer targets (built by scripts/asan.sh with ASan and UBSan).
#   scripts/fuzz.sh [--seconds N] [TARGET...]   fuzz each target N seconds (default 60)
#                                               from its seed corpus, growing a
#                                               working corpus in build-asan/fuzz/
#   scripts/fuzz.sh --regression [TARGET...]    a fixed number of runs from the seeds
#                                               only (the test command does this)
# Targets: the folders of fuzz/corpus (all when none is named). A crash is
# saved under build-asan/fuzz/<target>/artifacts/; add it to fuzz/corpus/<target>
# once fixed so the regression run keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=fuzz
seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --regression) mode=regression ;;
    --seconds) seconds="$2"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
scripts/asan.sh --build-only >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${targets[@]}"; do
  binary="build-asan/fuzz/kestrov_fuzz_$target"
  [ -x "$binary" ] || { echo "no fuzz target $target" >&2; exit 2; }
  work="build-asan/fuzz/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ "$mode" = regression ]; then
    # From the seeds alone, each time afresh; the same seed gives the same runs.
    rm -rf "$work/regression-corpus" && mkdir -p "$work/regression-corpus"
    cp fuzz/corpus/"$target"/* "$work/regression-corpus/"
    if "$binary" -runs=2000 -seed=1 -max_len=8192 -artifact_prefix="$work/artifacts/" \
         "$work/regression-corpus" >"$work/regression.log" 2>&1; then
      echo "$target: $(grep -o 'Done [0-9]* runs' "$work/regression.log")"
    else
      echo "$target: FAILED (see $work/regression.log)"; tail -30 "$work/regression.log"; status=1
    fi
  else
    cp -n fuzz/corpus/"$target"/* "$work/corpus/"
    "$binary" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1 && found="" ||
      { found=", FOUND a fault: see $work/fuzz.log"; status=1; }
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$' || true)
    echo "$target: ${runs:-?} runs in ${seconds} s ($(( ${runs:-0} / seconds ))/s), corpus $(ls "$work/corpus" | wc -l)$found"
  fi
done
exit $status
