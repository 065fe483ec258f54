import { bluetoothProblem } from '../status/bluetoothProblem';
import type { DeviceState, KeyClicksState, Settings } from '../types';

export interface KeyClicksStatus {
  /** Key clicks act on chords right now. */
  active: boolean;
  text: string;
  /** Why the keyboards can't be read, when that is what stops Key clicks. */
  problem?: string;
  /** The user can do something about access: show the help for it. */
  accessHelp?: boolean;
}

const typesAsUsual = 'Your keys type as usual.';

const keyboardsText: Record<string, string> = {
  access: "Key clicks can't read the keyboards yet. They start by themselves once they may.",
  stalled:
    'Key clicks let go of the keyboards because they stopped answering. Switch Key clicks off and on to take them again.',
  virtualKeyboard:
    "Key clicks let go of the keyboards because keys couldn't be passed on to the system. Switch Key clicks off and on to try again.",
  noVirtualKeyboard:
    "Key clicks pass your other keys on through the system's uinput module, and it isn't loaded. An administrator loads it with sudo modprobe uinput; then switch Key clicks off and on.",
  system: "Key clicks can't take over the keyboards. They try again when a keyboard is plugged in.",
  session:
    "Key clicks can't tell whether another user has this screen, so they leave the keyboards alone. They start by themselves once the system can tell.",
};

/**
 * Mirrors the native readiness rule, except that a device without a status
 * yet counts as active here.
 */
export function keyClicksStatus(
  settings: Settings | null,
  device: DeviceState,
  keyboards: KeyClicksState,
): KeyClicksStatus {
  const paused = (text: string): KeyClicksStatus => ({ active: false, text });
  if (!settings?.keyClicks) return paused(`Off. ${typesAsUsual}`);
  // Only a named problem counts: right after switching on, the keyboards are still being taken over.
  if (!keyboards.hookInstalled && keyboards.problem !== '')
    return {
      active: false,
      text: `${keyboardsText[keyboards.reason] ?? keyboardsText.system} ${typesAsUsual}`,
      problem: keyboards.problem,
      accessHelp: keyboards.reason === 'access' || keyboards.reason === 'noVirtualKeyboard',
    };
  if (device.connection === 'needsPairing')
    return paused(`Paused until Kestrov is paired again (see Status). ${typesAsUsual}`);
  const bluetooth = bluetoothProblem(device.connection);
  if (bluetooth) return paused(`Paused: ${bluetooth.reason} (see Status). ${typesAsUsual}`);
  if (device.connection !== 'connected') return paused(`Paused until Kestrov is connected. ${typesAsUsual}`);
  if (!device.commands)
    return paused("Paused: this Kestrov's firmware doesn't support Key clicks yet. Update Kestrov.");
  const status = device.status;
  if (status && status.state === 'standby') return paused(`Paused while Kestrov isn't worn. ${typesAsUsual}`);
  if (status && status.state !== 'ready') return paused(`Paused while Kestrov sleeps. ${typesAsUsual}`);
  let text = 'Active: press two keys together.';
  if (status?.drag) text += ' Drag is on.';
  if (status?.scroll) text += ' Scroll is on.';
  return { active: true, text };
}
