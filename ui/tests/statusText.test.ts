import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { gestureLabels } from '../src/main/gestures';
import {
  batteryText,
  capitalized,
  connectionText,
  lastCommandParts,
  pointerText,
  speechText,
  stateText,
  statusHint,
} from '../src/main/status/statusText';
import type { DeviceEvent } from '../src/main/types';

describe('status texts', () => {
  it.each([
    ['connected', 'Connected'],
    ['noService', 'Connected, needs an update'],
    ['incompatible', 'Connected, needs an update'],
    ['needsPairing', 'Connected, needs pairing again'],
    ['unsupported', 'Not available'],
    ['bluetoothOff', 'Bluetooth is off'],
    ['noAdapter', 'No Bluetooth adapter'],
    ['bluetoothStopped', 'Bluetooth service not running'],
    ['noSystemBus', "Can't reach the system bus"],
    ['searching', 'Not connected'],
    ['somethingNew', 'Not connected'],
  ])('connection %s reads %s', (connection, text) => {
    expect(connectionText(connection)).toBe(text);
  });

  it.each([
    [-1, false, 'Measuring…'],
    [-5, true, 'Measuring…'],
    [0, false, '0%'],
    [87, false, '87%'],
    [100, true, '100%, charging'],
  ])('battery %i charging %s reads %s', (battery, charging, text) => {
    expect(batteryText({ battery, charging })).toBe(text);
  });

  it.each([
    ['ready', 'Ready'],
    ['sleeping', 'Sleeping (pointer paused)'],
    ['standby', 'Standby (not worn)'],
    ['calibrating', 'Calibrating'],
    ['', ''],
  ])('state %j reads %j', (state, text) => {
    expect(stateText(state)).toBe(text);
  });

  it.each([
    ['on', 'On'],
    ['off', 'Off'],
    ['unavailable', 'Unavailable'],
    ['muted', 'Muted'],
  ])('speech %s reads %s', (speech, text) => {
    expect(speechText(speech)).toBe(text);
  });

  it.each([
    [false, false, 'Head'],
    [true, false, 'Head, scrolling'],
    [false, true, 'Head, dragging'],
    [true, true, 'Head, scrolling, dragging'],
  ])('pointer with scroll %s and drag %s reads %s', (scroll, drag, text) => {
    expect(pointerText({ pointer: 'head', scroll, drag })).toBe(text);
  });

  it('upper-cases a first letter outside ASCII and leaves the rest', () => {
    expect(capitalized('élan vital')).toBe('Élan vital');
    expect(capitalized('readY')).toBe('ReadY');
  });

  it('does not mistake inherited object keys for known values', () => {
    expect(stateText('constructor')).toBe('Constructor');
    expect(speechText('toString')).toBe('ToString');
  });
});

describe('last command', () => {
  // The words come with the event; the suffix is one of a few, so the page can lay it out apart.
  const cases: [DeviceEvent | null, [string, string] | null][] = [
    [null, null],
    [{ n: 1, type: 'voice', text: 'open mail' }, ['\u201copen mail\u201d', ' (voice command)']],
    [{ n: 2, type: 'gesture', name: 'center' }, ['Nod: center', '']],
    [{ n: 3, type: 'gesture', name: 'sleep' }, ['Head shake: sleep', '']],
    [{ n: 4, type: 'gesture', name: 'wake' }, ['Head shake: wake up', '']],
    [{ n: 11, type: 'gesture', name: 'toString' }, ['ToString', ' (head gesture)']],
    [{ n: 5, type: 'gesture', name: 'tilt' }, ['Tilt', ' (head gesture)']],
    [{ n: 6, type: 'button' }, ['Button', '']],
    [{ n: 7, type: 'voice' }, ['Voice', '']],
    [{ n: 8, type: 'gesture' }, ['Gesture', '']],
    [{ n: 9, type: 'voice', text: '' }, ['Voice', '']],
    [{ n: 10, type: 'gesture', name: '' }, ['Gesture', '']],
  ];
  it.each(cases)('%j reads %j', (event, parts) => {
    const found = lastCommandParts(event);
    expect(found && [found.words, found.suffix]).toEqual(parts);
  });

  it('names each gesture as the label beside the pointer does', () => {
    // The labels come from the native side: one set of names for both.
    const native = readFileSync(join(__dirname, '../../src/ble/link/connection.cpp'), 'utf8');
    const shown = Object.fromEntries(
      [...native.matchAll(/name == "(\w+)"\)\s*showFeedback\(feedback::FeedbackKind::Gesture, "([^"]+)"\)/g)].map(
        (m) => [m[1], m[2]],
      ),
    );
    expect(shown).toEqual(gestureLabels);
  });
});

describe('status hint', () => {
  const info = (protocol: number) => ({ protocol, firmware: '2.0.0', id: 'K-1' });
  it.each([
    ['searching', null, /^Looking for Kestrov… Switch Kestrov on/],
    ['noService', null, /^This Kestrov's firmware doesn't work with the app yet/],
    ['needsPairing', null, /^Kestrov was updated and this computer still uses its old details/],
    ['incompatible', info(2), /^This Kestrov needs a newer Kestrov Companion: update the app\.$/],
    ['incompatible', info(0), /^This Kestrov's firmware is older than this app expects: update Kestrov\.$/],
    ['incompatible', null, /^This Kestrov's firmware is older than this app expects/],
    ['unsupported', null, /^Connecting to Kestrov isn't supported on this system yet\.$/],
    ['bluetoothOff', null, /^Bluetooth is turned off on this computer\. Turn it on in the Bluetooth settings/],
    ['noAdapter', null, /^This computer has no Bluetooth adapter\. Plug one in/],
    ['bluetoothStopped', null, /^The Bluetooth service isn't running on this computer\. Start it/],
    ['noSystemBus', null, /^The app reaches Bluetooth through the system's message bus \(D-Bus\)/],
  ] as const)('%s with info %j', (connection, deviceInfo, hint) => {
    expect(statusHint({ connection, info: deviceInfo })).toMatch(hint);
  });

  it.each(['connected', 'somethingNew'])('%s has no hint', (connection) => {
    expect(statusHint({ connection, info: null })).toBeNull();
  });
});
