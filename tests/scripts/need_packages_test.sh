#!/usr/bin/env bash
# A stage stops at once on missing Debian packages, naming each one and the
# script that installs them, and says nothing when all are there.
set -uo pipefail
cd "$1"
source scripts/lib/need-packages.sh
problems=0
fail() { echo "FAIL: $*"; problems=$((problems + 1)); }

out=$(need_packages dpkg coreutils 2>&1) || fail "installed packages were reported missing: $out"
[ -z "$out" ] || fail "printed with nothing missing: $out"

out=$(need_packages dpkg kestrov-absent-one kestrov-absent-two 2>&1) && fail "missing packages passed"
[[ "$out" == *"kestrov-absent-one kestrov-absent-two"* ]] || fail "the missing packages are not named: $out"
[[ "$out" != *" dpkg"* ]] || fail "an installed package was named: $out"
[[ "$out" == *"scripts/setup.sh"* ]] || fail "the installing script is not named: $out"

out=$(need_packages --from scripts/setup-vm.sh kestrov-absent-one 2>&1) && fail "a missing VM package passed"
[[ "$out" == *"scripts/setup-vm.sh"* ]] || fail "the VM stage's installer is not named: $out"

[ "$problems" = 0 ] && echo "need_packages: OK"
[ "$problems" = 0 ]
