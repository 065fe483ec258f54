import type { ShallowRef } from 'vue';
import { logError } from '../../bridge';
import { initialDeviceState, type DeviceState, type Settings } from '../types';
import { syncedStore, type SyncedStore } from './syncedStore';

// One store per record for the whole page load, created when first used.
const stores = new Map<string, SyncedStore<unknown>>();

function shared<T>(key: string, create: () => SyncedStore<T>): ShallowRef<T> {
  let store = stores.get(key) as SyncedStore<T> | undefined;
  if (!store) {
    store = create();
    stores.set(key, store as SyncedStore<unknown>);
  }
  return store.value;
}

export const useDeviceState = (): ShallowRef<DeviceState> =>
  shared('deviceState', () => syncedStore('kestrov:state', 'kestrov_state', initialDeviceState()));

export const useSettings = (): ShallowRef<Settings | null> =>
  shared('settings', () =>
    syncedStore<Settings | null>('settings:changed', 'get_settings', null, (error) => {
      void logError(`reading the settings failed: ${error}`);
    }),
  );

/** Forgets every store; the next use subscribes and reads afresh. */
export function disposeStores(): void {
  for (const store of stores.values()) store.stop();
  stores.clear();
}
