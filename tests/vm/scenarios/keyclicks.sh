#!/bin/bash
# Key clicks on the real kernel: the harness runs the real Key clicks thread
# over evdev and uinput; uinput keyboards stand in for the physical ones, and
# a reader of the app's virtual keyboard sees what the system would.
H=${VM_BIN:-/mnt/host/bin}/kestrov-keyclicks-harness
VIRTUAL="Kestrov Companion virtual keyboard"
T=$(mktemp -d)
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
# Waits until a file holds a pattern; false after N seconds.
await() { for i in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# Waits until a command prints exactly the wanted line; false after N seconds.
await_says() { for i in $(seq $(($3 * 10))); do [ "$($1 "$2")" = "$4" ] && return 0; sleep 0.1; done; return 1; }
grabbed() { "$H" grabbed "$1"; }
down() { "$H" down "$1"; }

# A keyboard fed through a FIFO: keyboard_start NAME TAG, then say TAG "tap 30".
keyboard_start() {
  mkfifo "$T/$2.in"
  "$H" keyboard "$1" < "$T/$2.in" >> "$T/$2.out" 2>&1 &
  eval "exec {fd_$2}> $T/$2.in"
  await "$T/$2.out" 'keyboard: ready' 10 || echo "keyboard $1 not ready: $(cat "$T/$2.out")"
}
say() { local fd="fd_$1"; shift; for line in "$@"; do echo "$line" >&"${!fd}"; done; }
harness_start() { # TAG KEYBOARD
  "$H" run "$2" > "$T/$1.log" 2>&1 & HARNESS=$!
  await "$T/$1.log" '"hookInstalled":true' 20
}
# Median microseconds from a keyboard's typed G presses to a reader's (guest clock).
# (No process substitution: this init has no /dev/fd.)
latency() {
  grep '^TYPED 34 1 ' "$1" | head -40 | awk '{print $4}' > "$T/typed.times"
  grep '^KEY 34 1 ' "$2" | head -40 | awk '{print $4}' > "$T/read.times"
  paste "$T/typed.times" "$T/read.times" |
    awk '{printf "%.0f\n", ($2 - $1) * 1e6}' | sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]}'
}
await_count() { for i in $(seq 100); do [ "$(grep -c '^KEY 34 1' "$1")" -ge "$2" ] && return 0; sleep 0.1; done; return 1; }
# Presses a reader saw, as key codes separated by spaces.
presses() { awk '$1 == "KEY" && $3 == 1 {printf "%s%s", sep, $2; sep=" "}' "$1"; }

# --- Typed text with chords in it, in order, without the chord keys.
keyboard_start "Test keyboard one" one
harness_start main "Test keyboard one" || fail installed "the hook never came: $(tail -3 "$T/main.log")"
"$H" read "$VIRTUAL" 12 > "$T/text.out" 2>&1 & READER=$!
await "$T/text.out" 'read: found' 10
# h e l l o, chord A+S (click), space, j alone, chord D+F (right), k
say one "tap 35" "tap 18" "tap 38" "tap 38" "tap 24" \
        "down 30" "down 31" "up 31" "up 30" "tap 57" "tap 36" \
        "down 32" "down 33" "up 32" "up 33" "tap 37" "wait 300"
await "$T/main.log" 'SENT right' 10
sleep 1
kill $READER 2>/dev/null; wait $READER 2>/dev/null
got=$(presses "$T/text.out")
[ "$got" = "35 18 38 38 24 57 36 37" ] && pass text-without-chord-keys || fail text-without-chord-keys "the virtual keyboard typed [$got]"
sent=$(grep '^SENT ' "$T/main.log" | awk '{print $2}' | xargs)
[ "$sent" = "click right" ] && pass chords-reach-the-device || fail chords-reach-the-device "sent [$sent]"
grabbed "Test keyboard one" | grep -q '^grabbed$' && pass keyboard-taken || fail keyboard-taken "$(grabbed "Test keyboard one")"

# --- Added latency per passed-through key: the typed event's time to the
# virtual keyboard's event time, against the same keyboard read directly.
"$H" read "$VIRTUAL" 8 > "$T/lat.out" 2>&1 & READER=$!
await "$T/lat.out" 'read: found' 10
: > "$T/one.out"
for i in $(seq 40); do say one "tap 34" "wait 20"; done
await_count "$T/lat.out" 40
kill $READER 2>/dev/null; wait $READER 2>/dev/null
latency "$T/one.out" "$T/lat.out" > "$T/lat.median"

# --- The keyboard destroyed with a key held and mid-chord: nothing stays down.
"$H" read "$VIRTUAL" 6 > "$T/gone.out" 2>&1 & READER=$!
await "$T/gone.out" 'read: found' 10
say one "down 34" "down 30" "wait 20" "destroy"   # G passed on and held, A held back for a chord
await "$T/one.out" 'keyboard: destroyed' 10
sleep 1
kill $READER 2>/dev/null; wait $READER 2>/dev/null
[ "$(down "$VIRTUAL")" = 0 ] && pass unplugged-leaves-no-key-down || fail unplugged-leaves-no-key-down "$(down "$VIRTUAL") keys down"
grep -q '^KEY 34 0' "$T/gone.out" && pass unplugged-held-key-released || fail unplugged-held-key-released "no release of G"
grep -q '^KEY 30 ' "$T/gone.out" && fail unplugged-held-back-key-dropped "A reached the system: $(grep '^KEY 30' "$T/gone.out" | xargs)" || pass unplugged-held-back-key-dropped

# A keyboard plugged in later is taken over; a chord half-typed on it when it goes does not stick.
keyboard_start "Test keyboard one" two
await_says grabbed "Test keyboard one" 10 grabbed && pass plugged-later-taken || fail plugged-later-taken "$(grabbed "Test keyboard one")"
say two "down 36" "down 37" "wait 50" "destroy"   # J + K: a chord whose keys are never released
await "$T/two.out" 'keyboard: destroyed' 10
keyboard_start "Test keyboard one" three
await_says grabbed "Test keyboard one" 10 grabbed
"$H" read "$VIRTUAL" 6 > "$T/after.out" 2>&1 & READER=$!
await "$T/after.out" 'read: found' 10
say three "tap 36" "wait 300"
sleep 1
kill $READER 2>/dev/null; wait $READER 2>/dev/null
[ "$(presses "$T/after.out")" = 36 ] && pass chord-state-reset-after-unplug || fail chord-state-reset-after-unplug "J typed as [$(presses "$T/after.out")]"

# --- Stopped with SIGSTOP: the watchdog gives the keyboard back and the
# virtual keyboard goes (with it every key it held).
say three "down 34" "wait 51"
await "$T/three.out" 'did wait 51' 10
kill -STOP $HARNESS
say three "tap 35"
if await_says grabbed "Test keyboard one" 5 free; then pass sigstop-watchdog-lets-go; else fail sigstop-watchdog-lets-go "still $(grabbed "Test keyboard one") 5 s after SIGSTOP"; fi
[ "$(down "$VIRTUAL")" = gone ] && pass sigstop-virtual-keyboard-gone || fail sigstop-virtual-keyboard-gone "virtual keyboard: $(down "$VIRTUAL")"
kill -CONT $HARNESS
await "$T/main.log" 'did not answer' 10 && pass sigstop-told-on-resume || fail sigstop-told-on-resume "no log line after SIGCONT: $(tail -4 "$T/main.log" | tr '\n' '|')"
await "$T/main.log" '"hookInstalled":false' 5 || fail sigstop-state "no state change"
say three "up 34"
kill -TERM $HARNESS; wait $HARNESS 2>/dev/null

# --- Ended by a signal, any signal: the keyboard is free and the virtual one gone.
for sig in TERM INT HUP KILL SEGV ABRT; do
  harness_start "sig$sig" "Test keyboard one" || { fail "exit-by-$sig" "the hook never came"; continue; }
  kill -$sig $HARNESS; wait $HARNESS 2>/dev/null
  if await_says grabbed "Test keyboard one" 5 free && await_says down "$VIRTUAL" 5 gone; then pass "exit-by-$sig"
  else fail "exit-by-$sig" "keyboard $(grabbed "Test keyboard one"), virtual $(down "$VIRTUAL")"; fi
done
# The same keyboard read directly, with nothing in between: what the hook adds.
"$H" read "Test keyboard one" 8 > "$T/base.out" 2>&1 & READER=$!
await "$T/base.out" 'read: found' 10
: > "$T/three.out"
for i in $(seq 40); do say three "tap 34" "wait 20"; done
await_count "$T/base.out" 40
kill $READER 2>/dev/null; wait $READER 2>/dev/null
through=$(cat "$T/lat.median"); direct=$(latency "$T/three.out" "$T/base.out")
echo "MEASURE keyclicks-added-latency $((through - direct)) us per passed-through key (median over 40 key presses: $through us through Key clicks, $direct us read directly; guest clock under TCG icount)"
say three destroy
[ -n "${VM_OUT:-}" ] && mkdir -p "$VM_OUT/keyclicks" && cp "$T"/*.log "$T"/*.out "$VM_OUT/keyclicks/" 2>/dev/null
rm -rf "$T"
