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
