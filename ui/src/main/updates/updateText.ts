import type { UpdateState } from '../types';

const runningStages = ['starting', 'sending', 'verifying', 'restarting', 'confirming'];

export const isRunning = (update: UpdateState) => runningStages.includes(update.state);

/**
 * Compares dotted version numbers from the left, a missing part counting as
 * 0; null when either isn't made of numbers and dots alone.
 */
export function compareVersions(a: string, b: string): number | null {
  const parts = (text: string) => {
    const trimmed = text.trim();
    return /^\d+(\.\d+)*$/.test(trimmed) ? trimmed.split('.').map((p) => BigInt(p)) : null;
  };
  const left = parts(a);
  const right = parts(b);
  if (!left || !right) return null;
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0n;
    const y = right[i] ?? 0n;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

/** Whole percent of the file the device has taken; 0 before the size is known. */
export function percentDone(update: Pick<UpdateState, 'done' | 'size'>): number {
  if (update.size <= 0) return 0;
  return Math.min(100, Math.floor((update.done * 100) / update.size));
}

/** How full the bar is while an update runs. */
export function barPercent(update: UpdateState): number {
  if (update.state === 'sending') return percentDone(update);
  return update.state === 'starting' ? 0 : 100;
}

export function progressText(update: UpdateState): string {
  switch (update.state) {
    case 'starting':
      return 'Starting the update…';
    case 'sending':
      return `Sending firmware ${update.version} to Kestrov: ${percentDone(update)}%`;
    case 'verifying':
      return 'Kestrov is checking the new firmware…';
    case 'restarting':
      return 'Installed. Kestrov restarts now and connects again by itself…';
    case 'confirming':
      return 'Kestrov is back with the new firmware and keeps it once it has stayed connected for 10 seconds…';
    default:
      return '';
  }
}

// What the native side says when the device never came back after the
// update: which firmware it runs is unknown, so nothing is said about it.
export const didNotComeBack =
  "Kestrov didn't come back after the update, so the app can't tell whether it kept the new firmware. Status shows the firmware it runs once it's connected again.";

/** The transfer can still be stopped: the device hasn't taken every byte yet. */
export const canCancel = (update: UpdateState) =>
  update.state === 'starting' || (update.state === 'sending' && (update.size <= 0 || update.done < update.size));

/** What the live region says: the stage alone, so it speaks once per stage, not once per percent. */
export function stageAnnouncement(update: UpdateState): string {
  if (update.state === 'sending') return `Sending firmware ${update.version} to Kestrov…`;
  return progressText(update);
}

export interface Outcome {
  kind: 'ok' | 'error' | 'plain';
  text: string;
}

/** How the last update ended, or null when there is nothing to say. */
export function outcome(update: UpdateState): Outcome | null {
  switch (update.state) {
    case 'done':
      return { kind: 'ok', text: `Done: Kestrov now runs firmware ${update.version}.` };
    case 'unconfirmed':
      return {
        kind: 'error',
        text: `Kestrov runs firmware ${update.version} but didn't confirm it. When Kestrov restarts, it goes back to its previous firmware.`,
      };
    case 'failed':
      if (update.error === didNotComeBack) return { kind: 'error', text: didNotComeBack };
      return { kind: 'error', text: `${update.error ?? ''} Kestrov keeps its current firmware.`.trimStart() };
    case 'cancelled':
      return { kind: 'plain', text: 'Update cancelled. Kestrov keeps its current firmware.' };
    default:
      return null;
  }
}

export function unavailableNote(running: boolean, connected: boolean, updates: boolean): string | null {
  if (running) return null;
  if (connected && !updates) return 'This Kestrov needs one update over USB before it can take updates from this app.';
  if (!connected) return 'Connect Kestrov to install an update.';
  return null;
}
