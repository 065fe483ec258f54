import { shallowRef, type ShallowRef } from 'vue';
import { errorText, invoke, listen, type Unlisten } from '../../bridge';

export interface SyncedStore<T> {
  value: ShallowRef<T>;
  stop(): void;
}

/**
 * A copy of one native record. It subscribes first and reads only once the
 * subscription is in place, so a change in between arrives either way.
 */
export function syncedStore<T>(
  event: string,
  readCommand: string,
  initial: T,
  onReadError: (error: string) => void = () => {},
): SyncedStore<T> {
  const value = shallowRef(initial) as ShallowRef<T>;
  let unlisten: Unlisten | undefined;
  let stopped = false;

  listen<T>(event, (payload) => {
    value.value = payload;
  })
    .then((stop) => {
      unlisten = stop;
      if (stopped) {
        stop();
        return undefined;
      }
      return invoke<T>(readCommand).then((current) => {
        if (!stopped) value.value = current;
      });
    })
    .catch((error) => {
      if (!stopped) onReadError(errorText(error));
    });

  return {
    value,
    stop() {
      stopped = true;
      unlisten?.();
    },
  };
}
