import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import KestrovSettingsPage from '../src/main/pages/KestrovSettingsPage.vue';
import { formatSetting, groupSettings, settingValue, settledKeys } from '../src/main/deviceSettings/settingFormat';
import { settingsMessage } from '../src/main/deviceSettings/settingsMessage';
import { disposeStores } from '../src/main/stores';
import { initialDeviceState, type DeviceSettings, type SettingItem } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

const item = (over: Partial<SettingItem>): SettingItem => ({
  i: 0,
  key: 'k',
  group: 'G',
  title: 'T',
  kind: 'number',
  default: 0,
  min: 0,
  max: 10,
  step: 1,
  decimals: 0,
  unit: '',
  zero: '',
  format: '',
  choices: [],
  shownIf: null,
  detail: '',
  ...over,
});

describe('formatSetting', () => {
  it.each([
    ['toggle 2 is on', item({ kind: 'toggle' }), 2, 'On'],
    ['toggle 0 is off', item({ kind: 'toggle', zero: 'never' }), 0, 'Off'],
    ['choice by index', item({ kind: 'choice', choices: ['Off', 'Auto'] }), 1, 'Auto'],
    ['choice out of range', item({ kind: 'choice', choices: ['Off', 'Auto'] }), 5, '5'],
    ['choice below range', item({ kind: 'choice', choices: ['Off', 'Auto'] }), -1, '-1'],
    ['choice 0 ignores zero', item({ kind: 'choice', choices: ['Off'], zero: 'none' }), 0, 'Off'],
    ['zero text without unit', item({ zero: 'never', unit: 'min' }), 0, 'never'],
    ['hm', item({ format: 'hm' }), 125, '2:05 h'],
    ['hm under an hour', item({ format: 'hm' }), 45, '0:45 h'],
    ['hm with a unit', item({ format: 'hm', unit: 'h' }), 60, '1:00 h'],
    ['decimals with a unit', item({ decimals: 1, unit: 's' }), 15, '1.5 s'],
    ['decimals keep their zeros', item({ decimals: 3, unit: 's' }), 800, '0.800 s'],
    ['negative number with unit', item({ unit: 'dB' }), -6, '-6 dB'],
    ['other format changes nothing', item({ format: 'x' }), 7, '7'],
    ['unknown kind formats as a number', item({ kind: 'colour', unit: 'K' }), 6500, '6500 K'],
  ])('%s', (_name, setting, value, text) => {
    expect(formatSetting(setting, value)).toBe(text);
  });
});

describe('groups and the hidden note', () => {
  const mode = item({ key: 'mode', group: 'Power', title: 'Mode', kind: 'choice', choices: ['Off', 'Auto'] });
  const auto = (key: string, group = 'Power') => item({ key, group, title: key, shownIf: { k: 'mode', v: 1 } });

  it('three hidden items with one condition give one note naming the formatted value', () => {
    const groups = groupSettings([mode, auto('a'), auto('b'), auto('c')], { mode: 0 });
    expect(groups).toEqual([{ name: 'Power', items: [mode], note: '3 more settings show when Mode is Auto.' }]);
  });

  it('one hidden item says so in the singular, and shown items get no note', () => {
    expect(groupSettings([mode, auto('a')], { mode: 0 })[0].note).toBe('1 more setting shows when Mode is Auto.');
    expect(groupSettings([mode, auto('a')], { mode: 1 })[0]).toMatchObject({ items: [mode, auto('a')], note: null });
  });

  it('mixed conditions, or a condition on an unknown setting, give no note', () => {
    const other = item({ key: 'x', group: 'Power', shownIf: { k: 'mode', v: 2 } });
    expect(groupSettings([mode, auto('a'), other], { mode: 0 })[0].note).toBeNull();
    const orphan = item({ key: 'y', group: 'Power', shownIf: { k: 'gone', v: 1 } });
    expect(groupSettings([mode, orphan], { mode: 0 })[0].note).toBeNull();
  });

  it('groups come in order of first appearance, and a group of only hidden items keeps its card', () => {
    const pointer = item({ key: 'speed', group: 'Pointer' });
    const groups = groupSettings([pointer, mode, auto('late', 'Voice'), item({ key: 'p2', group: 'Pointer' })], {
      mode: 0,
    });
    expect(groups.map((g) => [g.name, g.items.map((i) => i.key), g.note])).toEqual([
      ['Pointer', ['speed', 'p2'], null],
      ['Power', ['mode'], null],
      ['Voice', [], '1 more setting shows when Mode is Auto.'],
    ]);
  });

  it("keys that name the object's own methods are just keys", () => {
    const named = item({ key: 'toString', group: 'G', shownIf: { k: 'constructor', v: 1 } });
    expect(groupSettings([named], {})[0].items).toEqual([]);
    expect(groupSettings([named], { constructor: 1 })[0].items).toEqual([named]);
    expect(settingValue(item({ key: 'toString', default: 4 }), {}, new Map())).toBe(4);
    expect(settledKeys(new Map([['valueOf', 3]]), {}, {})).toEqual([]);
  });

  it('a condition needs the exact device value', () => {
    const shown = groupSettings([mode, auto('a')], {})[0];
    expect(shown.items).toEqual([mode]);
  });
});

describe('settling pending values', () => {
  it.each([
    ['the device confirms the value', { a: 1 }, { a: 3 }, ['a']],
    ['the device answers another value', { a: 1 }, { a: 2 }, ['a']],
    ['the device reports nothing new for it', { a: 1 }, { a: 1 }, []],
    ['the key appears with the value', {}, { a: 3 }, ['a']],
  ])('%s', (_name, before, after, settled) => {
    expect(settledKeys(new Map([['a', 3]]), before, after)).toEqual(settled);
  });
});

describe('the message instead of the settings', () => {
  it.each([
    ['searching', 'ready', 'Connect Kestrov to see and change its settings here.'],
    ['needsPairing', 'ready', 'Pair Kestrov with this computer again before its settings can show here (see Status).'],
    ['noService', 'unavailable', 'Kestrov needs an update before its settings can show here (see Status).'],
    ['incompatible', 'ready', 'Kestrov needs an update before its settings can show here (see Status).'],
    ['unsupported', 'unavailable', "Connecting to Kestrov isn't supported on this system yet."],
    ['bluetoothOff', 'unavailable', "Turn Bluetooth on to see Kestrov's settings here (see Status)."],
    ['noAdapter', 'unavailable', "Plug in a Bluetooth adapter to see Kestrov's settings here (see Status)."],
    ['bluetoothStopped', 'unavailable', "Start the Bluetooth service to see Kestrov's settings here (see Status)."],
    ['noSystemBus', 'unavailable', "Let the app reach the system bus to see Kestrov's settings here (see Status)."],
    [
      'connected',
      'unavailable',
      "This Kestrov's firmware can't share its settings yet: update Kestrov. You can still change every setting on Kestrov itself.",
    ],
    ['connected', 'loading', "Reading Kestrov's settings…"],
    [
      'connected',
      'failed',
      "Couldn't read Kestrov's settings. Switch Kestrov off and on to try again. If it keeps happening, save diagnostics in Help & About.",
    ],
    ['connected', 'ready', null],
  ])('%s with settings %s', (connection, state, message) => {
    expect(settingsMessage(connection, state)).toBe(message);
  });
});

describe('the Kestrov settings page', () => {
  let native: FakeNative;
  let wrapper: VueWrapper | undefined;

  const schema: SettingItem[] = [
    item({
      key: 'speed',
      group: 'Pointer',
      title: 'Pointer speed',
      min: 1,
      max: 10,
      default: 5,
      detail: 'Line one\nLine two',
    }),
    item({
      key: 'smoothing',
      group: 'Pointer',
      title: 'Smoothing',
      max: 50,
      step: 5,
      default: 15,
      decimals: 1,
      unit: 's',
      zero: 'off',
    }),
    item({ key: 'invert', group: 'Pointer', title: 'Invert', kind: 'toggle', max: 1 }),
    item({ key: 'hand', group: 'Pointer', title: 'Hand', kind: 'choice', choices: ['Right', 'Left'] }),
    item({ key: 'dwell', group: 'Clicks', title: 'Dwell click', kind: 'toggle', max: 1 }),
    item({ key: 'dwellTime', group: 'Clicks', title: 'Dwell time', shownIf: { k: 'dwell', v: 1 }, max: 3000, step: 0 }),
  ];
  const values = { speed: 5, smoothing: 0, invert: 2, hand: 7, dwell: 0, dwellTime: 800 };
  const settings = (over: Partial<DeviceSettings> = {}): DeviceSettings => ({
    state: 'ready',
    items: schema,
    values,
    ...over,
  });

  beforeEach(() => {
    native = installFakeNative();
    native.respond('log:log', ok(null));
    native.respond('kestrov_state', ok({ ...initialDeviceState(), connection: 'connected' }));
    native.respond('kestrov_settings', ok(settings()));
    native.respond('kestrov_set_setting', ok(null));
  });

  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
    disposeStores();
    vi.useRealTimers();
  });

  async function mountPage() {
    wrapper = mount(KestrovSettingsPage);
    await flushPromises();
    return wrapper;
  }
  const row = (key: string) => wrapper!.get(`[data-key="${key}"]`);
  const sets = () => native.posted.filter((p) => p.command === 'kestrov_set_setting').map((p) => p.args);
  const sendValues = (next: Record<string, number>) => native.emit('kestrov:settings', settings({ values: next }));

  it('shows one card per group with its rows, the hidden note and the closing note', async () => {
    await mountPage();
    const cards = wrapper!.findAll('section.card');
    expect(cards.map((c) => c.get('h2').text())).toEqual(['Pointer', 'Clicks']);
    expect(cards[0].findAll('h3').map((h) => [h.attributes('id'), h.text()])).toEqual([
      ['setting-speed', 'Pointer speed'],
      ['setting-smoothing', 'Smoothing'],
      ['setting-invert', 'Invert'],
      ['setting-hand', 'Hand'],
    ]);
    expect(cards[1].text()).toContain('1 more setting shows when Dwell click is On.');
    expect(row('speed').get('.detail').text()).toBe('Line one\nLine two');
    expect(wrapper!.text()).toContain('Changes are saved on Kestrov right away, and show on its screen too.');
  });

  it('draws every kind of control with the value the device holds', async () => {
    await mountPage();
    expect(row('smoothing').get('.setting-value').text()).toBe('off');
    expect(row('smoothing').get('button.link').text()).toBe('Back to the default (1.5 s)');
    expect(row('smoothing').get('input[type=range]').attributes()).toMatchObject({
      min: '0',
      max: '50',
      step: '5',
      'aria-valuetext': 'off',
      'aria-label': 'Smoothing',
    });
    expect(row('speed').find('button.link').exists()).toBe(false);
    expect(row('invert').get('[role=switch]').attributes('aria-checked')).toBe('true');
    expect(row('invert').find('button.link').exists()).toBe(false);
    const select = row('hand').get('select');
    expect(select.findAll('option').map((o) => o.text())).toEqual(['7', 'Right', 'Left']);
    expect((select.element as HTMLSelectElement).value).toBe('7');
    expect(row('hand').get('button.link').text()).toBe('Back to the default (Right)');
  });

  it('each control is tied to its explanation and each default button names its setting', async () => {
    await mountPage();
    const slider = row('speed').get('input[type=range]');
    const detail = row('speed').get('.detail');
    expect(slider.attributes('aria-describedby')).toBe(detail.attributes('id'));
    expect(detail.attributes('id')).toBeTruthy();
    expect(row('hand').find('select').attributes('aria-describedby')).toBeUndefined();
    expect(row('smoothing').get('button.link').attributes('aria-label')).toBe(
      'Back to the default (1.5 s) for Smoothing',
    );
  });

  it('a default of 0 with a zero text names that text in the default button', async () => {
    const sleep = item({
      key: 'sleep',
      group: 'Power',
      title: 'Sleep after',
      max: 480,
      step: 15,
      format: 'hm',
      zero: 'never',
    });
    native.respond('kestrov_settings', ok(settings({ items: [sleep], values: { sleep: 125 } })));
    await mountPage();
    expect(row('sleep').get('.setting-value').text()).toBe('2:05 h');
    expect(row('sleep').get('button.link').text()).toBe('Back to the default (never)');
  });

  it('a toggle reported as 2 sends 0; a choice sends its index; the default button sends the default', async () => {
    await mountPage();
    await row('invert').get('[role=switch]').trigger('click');
    await row('hand').get('select').setValue('1');
    await row('smoothing').get('button.link').trigger('click');
    expect(sets()).toEqual([
      { key: 'invert', value: 0 },
      { key: 'hand', value: 1 },
      { key: 'smoothing', value: 15 },
    ]);
  });

  it('a slider shows its value while dragged and sends exactly once on release', async () => {
    await mountPage();
    const slider = row('speed').get('input[type=range]');
    for (const value of [6, 7, 8]) {
      (slider.element as HTMLInputElement).value = String(value);
      await slider.trigger('input');
    }
    expect(row('speed').get('.setting-value').text()).toBe('8');
    expect(sets()).toEqual([]);
    await slider.trigger('change');
    expect(sets()).toEqual([{ key: 'speed', value: 8 }]);
  });

  it('a step of 0 moves by 1, and a value the device confirms replaces the pending one at once', async () => {
    native.respond('kestrov_settings', ok(settings({ values: { ...values, dwell: 1 } })));
    await mountPage();
    expect(row('dwellTime').get('input[type=range]').attributes('step')).toBe('1');
    await row('dwell').get('[role=switch]').trigger('click');
    expect(sets()).toEqual([{ key: 'dwell', value: 0 }]);
    // Pending: the switch shows off at once, the hidden rule still follows the device.
    expect(row('dwell').get('[role=switch]').attributes('aria-checked')).toBe('false');
    expect(wrapper!.find('[data-key="dwellTime"]').exists()).toBe(true);

    sendValues({ ...values, dwell: 0 });
    await flushPromises();
    expect(wrapper!.find('[data-key="dwellTime"]').exists()).toBe(false);
    expect(wrapper!.text()).toContain('1 more setting shows when Dwell click is On.');
  });

  it('a value the device answers differently falls back to the device value when it arrives', async () => {
    await mountPage();
    await row('hand').get('select').setValue('1');
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('1');
    sendValues({ ...values, hand: 0 });
    await flushPromises();
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('0');
  });

  it('a value the device never confirms stays as chosen, and after 2 s the page says so', async () => {
    vi.useFakeTimers();
    await mountPage();
    await row('hand').get('select').setValue('1');
    // Values that change something else settle nothing.
    sendValues({ ...values, speed: 6 });
    await flushPromises();
    vi.advanceTimersByTime(1999);
    await flushPromises();
    expect(wrapper!.find('.notice.error').exists()).toBe(false);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('1');
    expect(wrapper!.get('.notice.error').text()).toBe(
      "Kestrov didn't confirm Hand, so this page shows what you chose. Check it on Kestrov.",
    );
    // The device saying otherwise still wins.
    sendValues({ ...values, speed: 6, hand: 0 });
    await flushPromises();
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('0');
  });

  it('two quick changes of one key never flip back to the first while the device confirms them in turn', async () => {
    await mountPage();
    const select = row('hand').get('select');
    await select.setValue('1');
    await select.setValue('0');
    sendValues({ ...values, hand: 1 });
    await flushPromises();
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('0');
    sendValues({ ...values, hand: 0 });
    await flushPromises();
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('0');
  });

  it('a failed send keeps a newer value of the same key that is still on its way', async () => {
    native.respond('kestrov_set_setting', () => undefined);
    await mountPage();
    const select = row('hand').get('select');
    await select.setValue('1');
    await select.setValue('0');
    const first = native.posted.find((p) => p.command === 'kestrov_set_setting')!;
    window.__KESTROV__!.settle(first.id, false, "Kestrov isn't connected");
    await flushPromises();
    expect(wrapper!.get('.notice.error').text()).toBe("Couldn't change Hand: Kestrov isn't connected");
    expect((row('hand').get('select').element as HTMLSelectElement).value).toBe('0');
  });

  it('a failure of a setting hidden since shows above the groups', async () => {
    native.respond('kestrov_set_setting', fail("Kestrov isn't connected"));
    await mountPage();
    sendValues({ ...values, dwell: 1 });
    await flushPromises();
    await row('dwellTime').get('input[type=range]').setValue('900');
    await flushPromises();
    expect(row('dwellTime').find('.notice.error').exists()).toBe(true);
    sendValues({ ...values, dwell: 0 });
    await flushPromises();
    expect(wrapper!.find('[data-key="dwellTime"]').exists()).toBe(false);
    expect(wrapper!.get('.notice.error').text()).toBe("Couldn't change Dwell time: Kestrov isn't connected");
  });

  it('a slider fills its track up to its value', async () => {
    await mountPage();
    const fill = () =>
      (row('speed').get('input[type=range]').element as HTMLInputElement).style.getPropertyValue('--fill');
    // 5 of 1 to 10.
    expect(fill()).toBe('44.4%');
    const slider = row('speed').get('input[type=range]');
    (slider.element as HTMLInputElement).value = '10';
    await slider.trigger('input');
    expect(fill()).toBe('100%');
  });

  it('a slider preview whose release never comes gives way to the device value', async () => {
    vi.useFakeTimers();
    await mountPage();
    const slider = row('speed').get('input[type=range]');
    (slider.element as HTMLInputElement).value = '8';
    await slider.trigger('input');
    expect(row('speed').get('.setting-value').text()).toBe('8');
    vi.advanceTimersByTime(10000);
    await flushPromises();
    expect(row('speed').get('.setting-value').text()).toBe('5');
    expect(sets()).toEqual([]);
  });

  it('a refused change shows and logs the error and goes back to the device value', async () => {
    native.respond('kestrov_set_setting', fail("Kestrov isn't connected"));
    await mountPage();
    await row('speed').get('input[type=range]').setValue('9');
    await flushPromises();
    expect(wrapper!.get('.notice.error').text()).toBe("Couldn't change Pointer speed: Kestrov isn't connected");
    // Under the setting that failed, not far from it.
    expect(row('speed').find('.notice.error').exists()).toBe(true);
    expect(logLines(native, 'error')).toEqual(["setting speed failed: Kestrov isn't connected"]);
    expect(row('speed').get('.setting-value').text()).toBe('5');

    native.respond('kestrov_set_setting', () => undefined);
    await row('invert').get('[role=switch]').trigger('click');
    expect(wrapper!.find('.notice.error').exists()).toBe(false);
  });

  it('device texts with markup show as text', async () => {
    const hostile = '<b>bold</b><img src=x onerror="window.__pwned=1">';
    native.respond(
      'kestrov_settings',
      ok(settings({ items: [item({ key: 'x', group: hostile, title: hostile, detail: hostile, unit: hostile })] })),
    );
    await mountPage();
    expect(wrapper!.find('img').exists()).toBe(false);
    expect(wrapper!.find('b').exists()).toBe(false);
    expect(wrapper!.get('h2').text()).toBe(hostile);
    expect(wrapper!.get('h3').text()).toBe(hostile);
  });

  it('shows only the message while the device or its settings are not there, and follows them', async () => {
    native.respond('kestrov_state', ok(initialDeviceState()));
    await mountPage();
    expect(wrapper!.findAll('section.card')).toHaveLength(1);
    expect(wrapper!.text()).toBe('Connect Kestrov to see and change its settings here.');

    native.emit('kestrov:state', { ...initialDeviceState(), connection: 'connected' });
    native.emit('kestrov:settings', settings({ state: 'loading', items: [], values: {} }));
    await flushPromises();
    expect(wrapper!.text()).toBe("Reading Kestrov's settings…");
    native.emit('kestrov:settings', settings());
    await flushPromises();
    expect(wrapper!.findAll('section.card')).toHaveLength(2);
  });
});

describe('keyboard use of a device setting', () => {
  let native: FakeNative;
  let wrapper: VueWrapper | undefined;

  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
    disposeStores();
  });

  it('the back-to-default button hands the focus to its control as it goes', async () => {
    native = installFakeNative();
    native.respond('log:log', ok(null));
    native.respond('kestrov_set_setting', ok(null));
    native.respond('kestrov_state', ok({ ...initialDeviceState(), connection: 'connected' }));
    native.respond(
      'kestrov_settings',
      ok({
        state: 'ready',
        items: [item({ key: 'hand', kind: 'choice', choices: ['Right', 'Left'] })],
        values: { hand: 1 },
      }),
    );
    wrapper = mount(KestrovSettingsPage, { attachTo: document.body });
    await flushPromises();
    const back = wrapper.get('button.link');
    (back.element as HTMLButtonElement).focus();
    await back.trigger('click');
    await flushPromises();
    expect(wrapper.find('button.link').exists()).toBe(false);
    expect(document.activeElement).toBe(wrapper.get('select').element);
  });
});
