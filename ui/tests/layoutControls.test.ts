import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { rangeFill } from '../src/main/controls/rangeFill';
import CommandBlock from '../src/main/keyclicks/CommandBlock.vue';
import PlannedPage from '../src/main/pages/PlannedPage.vue';
import NoticeText from '../src/main/controls/NoticeText.vue';

describe('range fill', () => {
  it.each([
    [5, 1, 10, '44.4%'],
    [1, 1, 10, '0%'],
    [10, 1, 10, '100%'],
    // A value outside the range fills no more than all and no less than nothing.
    [12, 1, 10, '100%'],
    [-3, 0, 10, '0%'],
    // A range of one value has nothing to fill.
    [3, 3, 3, '0%'],
    [1500, 500, 3000, '40%'],
  ])('%d in %d..%d fills %s', (value, min, max, fill) => {
    expect(rangeFill(value, min, max)).toBe(fill);
  });
});

describe('the commands block', () => {
  const lines = ['sudo modprobe uinput', 'sudo udevadm control --reload-rules'];
  let wrapper: VueWrapper | undefined;
  const copyButton = () => wrapper!.get('button');

  beforeEach(() => {
    wrapper = mount(CommandBlock, { props: { lines }, attachTo: document.body });
  });
  afterEach(() => {
    wrapper?.unmount();
    vi.unstubAllGlobals();
    Reflect.deleteProperty(navigator, 'clipboard');
    Reflect.deleteProperty(document, 'execCommand');
  });
  const clipboard = (writeText: (text: string) => Promise<void>) =>
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  const execCommand = (answer: () => boolean) =>
    Object.defineProperty(document, 'execCommand', { value: vi.fn(answer), configurable: true });

  it('shows each command as a line of its own', () => {
    expect(wrapper!.findAll('pre code').map((c) => c.text())).toEqual(lines);
  });

  it('copies every line, each ending in a newline, and says so', async () => {
    const writeText = vi.fn(async () => undefined);
    clipboard(writeText);
    await copyButton().trigger('click');
    await flushPromises();
    expect(writeText).toHaveBeenCalledWith('sudo modprobe uinput\nsudo udevadm control --reload-rules\n');
    expect(wrapper!.text()).toContain('Copied.');
  });

  it('falls back on a selected text when the clipboard refuses, and keeps the focus on the button', async () => {
    clipboard(async () => Promise.reject(new Error('not allowed')));
    let copied = '';
    execCommand(() => {
      copied = (document.activeElement as HTMLTextAreaElement).value;
      return true;
    });
    (copyButton().element as HTMLButtonElement).focus();
    await copyButton().trigger('click');
    await flushPromises();
    expect(copied).toBe(lines.join('\n') + '\n');
    expect(wrapper!.text()).toContain('Copied.');
    expect(document.activeElement).toBe(copyButton().element);
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('says how to copy by hand when neither way works', async () => {
    execCommand(() => false);
    await copyButton().trigger('click');
    await flushPromises();
    expect(wrapper!.text()).toContain("Couldn't copy them: select the lines and copy them with Ctrl+C.");
    expect(wrapper!.text()).not.toContain('Copied.');
  });
});

describe('a notice with details', () => {
  it('keeps the system words closed until asked, and closes them for a new failure', async () => {
    const wrapper = mount(NoticeText, {
      props: { kind: 'error', text: "Couldn't open the link.", details: 'no handler' },
    });
    const toggle = wrapper.get('button.details-toggle');
    expect(wrapper.text()).not.toContain('no handler');
    await toggle.trigger('click');
    expect(wrapper.get('.details').text()).toBe('no handler');
    await wrapper.setProps({ details: 'still no handler' });
    expect(toggle.attributes('aria-expanded')).toBe('false');
    expect(wrapper.find('.details').exists()).toBe(false);
  });

  it('has no Details button for a failure the page words whole', () => {
    const wrapper = mount(NoticeText, { props: { kind: 'error', text: 'An update is already running.' } });
    expect(wrapper.find('button').exists()).toBe(false);
    expect(wrapper.get('.notice.error').text()).toBe('An update is already running.');
  });
});

describe('the Dictation placeholder', () => {
  it('puts its badge in a paragraph of its own, where screen readers find it', () => {
    const wrapper = mount(PlannedPage);
    expect(wrapper.get('p.badge').text()).toBe('Coming soon');
  });
});
