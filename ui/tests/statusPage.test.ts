import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import StatusPage from '../src/main/pages/StatusPage.vue';
import { disposeStores } from '../src/main/stores';
import { initialDeviceState, type DeviceState, type DeviceStatus } from '../src/main/types';
import { installFakeNative, ok, type FakeNative } from './fakeNative';

let native: FakeNative;
let wrapper: VueWrapper;

const status: DeviceStatus = {
  battery: 76,
  charging: true,
  state: 'sleeping',
  pointer: 'head',
  speech: 'unavailable',
  scroll: true,
  drag: false,
};
const info = { protocol: 1, firmware: '1.4.2', id: 'KV-0042' };

beforeEach(async () => {
  native = installFakeNative();
  native.respond('kestrov_state', ok(initialDeviceState()));
  wrapper = mount(StatusPage);
  await flushPromises();
});

afterEach(() => {
  wrapper.unmount();
  disposeStores();
});

function rows(): [string, string][] {
  const terms = wrapper.findAll('dt').map((d) => d.text());
  // What the eye reads: a no-break space looks like any other.
  const values = wrapper.findAll('dd').map((d) => d.text().replaceAll('\u00a0', ' '));
  return terms.map((t, i) => [t, values[i]]);
}

async function show(state: Partial<DeviceState>) {
  native.emit('kestrov:state', { ...initialDeviceState(), ...state });
  await flushPromises();
}

describe('Status page', () => {
  it('before any answer shows not connected with the searching hint', () => {
    expect(rows()).toEqual([['Connection', 'Not connected']]);
    expect(wrapper.get('.dot').classes()).not.toContain('ok');
    expect(wrapper.get('.hint').text()).toMatch(/^Looking for Kestrov…/);
  });

  it('while connected shows every row, a green dot and no hint', async () => {
    await show({
      connection: 'connected',
      info,
      status,
      lastEvent: { n: 3, type: 'voice', text: 'scroll down' },
      commands: true,
    });
    expect(rows()).toEqual([
      ['Connection', 'Connected'],
      ['Battery', '76%, charging'],
      ['State', 'Sleeping (pointer paused)'],
      ['Pointer mode', 'Head, scrolling'],
      ['Speech', 'Unavailable'],
      ['Last command', '\u201cscroll down\u201d (voice command)'],
    ]);
    expect(wrapper.get('.dot').classes()).toContain('ok');
    expect(wrapper.find('.hint').exists()).toBe(false);
  });

  it('without a last event shows a muted dash', async () => {
    await show({ connection: 'connected', info, status });
    const last = wrapper.findAll('dd').at(-1)!;
    expect(last.text()).toBe('–');
    expect(last.classes()).toContain('muted');
  });

  it.each([
    ['incompatible', { ...info, protocol: 2 }, 'Connected, needs an update', /needs a newer Kestrov Companion/],
    ['needsPairing', null, 'Connected, needs pairing again', /pair again/],
    ['unsupported', null, 'Not available', /isn't supported on this system yet/],
    ['bluetoothOff', null, 'Bluetooth is off', /Turn it on/],
    ['noAdapter', null, 'No Bluetooth adapter', /Plug one in/],
    ['bluetoothStopped', null, 'Bluetooth service not running', /Start it/],
    [
      'noSystemBus',
      null,
      "Can't reach the system bus",
      /Start the D-Bus service .* or run the app outside the container/,
    ],
  ] as const)('%s shows only the connection row and its hint', async (connection, deviceInfo, text, hint) => {
    await show({ connection, info: deviceInfo, status });
    expect(rows()).toEqual([['Connection', text]]);
    expect(wrapper.get('.hint').text()).toMatch(hint);
  });

  it("lays a voice command's words out apart from the rest, with no space to break at", async () => {
    // Each distinct text with a breakable space costs the page's process memory for good.
    await show({
      connection: 'connected',
      info,
      status,
      lastEvent: { n: 4, type: 'voice', text: 'scroll \t down\nnow' },
    });
    const nodes = [...wrapper.findAll('dd').at(-1)!.element.childNodes];
    expect(nodes.map((n) => [n.nodeName, n.textContent])).toEqual([
      ['SPAN', '\u201cscroll\u00a0down\u00a0now\u201d'],
      ['#text', ' (voice command)'],
    ]);
  });

  it('shows a device text as text, never as markup', async () => {
    const text = '<img src=x onerror="window.__pwned=1">';
    await show({
      connection: 'connected',
      info,
      status: { ...status, state: text },
      lastEvent: { n: 1, type: 'voice', text },
    });
    expect(wrapper.find('img').exists()).toBe(false);
    expect(rows().at(-1)![1]).toBe(`\u201c${text}\u201d (voice command)`);
  });
});
