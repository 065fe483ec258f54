/**
 * Moves the focus for the user, with the ring a keyboard focus shows: the
 * page moved it, so the user has to see where it went.
 */
export function focusWithRing(element: HTMLElement | null | undefined): void {
  if (!element) return;
  element.dataset.focusRing = '';
  element.addEventListener('blur', () => delete element.dataset.focusRing, { once: true });
  element.focus();
}
