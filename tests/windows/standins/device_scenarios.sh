#!/usr/bin/env bash
# The real kestrov-companion.exe, without --simulate, against the Windows
# Runtime stand-in: what the device link does with the Kestrov and its radio.
#   device_scenarios.sh BUILD_DIR WORK_DIR [FIRMWARE_IMAGE_TOOL]
# Runs in $WINEPREFIX (the stand-in installed by scripts/windows-standins.sh)
# on $DISPLAY, and prints "PASS name" or "FAIL name: why" for each scenario.
# What needs a page in the app (settings, updates) runs in the device link
# harness instead, as the VM stage does; its firmware image is made by the
# Linux build's image tool.
set -uo pipefail
dir="$1"
work="$2"
image_tool="${3:-}"
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=wine64
exe="$dir/kestrov-companion.exe"
probe="$dir/tests/kestrov_windows_probe.exe"
mkdir -p "$work"
journal="$work/journal"
control="$work/control"
: >"$journal"
: >"$control"
export KESTROV_STANDIN_JOURNAL="$(winepath -w "$journal" 2>/dev/null)"
export KESTROV_STANDIN_CONTROL="$(winepath -w "$control" 2>/dev/null)"
export KESTROV_TEST_NO_MESSAGE_BOXES=1
# A call Windows never finishes is given up after this; short, so the scenario needs no long wait.
export KESTROV_TEST_BLE_CALL_LIMIT_MS=3000

user_folder="$WINEPREFIX/drive_c/users/$(whoami)/AppData"
log_file="$user_folder/Local/com.kestrov.Companion/logs/kestrov-companion.log"
rm -rf "$user_folder/Local/com.kestrov.Companion" "$user_folder/Roaming/com.kestrov.Companion"
mkdir -p "$user_folder/Roaming/com.kestrov.Companion"
# The widest chord window a user can choose: on a busy machine xdotool's two presses may come far apart.
printf '{"keyClicks":true,"chordWindowMs":150,"feedback":true,"feedbackMs":1000,"theme":"system"}' \
  >"$user_folder/Roaming/com.kestrov.Companion/settings.json"

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
tell() { echo "$1" >>"$control"; }
lines() { local n; n=$(grep -c -- "$1" "$log_file" 2>/dev/null) || true; echo "${n:-0}"; }
# Each wait is for a state, bounded only so that a fault can't stop the stage.
wait_lines() {  # text count
  for _ in $(seq 1200); do [ "$(lines "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  return 1
}
wait_journal() {  # extended regex
  for _ in $(seq 1200); do grep -qE -- "$1" "$journal" && return 0; sleep 0.1; done
  return 1
}
status_json() { timeout 60 "$wine_bin" "$exe" status --json 2>/dev/null | tr -d '\r'; }
wait_status() {  # extended regex on status --json
  local shown
  for _ in $(seq 120); do
    shown="$(status_json)"
    grep -qE -- "$1" <<<"$shown" && return 0
    sleep 0.5
  done
  echo "status --json last said: $shown" >&2
  return 1
}
connected='"connection":"connected"'

"$wine_bin" "$exe" --autostart >"$work/program.out" 2>&1 &
program=$!

if wait_lines "connected to Kestrov (simulated)" 1 && wait_status "$connected"; then
  pass "found and connected"
else
  fail "found and connected" "$(tail -3 "$log_file" 2>/dev/null | tr '\n' ' ')"
fi

# The demo's events and battery reach the status the command line prints.
if wait_status '"battery":[0-9]+,.*"lastEvent":"[^"]+"'; then pass "events and status"
else fail "events and status" "status --json: $(status_json)"; fi

# A chord typed as a person does becomes a write without response to the Command characteristic.
# Typed once the keyboard hook is in, which the Kestrov's first status brings.
wait_lines "key clicks: active" 1 || true
"$wine_bin" "$probe" window "Kestrov probe" >/dev/null 2>&1 &
window=$!
timeout 60 xdotool search --sync --limit 1 --name "Kestrov probe" windowfocus --sync \
  keydown a keydown s keyup s keyup a >/dev/null 2>&1 || true
if wait_lines "key click: click" 1 && wait_journal '^write cbc70004-2074-492e-94c3-22d668293a85 without-response .'; then
  pass "a typed key click reaches the device"
else
  fail "a typed key click reaches the device" "$(lines "key click: click") clicks logged; journal: $(grep -c '^write cbc70004' "$journal") commands"
fi

# The device refuses a command: the log says so, the link stays, and the next one arrives.
tell "refuse next write"
timeout 60 xdotool search --sync --limit 1 --name "Kestrov probe" windowfocus --sync \
  keydown d keydown f keyup f keyup d >/dev/null 2>&1 || true
if wait_journal '^refused the write' && wait_lines "sending right to Kestrov: " 1; then
  timeout 60 xdotool search --sync --limit 1 --name "Kestrov probe" windowfocus --sync \
    keydown a keydown s keyup s keyup a >/dev/null 2>&1 || true
  if wait_lines "key click: click" 2 && wait_journal '^write cbc70004-\S+ without-response \{"cmd":"click"\}' &&
    [ "$(grep -c '^write cbc70004-.*"cmd":"click"' "$journal")" -ge 2 ] && wait_status "$connected"; then
    pass "a refused write is told and the next one arrives"
  else
    fail "a refused write is told and the next one arrives" "the click after the refused one did not arrive"
  fi
else
  fail "a refused write is told and the next one arrives" \
    "journal: $(grep -c '^refused' "$journal") refused; log: $(grep 'sending ' "$log_file" | tail -1)"
fi
# A device that says nothing for a while is still there: the link stays and clicks still arrive.
clicks=$(grep -c '^write cbc70004-.*"cmd":"click"' "$journal")
found=$(lines "connected to Kestrov (simulated)")
tell "silence on"
wait_journal '^control silence on' || true
timeout 60 xdotool search --sync --limit 1 --name "Kestrov probe" windowfocus --sync \
  keydown a keydown s keyup s keyup a >/dev/null 2>&1 || true
for _ in $(seq 1200); do [ "$(grep -c '^write cbc70004-.*"cmd":"click"' "$journal")" -gt "$clicks" ] && break; sleep 0.1; done
if [ "$(grep -c '^write cbc70004-.*"cmd":"click"' "$journal")" -gt "$clicks" ] && wait_status "$connected" &&
  [ "$(lines "connected to Kestrov (simulated)")" -eq "$found" ]; then
  pass "a silent device stays connected"
else
  fail "a silent device stays connected" "$(tail -2 "$log_file" 2>/dev/null | tr '\n' ' ')"
fi
tell "silence off"
kill "$window" 2>/dev/null || true

found=$(lines "connected to Kestrov (simulated)")
tell "device off"
if wait_status '"connection":"(searching|connecting|disconnected)"'; then
  tell "device on"
  if wait_lines "connected to Kestrov (simulated)" $((found + 1)) && wait_status "$connected"; then
    pass "the device off and found again"
  else fail "the device off and found again" "not connected again after the device came back"; fi
else
  tell "device on"
  fail "the device off and found again" "still shown connected with the device off"
fi

found=$(lines "connected to Kestrov (simulated)")
tell "gatt restart"
if wait_lines "the Companion service went away" 1 && wait_lines "connected to Kestrov (simulated)" $((found + 1)) &&
  wait_status "$connected"; then
  pass "a GATT server restart while connected"
else
  fail "a GATT server restart while connected" "$(tail -3 "$log_file" 2>/dev/null | tr '\n' ' ')"
fi

tell "radio off"
if wait_status '"connection":"bluetoothOff"'; then
  text="$(timeout 60 "$wine_bin" "$exe" status 2>/dev/null | tr -d '\r')"
  tell "radio on"
  if ! grep -q "Bluetooth is off" <<<"$text"; then fail "the radio off shown and back on" "status printed: $text"
  elif wait_status "$connected"; then pass "the radio off shown and back on"
  else fail "the radio off shown and back on" "not connected again with the radio on"; fi
else
  tell "radio on"
  fail "the radio off shown and back on" "never shown as off"
fi

# The link drops and its next call never finishes: the wait ends at its limit,
# the call is cancelled, and the next pass connects.
found=$(lines "connected to Kestrov (simulated)")
# In one write, so the stand-in takes both before the link looks again.
printf 'hang next FindAllAsync\ndrop link\n' >>"$control"
if wait_journal '^cancelled ' && wait_lines "timeout period expired" 1 &&
  wait_lines "connected to Kestrov (simulated)" $((found + 1)) && wait_status "$connected"; then
  pass "an operation that never finishes is bounded and cancelled"
else
  fail "an operation that never finishes is bounded and cancelled" \
    "journal: $(grep -E '^(never|cancelled)' "$journal" | tr '\n' ' '); log: $(tail -2 "$log_file" 2>/dev/null | tr '\n' ' ')"
fi

# An operation Windows fails with an HRESULT: the search says what Windows said, and the next pass connects.
found=$(lines "connected to Kestrov (simulated)")
printf 'fail next FromIdAsync\ndrop link\n' >>"$control"
if wait_journal '^failing FromIdAsync' && wait_lines "looking for Kestrov: .* (0x8007048F)" 1 &&
  wait_lines "connected to Kestrov (simulated)" $((found + 1)) && wait_status "$connected"; then
  pass "a failure Windows reports is worded and the search goes on"
else
  fail "a failure Windows reports is worded and the search goes on" "$(grep 'looking for Kestrov: ' "$log_file" | tail -1)"
fi

# After every link that ended, only the current one's objects are still held.
tell "census"
if wait_journal '^census ' && grep -qE '^census devices=1 ' "$journal"; then
  pass "what ended links held is released"
else
  fail "what ended links held is released" "$(grep '^census ' "$journal" | tail -1)"
fi

# Nothing left hanging: the program quits when told.
timeout 60 "$wine_bin" "$exe" quit >/dev/null 2>&1
for _ in $(seq 600); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  fail "quits with nothing hung" "still running after quit"
  kill "$program" 2>/dev/null || true
else
  pass "quits with nothing hung"
fi

# The device link harness on the same stand-in, each run with a journal and a
# control file of its own (a new process has a new simulated Kestrov).
harness="$dir/tests/windows/standins/runtime/kestrov-link-harness.exe"
run_harness() {  # name harness-arguments...
  local name="$1"; shift
  : >"$work/$name.journal"
  : >"$work/$name.control"
  [ -n "${before:-}" ] && echo "$before" >"$work/$name.control"
  KESTROV_STANDIN_JOURNAL="$(winepath -w "$work/$name.journal")" KESTROV_STANDIN_CONTROL="$(winepath -w "$work/$name.control")" \
    timeout 300 "$wine_bin" "$harness" "$@" 2>&1 | tr -d '\r' >"$work/$name.log"
}
if [ -z "$image_tool" ] || [ ! -x "$image_tool" ]; then
  echo "The update scenarios were left out: no firmware image tool (build the Linux program first, scripts/build.sh)."
  run_harness settings --seconds 60 --set speed
else
  "$image_tool" --out "$work/update.bin" --version 9.9.9 --image-size 262144 >/dev/null
  run_harness settings --seconds 150 --set speed --install "$(winepath -w "$work/update.bin")" --exit-on-update
fi
log="$work/settings.log"
journal="$work/settings.journal"
if grep -q 'harness: setting speed confirmed' "$log" &&
  grep -qE '^write cbc70005-2074-492e-94c3-22d668293a85 with-response \{"k":"speed","v":[0-9]+\}$' "$journal"; then
  pass "a setting change with response"
else
  fail "a setting change with response" "$(grep 'harness:' "$log" | tail -2 | tr '\n' ' ')"
fi
# Every setting's description read, with response, one index after another.
if grep -qE 'harness: settings loaded: [1-9]' "$log" &&
  [ "$(grep -cE '^write cbc70006-2074-492e-94c3-22d668293a85 with-response \{"i":[0-9]+\}$' "$journal")" -ge 1 ]; then
  pass "the settings schema"
else
  fail "the settings schema" "$(grep 'harness:' "$log" | tail -2 | tr '\n' ' ')"
fi
if [ -n "$image_tool" ] && [ -x "$image_tool" ]; then
  # Data packets overlap, and each fills what the session's MaxPduSize leaves (247 - 3).
  read -r most largest < <(python3 - "$journal" <<'PY'
import re, sys
most = largest = 0
for line in open(sys.argv[1]):
    m = re.match(r'write cbc70007-\S+ without-response ([0-9a-f]+) \((\d+) in flight\)$', line)
    if m:
        largest = max(largest, len(m.group(1)) // 2)
        most = max(most, int(m.group(2)))
print(most, largest)
PY
  )
  if grep -q 'harness: update done' "$log" && grep -q 'connected to Kestrov (simulated): firmware 9\.9\.9' "$log" &&
    [ "$most" -gt 1 ] && [ "$largest" -eq 244 ]; then
    pass "an update to done with data packets in flight and MaxPduSize"
  else
    fail "an update to done with data packets in flight and MaxPduSize" \
      "$(grep 'harness: update' "$log" | tail -1); at most $most packets in flight, largest $largest bytes"
  fi
  before="update goes back" run_harness back --seconds 150 --install "$(winepath -w "$work/update.bin")" --exit-on-update
  if grep -q 'harness: update failed' "$work/back.log" && grep -q 'went back to its previous firmware' "$work/back.log"; then
    pass "an update the device went back from"
  else
    fail "an update the device went back from" "$(grep 'harness: update' "$work/back.log" | tail -1)"
  fi
fi
