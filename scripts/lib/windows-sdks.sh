# Restores the WebView2 SDK and the Windows SDK's C++ headers from NuGet
# (versions pinned in tools/windows-sdks/windows-sdks.csproj) and lays them out
# for mingw-w64. Prints the folder to hand to cmake as KESTROV_WINDOWS_SDKS, or
# nothing, with the reason on stderr, where they can't be had.
windows_sdks_folder() {
  local project="tools/windows-sdks/windows-sdks.csproj"
  local cache="${KESTROV_WINDOWS_SDKS_CACHE:-$HOME/.cache/kestrov-companion/windows-sdks}"
  local stamp="$cache/restored-from"
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "no dotnet command: the WebView2 SDK and the Windows SDK headers can't be restored from NuGet" >&2
    return 0
  fi
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$project"; then
    rm -rf "$cache"
    mkdir -p "$cache"
    if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$project" --packages "$cache/packages" \
      -p:BaseIntermediateOutputPath="$cache/obj/" >"$cache/restore.log" 2>&1; then
      echo "dotnet restore of $project failed:" >&2
      tail -20 "$cache/restore.log" >&2
      return 1
    fi
    local winsdk
    winsdk="$(echo "$cache"/packages/microsoft.windows.sdk.cpp/*/c/Include/*)"
    python3 tools/windows-sdks/cased_includes.py "$winsdk/cppwinrt" "$cache/cppwinrt"
    # WebView2.h asks for EventToken.h, which mingw-w64 spells in lower case.
    mkdir -p "$cache/compat"
    echo '#include <eventtoken.h>' >"$cache/compat/EventToken.h"
    cp "$project" "$stamp"
  fi
  echo "$cache"
}
