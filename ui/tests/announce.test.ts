import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, shallowRef } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import { announce, resetAnnouncer } from '../src/main/announce/announcer';
import LiveRegions from '../src/main/announce/LiveRegions.vue';
import NoticeText from '../src/main/controls/NoticeText.vue';
import { nothingHeard, statusNews, useStatusNews, type Heard } from '../src/main/status/statusNews';
import { initialDeviceState, initialUpdateState, type DeviceState, type UpdateState } from '../src/main/types';
import { updateNews } from '../src/main/updates/updateNews';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

let native: FakeNative;
const spoken = () =>
  native.posted.filter((p) => p.command === 'announce').map((p) => [p.args.text, p.args.urgent] as const);

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
  resetAnnouncer();
});
afterEach(() => {
  vi.useRealTimers();
  resetAnnouncer();
});

describe('the announcer', () => {
  it('leaves the notices to a shell that speaks them, and the regions empty', async () => {
    native.respond('announce', ok(null));
    const regions = mount(LiveRegions);
    announce('Kestrov: Connected.');
    announce("This file isn't a Kestrov firmware.", true);
    await flushPromises();
    expect(spoken()).toEqual([
      ['Kestrov: Connected.', false],
      ["This file isn't a Kestrov firmware.", true],
    ]);
    expect(regions.text()).toBe('');
  });

  it('without the shell command, puts each notice into its region as a new node', async () => {
    native.respond('announce', fail('Command announce not found'));
    const regions = mount(LiveRegions);
    announce('Starting the update…');
    await flushPromises();
    const first = regions.get('[role=status] p').element;
    expect(first.textContent).toBe('Starting the update…');
    // The same text again is news again: a new node, which the engine reports.
    announce('Starting the update…');
    await flushPromises();
    expect(regions.get('[role=status] p').element).not.toBe(first);
    announce("Couldn't save the diagnostics: disk full", true);
    await flushPromises();
    expect(regions.get('[role=alert]').text()).toBe("Couldn't save the diagnostics: disk full");
    // Asked once: from then on the page knows.
    expect(spoken()).toHaveLength(1);
    regions.unmount();
  });

  it('says nothing from a hidden window, and logs a shell that fails', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    announce('Kestrov: Not connected.');
    visibility.mockRestore();
    native.respond('announce', fail('no window'));
    announce('Battery 40%.');
    await flushPromises();
    expect(spoken()).toEqual([['Battery 40%.', false]]);
    expect(logLines(native, 'error')).toEqual(['announcing failed: no window']);
  });

  it('hears an error notice as an alert and an ok notice politely, each when its text comes', async () => {
    native.respond('announce', ok(null));
    const notice = mount(NoticeText, { props: { kind: 'error', text: '' } });
    await notice.setProps({ text: "Couldn't open the link: no browser" });
    const saved = mount(NoticeText, { props: { kind: 'ok', text: 'Saved to /home/me/report.txt' } });
    await flushPromises();
    expect(spoken()).toEqual([
      ["Couldn't open the link: no browser", true],
      ['Saved to /home/me/report.txt', false],
    ]);
    // The notice has no live role of its own: it is heard once, through the announcer.
    expect(notice.find('[role]').exists()).toBe(false);
    expect(saved.find('[role]').exists()).toBe(false);
  });
});

const connected = (battery: number, charging = false): DeviceState => ({
  ...initialDeviceState(),
  connection: 'connected',
  status: { battery, charging, state: 'ready', pointer: 'head', speech: 'on', scroll: false, drag: false },
});
const heardOf = (state: DeviceState): Heard => statusNews(nothingHeard(), state).heard;

describe('Status news', () => {
  it.each<[string, DeviceState, DeviceState, string[]]>([
    ['a connection', initialDeviceState(), connected(80), ['Kestrov: Connected.']],
    ['a lost connection', connected(80), initialDeviceState(), ['Kestrov: Not connected.']],
    [
      'pairing needed',
      connected(80),
      { ...initialDeviceState(), connection: 'needsPairing' },
      ['Kestrov: Connected, needs pairing again.'],
    ],
    ['a battery step down', connected(80), connected(79), ['Battery 79%.']],
    ['a value within the step', connected(79), connected(71), []],
    ['charging starts', connected(71), connected(71, true), ['Battery 71%, charging.']],
    ['a battery still measuring', connected(80), connected(-1), []],
    ['the same state', connected(55), connected(55), []],
  ])('%s', (_name, before, after, texts) => {
    expect(statusNews(heardOf(before), after).texts).toEqual(texts);
  });

  it('a first battery level comes with its connection, unspoken', () => {
    const heard = heardOf(initialDeviceState());
    const news = statusNews(heard, connected(64));
    expect(news.texts).toEqual(['Kestrov: Connected.']);
    expect(statusNews(news.heard, connected(63)).texts).toEqual([]);
  });

  it('speaks once the state rested, so a connection that drops and comes back says nothing', async () => {
    vi.useFakeTimers();
    native.respond('announce', ok(null));
    const device = shallowRef(connected(80));
    const host = mount(defineComponent({ setup: () => (useStatusNews(device), () => h('div')) }));
    device.value = initialDeviceState();
    await nextTick();
    vi.advanceTimersByTime(500);
    device.value = connected(80);
    await nextTick();
    vi.advanceTimersByTime(1000);
    expect(spoken()).toEqual([]);

    device.value = connected(69);
    await nextTick();
    vi.advanceTimersByTime(999);
    expect(spoken()).toEqual([]);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(spoken()).toEqual([['Battery 69%.', false]]);
    host.unmount();
  });
});

const update = (over: Partial<UpdateState>): UpdateState => ({ ...initialUpdateState(), version: '1.5.0', ...over });

describe('update news', () => {
  it.each<[string, UpdateState, UpdateState, { text: string; urgent: boolean } | null]>([
    ['the start', update({}), update({ state: 'starting' }), { text: 'Starting the update…', urgent: false }],
    [
      'sending',
      update({ state: 'starting' }),
      update({ state: 'sending', size: 10, done: 1 }),
      { text: 'Sending firmware 1.5.0 to Kestrov…', urgent: false },
    ],
    [
      'another percent',
      update({ state: 'sending', size: 10, done: 1 }),
      update({ state: 'sending', size: 10, done: 2 }),
      null,
    ],
    [
      'restarting',
      update({ state: 'verifying' }),
      update({ state: 'restarting' }),
      { text: 'Installed. Kestrov restarts now and connects again by itself…', urgent: false },
    ],
    [
      'done',
      update({ state: 'confirming' }),
      update({ state: 'done' }),
      { text: 'Done: Kestrov now runs firmware 1.5.0.', urgent: false },
    ],
    [
      'a failure, as an alert',
      update({ state: 'sending' }),
      update({ state: 'failed', error: 'Kestrov went silent.' }),
      { text: 'Kestrov went silent. Kestrov keeps its current firmware.', urgent: true },
    ],
    ['an outcome read when the page opens', update({}), update({ state: 'done' }), null],
  ])('%s', (_name, before, after, news) => {
    expect(updateNews(before, after)).toEqual(news);
  });
});
