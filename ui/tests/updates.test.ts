import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import UpdatesPage from '../src/main/pages/UpdatesPage.vue';
import { disposeStores } from '../src/main/stores';
import {
  initialDeviceState,
  initialUpdateState,
  type DeviceState,
  type FirmwareFile,
  type UpdateState,
} from '../src/main/types';
import { barPercent, compareVersions, didNotComeBack, outcome, progressText } from '../src/main/updates/updateText';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

const update = (over: Partial<UpdateState>): UpdateState => ({ ...initialUpdateState(), ...over });

describe('version comparison', () => {
  it.each([
    ['0.9', '0.10', -1],
    ['0.10', '0.9', 1],
    ['1.2', '1.2.0', 0],
    ['1.2.1', '1.2', 1],
    [' 2.0 ', '2', 0],
    ['99999999999999999999.1', '99999999999999999999.0', 1],
    ['1.2-beta', '1.2', null],
    ['1..2', '1.2', null],
    ['', '1', null],
    ['1.2', 'v1.2', null],
  ])('%j against %j', (a, b, result) => {
    expect(compareVersions(a, b)).toBe(result);
  });
});

describe('update phases', () => {
  it.each([
    [update({ state: 'starting' }), 0, 'Starting the update…'],
    [update({ state: 'sending', version: '1.5.0', size: 3, done: 2 }), 66, 'Sending firmware 1.5.0 to Kestrov: 66%'],
    [update({ state: 'sending', version: '1.5.0', size: 0, done: 10 }), 0, 'Sending firmware 1.5.0 to Kestrov: 0%'],
    [update({ state: 'verifying', size: 3, done: 1 }), 100, 'Kestrov is checking the new firmware…'],
    [update({ state: 'restarting' }), 100, 'Installed. Kestrov restarts now and connects again by itself…'],
    [
      update({ state: 'confirming' }),
      100,
      'Kestrov is back with the new firmware and keeps it once it has stayed connected for 10 seconds…',
    ],
  ])('%o', (state, bar, text) => {
    expect([barPercent(state), progressText(state)]).toEqual([bar, text]);
  });

  it.each([
    [update({ state: 'done', version: '1.5.0' }), 'ok', 'Done: Kestrov now runs firmware 1.5.0.'],
    [
      update({ state: 'unconfirmed', version: '1.5.0' }),
      'error',
      "Kestrov runs firmware 1.5.0 but didn't confirm it. When Kestrov restarts, it goes back to its previous firmware.",
    ],
    [
      update({ state: 'failed', error: 'Kestrov went silent.' }),
      'error',
      'Kestrov went silent. Kestrov keeps its current firmware.',
    ],
    [update({ state: 'cancelled' }), 'plain', 'Update cancelled. Kestrov keeps its current firmware.'],
    // Whether it kept the new firmware is unknown, so nothing is claimed about it.
    [update({ state: 'failed', error: didNotComeBack }), 'error', didNotComeBack],
  ])('outcome of %o', (state, kind, text) => {
    expect(outcome(state)).toEqual({ kind, text });
  });

  it('idle says nothing', () => expect(outcome(initialUpdateState())).toBeNull());
});

describe('the Updates page', () => {
  let native: FakeNative;
  let wrapper: VueWrapper | undefined;

  const device = (over: Partial<DeviceState> = {}): DeviceState => ({
    ...initialDeviceState(),
    connection: 'connected',
    updates: true,
    info: { protocol: 1, firmware: '0.10', id: 'K1' },
    ...over,
  });
  const file = (version: string): FirmwareFile => ({
    path: `/home/me/kestrov-${version}.bin`,
    name: `kestrov-${version}.bin`,
    version,
    built: '2026-11-02 10:00',
    size: 65536,
  });

  beforeEach(() => {
    native = installFakeNative();
    native.respond('log:log', ok(null));
    native.respond('opener:open_url', ok(null));
    native.respond('kestrov_state', ok(device()));
    native.respond('kestrov_update_state', ok(initialUpdateState()));
  });

  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
    disposeStores();
  });

  async function mountPage() {
    wrapper = mount(UpdatesPage, { attachTo: document.body });
    await flushPromises();
    return wrapper;
  }
  const button = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text);
  const firmwareCard = () => wrapper!.findAll('section.card')[0];

  it('a chosen older file shows its facts, the warning and the older install button', async () => {
    native.respond('kestrov_choose_firmware', ok(file('0.9')));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    const text = firmwareCard().text();
    expect(text).toContain('Filekestrov-0.9.bin');
    expect(text).toContain('Version0.9');
    expect(text).toContain('Built2026-11-02 10:00');
    expect(text).toContain(
      'Firmware 0.9 is older than the one Kestrov runs (0.10). Install it only if you want to go back to it, for example when Kestrov support suggests it.',
    );
    expect(button('Install older firmware 0.9')!.attributes('disabled')).toBeUndefined();
  });

  it.each([
    ['0.10', 'Kestrov already runs this version. You can install it again.', 'Install firmware 0.10'],
    ['0.10-rc1', null, 'Install firmware 0.10-rc1'],
    ['0.11', null, 'Install firmware 0.11'],
  ])('file %s', async (version, note, label) => {
    native.respond('kestrov_choose_firmware', ok(file(version)));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    expect(firmwareCard().text().includes('Kestrov already runs this version.')).toBe(note !== null);
    expect(firmwareCard().text()).not.toContain('is older than');
    expect(button(label)).toBeDefined();
  });

  it('a refused file shows the check message, which the next choice clears', async () => {
    native.respond('kestrov_choose_firmware', ok(file('0.11')));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    await button('Cancel')!.trigger('click');
    expect(button('Install from file…')).toBeDefined();

    native.respond(
      'kestrov_choose_firmware',
      fail("This file isn't a Kestrov firmware. Choose a firmware file made for Kestrov."),
    );
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    expect(wrapper!.get('.notice.error').text()).toBe(
      "This file isn't a Kestrov firmware. Choose a firmware file made for Kestrov.",
    );
    expect(wrapper!.get('.notice.error').classes()).toContain('selectable');

    native.respond('kestrov_choose_firmware', ok(file('0.11')));
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    // Back to the chooser would need Cancel; a file already chosen stays until then.
    expect(button('Install firmware 0.11')).toBeDefined();
    expect(wrapper!.find('.notice.error').exists()).toBe(false);
  });

  it('the choose button keeps the focus while the dialog is open: aria-disabled, never disabled', async () => {
    await mountPage();
    await button('Install from file…')!.trigger('click');
    expect(button('Install from file…')!.attributes('aria-disabled')).toBe('true');
    expect(button('Install from file…')!.attributes('disabled')).toBeUndefined();
    native.settle('kestrov_choose_firmware', ok(null));
    await flushPromises();
    expect(button('Install from file…')!.attributes('aria-disabled')).toBeUndefined();
  });

  it('a refused file leaves the focus on the choose button', async () => {
    native.respond('kestrov_choose_firmware', fail("This file isn't a Kestrov firmware."));
    await mountPage();
    const choose = button('Install from file…')!.element as HTMLButtonElement;
    choose.focus();
    choose.click();
    await flushPromises();
    expect(wrapper!.get('.notice.error').text()).toBe("This file isn't a Kestrov firmware.");
    expect(document.activeElement).toBe(choose);
  });

  it('through the stages the focus stays on Cancel update, then moves to the new block with its ring', async () => {
    native.respond('kestrov_update_state', ok(update({ state: 'sending', version: '1.5.0', size: 100, done: 10 })));
    await mountPage();
    const cancel = button('Cancel update')!.element as HTMLButtonElement;
    cancel.focus();
    for (const state of ['verifying', 'restarting', 'confirming'] as const) {
      native.emit('kestrov:update', update({ state, version: '1.5.0', size: 100, done: 100 }));
      await flushPromises();
      expect(document.activeElement).toBe(cancel);
      expect(cancel.getAttribute('aria-disabled')).toBe('true');
    }
    native.emit('kestrov:update', update({ state: 'done', version: '1.5.0', size: 100, done: 100 }));
    await flushPromises();
    const choose = button('Install from file…')!.element as HTMLButtonElement;
    expect(document.activeElement).toBe(choose);
    // The page moved the focus: the ring shows as for a keyboard focus.
    expect(choose.matches('[data-focus-ring]:focus')).toBe(true);
    choose.blur();
    expect(choose.hasAttribute('data-focus-ring')).toBe(false);
  });

  it('a focus outside the block is left where it is', async () => {
    native.respond('kestrov_update_state', ok(update({ state: 'sending', version: '1.5.0', size: 100, done: 10 })));
    await mountPage();
    const elsewhere = button('Open www.kestrov.com')!.element;
    (elsewhere as HTMLButtonElement).focus();
    native.emit('kestrov:update', update({ state: 'done', version: '1.5.0', size: 100, done: 100 }));
    await flushPromises();
    expect(document.activeElement).toBe(elsewhere);
  });

  it('installing forgets the file and follows the update to its end', async () => {
    native.respond('kestrov_choose_firmware', ok(file('1.5.0')));
    native.respond('kestrov_install_firmware', ok(null));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    await button('Install firmware 1.5.0')!.trigger('click');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'kestrov_install_firmware')?.args).toEqual({
      path: '/home/me/kestrov-1.5.0.bin',
    });

    native.emit('kestrov:update', update({ state: 'sending', version: '1.5.0', size: 200, done: 50 }));
    await flushPromises();
    const bar = wrapper!.get('[role=progressbar]');
    expect(bar.attributes('aria-valuenow')).toBe('25');
    expect((wrapper!.get('.progress-fill').element as HTMLElement).style.width).toBe('25%');
    expect(firmwareCard().text()).toContain('Sending firmware 1.5.0 to Kestrov: 25%');
    expect(button('Cancel update')).toBeDefined();

    native.emit('kestrov:update', update({ state: 'restarting', version: '1.5.0', size: 200, done: 200 }));
    await flushPromises();
    expect(button('Cancel update')!.attributes('aria-disabled')).toBe('true');
    expect((wrapper!.get('.progress-fill').element as HTMLElement).style.width).toBe('100%');

    native.emit('kestrov:update', update({ state: 'done', version: '1.5.0', size: 200, done: 200 }));
    await flushPromises();
    expect(wrapper!.find('[role=progressbar]').exists()).toBe(false);
    expect(wrapper!.get('.notice.ok').text()).toBe('Done: Kestrov now runs firmware 1.5.0.');
  });

  it('an install that cannot start shows and logs the error and keeps the file', async () => {
    native.respond('kestrov_choose_firmware', ok(file('1.5.0')));
    native.respond('kestrov_install_firmware', fail('An update is already running.'));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    await button('Install firmware 1.5.0')!.trigger('click');
    await flushPromises();
    expect(wrapper!.get('.notice.error').text()).toBe('An update is already running.');
    expect(logLines(native, 'error')).toEqual(['firmware install failed to start: An update is already running.']);
    expect(button('Install firmware 1.5.0')).toBeDefined();
  });

  it('a second activation of Install while the first call is on its way sends nothing more', async () => {
    native.respond('kestrov_choose_firmware', ok(file('1.5.0')));
    await mountPage();
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    const install = button('Install firmware 1.5.0')!;
    await install.trigger('click');
    await install.trigger('click');
    await flushPromises();
    expect(native.commands().filter((c) => c === 'kestrov_install_firmware')).toHaveLength(1);
    expect(install.attributes('aria-disabled')).toBe('true');
    native.settle('kestrov_install_firmware', ok(null));
    native.emit('kestrov:update', update({ state: 'starting', version: '1.5.0', size: 100 }));
    await flushPromises();
    expect(wrapper!.find('.notice.error').exists()).toBe(false);
  });

  it('a second activation of Install from file… opens no second dialog', async () => {
    await mountPage();
    const choose = button('Install from file…')!;
    (choose.element as HTMLButtonElement).click();
    (choose.element as HTMLButtonElement).click();
    await flushPromises();
    expect(native.commands().filter((c) => c === 'kestrov_choose_firmware')).toHaveLength(1);
  });

  it.each([
    ['starting', update({ state: 'starting', size: 100 }), true],
    ['sending', update({ state: 'sending', size: 100, done: 99 }), true],
    ['sending, every byte taken', update({ state: 'sending', size: 100, done: 100 }), false],
    ['verifying', update({ state: 'verifying', size: 100, done: 100 }), false],
  ])('Cancel update can act while %s: %s', async (_name, state, offered) => {
    native.respond('kestrov_update_state', ok(state));
    await mountPage();
    expect(button('Cancel update')!.attributes('aria-disabled')).toBe(offered ? undefined : 'true');
    await button('Cancel update')!.trigger('click');
    expect(native.commands().includes('kestrov_cancel_update')).toBe(offered);
  });

  it('Cancel update answers at once and is sent only once', async () => {
    native.respond('kestrov_update_state', ok(update({ state: 'sending', version: '1.5.0', size: 100, done: 10 })));
    await mountPage();
    await button('Cancel update')!.trigger('click');
    const pressed = button('Cancelling…')!;
    expect(pressed.attributes('aria-disabled')).toBe('true');
    await pressed.trigger('click');
    expect(native.commands().filter((c) => c === 'kestrov_cancel_update')).toHaveLength(1);
  });

  it('cancel during sending waits for the update store to say cancelled', async () => {
    native.respond('kestrov_update_state', ok(update({ state: 'sending', version: '1.5.0', size: 100, done: 10 })));
    native.respond('kestrov_cancel_update', ok(null));
    await mountPage();
    await button('Cancel update')!.trigger('click');
    await flushPromises();
    expect(native.commands()).toContain('kestrov_cancel_update');
    expect(wrapper!.find('[role=progressbar]').exists()).toBe(true);

    native.emit('kestrov:update', update({ state: 'cancelled', version: '1.5.0', size: 100, done: 10 }));
    await flushPromises();
    expect(firmwareCard().text()).toContain('Update cancelled. Kestrov keeps its current firmware.');
  });

  it.each([
    [
      'connected without updates',
      device({ updates: false }),
      'This Kestrov needs one update over USB before it can take updates from this app.',
    ],
    ['not connected', { ...initialDeviceState() }, 'Connect Kestrov to install an update.'],
  ])('%s: the note shows and both install buttons are disabled', async (_name, state, note) => {
    native.respond('kestrov_state', ok(state));
    await mountPage();
    expect(firmwareCard().text()).toContain(note);
    expect(button('Install from file…')!.attributes('disabled')).toBeDefined();
    native.emit('kestrov:state', device());
    await flushPromises();
    native.respond('kestrov_choose_firmware', ok(file('1.5.0')));
    await button('Install from file…')!.trigger('click');
    await flushPromises();
    native.emit('kestrov:state', state);
    await flushPromises();
    expect(button('Install firmware 1.5.0')!.attributes('disabled')).toBeDefined();
  });

  it('a build that installs no firmware offers no install and says so in plain words', async () => {
    native.respond('kestrov_can_install_firmware', ok(false));
    await mountPage();
    expect(button('Install from file…')).toBeUndefined();
    expect(firmwareCard().text()).toContain("This build of Kestrov Companion can't install firmware.");
    expect(firmwareCard().text()).not.toContain('Install a firmware file');
  });

  it('shows Not connected without device information, and the site in the New versions card', async () => {
    native.respond('kestrov_state', ok(initialDeviceState()));
    await mountPage();
    expect(firmwareCard().text()).toContain('InstalledNot connected');
    await button('Open www.kestrov.com')!.trigger('click');
    expect(native.posted.at(-1)).toMatchObject({
      command: 'opener:open_url',
      args: { url: 'https://www.kestrov.com/' },
    });
    expect(wrapper!.text()).toContain('Install a firmware file, such as one from www.kestrov.com or Kestrov support.');
  });
});

describe('keyboard use of the Updates page', () => {
  let native: FakeNative;
  let wrapper: VueWrapper | undefined;

  beforeEach(() => {
    native = installFakeNative();
    native.respond('log:log', ok(null));
    native.respond(
      'kestrov_state',
      ok({
        ...initialDeviceState(),
        connection: 'connected',
        updates: true,
        info: { protocol: 1, firmware: '1.4.2', id: 'K1' },
      }),
    );
    native.respond('kestrov_update_state', ok(initialUpdateState()));
    native.respond(
      'kestrov_choose_firmware',
      ok({ path: '/f.bin', name: 'f.bin', version: '1.5.0', built: 'x', size: 1 }),
    );
    native.respond('kestrov_install_firmware', ok(null));
  });

  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
    disposeStores();
  });

  it('focus moves on to the next block when the focused button goes with its block', async () => {
    wrapper = mount(UpdatesPage, { attachTo: document.body });
    await flushPromises();
    const focused = () => (document.activeElement as HTMLElement | null)?.textContent?.trim();
    const press = async (text: string) => {
      const button = wrapper!.findAll('button').find((b) => b.text() === text)!;
      (button.element as HTMLButtonElement).focus();
      await button.trigger('click');
      await flushPromises();
    };

    await press('Install from file…');
    expect(focused()).toBe('Install firmware 1.5.0');
    await press('Cancel');
    expect(focused()).toBe('Install from file…');
    await press('Install from file…');
    await press('Install firmware 1.5.0');
    native.emit('kestrov:update', { state: 'sending', version: '1.5.0', size: 10, done: 1, error: null });
    await flushPromises();
    expect(focused()).toBe('Cancel update');
  });
});
