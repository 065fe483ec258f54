import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import AppSettingsPage from '../src/main/pages/AppSettingsPage.vue';
import { disposeStores } from '../src/main/stores';
import type { Settings } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';
import { shownProblem } from './shownProblem';

let native: FakeNative;
let wrapper: VueWrapper | undefined;

const settings: Settings = {
  keyClicks: false,
  chordWindowMs: 50,
  feedback: true,
  feedbackMs: 1000,
  theme: 'dark',
  lowBatteryNotice: true,
};

async function mountPage(): Promise<VueWrapper> {
  wrapper = mount(AppSettingsPage);
  await flushPromises();
  return wrapper;
}

const startSwitch = () => wrapper!.get('[role="switch"]');
const themeSelect = () => wrapper!.get('select');
const errorNotice = () => wrapper!.find('.notice.error');

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  disposeStores();
});

describe('start with the session', () => {
  it('is disabled until the answer and then shows it', async () => {
    await mountPage();
    expect(startSwitch().attributes('disabled')).toBeDefined();
    native.settle('autostart:is_enabled', ok(true));
    await flushPromises();
    expect(startSwitch().attributes('disabled')).toBeUndefined();
    expect(startSwitch().attributes('aria-checked')).toBe('true');
  });

  it('a failed read says so and keeps the switch disabled', async () => {
    native.respond('autostart:is_enabled', fail('no autostart folder'));
    await mountPage();
    expect(await shownProblem(wrapper!)).toEqual({
      card: 'Start with the session',
      text: "Couldn't read the setting.",
      details: 'no autostart folder',
    });
    expect(startSwitch().attributes('disabled')).toBeDefined();
  });

  it.each([
    [false, 'autostart:enable', 'on'],
    [true, 'autostart:disable', 'off'],
  ])('from %s it calls %s, shows the state read back and logs it', async (initially, command, state) => {
    let enabled = initially;
    native.respond('autostart:is_enabled', () => ok(enabled));
    native.respond(command, () => {
      enabled = !initially;
      return ok(null);
    });
    await mountPage();

    await startSwitch().trigger('click');
    await flushPromises();
    expect(native.commands().filter((c) => c.startsWith('autostart:'))).toEqual([
      'autostart:is_enabled',
      command,
      'autostart:is_enabled',
    ]);
    expect(startSwitch().attributes('aria-checked')).toBe(String(!initially));
    expect(logLines(native, 'info')).toEqual([`start with the session: ${state}`]);
  });

  it('shows what the system holds even when the change did not take', async () => {
    native.respond('autostart:is_enabled', ok(false));
    native.respond('autostart:enable', ok(null));
    await mountPage();
    await startSwitch().trigger('click');
    await flushPromises();
    expect(startSwitch().attributes('aria-checked')).toBe('false');
    expect(logLines(native, 'info')).toEqual(['start with the session: off']);
  });

  it('a failed change shows and logs the error', async () => {
    native.respond('autostart:is_enabled', ok(false));
    native.respond('autostart:enable', fail('read-only file system'));
    await mountPage();
    await startSwitch().trigger('click');
    await flushPromises();
    expect(await shownProblem(wrapper!)).toEqual({
      card: 'Start with the session',
      text: "Couldn't change the setting.",
      details: 'read-only file system',
    });
    expect(logLines(native, 'error')).toEqual(['start with the session change failed: read-only file system']);
    expect(startSwitch().attributes('disabled')).toBeUndefined();
  });
});

describe('theme', () => {
  beforeEach(() => native.respond('autostart:is_enabled', ok(false)));

  it('shows system, disabled, until the settings arrive, then the setting', async () => {
    await mountPage();
    expect((themeSelect().element as HTMLSelectElement).value).toBe('system');
    expect(themeSelect().attributes('disabled')).toBeDefined();
    native.settle('get_settings', ok(settings));
    await flushPromises();
    expect((themeSelect().element as HTMLSelectElement).value).toBe('dark');
    expect(themeSelect().attributes('disabled')).toBeUndefined();
    expect(
      themeSelect()
        .findAll('option')
        .map((o) => [o.attributes('value'), o.text()]),
    ).toEqual([
      ['system', 'Same as the system'],
      ['light', 'Light'],
      ['dark', 'Dark'],
    ]);
  });

  it('a choice sends set_theme and takes the returned settings', async () => {
    native.respond('get_settings', ok(settings));
    native.respond('set_theme', (args) => ok({ ...settings, theme: args.theme }));
    await mountPage();
    await themeSelect().setValue('light');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'set_theme')?.args).toEqual({ theme: 'light' });
    expect((themeSelect().element as HTMLSelectElement).value).toBe('light');
  });

  it('while a choice is sent the drop-down keeps the focus and takes no other choice', async () => {
    native.respond('get_settings', ok(settings));
    wrapper = mount(AppSettingsPage, { attachTo: document.body });
    await flushPromises();
    const select = themeSelect().element as HTMLSelectElement;
    select.focus();
    // An arrow key on a focused drop-down chooses at once.
    await themeSelect().setValue('light');
    expect(themeSelect().attributes('aria-disabled')).toBe('true');
    expect(select.disabled).toBe(false);
    expect(document.activeElement).toBe(select);
    await themeSelect().setValue('system');
    expect(native.commands().filter((c) => c === 'set_theme')).toHaveLength(1);
    expect(select.value).toBe('dark');
    native.settle('set_theme', ok({ ...settings, theme: 'light' }));
    await flushPromises();
    expect(themeSelect().attributes('aria-disabled')).toBeUndefined();
    expect(select.value).toBe('light');
    expect(document.activeElement).toBe(select);
  });

  it('a refused choice shows and logs the error and goes back to the setting', async () => {
    native.respond('get_settings', ok(settings));
    native.respond('set_theme', fail('invalid args `theme` for command `set_theme`: unknown variant'));
    await mountPage();
    await themeSelect().setValue('light');
    await flushPromises();
    expect(await shownProblem(wrapper!)).toEqual({
      card: 'Theme',
      text: "Couldn't change the theme.",
      details: 'invalid args `theme` for command `set_theme`: unknown variant',
    });
    expect(logLines(native, 'error')).toEqual([
      'theme change failed: invalid args `theme` for command `set_theme`: unknown variant',
    ]);
    expect((themeSelect().element as HTMLSelectElement).value).toBe('dark');
  });
});

describe('the settings file', () => {
  beforeEach(() => native.respond('autostart:is_enabled', ok(false)));

  it('a damaged file is told as the native side words it', async () => {
    native.respond('settings_notice', ok('The settings file was damaged (x), so the default settings are in use.'));
    await mountPage();
    expect(errorNotice().text()).toBe('The settings file was damaged (x), so the default settings are in use.');
  });

  it('a sound file tells nothing', async () => {
    native.respond('settings_notice', ok(null));
    await mountPage();
    expect(errorNotice().exists()).toBe(false);
  });

  it('a change that holds but was not saved is not told as refused', async () => {
    const unsaved =
      "The change holds, but the settings couldn't be saved (No space left on device); the next change tries again.";
    native.respond('get_settings', ok(settings));
    native.respond('set_theme', fail(unsaved));
    await mountPage();
    await themeSelect().setValue('light');
    await flushPromises();
    expect(errorNotice().text()).toBe(unsaved);
  });
});

describe('running in the tray', () => {
  it('says what the tray item does on this desktop', async () => {
    native.respond('autostart:is_enabled', ok(false));
    await mountPage();
    const card = wrapper!.findAll('section.card').at(-1)!;
    expect(card.text()).toContain(
      'To open it again, click the tray icon and choose Open Kestrov Companion; where the desktop supports it, a middle click on the icon opens it straight away. To quit, click the tray icon and choose Quit.',
    );
    expect(card.findAll('strong').map((s) => s.text())).toEqual(['Open Kestrov Companion', 'Quit']);
    expect(card.text()).not.toContain('right-click');
  });
});

describe('without a tray icon', () => {
  it('says the window minimises and where to quit, and follows the tray coming back', async () => {
    native.respond('autostart:is_enabled', ok(false));
    native.respond('tray_state', ok({ visible: false }));
    await mountPage();
    const card = () => wrapper!.findAll('section.card').at(-1)!;
    expect(card().get('h2').text()).toBe('Running in the background');
    expect(card().text()).toContain('This desktop shows no tray icons, so closing the window minimises it');
    expect(card().text()).toContain('gnome-shell-extension-appindicator');
    expect(
      card()
        .findAll('strong')
        .map((s) => s.text()),
    ).toEqual(['Quit Kestrov Companion']);
    expect(wrapper!.text()).not.toContain('tray icon and choose');
    expect(wrapper!.text()).toContain('Kestrov Companion starts minimised when you log in');

    native.emit('tray:state', { visible: true });
    await flushPromises();
    expect(card().get('h2').text()).toBe('Running in the tray');
    expect(wrapper!.text()).toContain('Kestrov Companion starts in the tray when you log in');
  });

  it('a native side without the tray state is taken as having a tray, without a log line', async () => {
    native.respond('autostart:is_enabled', ok(false));
    native.respond('tray_state', fail('Command tray_state not found'));
    await mountPage();
    expect(wrapper!.findAll('section.card').at(-1)!.get('h2').text()).toBe('Running in the tray');
    expect(logLines(native, 'error')).toEqual([]);
  });
});

describe('low battery notice', () => {
  beforeEach(() => native.respond('autostart:is_enabled', ok(false)));
  const batterySwitch = () => wrapper!.findAll('[role="switch"]')[1]!;

  it.each([
    [true, false],
    [false, true],
  ])('from %s a click sends set_low_battery_notice with %s and shows the answer', async (initially, wanted) => {
    native.respond('get_settings', ok({ ...settings, lowBatteryNotice: initially }));
    native.respond('set_low_battery_notice', (args) => ok({ ...settings, lowBatteryNotice: args.enabled }));
    await mountPage();
    expect(batterySwitch().attributes('aria-checked')).toBe(String(initially));
    await batterySwitch().trigger('click');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'set_low_battery_notice')?.args).toEqual({ enabled: wanted });
    expect(batterySwitch().attributes('aria-checked')).toBe(String(wanted));
  });

  it('a refused change shows and logs the error and keeps the setting', async () => {
    native.respond('get_settings', ok(settings));
    native.respond('set_low_battery_notice', fail('the settings are read-only'));
    await mountPage();
    await batterySwitch().trigger('click');
    await flushPromises();
    // In the switch's own card, the system's words behind Details.
    const card = batterySwitch().element.closest('section')!;
    expect(card.querySelector('.notice.error')?.textContent?.trim()).toBe("Couldn't change the setting.");
    expect(card.textContent).toContain('Details');
    expect(logLines(native, 'error')).toEqual(['low battery notice change failed: the settings are read-only']);
    expect(batterySwitch().attributes('aria-checked')).toBe('true');
  });
});
