# Packs a Windows build folder's program into the per-user installer
# (data/windows/installer.nsi) with Debian's makensis; warnings fail it.
make_windows_installer() {  # build-folder installer-file
  local build out
  build="$(realpath "$1")"
  out="$(realpath -m "$2")"
  [ -f "$build/installer/product.nsh" ] || { echo "$build holds no configured Windows build" >&2; return 1; }
  mkdir -p "$(dirname "$out")"
  makensis -V2 -WX -DBUILD_FOLDER="$build" -DOUTFILE="$out" data/windows/installer.nsi
}

# The winget manifests (data/windows/winget) for an installer, with its
# SHA-256, into the folder "winget" beside it; prints that folder.
make_winget_manifests() {  # installer-file
  local out sha
  out="$(dirname "$(realpath -m "$1")")/winget"
  sha="$(sha256sum "$1" | cut -d ' ' -f 1 | tr a-f A-F)"
  rm -rf "$out"; mkdir -p "$out"
  cp data/windows/winget/*.yaml "$out/"
  sed -i "s|^\(  *\)InstallerUrl: .*|&\n\1InstallerSha256: $sha|" "$out"/*.installer.yaml
  echo "$out"
}
