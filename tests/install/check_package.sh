#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it: lintian
# without errors, the same files as the staged tree, Depends from the shared
# libraries, Recommends, and the post-install step that reloads the udev rules.
source "$(dirname "$0")/checks.sh"
build=$1
out=$2

rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.cpack.txt" 2>&1 || { cat "$out.cpack.txt"; exit 1; }
deb=$(ls "$out"/kestrov-companion_*.deb)

# Errors fail; warnings are shown (none are expected).
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

diff -u <(sort "$here/installed-files.txt") \
  <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) \
  || fail "the package's files differ from installed-files.txt (- expected, + found)"

depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libevdev2 libssl3 zlib1g; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done

recommends=$(dpkg-deb --field "$deb" Recommends)
for package in librsvg2-common gnome-shell-extension-appindicator; do
  [[ ", $recommends," == *", $package,"* ]] || fail "Recommends lacks $package: $recommends"
done

postinst=$(dpkg-deb --info "$deb" postinst)
grep -q 'udevadm control --reload-rules' <<<"$postinst" || fail "postinst does not reload the udev rules"
sh -n <(echo "$postinst") || fail "postinst is not a valid shell script"

[ "$problems" = 0 ] || { echo "$problems problem(s) in $deb"; exit 1; }
echo "$deb OK"
echo "Depends: $depends"
