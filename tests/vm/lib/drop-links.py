#!/usr/bin/python3
"""Ends every link an adapter holds, as a device that walks away would, and
waits until no adapter shows a device connected.
  drop-links.py ADAPTER    prints "links dropped", or what stayed connected
Under load, powering an emulated controller off can fail partway (the kernel
logs "Opcode 0x2006 failed") and leave its link up, and no supervision timeout
ever ends an emulated link: so the link is ended here first, from the device's
side, as a device that is switched off ends it.
"""
import sys, time, dbus

BLUEZ = 'org.bluez'
bus = dbus.SystemBus()

def connected(prefix):
    objects = dbus.Interface(bus.get_object(BLUEZ, '/'), 'org.freedesktop.DBus.ObjectManager').GetManagedObjects()
    return [str(p) for p, ifs in objects.items()
            if p.startswith(prefix) and ifs.get('org.bluez.Device1', {}).get('Connected')]

for path in connected('/org/bluez/%s/' % sys.argv[1]):
    try:
        dbus.Interface(bus.get_object(BLUEZ, path), 'org.bluez.Device1').Disconnect(timeout=20)
    except dbus.DBusException as e:
        print('disconnecting %s: %s' % (path, e))
end = time.monotonic() + 20
while connected('/org/bluez/') and time.monotonic() < end:
    time.sleep(0.1)
left = connected('/org/bluez/')
print('still connected: ' + ' '.join(left) if left else 'links dropped')
sys.exit(1 if left else 0)
