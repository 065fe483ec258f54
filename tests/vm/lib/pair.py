#!/usr/bin/python3
"""Pairs like a desktop's Bluetooth settings: finds the device that advertises
a service, then pairs it (Just Works) through an agent and trusts it.
  pair.py discover ADAPTER SERVICE_UUID   prints the device's object path
  pair.py pair DEVICE_PATH                pairs, trusts; prints "paired"
"""
import sys, time, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

BLUEZ = 'org.bluez'; PROPS = 'org.freedesktop.DBus.Properties'
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()

def spin(pred, timeout):
    ctx = GLib.MainContext.default(); end = time.monotonic() + timeout
    while time.monotonic() < end:
        while ctx.pending(): ctx.iteration(False)
        r = pred()
        if r: return r
        time.sleep(0.05)
    return None

def objects():
    return dbus.Interface(bus.get_object(BLUEZ, '/'), 'org.freedesktop.DBus.ObjectManager').GetManagedObjects()

class Agent(dbus.service.Object):
    @dbus.service.method('org.bluez.Agent1', in_signature='', out_signature='')
    def Release(self): pass
    @dbus.service.method('org.bluez.Agent1', in_signature='ou', out_signature='')
    def RequestConfirmation(self, dev, passkey): pass
    @dbus.service.method('org.bluez.Agent1', in_signature='o', out_signature='')
    def RequestAuthorization(self, dev): pass
    @dbus.service.method('org.bluez.Agent1', in_signature='os', out_signature='')
    def AuthorizeService(self, dev, uuid): pass
    @dbus.service.method('org.bluez.Agent1', in_signature='', out_signature='')
    def Cancel(self): pass

def discover(hci, service):
    path = '/org/bluez/' + hci
    dbus.Interface(bus.get_object(BLUEZ, path), PROPS).Set('org.bluez.Adapter1', 'Powered', dbus.Boolean(True))
    adapter = dbus.Interface(bus.get_object(BLUEZ, path), 'org.bluez.Adapter1')
    adapter.SetDiscoveryFilter({'Transport': 'le', 'UUIDs': dbus.Array([service], signature='s')})
    adapter.StartDiscovery()
    def found():
        for p, ifs in objects().items():
            d = ifs.get('org.bluez.Device1')
            if d and p.startswith(path + '/') and service in [str(u) for u in d.get('UUIDs', [])]: return p
    p = spin(found, 40)
    adapter.StopDiscovery()
    if not p: print('not found'); sys.exit(1)
    print(p)

def pair(path):
    Agent(bus, '/kestrov/agent')
    manager = dbus.Interface(bus.get_object(BLUEZ, '/org/bluez'), 'org.bluez.AgentManager1')
    manager.RegisterAgent('/kestrov/agent', 'NoInputNoOutput'); manager.RequestDefaultAgent('/kestrov/agent')
    device = dbus.Interface(bus.get_object(BLUEZ, path), 'org.bluez.Device1')
    props = dbus.Interface(bus.get_object(BLUEZ, path), PROPS)
    # Asynchronous: the agent answers from this same process.
    outcome = {}
    device.Pair(timeout=60, reply_handler=lambda: outcome.setdefault('ok', True),
                error_handler=lambda e: outcome.setdefault('error', str(e)))
    spin(lambda: outcome, 65)
    if not props.Get('org.bluez.Device1', 'Paired'): print('not paired:', outcome.get('error')); sys.exit(1)
    props.Set('org.bluez.Device1', 'Trusted', dbus.Boolean(True))
    print('paired')

if sys.argv[1] == 'discover': discover(sys.argv[2], sys.argv[3])
else: pair(sys.argv[2])
