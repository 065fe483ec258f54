# The per-user installer under wine, sourced by scripts/test-windows.sh after
# its other sections (it uses their wine_bin, work, dir and record): a silent
# install, the installed program, refusals while it runs, an upgrade that
# keeps the user's files, the uninstall entry's own quiet command refused while
# the program runs, and a silent uninstall that leaves nothing of the program
# behind but the user's settings and logs.
source scripts/lib/windows-installer.sh

product_name="$(sed -n 's/.*kProductName = "\(.*\)";/\1/p' src/common/product.h)"
app_id="$(sed -n 's/.*kAppId = "\(.*\)";/\1/p' src/common/product.h)"
version="$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

unix_to_windows() {  # unix-path
  "$wine_bin" winepath -w "$1" | tr -d '\r\n'
}
reg_value() {  # key value: its data, or nothing
  "$wine_bin" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# Every process of the prefix ended: wine's server ends after the last one.
wait_for_wine_processes() {
  timeout 600 wineserver -w 2>/dev/null || true
}
run_setup() {  # arguments...
  set +e; "$wine_bin" "$setup" "$@" >"$work/setup.out" 2>&1; local status=$?; set -e
  return "$status"
}
# "_?=" keeps the uninstaller where it is, so its status is its own; NSIS
# takes the folder unquoted, spaces and all, which only a batch file's raw
# command line gives.
run_uninstaller_in_place() {
  printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$install_windows" "$install_windows" \
    >"$work/uninstall-in-place.bat"
  set +e; "$wine_bin" cmd /c "$(unix_to_windows "$work/uninstall-in-place.bat")" >/dev/null 2>&1; local status=$?; set -e
  return "$status"
}
check() {  # name condition-command...
  local name="$1"; shift
  if "$@"; then record "$name" 0; else echo "$name: failed"; record "$name" 1; fi
}
same_file() { cmp -s "$1" "$2"; }
no_file() { [ ! -e "$1" ]; }
# The loader installed is Microsoft's, signed by them, never the stand-in of the tests.
no_standin() {
  [ -z "$(find "$install_dir" -iname 'kestrov-runtime-standin*' -print -quit)" ] &&
    { [ ! -f "$install_dir/WebView2Loader.dll" ] || grep -aq "Microsoft Corporation" "$install_dir/WebView2Loader.dll"; }
}
no_key() { ! "$wine_bin" reg query "$1" >/dev/null 2>&1; }
installed_entries() { [ -f "$shortcut" ] && [ "$(reg_value "$uninstall_key" DisplayName)" = "$product_name" ]; }
no_value() { [ -z "$(reg_value "$1" "$2")" ]; }
# The images of a file's first icon, one PNG each, into a folder.
icon_images() {  # file folder
  rm -rf "$2"; mkdir -p "$2"
  case "$1" in
    *.ico) cp "$1" "$2/icon.ico" ;;
    *) wrestool -x -t 14 "$1" 2>/dev/null | head -c 1000000 >"$2/icon.ico" ;;
  esac
  icotool -x -o "$2" "$2/icon.ico" 2>/dev/null && rm "$2/icon.ico"
}
same_icon() {  # file: carries the product icon, every image alike
  icon_images "$dir/resources/kestrov-companion.ico" "$work/icon-want"
  icon_images "$1" "$work/icon-got"
  [ -n "$(ls "$work/icon-want")" ] && diff -r "$work/icon-want" "$work/icon-got" >/dev/null
}
# A raw command line, which only a batch file passes on unchanged: NSIS
# takes folders unquoted, spaces and all.
run_raw() {  # command-line
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" >"$work/raw.bat"
  set +e; "$wine_bin" cmd /c "$(unix_to_windows "$work/raw.bat")" >/dev/null 2>&1; local status=$?; set -e
  return "$status"
}
# The uninstall entry's QuietUninstallString, run as Windows runs it.
run_quiet_uninstall() {
  run_raw "$(reg_value "$uninstall_key" QuietUninstallString)"
}
# The shortcut names an icon location (HasIconLocation), and it is the program, in UTF-16.
shortcut_icon_is_the_program() {
  python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if data[20] & 0x40 and sys.argv[2].encode("utf-16-le") in data else 1)' "$shortcut" "$install_windows\kestrov-companion.exe"
}
# The per-user key of the Evergreen WebView2 Runtime, which the installer looks for.
webview_runtime_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
# The installer run as a user does: its pages' texts, pressing Next (or I Agree) some times, then it is closed.
walk_setup_pages() {  # presses output-file
  "$wine_bin" "$setup" >/dev/null 2>&1 &
  local setup_pid=$! status=0
  # Into a file: wine's own processes may keep a pipe open long after.
  timeout 300 "$wine_bin" "$dir/tests/kestrov_setup_pages.exe" "$product_name $version Setup" "$1" >"$2.raw" 2>&1 \
    || status=1
  tr -d '\r' <"$2.raw" >"$2"
  grep -q "^page $1\$" "$2" || { status=1; cat "$2"; }
  kill "$setup_pid" 2>/dev/null || true
  wait "$setup_pid" 2>/dev/null || true
  wait_for_wine_processes
  return "$status"
}
not_in() { ! grep -qF "$1" "$2"; }
same_licences() {
  diff -r "$dir/installer/licences" "$install_dir/Licences" >/dev/null
}

# The user's folders, set here whatever earlier sections or runs left: the
# installer and the program both ask the shell for them.
user_shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
set_shell_folder() {  # name windows-path
  "$wine_bin" reg add "$user_shell_folders" /v "$1" /t REG_EXPAND_SZ /d "$2" /f >/dev/null 2>&1
}
profile_windows='C:\users\Installer Test'
profile_dir="$WINEPREFIX/drive_c/users/Installer Test"
programs_below='AppData\Roaming\Microsoft\Windows\Start Menu\Programs'
mkdir -p "$profile_dir/AppData/Local" "$profile_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
set_shell_folder AppData "$profile_windows\AppData\Roaming"
set_shell_folder "Local AppData" "$profile_windows\AppData\Local"
set_shell_folder Programs "$profile_windows\\$programs_below"
install_windows="$profile_windows\AppData\Local\Programs\\$product_name"
install_dir="$profile_dir/AppData/Local/Programs/$product_name"
local_dir="$profile_dir/AppData/Local"
roaming_dir="$profile_dir/AppData/Roaming"
shortcut="$roaming_dir/Microsoft/Windows/Start Menu/Programs/$product_name.lnk"
program="$install_dir/kestrov-companion.exe"
settings_file="$roaming_dir/$app_id/settings.json"
installed_log="$local_dir/$app_id/logs/kestrov-companion.log"
setup="$work/kestrov-companion-setup.exe"
winget_facts=()

# A run before this one may have left an install in the prefix.
rm -rf "$install_dir" "$shortcut" "$roaming_dir/$app_id" "$local_dir/$app_id"
"$wine_bin" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
"$wine_bin" reg delete "$run_key" /v "$app_id" /f >/dev/null 2>&1 || true

if ! make_windows_installer "$dir" "$setup" >"$work/makensis.log" 2>&1; then
  cat "$work/makensis.log"
  record "installer: build" 1
else
  record "installer: build" 0

  # The pages a user meets, with and without the WebView2 Runtime (wine has none).
  check "installer: pages without the runtime" walk_setup_pages 2 "$work/pages-missing.txt"
  check "installer: title names the version" grep -qx "$product_name $version Setup" "$work/pages-missing.txt"
  check "installer: welcome page" grep -qx "Welcome to $product_name $version" "$work/pages-missing.txt"
  check "installer: no stock system-files text" not_in "system files" "$work/pages-missing.txt"
  check "installer: no branding line" not_in "Nullsoft" "$work/pages-missing.txt"
  check "installer: licence page" grep -qx "License Agreement" "$work/pages-missing.txt"
  check "installer: runtime page where it is missing" grep -qx "Microsoft Edge WebView2 Runtime" "$work/pages-missing.txt"
  check "installer: runtime page links Microsoft's installer" \
    grep -qx "Download the WebView2 Runtime from Microsoft" "$work/pages-missing.txt"
  "$wine_bin" reg add "$webview_runtime_key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null 2>&1
  check "installer: pages with the runtime" walk_setup_pages 2 "$work/pages-present.txt"
  check "installer: no runtime page where it is installed" not_in "WebView2" "$work/pages-present.txt"
  "$wine_bin" reg delete "$webview_runtime_key" /f >/dev/null 2>&1 || true
  # That walk installed the program: start afresh.
  run_quiet_uninstall || true
  wait_for_wine_processes
  rm -rf "$install_dir" "$shortcut"
  "$wine_bin" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true

  # The switches the winget manifest names, as this test uses them.
  silent_switch=/S
  location_switch='/D=<INSTALLPATH>'
  check "installer: silent install" run_setup "$silent_switch"
  check "installer: program in place" same_file "$dir/kestrov-companion.exe" "$program"
  if [ -f "$dir/WebView2Loader.dll" ]; then
    check "installer: web view loader in place" same_file "$dir/WebView2Loader.dll" "$install_dir/WebView2Loader.dll"
  fi
  # The test stand-ins stay in the build: nothing of theirs is installed.
  check "installer: no test stand-in installed" no_standin
  installed_version="$("$wine_bin" "$program" --version 2>&1 | tr -d '\r' || true)"
  [ "$installed_version" = "$product_name $version" ] || echo "installed --version printed: $installed_version"
  check "installer: installed program runs" [ "$installed_version" = "$product_name $version" ]
  check "installer: Start menu entry" grep -qaF "$install_windows\\kestrov-companion.exe" "$shortcut"
  check "installer: uninstall entry named" [ "$(reg_value "$uninstall_key" DisplayName)" = "$product_name" ]
  check "installer: uninstall entry version" [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ]
  check "installer: uninstall entry command" \
    [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_windows\\uninstall.exe\"" ]
  check "installer: uninstall entry's quiet command" \
    [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$install_windows\\uninstall.exe\" /S _?=$install_windows" ]
  check "installer: uninstall entry icon" \
    [ "$(reg_value "$uninstall_key" DisplayIcon)" = "$install_windows\\kestrov-companion.exe,0" ]
  check "installer: uninstall entry help link" [ "$(reg_value "$uninstall_key" HelpLink)" = "https://www.kestrov.com/manual/" ]
  check "installer: uninstall entry update link" [ "$(reg_value "$uninstall_key" URLUpdateInfo)" = "https://www.kestrov.com/" ]
  install_date="$(reg_value "$uninstall_key" InstallDate)"
  today="$(date +%Y%m%d)"; yesterday="$(date -d yesterday +%Y%m%d)"
  check "installer: uninstall entry install date" [ "$install_date" = "$today" -o "$install_date" = "$yesterday" ]
  # Windows shows KiB; the folder's files, rounded down, as du counts them within a block or so each.
  estimated=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
  files_kib=$(( $(find "$install_dir" -type f -printf '%s+' | sed 's/+$//') ))
  files_kib=$(( files_kib / 1024 ))
  [ $(( estimated - files_kib )) -le 16 ] && [ $(( files_kib - estimated )) -le 16 ] \
    || echo "EstimatedSize $estimated KiB, the folder holds $files_kib KiB"
  check "installer: uninstall entry size is the folder's" [ $(( estimated - files_kib )) -le 16 -a $(( files_kib - estimated )) -le 16 ]
  for value in DisplayName Publisher DisplayVersion URLInfoAbout HelpLink; do
    winget_facts+=("$value=$(reg_value "$uninstall_key" "$value")")
  done
  check "installer: licences beside the program" same_licences
  for name in "$product_name" Vue spdlog fmt nlohmann-json zlib; do
    check "installer: licence of $name" [ -s "$install_dir/Licences/$name.txt" ]
  done
  if [ -f "$dir/WebView2Loader.dll" ]; then
    check "installer: licence of WebView2Loader" grep -q "Microsoft Corporation" "$install_dir/Licences/WebView2Loader.txt"
  fi
  check "installer: setup carries the product icon" same_icon "$setup"
  check "uninstaller: carries the product icon" same_icon "$install_dir/uninstall.exe"
  check "installer: the program carries the product icon" same_icon "$program"
  check "installer: Start menu entry shows the program's icon" shortcut_icon_is_the_program

  # The installed program connects to the simulated Kestrov and logs in the user's folder.
  "$wine_bin" "$program" --simulate --autostart >"$work/installed.out" 2>&1 &
  installed_pid=$!
  for _ in $(seq 1500); do
    grep -q "connected to Kestrov" "$installed_log" 2>/dev/null && break
    kill -0 "$installed_pid" 2>/dev/null || break
    sleep 0.2
  done
  check "installer: installed program connects" grep -q "connected to Kestrov" "$installed_log"

  # While it runs, neither the installer nor the uninstaller touches a file.
  run_setup /S && status=0 || status=$?
  check "installer: refuses while the program runs" [ "$status" -eq 2 ]
  winget_facts+=("in_use_status=$status")
  run_uninstaller_in_place && status=0 || status=$?
  [ "$status" -eq 2 ] || echo "the uninstaller ended with status $status"
  check "uninstaller: refuses while the program runs" [ "$status" -eq 2 ]
  check "installer: running program left alone" kill -0 "$installed_pid"
  check "uninstaller: program kept while it runs" same_file "$dir/kestrov-companion.exe" "$program"
  check "uninstaller: entries kept while it runs" installed_entries
  # The uninstall entry's own quiet command, as winget and management tools run it.
  run_quiet_uninstall && status=0 || status=$?
  [ "$status" -ne 0 ] || echo "the QuietUninstallString ended with status 0 while the program runs"
  check "uninstaller: the quiet command refuses while the program runs" [ "$status" -eq 2 ]
  check "uninstaller: the quiet command kept the program" same_file "$dir/kestrov-companion.exe" "$program"
  check "uninstaller: the quiet command kept the entries" installed_entries
  kill "$installed_pid" 2>/dev/null || true
  wait "$installed_pid" 2>/dev/null || true
  wait_for_wine_processes

  # An upgrade over an older program replaces it and keeps the user's files.
  mkdir -p "$(dirname "$settings_file")"
  printf '{"keyClicks":false,"chordWindowMs":80,"feedback":true,"feedbackMs":1500,"theme":"dark"}' >"$settings_file"
  cp "$settings_file" "$work/settings.before"
  # A step that failed above is already counted; what follows still runs.
  cp "$installed_log" "$work/log.before" 2>/dev/null || true
  { printf 'an older program' >"$program"; } 2>/dev/null || true
  run_setup /S && status=0 || status=$?
  [ "$status" -eq 0 ] || { echo "the upgrade's installer ended with status $status:"; cat "$work/setup.out"; }
  check "installer: upgrade" [ "$status" -eq 0 ]
  check "installer: upgrade replaces the program" same_file "$dir/kestrov-companion.exe" "$program"
  check "installer: upgrade keeps the settings" same_file "$work/settings.before" "$settings_file"
  check "installer: upgrade keeps the log" same_file "$work/log.before" "$installed_log"

  # What the program's start-with-Windows and its web view leave, and neighbours that stay.
  "$wine_bin" reg add "$run_key" /v "$app_id" /t REG_SZ /d "\"$install_windows\\kestrov-companion.exe\" --autostart" /f \
    >/dev/null 2>&1
  "$wine_bin" reg add "$run_key" /v "$app_id.neighbour" /t REG_SZ /d 'C:\neighbour.exe' /f >/dev/null 2>&1
  webview_profile="$local_dir/$app_id/WebView2"
  mkdir -p "$webview_profile/EBWebView/Default"
  printf 'cache' >"$webview_profile/EBWebView/Local State"
  mkdir -p "$local_dir/$app_id/kept"
  printf 'the user' >"$local_dir/$app_id/kept/note.txt"

  # The quiet command starts a copy of the uninstaller and ends: wait for the copy.
  run_quiet_uninstall && status=0 || status=$?
  check "uninstaller: the quiet command starts" [ "$status" -eq 0 ]
  wait_for_wine_processes
  check "uninstaller: program folder removed" no_file "$install_dir"
  check "uninstaller: Start menu entry removed" no_file "$shortcut"
  check "uninstaller: uninstall entry removed" no_key "$uninstall_key"
  check "uninstaller: start-with-Windows removed" no_value "$run_key" "$app_id"
  check "uninstaller: other start-up values kept" [ "$(reg_value "$run_key" "$app_id.neighbour")" = 'C:\neighbour.exe' ]
  check "uninstaller: keeps the settings" same_file "$work/settings.before" "$settings_file"
  check "uninstaller: keeps the log" same_file "$work/log.before" "$installed_log"
  check "uninstaller: removes the web view profile" no_file "$webview_profile"
  check "uninstaller: keeps the user's other files" [ -f "$local_dir/$app_id/kept/note.txt" ]
  rm -rf "$local_dir/$app_id/kept"
  "$wine_bin" reg delete "$run_key" /v "$app_id.neighbour" /f >/dev/null 2>&1 || true

  # Where winget asks for another folder: the program goes there, and the
  # uninstall entry's quiet command takes it away again.
  elsewhere_windows="$profile_windows\Apps\Kestrov Elsewhere"
  elsewhere_dir="$profile_dir/Apps/Kestrov Elsewhere"
  rm -rf "$elsewhere_dir"
  run_raw "\"$(unix_to_windows "$setup")\" $silent_switch ${location_switch/<INSTALLPATH>/$elsewhere_windows}" \
    && status=0 || status=$?
  check "installer: install into a folder asked for" same_file "$dir/kestrov-companion.exe" "$elsewhere_dir/kestrov-companion.exe"
  check "installer: the entry names the folder asked for" \
    [ "$(reg_value "$uninstall_key" InstallLocation)" = "$elsewhere_windows" ]
  run_quiet_uninstall || true
  wait_for_wine_processes
  check "uninstaller: removes the folder asked for" no_file "$elsewhere_dir"
  if [ -f "$elsewhere_dir/kestrov-companion.exe" ] || [ "$status" -ne 0 ]; then location_switch=none; fi

  # The winget manifests against what the installer is and did above.
  manifests="$(make_winget_manifests "$setup")"
  setup_manifest="$(wrestool -x --raw -t 24 "$setup" 2>/dev/null || true)"
  nsis=no; grep -q 'Nullsoft.NSIS.exehead' <<<"$setup_manifest" && nsis=yes
  scope=machine
  grep -q 'level="asInvoker"' <<<"$setup_manifest" && [ "$install_windows" = "$(unix_to_windows "$install_dir")" ] && scope=user
  architecture=unknown
  x86_64-w64-mingw32-objdump -f "$setup" | grep -q 'file format pei-x86-64' && architecture=x64
  winget_facts+=(
    "version=$version" "nsis=$nsis" "scope=$scope" "architecture=$architecture"
    "silent_switch=$silent_switch" "location_switch=$location_switch" "uninstall_key=$app_id"
    "sha256=$(sha256sum "$setup" | cut -d ' ' -f 1 | tr a-f A-F)"
    "release_date=$(sed -n "s/.*<release version=\"$version\" date=\"\([0-9-]*\)\".*/\1/p" "data/$app_id.metainfo.xml")"
    "copyright=Copyright $(sed -n 's/^Copyright: //p' data/debian/copyright | head -n 1)"
    "summary=$(sed -n 's/.*<summary>\(.*\)<\/summary>.*/\1/p' "data/$app_id.metainfo.xml")"
  )
  python3 tests/windows/check_winget_manifests.py "$manifests" "${winget_facts[@]}" >"$work/winget.out" 2>&1 || true
  while read -r verdict name; do
    [ "$verdict" = ok ] && record "winget: ${name}" 0 || { echo "winget: $name"; record "winget: ${name%%:*}" 1; }
  done <"$work/winget.out"
  grep -q '^ok ' "$work/winget.out" || { cat "$work/winget.out"; record "winget: manifests read" 1; }
fi
set_shell_folder AppData '%USERPROFILE%\AppData\Roaming'
set_shell_folder "Local AppData" '%USERPROFILE%\AppData\Local'
set_shell_folder Programs "%USERPROFILE%\\$programs_below"
