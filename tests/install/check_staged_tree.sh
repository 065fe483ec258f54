#!/usr/bin/env bash
# Installs the build into a staging folder, as a package would, and checks
# what lands there: every file and nothing else, the validators, and the
# installed program's --version and --help.
source "$(dirname "$0")/checks.sh"
build=$1
stage=$2

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

# Every file, and nothing unexpected.
diff -u <(sort "$here/installed-files.txt") <(cd "$stage" && find . -type f -printf '%P\n' | sort) \
  || fail "the staged files differ from installed-files.txt (- expected, + found)"
[ -x "$stage/usr/bin/kestrov-companion" ] || fail "the program is not executable"

# Each PNG is as large as the folder it sits in says.
for png in "$stage"/usr/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(od -An -j16 -N8 --endian=big -tu4 "$png" | awk '{ print $1 "x" $2 }')
  [ "$actual" = "$size" ] || fail "$png is $actual"
done

# The desktop entry, the metainfo and the manual page pass their checkers.
desktop-file-validate "$stage/usr/share/applications/com.kestrov.Companion.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --strict --no-color "$stage/usr/share/metainfo/com.kestrov.Companion.metainfo.xml" \
  >"$stage.appstream.txt" 2>&1 || { cat "$stage.appstream.txt"; fail "appstreamcli validate"; }
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$stage/usr/share/man/man1/kestrov-companion.1.gz" 2>&1 >/dev/null || true)
[ -z "$man_warnings" ] || fail "the manual page: $man_warnings"

# The files name each other as they are installed.
entry="$stage/usr/share/applications/com.kestrov.Companion.desktop"
grep -qx 'Exec=kestrov-companion' "$entry" || fail "Exec does not name the installed program"
grep -qx 'Icon=com.kestrov.Companion' "$entry" || fail "Icon does not name the installed icon"
grep -q '<launchable type="desktop-id">com.kestrov.Companion.desktop</launchable>' \
  "$stage/usr/share/metainfo/com.kestrov.Companion.metainfo.xml" || fail "the metainfo does not launch the entry"

# The installed program answers without a desktop, a session bus or a home:
# nothing is started, nothing is written.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
app() { env -i HOME="$home/home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$home/run" PATH=/usr/bin:/bin "$stage/usr/bin/kestrov-companion" "$@"; }
expect() {  # status stdout-pattern stderr-pattern -- args
  local status=$1 out=$2 err=$3; shift 4
  local actual=0
  app "$@" >"$home/out" 2>"$home/err" || actual=$?
  [ "$actual" = "$status" ] || fail "$* exits with $actual, not $status: $(cat "$home/err")"
  matches "$out" "$home/out" || fail "$* printed: $(cat "$home/out")"
  matches "$err" "$home/err" || fail "$* said: $(cat "$home/err")"
}
matches() {  # an empty pattern asks for an empty file
  if [ -z "$1" ]; then [ ! -s "$2" ]; else grep -Eq -e "$1" "$2"; fi
}
expect 0 '^Kestrov Companion 1\.0\.0$' '' -- --version
expect 0 '^Usage: kestrov-companion ' '' -- --help
expect 0 '--check-firmware FILE' '' -- --autostart --help
expect 2 '' "^kestrov-companion: unknown option '--Autostart' \(see --help\)$" -- --Autostart
[ "$(wc -l <"$home/err")" = 1 ] || fail "the refusal is not one line"
expect 2 '' '^kestrov-companion: --check-firmware needs a firmware file' -- --check-firmware
expect 1 '' '.' -- --check-firmware "$home/missing.kfw"
leftovers=$(find "$home" -mindepth 1 -not -name out -not -name err)
[ -z "$leftovers" ] || fail "answering the command line wrote: $leftovers"

[ "$problems" = 0 ] || { echo "$problems problem(s) in the installed tree"; exit 1; }
echo "staged tree OK: $(wc -l <"$here/installed-files.txt") files"
