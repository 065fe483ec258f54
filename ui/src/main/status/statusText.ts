import { gestureLabels } from '../gestures';
import type { DeviceEvent, DeviceState, DeviceStatus } from '../types';
import { bluetoothProblem } from './bluetoothProblem';

export function capitalized(text: string): string {
  const [first = '', ...rest] = Array.from(text);
  return first.toUpperCase() + rest.join('');
}

function named(table: Record<string, string>, value: string): string {
  return Object.hasOwn(table, value) ? table[value] : capitalized(value);
}

export function connectionText(connection: string): string {
  const bluetooth = bluetoothProblem(connection);
  if (bluetooth) return bluetooth.label;
  switch (connection) {
    case 'connected':
      return 'Connected';
    case 'noService':
    case 'incompatible':
      return 'Connected, needs an update';
    case 'needsPairing':
      return 'Connected, needs pairing again';
    case 'unsupported':
      return 'Not available';
    default:
      return 'Not connected';
  }
}

export function batteryText(status: Pick<DeviceStatus, 'battery' | 'charging'>): string {
  if (status.battery < 0) return 'Measuring…';
  return status.charging ? `${status.battery}%, charging` : `${status.battery}%`;
}

export const stateText = (state: string) =>
  named({ ready: 'Ready', sleeping: 'Sleeping (pointer paused)', standby: 'Standby (not worn)' }, state);

export function pointerText(status: Pick<DeviceStatus, 'pointer' | 'scroll' | 'drag'>): string {
  const parts = [capitalized(status.pointer)];
  if (status.scroll) parts.push('scrolling');
  if (status.drag) parts.push('dragging');
  return parts.join(', ');
}

export const speechText = (speech: string) => named({ on: 'On', off: 'Off', unavailable: 'Unavailable' }, speech);

/**
 * The last command's text in two parts: the words that come with the event,
 * then what it was, which is one of a few; null when the device reported none yet.
 */
export function lastCommandParts(event: DeviceEvent | null): { words: string; suffix: string } | null {
  if (!event) return null;
  // Without its text or name the event still gets a readable line, not empty quotes.
  if (event.type === 'voice' && event.text) return { words: `\u201c${event.text}\u201d`, suffix: ' (voice command)' };
  if (event.type === 'gesture' && event.name)
    // A known gesture's name already says it is one.
    return Object.hasOwn(gestureLabels, event.name)
      ? { words: gestureLabels[event.name], suffix: '' }
      : { words: capitalized(event.name), suffix: ' (head gesture)' };
  return { words: capitalized(event.type), suffix: '' };
}

/** Newest protocol this app speaks. */
export const appProtocol = 1;

export function statusHint(state: Pick<DeviceState, 'connection' | 'info'>): string | null {
  const bluetooth = bluetoothProblem(state.connection);
  if (bluetooth) return bluetooth.hint;
  switch (state.connection) {
    case 'searching':
      return 'Looking for Kestrov… Switch Kestrov on and pair it with this computer in the Bluetooth settings. Kestrov works without this app.';
    case 'noService':
      return "This Kestrov's firmware doesn't work with the app yet: update Kestrov. Already up to date? Remove Kestrov in the Bluetooth settings and pair it again.";
    case 'needsPairing':
      return "Kestrov was updated and this computer still uses its old details. Kestrov keeps working, but the app can't reach it until you pair again: remove Kestrov in the Bluetooth settings, forget this computer on Kestrov (System > Devices), then pair Kestrov again.";
    case 'incompatible':
      return (state.info?.protocol ?? 0) > appProtocol
        ? 'This Kestrov needs a newer Kestrov Companion: update the app.'
        : "This Kestrov's firmware is older than this app expects: update Kestrov.";
    case 'unsupported':
      return "Connecting to Kestrov isn't supported on this system yet.";
    default:
      return null;
  }
}
