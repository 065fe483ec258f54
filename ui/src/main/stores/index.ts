import type { ShallowRef } from 'vue';
import { logError } from '../../bridge';
import {
  initialDeviceSettings,
  initialDeviceState,
  initialUpdateState,
  type DeviceSettings,
  type DeviceState,
  type KeyClicksState,
  type Settings,
  type TrayState,
  type UpdateState,
} from '../types';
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

export const useDeviceSettings = (): ShallowRef<DeviceSettings> =>
  shared('deviceSettings', () => syncedStore('kestrov:settings', 'kestrov_settings', initialDeviceSettings()));

export const useFirmwareUpdate = (): ShallowRef<UpdateState> =>
  shared('firmwareUpdate', () => syncedStore('kestrov:update', 'kestrov_update_state', initialUpdateState()));

const keyClicksStateCommand = 'key_clicks_state';

/**
 * Whether Key clicks can read the keyboards. A native side without the
 * command is taken as able to: it has no way to say otherwise.
 */
export const useKeyClicksState = (): ShallowRef<KeyClicksState> =>
  shared('keyClicksState', () =>
    syncedStore<KeyClicksState>(
      'key_clicks:state',
      keyClicksStateCommand,
      { hookInstalled: true, problem: '', reason: '' },
      (error) => {
        if (error !== `Command ${keyClicksStateCommand} not found`)
          void logError(`reading the key clicks state failed: ${error}`);
      },
    ),
  );

const trayStateCommand = 'tray_state';

/** Whether the desktop shows the tray icon. A native side without the command has one. */
export const useTrayState = (): ShallowRef<TrayState> =>
  shared('trayState', () =>
    syncedStore<TrayState>('tray:state', trayStateCommand, { visible: true }, (error) => {
      if (error !== `Command ${trayStateCommand} not found`) void logError(`reading the tray state failed: ${error}`);
    }),
  );

/** Forgets every store; the next use subscribes and reads afresh. */
export function disposeStores(): void {
  for (const store of stores.values()) store.stop();
  stores.clear();
}
