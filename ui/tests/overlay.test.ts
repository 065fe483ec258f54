import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import OverlayPage from '../src/overlay/OverlayPage.vue';
import type { FeedbackView } from '../src/overlay/types';
import { fail, installFakeNative, logLines, ok, type FakeNative } from './fakeNative';

let native: FakeNative;
let wrapper: VueWrapper | undefined;

const dragging = { id: 1, kind: 'mode', text: 'Dragging' } as const;
const scrolling = { id: 2, kind: 'mode', text: 'Scrolling' } as const;
const click = { id: 104, kind: 'keyClick', text: 'Left click' } as const;
const view = (labels: FeedbackView['labels'], left = false, up = false): FeedbackView => ({ labels, left, up });

async function mountOverlay(): Promise<VueWrapper> {
  wrapper = mount(OverlayPage, { global: { stubs: { 'transition-group': false, transition: false } } });
  await flushPromises();
  return wrapper;
}

// Vue starts and ends CSS transitions on animation frames.
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
async function transitionsDone(): Promise<void> {
  await frame();
  await frame();
  await flushPromises();
}

const container = () => wrapper!.get('.labels');
// Elements still fading out stay in the DOM for a moment; they no longer count.
const labels = () =>
  container()
    .findAll('.label')
    .filter((l) => !l.classes().includes('label-leave-active'));
const ownClasses = (l: { classes(): string[] }) => l.classes().filter((c) => !c.startsWith('label-'));
// What the eye reads: a no-break space looks like any other.
const read = (l: { text(): string }) => l.text().replaceAll('\u00a0', ' ');

beforeEach(() => {
  native = installFakeNative();
  native.respond('log:log', ok(null));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('overlay start-up', () => {
  it('is subscribed before it reads, and the read result replaces the view', async () => {
    // The native side publishes a view between the page's read and its reply:
    // the page must already be listening, or the label would be lost.
    native.respond('feedback_view', () => {
      native.emit('feedback:view', view([dragging]));
      return undefined;
    });
    await mountOverlay();
    expect(labels().map(read)).toEqual(['Dragging']);

    native.settle('feedback_view', ok(view([dragging, click])));
    await flushPromises();
    expect(labels().map(read)).toEqual(['Dragging', 'Left click']);

    native.emit('feedback:view', view([]));
    await flushPromises();
    expect(labels()).toHaveLength(0);
  });

  it('logs a failed catch-up and still shows later events', async () => {
    native.respond('feedback_view', fail('Command feedback_view not found'));
    await mountOverlay();
    expect(logLines(native, 'error')).toEqual(['on-screen feedback: Command feedback_view not found']);

    native.emit('feedback:view', view([click]));
    await flushPromises();
    expect(labels().map(read)).toEqual(['Left click']);
  });
});

describe('overlay rendering', () => {
  beforeEach(() => native.respond('feedback_view', ok(view([]))));

  it.each([
    [false, false, ['labels']],
    [true, false, ['labels', 'left']],
    [false, true, ['labels', 'up']],
    [true, true, ['labels', 'left', 'up']],
  ])('left %s, up %s gives the container classes %j', async (left, up, classes) => {
    await mountOverlay();
    native.emit('feedback:view', view([click], left, up));
    await flushPromises();
    expect(container().classes().sort()).toEqual([...classes].sort());
  });

  it('an empty view leaves an empty container', async () => {
    await mountOverlay();
    expect(container().element.children).toHaveLength(0);
    expect(container().text()).toBe('');
  });

  it('draws one element per label in array order with its kind as a class', async () => {
    await mountOverlay();
    const voice = { id: 105, kind: 'voice', text: '\u201cOpen mail\u201d' } as const;
    const gesture = { id: 106, kind: 'gesture', text: 'Nod: center' } as const;
    native.emit('feedback:view', view([dragging, scrolling, voice]));
    await flushPromises();
    expect(labels().map((l) => [ownClasses(l), read(l)])).toEqual([
      [['label', 'mode'], 'Dragging'],
      [['label', 'mode'], 'Scrolling'],
      [['label', 'voice'], '\u201cOpen mail\u201d'],
    ]);
    native.emit('feedback:view', view([gesture]));
    await flushPromises();
    expect(ownClasses(labels().at(-1)!)).toEqual(['label', 'gesture']);
  });

  it('keeps the elements of labels whose id stays', async () => {
    await mountOverlay();
    native.emit('feedback:view', view([dragging, scrolling]));
    await flushPromises();
    const [dragEl, scrollEl] = labels().map((l) => l.element);

    native.emit('feedback:view', view([dragging, scrolling, click]));
    await flushPromises();
    native.emit('feedback:view', view([dragging, scrolling]));
    await flushPromises();
    const kept = labels();
    expect(kept[0].element).toBe(dragEl);
    expect(kept[1].element).toBe(scrollEl);
  });

  it('fades a new label in while the replaced one fades out, leaving the modes alone', async () => {
    await mountOverlay();
    native.emit('feedback:view', view([dragging, click]));
    await transitionsDone();
    native.emit('feedback:view', view([dragging, { id: 105, kind: 'keyClick', text: 'Right click' }]));
    await flushPromises();
    const states = container()
      .findAll('.label')
      .map((l) => [read(l), l.classes().filter((c) => c.endsWith('-active'))]);
    expect(states).toEqual(
      expect.arrayContaining([
        ['Dragging', []],
        ['Left click', ['label-leave-active']],
        ['Right click', ['label-enter-active']],
      ]),
    );
  });

  it('lays a label out as one line with no space to break at', async () => {
    // Each distinct text with a breakable space costs the page's process memory for good.
    await mountOverlay();
    native.emit('feedback:view', view([{ id: 108, kind: 'voice', text: ' \u201cscroll \t down\nnow\u201d ' }]));
    await flushPromises();
    expect(labels()[0].element.textContent).toBe('\u201cscroll\u00a0down\u00a0now\u201d');
  });

  it('shows a voice command text as text, never as markup', async () => {
    await mountOverlay();
    const text = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    native.emit('feedback:view', view([{ id: 107, kind: 'voice', text }]));
    await flushPromises();
    const label = labels()[0];
    expect(read(label)).toBe(text);
    expect(label.element.children).toHaveLength(0);
    expect(container().find('img').exists()).toBe(false);
  });
});
