import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import HelpAboutPage from '../src/main/pages/HelpAboutPage.vue';
import { disposeStores } from '../src/main/stores';
import { initialDeviceState } from '../src/main/types';
import { generatedAtText } from '../src/main/diagnostics';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';
import { shownProblem } from './shownProblem';

let native: FakeNative;
let wrapper: VueWrapper;

beforeEach(async () => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
  native.respond('app:version', ok('1.0.0'));
  native.respond('kestrov_state', ok(initialDeviceState()));
  wrapper = mount(HelpAboutPage);
  await flushPromises();
});

afterEach(() => {
  wrapper.unmount();
  disposeStores();
  vi.useRealTimers();
});

const versionRows = () =>
  wrapper
    .get('.versions')
    .findAll('dt, dd')
    .map((e) => e.text());
const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!;

describe('Help & About: versions', () => {
  it('shows the app version cut to two parts and no firmware while not connected', () => {
    expect(versionRows()).toEqual(['Kestrov Companion', '1.0', 'Kestrov firmware', 'Not connected']);
  });

  it('shows firmware and device ID once the device told them', async () => {
    native.emit('kestrov:state', {
      ...initialDeviceState(),
      connection: 'connected',
      info: { protocol: 1, firmware: '2.3.1', id: 'KV-7' },
    });
    await flushPromises();
    expect(versionRows()).toEqual([
      'Kestrov Companion',
      '1.0',
      'Kestrov firmware',
      '2.3.1',
      'Kestrov device ID',
      'KV-7',
    ]);
    expect(
      wrapper
        .get('.versions')
        .findAll('dd')
        .every((dd) => dd.classes('selectable')),
    ).toBe(true);
  });
});

describe('Help & About: links', () => {
  it.each([
    ['www.kestrov.com', 'https://www.kestrov.com/'],
    ['www.kestrov.com/manual', 'https://www.kestrov.com/manual/'],
    ['support@kestrov.com', 'mailto:support@kestrov.com'],
  ])('%s opens %s', async (shown, url) => {
    native.respond('opener:open_url', ok(null));
    await button(shown).trigger('click');
    expect(native.posted.at(-1)).toMatchObject({ command: 'opener:open_url', args: { url } });
  });

  it('a link that cannot be opened says so', async () => {
    native.respond('opener:open_url', fail('no handler for https'));
    await button('www.kestrov.com').trigger('click');
    await flushPromises();
    expect(await shownProblem(wrapper)).toEqual({
      card: 'Help',
      text: "Couldn't open the link.",
      details: 'no handler for https',
    });
  });
});

describe('Help & About: diagnostics', () => {
  it('sends the local time and a dated file name, and shows where it was saved', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const now = new Date(2026, 0, 5, 9, 7, 3);
    vi.setSystemTime(now);
    // Vue drops events stamped before its handlers were attached: remount under the fake date.
    wrapper.unmount();
    wrapper = mount(HelpAboutPage);
    await flushPromises();
    native.respond('save_diagnostics', () => undefined);

    await button('Save diagnostics…').trigger('click');
    expect(native.posted.at(-1)).toMatchObject({
      command: 'save_diagnostics',
      args: { generatedAt: generatedAtText(now), defaultFileName: 'kestrov-companion-diagnostics-2026-01-05.txt' },
    });
    // Busy but focusable: the focus stays on it through the dialog.
    expect(button('Save diagnostics…').attributes('aria-disabled')).toBe('true');
    expect(button('Save diagnostics…').attributes('disabled')).toBeUndefined();
    await button('Save diagnostics…').trigger('click');
    expect(native.commands().filter((c) => c === 'save_diagnostics')).toHaveLength(1);

    native.settle('save_diagnostics', ok('/home/me/kestrov-companion-diagnostics-2026-01-05.txt'));
    await flushPromises();
    expect(wrapper.get('.notice.ok').text()).toBe('Saved to /home/me/kestrov-companion-diagnostics-2026-01-05.txt');
    expect(button('Save diagnostics…').attributes('aria-disabled')).toBeUndefined();
  });

  it('a cancelled save shows nothing', async () => {
    native.respond('save_diagnostics', ok(null));
    await button('Save diagnostics…').trigger('click');
    await flushPromises();
    expect(wrapper.find('.notice').exists()).toBe(false);
    expect(button('Show in folder')).toBeUndefined();
  });

  it('offers to show the saved file in its folder', async () => {
    expect(button('Show in folder')).toBeUndefined();
    native.respond('save_diagnostics', ok('/home/me/Documents/report.txt'));
    await button('Save diagnostics…').trigger('click');
    await flushPromises();
    native.respond('show_saved_diagnostics', ok(null));
    await button('Show in folder').trigger('click');
    await flushPromises();
    expect(native.posted.at(-1)).toMatchObject({ command: 'show_saved_diagnostics' });
    expect(wrapper.find('.notice.error').exists()).toBe(false);

    native.respond('show_saved_diagnostics', fail('no file manager'));
    await button('Show in folder').trigger('click');
    await flushPromises();
    expect(await shownProblem(wrapper)).toEqual({
      card: 'Diagnostics',
      text: "Couldn't show the file.",
      details: 'no file manager',
    });
    expect(logLines(native, 'error')).toEqual(['show saved diagnostics failed: no file manager']);
  });

  it.each([
    [
      'Save diagnostics…',
      'save_diagnostics',
      "Couldn't save the diagnostics.",
      "save diagnostics failed: can't write /x: Permission denied",
    ],
    [
      'Open log folder',
      'open_log_folder',
      "Couldn't open the log folder.",
      "open log folder failed: can't write /x: Permission denied",
    ],
  ])('%s failing shows and logs the error', async (label, command, notice, logLine) => {
    native.respond(command, fail("can't write /x: Permission denied"));
    await button(label).trigger('click');
    await flushPromises();
    // Beside the buttons, not at the foot of the page.
    expect(await shownProblem(wrapper)).toEqual({
      card: 'Diagnostics',
      text: notice,
      details: "can't write /x: Permission denied",
    });
    expect(logLines(native, 'error')).toEqual([logLine]);
  });
});

describe('diagnostics texts', () => {
  it('writes the local date and time with its offset', () => {
    const at = new Date(2026, 11, 14, 5, 4, 3);
    const offset = -at.getTimezoneOffset();
    const sign = offset < 0 ? '-' : '+';
    const hh = String(Math.floor(Math.abs(offset) / 60)).padStart(2, '0');
    const mm = String(Math.abs(offset) % 60).padStart(2, '0');
    expect(generatedAtText(at)).toBe(`2026-12-14 05:04:03 ${sign}${hh}:${mm}`);
  });
});
