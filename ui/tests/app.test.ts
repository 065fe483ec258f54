import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import App from '../src/main/App.vue';
import { disposeStores } from '../src/main/stores';
import { sections } from '../src/main/sections';
import { initialDeviceState } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

let native: FakeNative;
let wrapper: VueWrapper;

beforeEach(async () => {
  native = installFakeNative();
  for (const command of ['log:log', 'autostart:is_enabled']) native.respond(command, ok(false));
  native.respond('app:version', ok('1.0.0'));
  native.respond('kestrov_state', ok(initialDeviceState()));
  wrapper = mount(App, { attachTo: document.body });
  await flushPromises();
});

afterEach(() => {
  wrapper.unmount();
  disposeStores();
});

const entries = () => wrapper.findAll('nav[aria-label="Sections"] .nav-entry');
const entry = (label: string) => entries().find((e) => e.text() === label)!;
const current = () => wrapper.findAll('[aria-current="page"]').map((e) => e.text());

describe('main page frame', () => {
  it('lists the eight sections, six above and two at the bottom', () => {
    const lists = wrapper.findAll('.nav-list').map((list) => list.findAll('.nav-entry').map((e) => e.text()));
    expect(lists).toEqual([
      ['Status', 'On-screen feedback', 'Key clicks', 'Kestrov settings', 'Dictation', 'Updates'],
      ['Help & About', 'App settings'],
    ]);
    expect(wrapper.findAll('.nav-entry svg')).toHaveLength(8);
  });

  it('starts on Status and marks only the current entry', async () => {
    expect(current()).toEqual(['Status']);
    expect(wrapper.get('h1').text()).toBe('Status');
    expect(wrapper.get('.page-header p').text()).toBe("See whether Kestrov is connected, and how it's doing.");

    await entry('Dictation').trigger('click');
    expect(current()).toEqual(['Dictation']);
    expect(wrapper.get('h1').text()).toBe('Dictation');
    expect(wrapper.get('.badge').text()).toBe('Coming soon');
  });

  it('names the maker site in the Updates description', async () => {
    await entry('Updates').trigger('click');
    expect(wrapper.get('.page-header p').text()).toBe(
      `Install new firmware for Kestrov from a file. New versions of Kestrov and this app are on www.kestrov.com.`,
    );
  });

  it('creates a section page afresh each time it is chosen', async () => {
    await entry('App settings').trigger('click');
    await flushPromises();
    await entry('Status').trigger('click');
    await entry('App settings').trigger('click');
    await flushPromises();
    expect(native.commands().filter((c) => c === 'autostart:is_enabled')).toHaveLength(2);
  });

  it('a change still lands in the shared store when its section was left meanwhile', async () => {
    const settings = { keyClicks: false, chordWindowMs: 50, feedback: true, feedbackMs: 1000, theme: 'system' };
    native.respond('get_settings', ok(settings));
    await entry('App settings').trigger('click');
    await flushPromises();
    await wrapper.get('select').setValue('dark');
    await entry('Status').trigger('click');

    native.settle('set_theme', ok({ ...settings, theme: 'dark' }));
    await flushPromises();
    await entry('App settings').trigger('click');
    await flushPromises();
    expect((wrapper.get('select').element as HTMLSelectElement).value).toBe('dark');
    expect(native.commands().filter((c) => c === 'get_settings')).toHaveLength(1);
  });

  it('every section opens a page of its own under its header', async () => {
    const firstHeadings: string[] = [];
    for (const label of ['On-screen feedback', 'Key clicks', 'Kestrov settings', 'Updates']) {
      await entry(label).trigger('click');
      expect(wrapper.get('h1').text()).toBe(label);
      expect(wrapper.find('.card').exists()).toBe(true);
      firstHeadings.push(wrapper.get('.card').text().slice(0, 20));
    }
    expect(new Set(firstHeadings).size).toBe(4);
  });
});

describe('quitting without a tray icon', () => {
  const openAppSettings = async () => {
    await entry('App settings').trigger('click');
    await flushPromises();
  };
  const button = (label: string) => wrapper.findAll('button').find((b) => b.text() === label);

  it('is no stop between the sections and the page: it sits in App settings', async () => {
    await openAppSettings();
    native.emit('tray:state', { visible: false });
    await flushPromises();
    expect(
      wrapper
        .find('nav')
        .findAll('button')
        .map((b) => b.text()),
    ).toEqual(sections.map((s) => s.label));
    expect(button('Quit Kestrov Companion')).toBeDefined();
    native.emit('tray:state', { visible: true });
    await flushPromises();
    expect(button('Quit Kestrov Companion')).toBeUndefined();
  });

  it('asks first, with the focus on Keep running, so one stray key ends nothing', async () => {
    await openAppSettings();
    native.emit('tray:state', { visible: false });
    await flushPromises();
    await button('Quit Kestrov Companion')!.trigger('click');
    await flushPromises();
    expect(native.commands()).not.toContain('quit');
    expect(wrapper.text()).toContain('Quit Kestrov Companion? Key clicks and on-screen feedback stop');
    expect(document.activeElement?.textContent).toBe('Keep running');
    await button('Keep running')!.trigger('click');
    await flushPromises();
    expect(document.activeElement?.textContent?.trim()).toBe('Quit Kestrov Companion');
    expect(native.commands()).not.toContain('quit');
  });

  it('quits once confirmed, and logs a refusal', async () => {
    await openAppSettings();
    native.emit('tray:state', { visible: false });
    await flushPromises();
    native.respond('quit', fail('not now'));
    await button('Quit Kestrov Companion')!.trigger('click');
    await flushPromises();
    await button('Quit')!.trigger('click');
    await flushPromises();
    expect(native.commands()).toContain('quit');
    expect(logLines(native, 'error')).toEqual(['quit failed: not now']);
  });
});
