# Sourced by scenarios: the system bus, two emulated LE controllers (btvirt
# over /dev/vhci) and one real bluetoothd driving both. hci0 and hci1 see
# each other. Sets BTD_PID and BTVIRT_PID.
modprobe bluetooth; modprobe hci_vhci || { echo "FAIL bluetooth: no hci_vhci in this kernel"; exit 1; }
mkdir -p /run/dbus; [ -S /run/dbus/system_bus_socket ] || dbus-daemon --system --fork
# Under TCG the kernel's HCI reset of a new controller can time out and that
# controller never registers: check through mgmt and start btvirt again.
for attempt in 1 2 3; do
  btvirt -L -l2 >> /tmp/btvirt.log 2>&1 & BTVIRT_PID=$!
  for i in $(seq 100); do [ -e /sys/class/bluetooth/hci1 ] && break; sleep 0.1; done; sleep 2
  [ "$(btmgmt info 2>/dev/null | grep -c 'Primary controller')" = 2 ] && break
  echo "btvirt attempt $attempt: a controller is missing; again"
  kill $BTVIRT_PID; wait $BTVIRT_PID 2>/dev/null; sleep 1
done
/usr/libexec/bluetooth/bluetoothd -n > /tmp/bluetoothd.log 2>&1 & BTD_PID=$!
for i in $(seq 150); do
  python3 -c "import dbus,sys; o=dbus.Interface(dbus.SystemBus().get_object('org.bluez','/'),'org.freedesktop.DBus.ObjectManager').GetManagedObjects(); sys.exit(0 if '/org/bluez/hci1' in o else 1)" 2>/dev/null && break
  sleep 0.2
done
