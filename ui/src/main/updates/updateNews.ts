import { watch, type Ref } from 'vue';
import { announce } from '../announce/announcer';
import type { UpdateState } from '../types';
import { isRunning, outcome, stageAnnouncement } from './updateText';

/**
 * What a screen reader says as an update moves on: each stage once (the
 * progress bar carries the percent), then how it ended, a failure as an alert.
 * An outcome already there when the page opens is on screen, not news.
 */
export function updateNews(before: UpdateState, after: UpdateState): { text: string; urgent: boolean } | null {
  if (after.state === before.state) return null;
  if (isRunning(after)) return { text: stageAnnouncement(after), urgent: false };
  const end = isRunning(before) ? outcome(after) : null;
  return end ? { text: end.text, urgent: end.kind === 'error' } : null;
}

export function useUpdateNews(update: Ref<UpdateState>): void {
  watch(update, (after, before) => {
    const news = updateNews(before, after);
    if (news) announce(news.text, news.urgent);
  });
}
