import { expect } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';

export interface ShownProblem {
  /** The heading of the card the notice sits in; '' outside every card. */
  card: string;
  text: string;
  /** The system's reason, found behind the notice's Details button ('' when it has none). */
  details: string;
}

/** The page's one error notice as a user finds it: where it is, what it says, and its Details once opened. */
export async function shownProblem(wrapper: VueWrapper): Promise<ShownProblem> {
  const notices = wrapper.findAll('.notice.error');
  expect(notices).toHaveLength(1);
  const notice = notices[0];
  const card = notice.element.closest('section')?.querySelector('h2')?.textContent?.trim() ?? '';
  const block = wrapper.findAll('.notice-block').find((b) => b.element.contains(notice.element));
  if (!block) return { card, text: notice.text(), details: '' };
  const toggle = block.get('button.details-toggle');
  expect(toggle.text()).toBe('Details');
  expect(toggle.attributes('aria-expanded')).toBe('false');
  expect(block.find('.details').exists()).toBe(false);
  await toggle.trigger('click');
  expect(toggle.attributes('aria-expanded')).toBe('true');
  return { card, text: notice.text(), details: block.get('.details').text() };
}
