import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defineComponent, h } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import SettingSlider from '../src/main/controls/SettingSlider.vue';
import SwitchControl from '../src/main/controls/SwitchControl.vue';
import { useSettingChange } from '../src/main/controls/useSettingChange';
import { disposeStores } from '../src/main/stores';
import type { Settings } from '../src/main/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

let native: FakeNative;
let wrapper: VueWrapper | undefined;

const defaults: Settings = {
  keyClicks: false,
  chordWindowMs: 50,
  feedback: true,
  feedbackMs: 1000,
  theme: 'system',
  lowBatteryNotice: true,
};

// A page with one switch and one slider wired the way the section pages wire them.
const Harness = defineComponent(() => {
  const { settings, busy, error, details, errorFrom, change } = useSettingChange();
  return () =>
    h('div', [
      h(SwitchControl, {
        label: 'Key clicks',
        on: settings.value?.keyClicks ?? false,
        disabled: settings.value === null,
        busy: busy.value,
        onToggle: (enabled: boolean) => change('set_key_clicks', { enabled }, { what: 'key clicks change' }),
      }),
      h(SettingSlider, {
        label: 'Chord window',
        value: settings.value?.chordWindowMs ?? 50,
        min: 20,
        max: 150,
        defaultValue: 50,
        disabled: settings.value === null,
        busy: busy.value,
        format: (ms: number) => `${ms} ms`,
        commit: (ms: number) => change('set_chord_window', { ms }, { what: 'chord window change' }),
      }),
      error.value
        ? h('p', { class: 'error', 'data-from': errorFrom.value, 'data-details': details.value }, error.value)
        : null,
    ]);
});

async function mountHarness(): Promise<VueWrapper> {
  wrapper = mount(Harness);
  await flushPromises();
  return wrapper;
}

const switchEl = () => wrapper!.get('[role="switch"]');
const slider = () => wrapper!.get('input[type="range"]');
const backButton = () => wrapper!.findAll('button.link').find((b) => b.text() === 'Back to the default');
// A drag: the value moves and input fires, without the release's change event.
async function drag(value: number) {
  (slider().element as HTMLInputElement).value = String(value);
  await slider().trigger('input');
}
const sliderValue = () => wrapper!.get('.slider-value').text();

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  disposeStores();
});

describe('setting controls', () => {
  it('stay disabled while the settings are not loaded', async () => {
    await mountHarness();
    expect(switchEl().attributes('disabled')).toBeDefined();
    expect(slider().attributes('disabled')).toBeDefined();

    native.settle('get_settings', ok(defaults));
    await flushPromises();
    expect(switchEl().attributes('disabled')).toBeUndefined();
    expect(slider().attributes('disabled')).toBeUndefined();
  });

  it('a switch sends its command, takes no change while it runs, keeps the focus and shows the returned settings', async () => {
    native.respond('get_settings', ok(defaults));
    await mountHarness();
    expect(switchEl().attributes('aria-checked')).toBe('false');

    await switchEl().trigger('click');
    expect(native.posted.at(-1)).toMatchObject({ command: 'set_key_clicks', args: { enabled: true } });
    // Unavailable, yet focusable: a disabled control would drop a keyboard user's focus.
    for (const control of [switchEl(), slider()]) {
      expect(control.attributes('aria-disabled')).toBe('true');
      expect(control.attributes('disabled')).toBeUndefined();
    }
    await switchEl().trigger('click');
    await drag(90);
    await slider().trigger('change');
    expect(native.commands().filter((c) => c.startsWith('set_'))).toEqual(['set_key_clicks']);
    expect(sliderValue()).toBe('50 ms');

    native.settle('set_key_clicks', ok({ ...defaults, keyClicks: true }));
    await flushPromises();
    expect(switchEl().attributes('aria-checked')).toBe('true');
    expect(switchEl().classes()).toContain('on');
    expect(switchEl().attributes('aria-disabled')).toBeUndefined();
  });

  it('a failure shows the notice, logs what failed, and the next change clears the notice', async () => {
    native.respond('get_settings', ok(defaults));
    native.respond('set_key_clicks', fail('Command set_key_clicks not found'));
    await mountHarness();

    await switchEl().trigger('click');
    await flushPromises();
    // The sentence, the system's reason apart for Details, and which change it was, to show it beside its control.
    expect(wrapper!.get('.error').text()).toBe("Couldn't change the setting.");
    expect(wrapper!.get('.error').attributes()).toMatchObject({
      'data-details': 'Command set_key_clicks not found',
      'data-from': 'key clicks change',
    });
    expect(logLines(native, 'error')).toEqual(['key clicks change failed: Command set_key_clicks not found']);
    expect(switchEl().attributes('aria-checked')).toBe('false');

    native.respond('set_key_clicks', () => undefined);
    await switchEl().trigger('click');
    expect(wrapper!.find('.error').exists()).toBe(false);
  });

  it('a slider shows its value while dragged and sends only when released', async () => {
    native.respond('get_settings', ok(defaults));
    await mountHarness();

    await drag(90);
    expect(sliderValue()).toBe('90 ms');
    expect(native.commands()).not.toContain('set_chord_window');

    await slider().trigger('change');
    expect(native.posted.at(-1)).toMatchObject({ command: 'set_chord_window', args: { ms: 90 } });
    native.settle('set_chord_window', ok({ ...defaults, chordWindowMs: 90 }));
    await flushPromises();
    expect(sliderValue()).toBe('90 ms');
  });

  it('a refused slider value falls back to the stored one', async () => {
    native.respond('get_settings', ok(defaults));
    native.respond('set_chord_window', fail('nope'));
    await mountHarness();
    await drag(120);
    await slider().trigger('change');
    await flushPromises();
    expect(sliderValue()).toBe('50 ms');
    expect((slider().element as HTMLInputElement).value).toBe('50');
  });

  it('offers the default only while the value differs, and sends it', async () => {
    native.respond('get_settings', ok({ ...defaults, chordWindowMs: 80 }));
    await mountHarness();
    expect(wrapper!.text()).toContain('Default 50 ms.');
    expect(backButton()).toBeDefined();

    // Dragging back onto the default hides the button at once.
    await drag(50);
    expect(backButton()).toBeUndefined();
    await drag(60);

    await backButton()!.trigger('click');
    expect(native.posted.at(-1)).toMatchObject({ command: 'set_chord_window', args: { ms: 50 } });
    native.settle('set_chord_window', ok(defaults));
    await flushPromises();
    expect(backButton()).toBeUndefined();
  });
});

describe('keyboard use of a slider', () => {
  it('the back-to-default button hands the focus to its slider as it goes', async () => {
    native.respond('get_settings', ok({ ...defaults, chordWindowMs: 80 }));
    native.respond('set_chord_window', ok(defaults));
    wrapper = mount(Harness, { attachTo: document.body });
    await flushPromises();
    (backButton()!.element as HTMLButtonElement).focus();
    await backButton()!.trigger('click');
    await flushPromises();
    expect(backButton()).toBeUndefined();
    expect(document.activeElement).toBe(slider().element);
  });
});

describe('what screen readers hear', () => {
  it('the back-to-default button names its setting', async () => {
    native.respond('get_settings', ok({ ...defaults, chordWindowMs: 80 }));
    await mountHarness();
    expect(backButton()!.attributes('aria-label')).toBe('Back to the default for Chord window');
  });
});
