#!/bin/bash
# Runs in the VM: every scenario script in turn, each in its own output file,
# and counts their "PASS name" and "FAIL name: why" lines.
H=/mnt/host
export VM_SHARE=$H VM_BIN=$H/bin VM_OUT=$H/out
# No udev in this init: load what the scenarios need by hand.
modprobe evdev; modprobe uinput
passed=0; failed=0
for scenario in "$H"/scenarios/*.sh; do
  name=$(basename "$scenario" .sh)
  echo "=== scenario $name"
  start=$(cut -d' ' -f1 /proc/uptime)
  timeout "${VM_SCENARIO_TIMEOUT:-420}" bash "$scenario" > "$H/out/$name.log" 2>&1
  rc=$?
  p=$(grep -c '^PASS ' "$H/out/$name.log"); f=$(grep -c '^FAIL ' "$H/out/$name.log")
  grep -E '^(PASS|FAIL|MEASURE) ' "$H/out/$name.log"
  if [ $((p + f)) = 0 ] || { [ $rc != 0 ] && [ "$f" = 0 ]; }; then
    echo "FAIL $name: the scenario ended with status $rc and no result"; f=$((f + 1))
  fi
  passed=$((passed + p)); failed=$((failed + f))
  echo "VMTIME scenario_$name $(awk -v s="$start" '{printf "%.1f", $1 - s}' /proc/uptime)s"
done
dmesg > "$H/out/dmesg.log" 2>&1
echo "vm: $passed passed, $failed failed" | tee "$H/out/result"
