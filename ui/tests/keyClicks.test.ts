import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { resetAnnouncer } from '../src/main/announce/announcer';
import KeyClicksPage from '../src/main/pages/KeyClicksPage.vue';
import { chordDiagram } from '../src/main/keyclicks/chordDiagram';
import { keyClicksStatus } from '../src/main/keyclicks/keyClicksStatus';
import { shortcuts } from '../src/main/keyclicks/shortcuts';
import { disposeStores } from '../src/main/stores';
import {
  initialDeviceState,
  type DeviceState,
  type DeviceStatus,
  type KeyboardAccess,
  type KeyClicksState,
  type Settings,
} from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';
import { shownProblem } from './shownProblem';

const settings = (keyClicks: boolean): Settings => ({
  keyClicks,
  chordWindowMs: 50,
  feedback: true,
  feedbackMs: 1000,
  theme: 'system',
  lowBatteryNotice: true,
});
const status = (over: Partial<DeviceStatus> = {}): DeviceStatus => ({
  battery: 80,
  charging: false,
  state: 'ready',
  pointer: 'head',
  speech: 'on',
  scroll: false,
  drag: false,
  ...over,
});
const device = (over: Partial<DeviceState> = {}): DeviceState => ({
  ...initialDeviceState(),
  connection: 'connected',
  commands: true,
  status: status(),
  ...over,
});
const readable: KeyClicksState = { hookInstalled: true, problem: '', reason: '' };
const denied = "can't open /dev/uinput: Permission denied";

describe('Key clicks status line', () => {
  it.each([
    ['settings not loaded', null, device(), readable, false, 'Off. Your keys type as usual.'],
    ['off', settings(false), device(), readable, false, 'Off. Your keys type as usual.'],
    [
      'off wins over a hook problem',
      settings(false),
      device(),
      { hookInstalled: false, problem: 'denied', reason: 'access' },
      false,
      'Off. Your keys type as usual.',
    ],
    [
      'needs pairing',
      settings(true),
      device({ connection: 'needsPairing' }),
      readable,
      false,
      'Paused until Kestrov is paired again (see Status). Your keys type as usual.',
    ],
    [
      'searching',
      settings(true),
      device({ connection: 'searching' }),
      readable,
      false,
      'Paused until Kestrov is connected. Your keys type as usual.',
    ],
    [
      'Bluetooth off',
      settings(true),
      device({ connection: 'bluetoothOff' }),
      readable,
      false,
      'Paused: Bluetooth is off (see Status). Your keys type as usual.',
    ],
    [
      'no adapter',
      settings(true),
      device({ connection: 'noAdapter' }),
      readable,
      false,
      'Paused: this computer has no Bluetooth adapter (see Status). Your keys type as usual.',
    ],
    [
      'Bluetooth service stopped',
      settings(true),
      device({ connection: 'bluetoothStopped' }),
      readable,
      false,
      "Paused: the Bluetooth service isn't running (see Status). Your keys type as usual.",
    ],
    [
      'no system bus',
      settings(true),
      device({ connection: 'noSystemBus' }),
      readable,
      false,
      "Paused: the app can't reach the system bus (see Status). Your keys type as usual.",
    ],
    [
      'no commands',
      settings(true),
      device({ commands: false }),
      readable,
      false,
      "Paused: this Kestrov's firmware doesn't support Key clicks yet. Update Kestrov.",
    ],
    [
      'standby',
      settings(true),
      device({ status: status({ state: 'standby' }) }),
      readable,
      false,
      "Paused while Kestrov isn't worn. Your keys type as usual.",
    ],
    [
      'sleeping',
      settings(true),
      device({ status: status({ state: 'sleeping' }) }),
      readable,
      false,
      'Paused while Kestrov sleeps. Your keys type as usual.',
    ],
    [
      'other state',
      settings(true),
      device({ status: status({ state: 'charging' }) }),
      readable,
      false,
      'Paused while Kestrov sleeps. Your keys type as usual.',
    ],
    ['ready', settings(true), device(), readable, true, 'Active: press two keys together.'],
    [
      'no status yet counts as active',
      settings(true),
      device({ status: null }),
      readable,
      true,
      'Active: press two keys together.',
    ],
    [
      'drag and scroll',
      settings(true),
      device({ status: status({ drag: true, scroll: true }) }),
      readable,
      true,
      'Active: press two keys together. Drag is on. Scroll is on.',
    ],
    [
      'hook not installed yet, no problem named',
      settings(true),
      device(),
      { hookInstalled: false, problem: '', reason: '' },
      true,
      'Active: press two keys together.',
    ],
    [
      'keyboards unreadable wins over the device',
      settings(true),
      device({ connection: 'searching' }),
      { hookInstalled: false, problem: denied, reason: 'access' },
      false,
      "Key clicks can't read the keyboards yet. They start by themselves once they may. Your keys type as usual.",
    ],
  ] as const)('%s', (_name, s, d, keyboards, active, text) => {
    const line = keyClicksStatus(s, d, keyboards);
    expect([line.active, line.text]).toEqual([active, text]);
  });

  it('names the problem only when the keyboards are what stops Key clicks', () => {
    const problem = denied;
    expect(keyClicksStatus(settings(true), device(), { hookInstalled: false, problem, reason: 'access' }).problem).toBe(
      problem,
    );
    expect(keyClicksStatus(settings(true), device(), readable).problem).toBeUndefined();
  });

  // Only a refusal of access or a missing module is helped by the access step; the others say what the user can do instead.
  it.each([
    ['access', denied, "Key clicks can't read the keyboards yet.", true],
    [
      'noVirtualKeyboard',
      "can't open /dev/uinput: No such file or directory",
      'An administrator loads it with sudo modprobe uinput; then switch Key clicks off and on.',
      true,
    ],
    ['stalled', 'the keyboards were let go', 'Switch Key clicks off and on to take them again.', false],
    ['virtualKeyboard', 'No such device', "keys couldn't be passed on to the system", false],
    ['system', 'Device or resource busy', 'They try again when a keyboard is plugged in.', false],
    ['session', 'logind left the system bus', "can't tell whether another user has this screen", false],
    ['', 'from an older build', 'They try again when a keyboard is plugged in.', false],
  ] as const)('a %s problem has its own line', (reason, problem, text, accessHelp) => {
    const line = keyClicksStatus(settings(true), device(), { hookInstalled: false, problem, reason });
    expect(line.text).toContain(text);
    expect(line.text).toContain('Your keys type as usual.');
    expect(line.problem).toBe(problem);
    expect(line.accessHelp).toBe(accessHelp);
  });
});

describe('chord diagram geometry', () => {
  const drawing = chordDiagram(shortcuts);
  const bracket = (label: string) => drawing.brackets.find((b) => b.label === label)!;

  it('places the keys with the gap between the hands and sizes the drawing', () => {
    expect(drawing.keys.map((k) => [k.letter, k.x])).toEqual([
      ['A', 20],
      ['S', 96],
      ['D', 172],
      ['F', 248],
      ['J', 364],
      ['K', 440],
      ['L', 516],
      [';', 592],
    ]);
    expect(drawing.keys.every((k) => k.y === 84 && k.size === 60)).toBe(true);
    expect(drawing.width).toBe(672);
    // The lowest label (A + ; across seven keys) sits at 250 + 17.
    expect(drawing.height).toBe(279);
  });

  it.each([
    // Adjacent keys: inside the centres at 62, label 8 above.
    ['Left click', 'M 60 84 V 62 H 116 V 84', 88, 54],
    ['Scroll', 'M 556 84 V 62 H 612 V 84', 584, 54],
    // Further apart on one hand: outside the centres at 26.
    ['Double click', 'M 40 84 V 26 H 288 V 84', 164, 18],
    ['Switch window', 'M 384 84 V 26 H 632 V 84', 508, 18],
    // Across the hands: below, deeper the further apart, labels between F and J.
    ['Paste', 'M 278 144 V 166 H 394 V 144', 336, 183],
    ['Copy', 'M 202 144 V 194 H 470 V 144', 336, 211],
    ['Cut', 'M 126 144 V 222 H 546 V 144', 336, 239],
    ['Select all', 'M 50 144 V 250 H 622 V 144', 336, 267],
  ])('%s', (label, path, x, y) => {
    expect(bracket(label)).toMatchObject({ path, labelX: x, labelY: y });
  });

  it('is never lower than 164 and describes every chord', () => {
    expect(chordDiagram(shortcuts.slice(0, 1)).height).toBe(164);
    expect(drawing.description).toBe(
      'Home-row chords. A + S: Left click, S + D: Middle click, D + F: Right click, A + F: Double click, ' +
        'J + K: Drag, K + L: Center, L + ;: Scroll, J + ;: Switch window, F + J: Paste, D + K: Copy, S + L: Cut, ' +
        'A + ;: Select all.',
    );
  });
});

describe('the Key clicks page', () => {
  let native: FakeNative;
  let wrapper: VueWrapper | undefined;

  beforeEach(() => {
    native = installFakeNative();
    native.respond('log:log', ok(null));
    native.respond('opener:open_url', ok(null));
    native.respond('kestrov_state', ok(device()));
    native.respond('key_clicks_state', fail('Command key_clicks_state not found'));
  });

  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
    disposeStores();
  });

  async function mountPage() {
    wrapper = mount(KeyClicksPage);
    await flushPromises();
    return wrapper;
  }
  const statusLine = () => wrapper!.get('.key-clicks-status').text();
  const statusButton = (start: string) =>
    wrapper!.findAll('.key-clicks-status button.link').find((b) => b.text().startsWith(start));
  // The system's own words wait behind Details.
  async function problemDetails() {
    const details = statusButton('Details')!;
    expect(details.attributes('aria-expanded')).toBe('false');
    const before = statusLine();
    await details.trigger('click');
    expect(details.attributes('aria-expanded')).toBe('true');
    return { before, after: statusLine() };
  }
  const row = (label: string) => wrapper!.get(`tr[data-label="${label}"]`);
  const bracket = (label: string) => wrapper!.get(`g.bracket[data-label="${label}"]`);

  it('before the settings arrive: switch and slider disabled at 50 ms, status off', async () => {
    await mountPage();
    expect(wrapper!.get('[role=switch]').attributes('disabled')).toBeDefined();
    const slider = wrapper!.get('input[type=range]');
    expect(slider.attributes()).toMatchObject({
      min: '20',
      max: '150',
      step: '5',
      value: '50',
      'aria-label': 'Chord window',
      'aria-valuetext': '50 ms',
    });
    expect(slider.attributes('disabled')).toBeDefined();
    expect(wrapper!.get('.slider-value').text()).toBe('50 ms');
    expect(statusLine()).toBe('Off. Your keys type as usual.');
  });

  it('switching on sends set_key_clicks and the status follows the returned settings', async () => {
    native.respond('get_settings', ok(settings(false)));
    native.respond('set_key_clicks', (args) => ok(settings(args.enabled as boolean)));
    await mountPage();
    await wrapper!.get('[role=switch]').trigger('click');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'set_key_clicks')?.args).toEqual({ enabled: true });
    expect(statusLine()).toBe('Active: press two keys together.');
    expect(wrapper!.get('.key-clicks-status .dot').classes()).toContain('ok');
    // A native side without the keyboard state is not an error worth a log line.
    expect(logLines(native)).toEqual([]);
  });

  it('a status line that changes is heard once, through the announcer', async () => {
    native.respond('get_settings', ok(settings(false)));
    native.respond('set_key_clicks', (args) => ok(settings(args.enabled as boolean)));
    native.respond('announce', ok(null));
    resetAnnouncer();
    await mountPage();
    expect(wrapper!.find('.key-clicks-status [role], .key-clicks-status[role]').exists()).toBe(false);
    await wrapper!.get('[role=switch]').trigger('click');
    await flushPromises();
    expect(native.posted.filter((p) => p.command === 'announce').map((p) => p.args)).toEqual([
      { text: 'Active: press two keys together.', urgent: false },
    ]);
  });

  it('says when the keyboards cannot be read and names why', async () => {
    native.respond('get_settings', ok(settings(true)));
    native.respond('key_clicks_state', ok({ hookInstalled: false, problem: denied, reason: 'access' }));
    await mountPage();
    expect(statusLine()).toContain("Key clicks can't read the keyboards yet.");
    const { before, after } = await problemDetails();
    expect(before).not.toContain('/dev/uinput');
    expect(after).toContain("can't open /dev/uinput: Permission denied");
    expect(wrapper!.get('.key-clicks-status .dot').classes()).not.toContain('ok');

    // Without the facts about this computer there is nothing true to say about the step yet.
    expect(statusButton('How to let')).toBeUndefined();

    native.emit('key_clicks:state', { hookInstalled: true, problem: '', reason: '' });
    await flushPromises();
    expect(statusLine()).toBe('Active: press two keys together.');
  });

  const access = (over: Partial<KeyboardAccess> = {}): KeyboardAccess => ({
    stepNeeded: true,
    ruleInstalled: false,
    rulePath: '/etc/udev/rules.d/70-kestrov-companion.rules',
    guidePath: '/usr/share/doc/kestrov-companion/key-clicks-access.md',
    ...over,
  });
  const goodToKnow = () => wrapper!.findAll('section.card').find((c) => c.text().startsWith('Good to know'));

  // What the page says of the one-time step is what is true on this computer.
  it.each([
    [
      'no rule',
      access(),
      'an administrator adds a rule',
      ["doesn't have the rule yet", 'sudo install -m 644', '/etc/udev/rules.d/70-kestrov-companion.rules'],
    ],
    [
      'rule installed by the package',
      access({ ruleInstalled: true, rulePath: '/usr/lib/udev/rules.d/70-kestrov-companion.rules' }),
      'This computer has the rule',
      ['/usr/lib/udev/rules.d/70-kestrov-companion.rules', 'udevadm trigger', 'Restart the computer'],
    ],
  ] as const)('the access help with %s', async (_name, facts, cardText, helpTexts) => {
    native.respond('get_settings', ok(settings(true)));
    native.respond('key_clicks_state', ok({ hookInstalled: false, problem: denied, reason: 'access' }));
    native.respond('key_clicks_access', ok(facts));
    await mountPage();
    expect(goodToKnow()!.text()).toContain(cardText);

    await statusButton('How to let')!.trigger('click');
    const help = wrapper!.get('.access-help');
    for (const text of helpTexts) expect(help.text()).toContain(text);
    expect(help.text()).toContain(facts.guidePath);
    if (facts.ruleInstalled) expect(help.text()).not.toContain('sudo install');
    // No address on the web: the help is the app's own.
    expect(native.commands()).not.toContain('opener:open_url');

    const toggle = goodToKnow()!.get('button.link');
    expect(toggle.attributes('aria-expanded')).toBe('true');
    await toggle.trigger('click');
    expect(wrapper!.find('.access-help').exists()).toBe(false);
  });

  it('says nothing of an access step where the system asks for none', async () => {
    native.respond('get_settings', ok(settings(true)));
    native.respond('key_clicks_state', ok({ hookInstalled: false, problem: 'Access is denied.', reason: 'access' }));
    native.respond('key_clicks_access', ok(access({ stepNeeded: false, rulePath: '', guidePath: '' })));
    await mountPage();
    expect(goodToKnow()).toBeUndefined();
    expect(statusButton('How to let')).toBeUndefined();
    expect((await problemDetails()).after).toContain('Access is denied.');
  });

  it('offers no access step for a problem that is not about access', async () => {
    native.respond('get_settings', ok(settings(true)));
    native.respond(
      'key_clicks_state',
      ok({ hookInstalled: false, problem: 'the keyboards were let go', reason: 'stalled' }),
    );
    await mountPage();
    expect((await problemDetails()).after).toContain('the keyboards were let go');
    expect(statusButton('How to let')).toBeUndefined();
  });

  it.each([
    ['the switch', 'set_key_clicks', 'Key clicks'],
    ['the chord window', 'set_chord_window', 'Chord window'],
  ])('a failed change of %s shows in its own card', async (_what, command, card) => {
    native.respond('get_settings', ok(settings(true)));
    native.respond(command, fail('read-only file system'));
    await mountPage();
    if (command === 'set_key_clicks') await wrapper!.get('[role=switch]').trigger('click');
    else await wrapper!.get('input[type=range]').trigger('change');
    await flushPromises();
    expect(await shownProblem(wrapper!)).toEqual({
      card,
      text: "Couldn't change the setting.",
      details: 'read-only file system',
    });
  });

  it('names the tray icon only while the desktop shows it', async () => {
    await mountPage();
    const explanation = () => wrapper!.get('.setting-text p').text();
    expect(explanation()).toContain('from the tray icon');
    native.emit('tray:state', { visible: false });
    await flushPromises();
    expect(explanation()).not.toContain('tray');
  });

  it('a failed read of the keyboard state other than an unknown command is logged', async () => {
    native.respond('key_clicks_state', fail('boom'));
    await mountPage();
    expect(logLines(native, 'error')).toEqual(['reading the key clicks state failed: boom']);
  });

  it('hovering a row or its bracket shows the same highlight, and leaving clears it', async () => {
    await mountPage();
    const highlighted = () => ({
      rows: wrapper!.findAll('tr.active').map((r) => r.attributes('data-label')),
      brackets: wrapper!.findAll('g.bracket.active').map((b) => b.attributes('data-label')),
      keys: wrapper!.findAll('g.key.active').map((k) => k.text()),
    });
    const paste = { rows: ['Paste'], brackets: ['Paste'], keys: ['F', 'J'] };
    const none = { rows: [], brackets: [], keys: [] };

    await row('Paste').trigger('mouseenter');
    expect(highlighted()).toEqual(paste);
    await row('Paste').trigger('mouseleave');
    expect(highlighted()).toEqual(none);
    await bracket('Paste').trigger('mouseenter');
    expect(highlighted()).toEqual(paste);
    await bracket('Paste').trigger('mouseleave');
    expect(highlighted()).toEqual(none);
  });

  it('lists the twelve shortcuts as key caps with their action, and labels the drawing', async () => {
    await mountPage();
    const rows = wrapper!.findAll('table.shortcuts tbody tr');
    expect(rows).toHaveLength(12);
    expect(rows[6].findAll('kbd').map((k) => k.text())).toEqual(['L', ';']);
    expect(rows[6].text()).toBe('L + ;Scroll: move your head to scroll; press L + ; again to stop');
    expect(wrapper!.get('svg.chord-diagram').attributes('role')).toBe('img');
    expect(wrapper!.get('svg.chord-diagram').attributes('aria-label')).toMatch(
      /^Home-row chords\. A \+ S: Left click, /,
    );
  });

  it.each([20, 150])('the chord window released at %i sends that value', async (ms) => {
    native.respond('get_settings', ok(settings(true)));
    native.respond('set_chord_window', (args) => ok({ ...settings(true), chordWindowMs: args.ms }));
    await mountPage();
    const slider = wrapper!.get('input[type=range]');
    (slider.element as HTMLInputElement).value = String(ms);
    await slider.trigger('change');
    await flushPromises();
    expect(native.posted.filter((p) => p.command === 'set_chord_window').map((p) => p.args)).toEqual([{ ms }]);
    expect(wrapper!.get('.slider-value').text()).toBe(`${ms} ms`);
  });
});
