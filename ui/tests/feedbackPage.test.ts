import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import FeedbackPage from '../src/main/pages/FeedbackPage.vue';
import { disposeStores } from '../src/main/stores';
import type { Settings } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';
import { shownProblem } from './shownProblem';

let native: FakeNative;
let wrapper: VueWrapper | undefined;

const settings = (over: Partial<Settings> = {}): Settings => ({
  keyClicks: false,
  chordWindowMs: 50,
  feedback: true,
  feedbackMs: 1000,
  theme: 'system',
  lowBatteryNotice: true,
  ...over,
});

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
  native.respond('feedback_example', ok(null));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  disposeStores();
});

async function mountPage() {
  wrapper = mount(FeedbackPage);
  await flushPromises();
  return wrapper;
}
const example = () => wrapper!.findAll('button').find((b) => b.text() === 'Show an example')!;

describe('the On-screen feedback page', () => {
  it('before the settings arrive: switch and slider disabled, 1.0 s, no example', async () => {
    await mountPage();
    expect(wrapper!.get('[role=switch]').attributes('disabled')).toBeDefined();
    expect(wrapper!.get('input[type=range]').attributes()).toMatchObject({
      min: '500',
      max: '3000',
      step: '100',
      value: '1000',
    });
    expect(wrapper!.get('.slider-value').text()).toBe('1.0 s');
    expect(example().attributes('disabled')).toBeDefined();
  });

  it('the example button asks for the example label only while feedback is on', async () => {
    native.respond('get_settings', ok(settings()));
    native.respond('set_feedback', (args) => ok(settings({ feedback: args.enabled as boolean })));
    await mountPage();
    await example().trigger('click');
    expect(native.commands().filter((c) => c === 'feedback_example')).toHaveLength(1);

    await wrapper!.get('[role=switch]').trigger('click');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'set_feedback')?.args).toEqual({ enabled: false });
    expect(example().attributes('disabled')).toBeDefined();
  });

  it('a failed example only writes the log line', async () => {
    native.respond('get_settings', ok(settings()));
    native.respond('feedback_example', fail('no window'));
    await mountPage();
    await example().trigger('click');
    await flushPromises();
    expect(logLines(native, 'error')).toEqual(['feedback example failed: no window']);
    expect(wrapper!.find('.notice').exists()).toBe(false);
  });

  it('shows the duration in seconds and sends it on release, with its own log name on failure', async () => {
    native.respond('get_settings', ok(settings({ feedbackMs: 1500 })));
    native.respond('set_feedback_duration', fail('nope'));
    await mountPage();
    expect(wrapper!.get('.slider-value').text()).toBe('1.5 s');
    expect(wrapper!.get('input[type=range]').attributes()).toMatchObject({
      'aria-label': 'How long a label stays',
      'aria-valuetext': '1.5 s',
    });
    expect(wrapper!.text()).toContain('Default 1.0 s.');
    await wrapper!.get('button.link').trigger('click');
    await flushPromises();
    expect(native.posted.find((p) => p.command === 'set_feedback_duration')?.args).toEqual({ ms: 1000 });
    expect(await shownProblem(wrapper!)).toEqual({
      card: 'How long a label stays',
      text: "Couldn't change the setting.",
      details: 'nope',
    });
    expect(logLines(native, 'error')).toEqual(['feedback duration change failed: nope']);
  });

  it('draws the four sample labels, the mode one apart', async () => {
    await mountPage();
    const labels = wrapper!.findAll('.sample-label');
    expect(labels.map((l) => l.text())).toEqual(['Left click', '“Paste”', 'Nod: center', 'Dragging']);
    expect(labels.map((l) => l.classes().includes('mode'))).toEqual([false, false, false, true]);
  });

  describe('says where labels show on this session', () => {
    const note = () => wrapper!.find('.session-note');
    const help = () => wrapper!.find('.session-help');
    it.each([
      ['everywhere', null, false],
      ['x11Windows', 'bottom-right corner of the screen your cursor was last seen on', true],
      ['compositor', 'Kestrov Companion extension or script tells Kestrov Companion where your cursor is', false],
    ])(
      'labels following the pointer %s: note %s, how to turn the helpers on %s',
      async (followsPointer, says, helps) => {
        native.respond('feedback_placement', ok({ followsPointer }));
        await mountPage();
        expect(note().exists()).toBe(says !== null);
        if (says) expect(note().text()).toContain(says);
        expect(help().exists()).toBe(helps);
        if (helps) {
          expect(help().text()).toContain('on GNOME, turn on Kestrov Companion in the Extensions app');
          expect(help().text()).toContain('System Settings, Window Management, KWin Scripts');
        }
      },
    );

    it('no answer: no note, only the log line', async () => {
      native.respond('feedback_placement', fail('no window'));
      await mountPage();
      expect(note().exists()).toBe(false);
      expect(logLines(native, 'error')).toEqual(['reading the label placement failed: no window']);
    });
  });
});
