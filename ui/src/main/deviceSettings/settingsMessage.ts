import { bluetoothProblem } from '../status/bluetoothProblem';
import type { DeviceSettings, DeviceState } from '../types';

/** What the settings page says instead of the settings, or null when it can show them. */
export function settingsMessage(connection: DeviceState['connection'], state: DeviceSettings['state']): string | null {
  if (connection === 'searching') return 'Connect Kestrov to see and change its settings here.';
  if (connection === 'needsPairing')
    return 'Pair Kestrov with this computer again before its settings can show here (see Status).';
  // Without Bluetooth no firmware update helps; Status says the same.
  if (connection === 'unsupported') return "Connecting to Kestrov isn't supported on this system yet.";
  const bluetooth = bluetoothProblem(connection);
  if (bluetooth) return `${bluetooth.fix} to see Kestrov's settings here (see Status).`;
  if (connection !== 'connected') return 'Kestrov needs an update before its settings can show here (see Status).';
  switch (state) {
    case 'ready':
      return null;
    case 'loading':
      return "Reading Kestrov's settings…";
    case 'failed':
      return "Couldn't read Kestrov's settings. Switch Kestrov off and on to try again. If it keeps happening, save diagnostics in Help & About.";
    default:
      return "This Kestrov's firmware can't share its settings yet: update Kestrov. You can still change every setting on Kestrov itself.";
  }
}
