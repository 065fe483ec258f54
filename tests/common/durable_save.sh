#!/usr/bin/env bash
# A save is on the disk before it counts: the new content is flushed before
# the rename that puts it in place, and the folder after it.
set -euo pipefail
tests="$1"
if ! command -v strace >/dev/null; then
  echo "strace is missing: can't watch the save's system calls"; exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
KESTROV_DURABLE_SAVE_DIR="$dir/save" strace -f -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 \
  -o "$dir/trace" "$tests" --gtest_filter=DurableSave.OneSaveUnderStrace >/dev/null
grep -E 'fsync|fdatasync|rename' "$dir/trace" | sed -E 's/^[0-9]+ +//' > "$dir/calls"
rename_at=$(grep -n 'rename.*settings\.json"' "$dir/calls" | head -1 | cut -d: -f1)
[ -n "$rename_at" ] || { echo "no rename of settings.json:"; cat "$dir/calls"; exit 1; }
before=$(head -n $((rename_at - 1)) "$dir/calls" | grep -c 'sync(' || true)
after=$(tail -n +$((rename_at + 1)) "$dir/calls" | grep -c 'sync(' || true)
if [ "$before" -lt 1 ] || [ "$after" -lt 1 ]; then
  echo "flushes before the rename: $before, after it: $after"; cat "$dir/calls"; exit 1
fi
echo "content flushed before the rename, folder after it"
