#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs
# them under wine on a virtual X server. Ends with "windows: N passed, M failed".
set -Eeuo pipefail
# A step that stops the stage says which it was: most of them print nothing when they work.
trap 'stopped_by=$?; [[ $- == *e* ]] && echo "${0#./}: line $LINENO: \"$BASH_COMMAND\" ended with status $stopped_by" >&2' ERR
cd "$(dirname "$0")/.."
scripts/build-windows.sh
source scripts/lib/need-packages.sh
need_packages wine64 wine xvfb nsis xdotool icoutils python3-yaml
dir="${BUILD_DIR:-build-windows}"
linux_program="${LINUX_BUILD_DIR:-build}/kestrov-companion"
linux_image_tool="${LINUX_BUILD_DIR:-build}/tools/kestrov-firmware-image"

# A prefix of our own, made once: wine's first start takes a while.
export WINEPREFIX="${KESTROV_WINEPREFIX:-$HOME/.cache/kestrov-companion/wine}"
export WINEDEBUG=-all
# wine reads the command line's non-ASCII names through the locale.
export LC_ALL=C.UTF-8
# No Mono or Gecko: nothing here needs them, and wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A program built with the test hooks logs its notices instead of waiting on a message box.
export KESTROV_TEST_NO_MESSAGE_BOXES=1
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=wine64

work="$(mktemp -d)"
xvfb_pid=""
dpi_changed=""
restore_dpi() {
  [ -n "$dpi_changed" ] || return 0
  "$wine_bin" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  dpi_changed=""
}
cleanup() {
  restore_dpi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# wine's windows need a display; a private one, whatever the session has.
start_display() {  # WIDTHxHEIGHT
  [ -n "$xvfb_pid" ] && { wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  # Xvfb picks a free number and names it once it listens: a number of our own
  # choosing may be another session's server, which goes when that session ends.
  rm -f "$work/display"
  # Keys xdotool holds down must not repeat while a test takes its time.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -ardelay 60000 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1200); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
}
start_display 1280x800
mkdir -p "$WINEPREFIX"
"$wine_bin" wineboot --init >/dev/null 2>&1 || true
wineserver -w || true

passed=0
failed=0
failures=()
record() {  # name status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$1"); fi
}

# The test programs: each GoogleTest case counts once.
run_tests() {  # program name [gtest arguments...]
  local program="$1" name="$2"; shift 2
  set +e
  "$wine_bin" "$program" --gtest_brief=1 "$@" >"$work/$name.log" 2>&1
  local status=$?
  set -e
  grep -E '^\[  FAILED  \] [^ ]+\.' "$work/$name.log" | sort -u || true
  local ok bad
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/$name.log" | tail -1)
  bad=$(grep -cE '^\[  FAILED  \] [^ ]+\.[^ ]+( \(|$)' "$work/$name.log" || true)
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$status" -ne 0 ] && [ "${bad:-0}" -eq 0 ]; then
    echo "$name ended with status $status before its tests finished:"; tail -20 "$work/$name.log"
    record "$name" 1
  fi
}
for program in "$dir"/tests/kestrov_core_tests.exe "$dir"/tests/kestrov_windows_tests.exe; do
  [ -f "$program" ] || continue
  run_tests "$program" "$(basename "$program" .exe)"
done

# The label window's placement once more on a small and a large screen.
# wine's desktop process reads the screen once: a new display needs a new wineserver.
windows_tests="$dir/tests/kestrov_windows_tests.exe"
if [ -f "$windows_tests" ]; then
  for size in 800x600 3840x2160; do
    start_display "$size"
    run_tests "$windows_tests" "kestrov_windows_tests-$size" --gtest_filter='Win32OverlayTest.*'
  done
  # And at 150 % scale, where the offsets and the window grow with the DPI.
  "$wine_bin" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >"$work/reg.log" 2>&1 ||
    { echo "can't set wine's screen to 150 %:"; cat "$work/reg.log"; exit 1; }
  dpi_changed=1
  wineserver -w 2>/dev/null || true  # the registry reaches the disk before the next start
  start_display 1280x800
  run_tests "$windows_tests" "kestrov_windows_tests-144dpi" --gtest_filter='Win32OverlayTest.*:ReadScreen.*'
  restore_dpi
  start_display 1280x800
fi

# The program's own command line.
exe="$dir/kestrov-companion.exe"
check_output() {  # name expected-status command...
  local name="$1" want="$2"; shift 2
  set +e; "$@" >"$work/out" 2>"$work/err"; local status=$?; set -e
  if [ "$status" -ne "$want" ]; then echo "$name: status $status, expected $want"; cat "$work/err"; record "$name" 1; return; fi
  record "$name" 0
}
# A GUI program: Windows opens no console for it.
pe_header="$(x86_64-w64-mingw32-objdump -p "$exe")"
if grep -qE '^Subsystem[[:space:]]+0+2[[:space:]]+\(Windows GUI\)' <<<"$pe_header"; then
  record "a GUI program" 0
else
  echo "kestrov-companion.exe is not a GUI program:"; grep -i subsystem <<<"$pe_header" || true
  record "a GUI program" 1
fi
check_output version 0 "$wine_bin" "$exe" --version
grep -q "Kestrov Companion" "$work/out" || { echo "--version printed: $(cat "$work/out")"; record version-text 1; }
# Started from a console without standard handles, as from a command prompt:
# the answer shows in that console and the status comes back.
probe="$dir/tests/kestrov_windows_probe.exe"
rm -f "$work/console.txt"
"$wine_bin" "$probe" console-version "$(winepath -w "$exe")" "$(winepath -w "$work/console.txt")" >/dev/null 2>&1 || true
shown="$(tr -d '\r' <"$work/console.txt" 2>/dev/null || true)"
if [ "$(head -n 1 <<<"$shown")" = "status 0" ] && grep -qx "Kestrov Companion [0-9.]*" <<<"$shown"; then
  record "--version in the console it was started from" 0
else
  echo "--version started from a console showed:"; cat "$work/console.txt" 2>/dev/null || echo "(nothing)"
  record "--version in the console it was started from" 1
fi
check_output help 0 "$wine_bin" "$exe" --help
# In Windows' words: no manual page, the folders the program keeps its files in.
if grep -q -- "--check-firmware" "$work/out" && grep -q 'notification area' "$work/out" &&
  grep -q '%LOCALAPPDATA%\\com.kestrov.Companion\\logs' "$work/out" && ! grep -q 'kestrov-companion(1)' "$work/out"; then
  record help-text 0
else
  echo "--help printed: $(cat "$work/out")"; record help-text 1
fi
check_output wrong-option 2 "$wine_bin" "$exe" --no-such-option

# The program itself, with its folders under a user name beyond ASCII: the
# first copy starts, logs there and connects to the simulated Kestrov; a
# second launch hands over and ends with status 0, leaving the first running.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
profile='C:\users\Zoë Ångström'
"$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d "$profile\AppData\Roaming" /f >/dev/null 2>&1
"$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d "$profile\AppData\Local" /f >/dev/null 2>&1
log_file="$WINEPREFIX/drive_c/users/Zoë Ångström/AppData/Local/com.kestrov.Companion/logs/kestrov-companion.log"
rm -f "$log_file"
# Its simulated Kestrov starts with a low battery, which the notice tells.
KESTROV_TEST_BATTERY=14 "$wine_bin" "$exe" --simulate --autostart >"$work/first.out" 2>&1 &
first_pid=$!
for _ in $(seq 600); do grep -q "connected to Kestrov" "$log_file" 2>/dev/null && break; sleep 0.1; done
if grep -q "connected to Kestrov" "$log_file" 2>/dev/null; then record "log under a non-ASCII user folder" 0
else echo "no log line in $log_file"; record "log under a non-ASCII user folder" 1; fi
# Given a standard output (here a file), the log's lines go there too.
if grep -q "Kestrov Companion [0-9.]* starting" "$work/first.out"; then record "the log's copy on a given standard output" 0
else echo "the first copy wrote to its standard output:"; head -5 "$work/first.out"; record "the log's copy on a given standard output" 1; fi
for _ in $(seq 600); do grep -q "low battery notice at 14 %" "$log_file" 2>/dev/null && break; sleep 0.1; done
if grep -q "low battery notice at 14 %" "$log_file" 2>/dev/null; then record "low battery notice" 0
else echo "no low battery notice in $log_file"; record "low battery notice" 1; fi
check_output second-launch 0 timeout 60 "$wine_bin" "$exe" --simulate
if kill -0 "$first_pid" 2>/dev/null; then record "first copy keeps running" 0
else echo "the first copy ended after a second launch"; record "first copy keeps running" 1; fi
# The command line reaches the running copy over its pipe, and quits it.
check_output "command line: status" 0 timeout 60 "$wine_bin" "$exe" status --json
grep -q '"connection":"connected","battery":14,' "$work/out" || { echo "status --json printed: $(cat "$work/out")"; record "command line: status text" 1; }
check_output "command line: key-clicks on" 0 timeout 60 "$wine_bin" "$exe" key-clicks on
check_output "command line: status after" 0 timeout 60 "$wine_bin" "$exe" status
grep -q "^Key clicks: on" "$work/out" || { echo "status printed: $(cat "$work/out")"; record "command line: key clicks shown" 1; }
check_output "command line: quit" 0 timeout 60 "$wine_bin" "$exe" quit
for _ in $(seq 600); do kill -0 "$first_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first_pid" 2>/dev/null; then echo "quit from the command line left it running"; record "command line: quit ends it" 1
else record "command line: quit ends it" 0; fi
check_output "command line: none running" 3 timeout 60 "$wine_bin" "$exe" status
grep -q "^Kestrov Companion isn't running\." "$work/err" || { echo "with none running: $(cat "$work/err")"; record "command line: none running text" 1; }
kill "$first_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true

# Without --simulate the program uses Windows' Bluetooth LE, which wine lacks: it says why and runs on.
rm -f "$log_file"
"$wine_bin" "$exe" --autostart >"$work/ble.out" 2>&1 &
ble_pid=$!
for _ in $(seq 600); do grep -q "looking for Kestrov: " "$log_file" 2>/dev/null && break; sleep 0.1; done
if grep -qE "looking for Kestrov: .+" "$log_file" 2>/dev/null && kill -0 "$ble_pid" 2>/dev/null; then
  record "no Bluetooth LE under wine is reported" 0
else
  echo "without --simulate the program did not report why it finds no Kestrov:"; tail -5 "$log_file" 2>/dev/null
  record "no Bluetooth LE under wine is reported" 1
fi
kill "$ble_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
"$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f >/dev/null 2>&1
"$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f >/dev/null 2>&1

# Without the WebView2 Runtime (wine has none): the first copy starts in the
# tray; a second launch asks for its window, which the log says can't show
# for want of the runtime; the tray icon and Key clicks keep working, and an
# injected chord makes no click where a typed one does.
if [ ! -f "$dir/WebView2Loader.dll" ]; then
  echo "The runtime-missing run was left out: this build has no web view (no WebView2 SDK; it comes from NuGet through dotnet)."
else
  profile='C:\users\kestrov-webview'
  "$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d "$profile\AppData\Roaming" /f >/dev/null 2>&1
  "$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d "$profile\AppData\Local" /f >/dev/null 2>&1
  app_data="$WINEPREFIX/drive_c/users/kestrov-webview/AppData"
  log_file="$app_data/Local/com.kestrov.Companion/logs/kestrov-companion.log"
  rm -rf "$app_data"
  mkdir -p "$app_data/Roaming/com.kestrov.Companion"
  printf '{"keyClicks":true,"chordWindowMs":50,"feedback":true,"feedbackMs":1000,"theme":"system"}' \
    >"$app_data/Roaming/com.kestrov.Companion/settings.json"
  no_runtime="can't show the main window: no WebView2 Runtime was found"
  count_lines() { local n; n=$(grep -c -- "$1" "$log_file" 2>/dev/null) || true; echo "${n:-0}"; }
  wait_for_lines() {  # text count
    for _ in $(seq 600); do [ "$(count_lines "$1")" -ge "$2" ] && return 0; sleep 0.1; done
    return 1
  }
  "$wine_bin" "$exe" --simulate --autostart >"$work/webview-first.out" 2>&1 &
  first_pid=$!
  if wait_for_lines "key clicks: active" 1 && [ "$(count_lines "$no_runtime")" -eq 0 ]; then
    record "no runtime: a start in the tray says nothing of the window" 0
  else
    echo "no runtime, start in the tray:"; cat "$log_file" 2>/dev/null || true
    record "no runtime: a start in the tray says nothing of the window" 1
  fi
  check_output "no runtime: second launch" 0 timeout 60 "$wine_bin" "$exe" --simulate
  if wait_for_lines "$no_runtime" 1 && wait_for_lines "told the user: the window needs the Microsoft Edge WebView2 Runtime" 1; then
    record "no runtime: asked for the window, the log says why it can't show" 0
  else
    echo "no runtime, window asked for:"; cat "$log_file" 2>/dev/null || true
    record "no runtime: asked for the window, the log says why it can't show" 1
  fi
  "$wine_bin" "$probe" tray-click >/dev/null 2>&1 || true
  if wait_for_lines "$no_runtime" 2; then record "no runtime: the tray icon still answers" 0
  else echo "no runtime: a click on the tray icon went unanswered"; record "no runtime: the tray icon still answers" 1; fi
  "$wine_bin" "$probe" inject-chord >/dev/null 2>&1 || true
  # Typed as a person does: xdotool on the X server, into a window of the probe's.
  "$wine_bin" "$probe" window "Kestrov probe" >/dev/null 2>&1 &
  window_pid=$!
  timeout 60 xdotool search --sync --limit 1 --name "Kestrov probe" windowfocus --sync \
    keydown a keydown s keyup s keyup a keydown d keydown f keyup f keyup d >/dev/null 2>&1 || true
  # Keys reach the hook in the order they came: once D+F's click is in, so is everything before it.
  if wait_for_lines "key click: right" 1 && [ "$(count_lines "key click: click")" -eq 1 ]; then
    record "no runtime: a typed chord clicks, an injected one doesn't" 0
  else
    echo "no runtime: $(count_lines "key click: click") key clicks for an injected and a typed A+S, expected 1;" \
      "$(count_lines "key click: right") for a typed D+F"
    tail -5 "$log_file" 2>/dev/null || true
    record "no runtime: a typed chord clicks, an injected one doesn't" 1
  fi
  kill "$window_pid" 2>/dev/null || true
  if kill -0 "$first_pid" 2>/dev/null; then record "no runtime: the first copy keeps running" 0
  else echo "no runtime: the first copy ended"; record "no runtime: the first copy keeps running" 1; fi
  kill "$first_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  "$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f >/dev/null 2>&1
  "$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f >/dev/null 2>&1
fi

# The program's own Windows Runtime and WebView2 code against stand-ins at those
# interfaces (tests/windows/standins/), in a prefix of its own: the one above
# keeps wine's missing classes. Each driver prints "PASS name" or "FAIL name:
# why" lines; one that judged nothing fails once.
standins="$dir/tests/windows/standins"
if [ ! -f "$standins/runtime/kestrov-runtime-standin.dll" ] || [ ! -f "$standins/webview2/WebView2Loader.dll" ]; then
  echo "Left out: the stand-in scenarios (the Windows Runtime and WebView2 stand-ins are built with the" \
    "C++/WinRT headers and the WebView2 SDK, which come from NuGet through dotnet, which this system lacks)."
else
  wineserver -k 2>/dev/null || true
  judged() { grep -qE '^(PASS|FAIL) ' "$1" || echo "FAIL $2: judged nothing"; }
  (
    export WINEPREFIX="$WINEPREFIX-standins"
    # The prefix outlives the run: the page scenarios' profile must not stay for the next one.
    default_folders() {
      "$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f >/dev/null 2>&1
      "$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f >/dev/null 2>&1
    }
    program_copy="$work/program-with-standins"
    mkdir -p "$program_copy" "$work/standins"
    cp "$exe" "$program_copy/"
    scripts/windows-standins.sh install "$WINEPREFIX" "$program_copy"
    default_folders
    tests/windows/standins/device_scenarios.sh "$dir" "$work/standins/device" "$linux_image_tool" \
      | tee "$work/standins/device.out" || true
    judged "$work/standins/device.out" "device scenarios"
    profile='C:\users\kestrov-pages'
    "$wine_bin" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d "$profile\AppData\Roaming" /f >/dev/null 2>&1
    "$wine_bin" reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d "$profile\AppData\Local" /f >/dev/null 2>&1
    rm -rf "$WINEPREFIX/drive_c/users/kestrov-pages"
    python3 tests/windows/standins/page_scenarios.py "$wine_bin" "$program_copy" tests/windows/standins/webview2 \
      "$work/standins" 2>&1 | tee "$work/standins/pages.out" || true
    judged "$work/standins/pages.out" "page scenarios"
    wineserver -k 2>/dev/null || true
    default_folders
    wineserver -w 2>/dev/null || true
  ) | tee "$work/standins.out" | grep -v '^PASS ' || true
  standin_passed=$(grep -c '^PASS ' "$work/standins.out" || true)
  standin_failed=$(grep -c '^FAIL ' "$work/standins.out" || true)
  echo "windows stand-ins: $standin_passed passed, $standin_failed failed"
  passed=$((passed + standin_passed))
  failed=$((failed + standin_failed))
  while IFS= read -r line; do failures+=("stand-ins: ${line#FAIL }"); done < <(grep '^FAIL ' "$work/standins.out" || true)
fi

# The firmware check gives the Linux program's verdicts and texts on the same files.
if [ -x "$linux_program" ] && [ -x "$linux_image_tool" ]; then
  keys=tools/keys
  "$linux_image_tool" --out "$work/dev.bin" >/dev/null
  "$linux_image_tool" --out "$work/other.bin" --sign "0=$keys/other-signing-key.pem" >/dev/null
  "$linux_image_tool" --out "$work/unsigned.bin" --unsigned >/dev/null
  "$linux_image_tool" --out "$work/slot2.bin" --sign "2=$keys/dev-signing-key.pem" --version 1.2.3 >/dev/null
  cp "$work/dev.bin" "$work/Prüfung ünïcode.bin"
  head -c 5000 "$work/dev.bin" >"$work/short.bin"
  printf 'not firmware' >"$work/text.bin"
  for image in dev other unsigned slot2 "Prüfung ünïcode" short text missing; do
    for mode in "" --simulate; do
      set +e
      linux_out="$("$linux_program" $mode --check-firmware "$work/$image.bin" 2>&1)"; linux_status=$?
      windows_out="$("$wine_bin" "$exe" $mode --check-firmware "$work/$image.bin" 2>&1 | tr -d '\r')"; windows_status=$?
      set -e
      # Paths are spelt each OS's way; the verdicts around them must match.
      windows_out="${windows_out//Z:\\/\/}"; windows_out="${windows_out//\\//}"
      if [ "$linux_out" = "$windows_out" ] && [ "$linux_status" = "$windows_status" ]; then
        record "check-firmware $image $mode" 0
      else
        echo "check-firmware $image $mode: Linux said ($linux_status) '$linux_out', Windows said ($windows_status) '$windows_out'"
        # WINEDEBUG=-all hides why wine itself failed to run the program: once more with its errors, to show it.
        echo "  again with wine's errors:"
        WINEDEBUG=err+all timeout 120 "$wine_bin" "$exe" $mode --check-firmware "$work/$image.bin" 2>&1 | tail -20 | sed 's/^/  /' || true
        record "check-firmware $image $mode" 1
      fi
    done
  done
else
  echo "The firmware check was not compared with the Linux program: build it first (scripts/build.sh)."
  record "check-firmware comparison" 1
fi

# Without the Windows SDK's headers the Bluetooth LE central is not built, nor its seam's tests.
if grep -q '^KESTROV_WINDOWS_SDKS:PATH=$' "$dir/CMakeCache.txt" 2>/dev/null; then
  echo "Left out: the Windows Bluetooth LE central and its tests over the Windows Runtime (no C++/WinRT headers:" \
    "they come from NuGet through dotnet, which this system lacks); the program says it can't connect to Kestrov."
fi

# The per-user installer: install, upgrade and uninstall of the program built above.
source scripts/lib/windows-installer-tests.sh

[ ${#failures[@]} -eq 0 ] || printf 'failed: %s\n' "${failures[@]}"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
