#!/bin/bash
# The device link over the real BlueZ: the Kestrov peer on hci0, the link
# harness (the app's real link on the BlueZ central) on hci1.
. "$VM_SHARE/env"
BIN=$VM_BIN
PEER=${KESTROV_VM_PERIPHERAL:-$BIN/kestrov-peripheral}
SERVICE=cbc70000-2074-492e-94c3-22d668293a85
. "$BIN/bt-up.sh"
btmgmt --index 1 power on > /dev/null

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
check() { # name, file, pattern, why
  if grep -qE "$3" "$2"; then pass "$1"; else fail "$1" "$4"; fi
}
# Under load a power off can fail partway (the kernel logs "Opcode 0x2006
# failed") and leave the adapter on: ask again until it is off.
power_off() {
  for attempt in 1 2 3; do
    btmgmt --index "$1" power off > /dev/null
    btmgmt --index "$1" info | grep -q 'current settings:.* powered' || return 0
    sleep 1
  done
  echo "hci$1 stays powered: $(btmgmt --index "$1" info | grep 'current settings')"
}
# Waits until a file holds a pattern; false after N seconds.
await() { for i in $(seq $(($3 * 5))); do grep -qE "$2" "$1" && return 0; sleep 0.2; done; return 1; }

# The peer: any program that serves the device contract on the adapter it
# is given and prints "peripheral: ready" once it advertises.
start_peer() {
  local before; before=$(grep -c 'peripheral: ready' /tmp/peer.log 2>/dev/null)
  "$PEER" --adapter hci0 >> /tmp/peer.log 2>&1 & PEER_PID=$!
  for i in $(seq 150); do [ "$(grep -c 'peripheral: ready' /tmp/peer.log)" -gt "${before:-0}" ] && return; sleep 0.2; done
  echo "peer not ready: $(tail -3 /tmp/peer.log)"
}
start_peer

# Known to BlueZ but not paired: the link must leave it alone.
DEVICE=$(python3 "$BIN/pair.py" discover hci1 $SERVICE)
echo "device: $DEVICE"
"$BIN/kestrov-link-harness" --seconds 8 > /tmp/unpaired.log 2>&1
if grep -q 'connected to' /tmp/unpaired.log; then fail unpaired_never_used "an unpaired Kestrov was opened"; else pass unpaired_never_used; fi

python3 "$BIN/pair.py" pair "$DEVICE" || fail pairing "Pair() failed"

# One run: open, notifications, a key click, a setting, a firmware update to done.
"$BIN/kestrov-link-harness" --seconds 150 --click drag --set speed --install "$BIN/update.bin" --exit-on-update \
  > /tmp/link.log 2>&1
cp /tmp/link.log /tmp/peer.log "$VM_OUT/" 2>/dev/null
L=/tmp/link.log
check finds_the_paired_kestrov $L 'connected to Kestrov \(simulated\): firmware 1\.4\.2, protocol 1' "no Open line"
check open_steps_complete $L 'takes firmware updates: runs from' "Open did not reach the Update characteristic"
check connection_connected $L 'harness: connection connected' "never Connected"
check event_notifications_logged $L 'Kestrov (head gesture|voice command)' "no device event reached the log"
check key_click_sent $L 'harness: sent key click drag' "the key click was not queued"
check key_click_performed $L 'Kestrov status: .*drag' "no status notification with drag on after the key click"
check key_click_written /tmp/peer.log 'peripheral: command write: \{"cmd":"drag"\}' "the command did not reach the device"
check settings_load $L 'harness: settings loaded: [1-9]' "settings did not load"
check setting_confirms $L 'harness: setting speed confirmed' "the setting change was not confirmed by a notification"
check update_sends $L 'firmware update: [0-9]+ bytes sent in' "the image was not sent"
check update_done $L 'harness: update done' "the update did not reach done: $(grep 'harness: update' $L | tail -1)"
check new_version_reported $L 'connected to Kestrov \(simulated\): firmware 9\.9\.9' "the device did not report 9.9.9"

# Figures: the link's own throughput line, and notification-to-log latency.
grep -oE 'firmware update: [0-9]+ bytes sent in .*' $L | sed 's/^/MEASURE throughput: /'
python3 - <<'PY'
import re
# Device events come seconds apart: each log line belongs to the last notification before it.
sent = [float(l.split()[-1]) for l in open('/tmp/peer.log') if l.startswith('peripheral: notify event')]
logged = [float(l.split()[0]) for l in open('/tmp/link.log') if re.search(r'Kestrov (head gesture|voice command|event):', l)]
delays = sorted(t - max(s for s in sent if s <= t) for t in logged if any(s <= t for s in sent))
if delays:
    print('MEASURE notification-to-log latency: %d events, median %.1f ms, max %.1f ms'
          % (len(delays), 1000 * delays[len(delays) // 2], 1000 * delays[-1]))
PY

# The peer goes away (its radio off) and comes back.
"$BIN/kestrov-link-harness" --seconds 90 > /tmp/away.log 2>&1 & H=$!
if await /tmp/away.log 'harness: connection connected' 40; then
  kill $PEER_PID; wait $PEER_PID 2>/dev/null
  python3 "$BIN/drop-links.py" hci0
  power_off 0
  await /tmp/away.log 'Kestrov disconnected, looking again' 40
  check disconnection_lines /tmp/away.log 'Kestrov disconnected, looking again' "no disconnection line"
  btmgmt --index 0 power on > /dev/null
  start_peer
  for i in $(seq 200); do [ "$(grep -c 'connected to Kestrov' /tmp/away.log)" -ge 2 ] && break; sleep 0.3; done
  if [ "$(grep -c 'connected to Kestrov' /tmp/away.log)" -ge 2 ]; then pass found_again; else fail found_again "not reconnected"; fi
else
  fail disconnection_lines "never connected before the peer went away"; fail found_again "never connected"
fi
kill $H 2>/dev/null; wait $H 2>/dev/null

# The device restarts its GATT server while the radio link stays up: the old
# service's objects go, the new ones come under new paths.
"$BIN/kestrov-link-harness" --seconds 90 > /tmp/restart.log 2>&1 & H=$!
if await /tmp/restart.log 'harness: connection connected' 40; then
  kill -USR1 $PEER_PID
  await /tmp/restart.log 'the Companion service went away' 30
  check service_loss_ends_the_link /tmp/restart.log 'the Companion service went away while the device stayed connected' \
    "the link stayed on the service that went away"
  for i in $(seq 200); do [ "$(grep -c 'connected to Kestrov' /tmp/restart.log)" -ge 2 ] && break; sleep 0.3; done
  if [ "$(grep -c 'connected to Kestrov' /tmp/restart.log)" -ge 2 ]; then pass new_service_opened
  else fail new_service_opened "the new service was not opened"; fi
else
  fail service_loss_ends_the_link "never connected"; fail new_service_opened "never connected"
fi
kill $H 2>/dev/null; wait $H 2>/dev/null
# Bluetooth itself goes and comes back, and the link follows without a
# restart: both adapters powered off and on, then bluetoothd stopped and
# started (the peer with it, as its GATT server lives in bluetoothd).
connections() { grep -c 'connected to Kestrov' /tmp/states.log; }
"$BIN/kestrov-link-harness" --seconds 240 > /tmp/states.log 2>&1 & H=$!
if await /tmp/states.log 'harness: connection connected' 40; then
  kill $PEER_PID; wait $PEER_PID 2>/dev/null
  power_off 1; power_off 0
  await /tmp/states.log 'harness: connection bluetoothOff' 20
  check bluetooth_off_shown /tmp/states.log 'harness: connection bluetoothOff' "powering the adapters off showed no bluetoothOff"
  btmgmt --index 0 power on > /dev/null; btmgmt --index 1 power on > /dev/null
  start_peer
  for i in $(seq 200); do [ "$(connections)" -ge 2 ] && break; sleep 0.3; done
  if [ "$(connections)" -ge 2 ]; then pass bluetooth_on_found_again; else fail bluetooth_on_found_again "not reconnected after power on"; fi

  kill $PEER_PID; wait $PEER_PID 2>/dev/null
  kill $BTD_PID; wait $BTD_PID 2>/dev/null
  await /tmp/states.log 'harness: connection bluetoothStopped' 20
  check bluetoothd_stopped_shown /tmp/states.log 'harness: connection bluetoothStopped' \
    "stopping bluetoothd showed no bluetoothStopped: $(grep 'harness: connection' /tmp/states.log | tail -1)"
  /usr/libexec/bluetooth/bluetoothd -n >> /tmp/bluetoothd.log 2>&1 & BTD_PID=$!
  for i in $(seq 150); do
    python3 -c "import dbus,sys; o=dbus.Interface(dbus.SystemBus().get_object('org.bluez','/'),'org.freedesktop.DBus.ObjectManager').GetManagedObjects(); sys.exit(0 if '/org/bluez/hci1' in o else 1)" 2>/dev/null && break
    sleep 0.2
  done
  btmgmt --index 0 power on > /dev/null; btmgmt --index 1 power on > /dev/null
  start_peer
  for i in $(seq 300); do [ "$(connections)" -ge 3 ] && break; sleep 0.3; done
  if [ "$(connections)" -ge 3 ]; then pass bluetoothd_started_found_again; else fail bluetoothd_started_found_again "not reconnected after bluetoothd came back"; fi
else
  for name in bluetooth_off_shown bluetooth_on_found_again bluetoothd_stopped_shown bluetoothd_started_found_again; do
    fail $name "never connected"
  done
fi
kill $H 2>/dev/null; wait $H 2>/dev/null
cp /tmp/states.log "$VM_OUT/" 2>/dev/null
cp /tmp/away.log /tmp/restart.log /tmp/unpaired.log /tmp/bluetoothd.log "$VM_OUT/" 2>/dev/null
kill $PEER_PID $BTD_PID $BTVIRT_PID 2>/dev/null
