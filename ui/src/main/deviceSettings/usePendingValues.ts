import { onBeforeUnmount, shallowRef, watch, type ShallowRef } from 'vue';
import type { DeviceSettings } from '../types';
import { deviceValue } from './settingFormat';

/** How long the device has to confirm a value before the page says it didn't. */
export const pendingTimeoutMs = 2000;
/** A slider preview whose release never came goes after this long without movement. */
export const previewTimeoutMs = 10000;

/**
 * Values the user just chose, shown until the device reports its own. The
 * device may confirm an earlier send of a key after a later one left, so
 * each key remembers what is still on its way.
 */
export function usePendingValues(deviceSettings: ShallowRef<DeviceSettings>, unconfirmed: (key: string) => void) {
  const pending = shallowRef<ReadonlyMap<string, number>>(new Map());
  const inFlight = new Map<string, number[]>();
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  const restartTimer = (key: string, ms: number, fire: () => void) => {
    clearTimeout(timers.get(key));
    timers.set(
      key,
      setTimeout(() => {
        timers.delete(key);
        fire();
      }, ms),
    );
  };

  function set(key: string, value: number) {
    pending.value = new Map(pending.value).set(key, value);
  }

  function forget(key: string) {
    clearTimeout(timers.get(key));
    timers.delete(key);
    inFlight.delete(key);
    if (!pending.value.has(key)) return;
    const next = new Map(pending.value);
    next.delete(key);
    pending.value = next;
  }

  /** A slider being dragged: nothing is on its way yet. */
  function preview(key: string, value: number) {
    set(key, value);
    restartTimer(key, previewTimeoutMs, () => {
      if (!inFlight.get(key)?.length) forget(key);
    });
  }

  /** A value on its way to the device. */
  function expect(key: string, value: number) {
    set(key, value);
    inFlight.set(key, [...(inFlight.get(key) ?? []), value]);
    restartTimer(key, pendingTimeoutMs, () => {
      if (pending.value.get(key) === value) unconfirmed(key);
    });
  }

  /** A send that never reached the device: only its own value goes. */
  function failed(key: string, value: number) {
    const left = (inFlight.get(key) ?? []).filter((v) => v !== value);
    inFlight.set(key, left);
    if (pending.value.get(key) === value) forget(key);
  }

  watch(
    () => deviceSettings.value.values,
    (after, before) => {
      for (const [key, value] of pending.value) {
        const now = deviceValue(after ?? {}, key);
        if (now === value) {
          forget(key);
          continue;
        }
        if (now === deviceValue(before ?? {}, key)) continue;
        const sent = inFlight.get(key) ?? [];
        const at = now === undefined ? -1 : sent.indexOf(now);
        // An earlier send confirmed: the later value is still on its way.
        if (at >= 0) inFlight.set(key, sent.slice(at + 1));
        else forget(key);
      }
    },
  );

  onBeforeUnmount(() => {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  });

  return { pending, preview, expect, failed };
}
