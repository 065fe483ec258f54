import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { disposeStores, useDeviceState, useSettings } from '../src/main/stores';
import { initialDeviceState, type DeviceState, type Settings } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

let native: FakeNative;

const settings = (theme: Settings['theme']): Settings => ({
  keyClicks: false,
  chordWindowMs: 50,
  feedback: true,
  feedbackMs: 1000,
  theme,
  lowBatteryNotice: true,
});
const connected = (battery: number): DeviceState => ({
  ...initialDeviceState(),
  connection: 'connected',
  name: 'Kestrov',
  status: { battery, charging: false, state: 'ready', pointer: 'head', speech: 'on', scroll: false, drag: false },
});

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
});

afterEach(() => disposeStores());

describe('synced stores', () => {
  it('start from the initial device state and are shared by every user', async () => {
    const first = useDeviceState();
    const second = useDeviceState();
    expect(first.value).toEqual(initialDeviceState());
    await flushPromises();
    expect(second).toBe(first);
    expect(native.commands()).toEqual(['kestrov_state']);
  });

  it.each([
    ['device state', () => useDeviceState(), 'kestrov:state', 'kestrov_state', connected(40), connected(41)],
    ['settings', () => useSettings(), 'settings:changed', 'get_settings', settings('dark'), settings('light')],
  ] as const)(
    '%s: a change between read and reply is not lost, the reply wins, later events replace it',
    async (_name, use, event, command, duringRead, replied) => {
      // The change is published just as the read goes out: only a store that
      // already listens can catch it.
      native.respond(command, () => {
        native.emit(event, duringRead);
        return undefined;
      });
      const store = use();
      await flushPromises();
      expect(store.value).toEqual(duringRead);

      native.settle(command, ok(replied));
      await flushPromises();
      expect(store.value).toEqual(replied);

      native.emit(event, duringRead);
      expect(store.value).toEqual(duringRead);
    },
  );

  it('a failed settings read is logged, the store stays unloaded until an event', async () => {
    native.respond('get_settings', fail('Command get_settings not found'));
    const store = useSettings();
    await flushPromises();
    expect(store.value).toBeNull();
    expect(logLines(native, 'error')).toEqual(['reading the settings failed: Command get_settings not found']);

    native.emit('settings:changed', settings('light'));
    expect(store.value).toEqual(settings('light'));
  });

  it('a failed device state read keeps the initial value and logs nothing', async () => {
    native.respond('kestrov_state', fail('boom'));
    const store = useDeviceState();
    await flushPromises();
    expect(store.value).toEqual(initialDeviceState());
    expect(logLines(native)).toEqual([]);
  });

  it('a disposed store ignores a late reply and further events', async () => {
    const store = useDeviceState();
    await flushPromises();
    disposeStores();
    native.settle('kestrov_state', ok(connected(10)));
    native.emit('kestrov:state', connected(11));
    await flushPromises();
    expect(store.value).toEqual(initialDeviceState());
  });
});
