import { onBeforeUnmount, shallowRef, watch, type ShallowRef } from 'vue';
import type { DeviceSettings } from '../types';
import { settledKeys } from './settingFormat';

/** How long a value the device hasn't confirmed is shown before the device's own value is back. */
export const pendingTimeoutMs = 2000;

/**
 * Values the user just chose, shown until the device reports its own: it
 * confirms, answers another value, or stays silent past the timeout.
 */
export function usePendingValues(deviceSettings: ShallowRef<DeviceSettings>) {
  const pending = shallowRef<ReadonlyMap<string, number>>(new Map());
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const without = (keys: string[]) => {
    if (keys.length === 0) return;
    const next = new Map(pending.value);
    for (const key of keys) next.delete(key);
    pending.value = next;
  };

  function set(key: string, value: number) {
    pending.value = new Map(pending.value).set(key, value);
  }

  function drop(key: string, onlyIf?: number) {
    if (onlyIf === undefined || pending.value.get(key) === onlyIf) without([key]);
  }

  /** A value on its way to the device: it gives up on it after the timeout. */
  function expect(key: string, value: number) {
    set(key, value);
    const timer = setTimeout(() => {
      timers.delete(timer);
      drop(key, value);
    }, pendingTimeoutMs);
    timers.add(timer);
  }

  watch(
    () => deviceSettings.value.values,
    (after, before) => without(settledKeys(pending.value, before ?? {}, after ?? {})),
  );

  onBeforeUnmount(() => {
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
  });

  return { pending, set, drop, expect };
}
