#!/usr/bin/env bash
# For tests only: puts the stand-ins at the system's interfaces into a wine
# prefix, so the real program runs its own Windows Runtime and WebView2 code.
#   scripts/windows-standins.sh install PREFIX [PROGRAM_FOLDER]
# registers the Windows Runtime stand-in's classes in PREFIX and, given the
# program's folder, copies the WebView2 stand-in loader there when the build has it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = install ] && [ -n "${2:-}" ] || { echo "usage: $0 install PREFIX [PROGRAM_FOLDER]" >&2; exit 2; }
prefix="$2"
program_folder="${3:-}"
dir="${BUILD_DIR:-build-windows}"
runtime="$dir/tests/windows/standins/runtime/kestrov-runtime-standin.dll"
webview_loader="$dir/tests/windows/standins/webview2/WebView2Loader.dll"
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=wine64
[ -f "$runtime" ] || { echo "no $runtime: build with the Windows SDKs first (scripts/build-windows.sh)" >&2; exit 1; }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$prefix/drive_c" ] || "$wine_bin" wineboot --init >/dev/null 2>&1 || true
# In the prefix, not beside the program: the program must not find it on its own.
target="$prefix/drive_c/kestrov-standins"
mkdir -p "$target"
cp "$runtime" "$target/"
classes=(Windows.Devices.Radios.Radio Windows.Devices.Enumeration.DeviceInformation
  Windows.Devices.Bluetooth.BluetoothLEDevice Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession
  Windows.Storage.Streams.Buffer)
# wine's combase reads DllPath; the other two values are those Windows writes for such a class.
{
  echo 'Windows Registry Editor Version 5.00'
  for class in "${classes[@]}"; do
    echo
    echo "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$class]"
    echo '"DllPath"="C:\\kestrov-standins\\kestrov-runtime-standin.dll"'
    echo '"ActivationType"=dword:00000000'
    echo '"Threading"=dword:00000000'
  done
} >"$target/runtime.reg"
"$wine_bin" regedit /S 'C:\kestrov-standins\runtime.reg'
wineserver -w 2>/dev/null || true

if [ -n "$program_folder" ] && [ -f "$webview_loader" ]; then
  cp "$webview_loader" "$program_folder/WebView2Loader.dll"
fi
