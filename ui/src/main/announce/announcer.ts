import { shallowRef } from 'vue';
import { errorText, invoke, logError } from '../../bridge';

// What this engine passes on decides the way a notice is heard. WebKitGTK
// tells the screen reader of nodes inserted into a live region, never of text
// changed in place, and Orca 43 speaks no web live region at all; it speaks a
// GTK notification or alert as it shows. So a shell with "announce" speaks the
// notices itself, and only a shell without it leaves them to the page's two
// regions, each notice a new node. Never both: a notice is heard once.

export interface Notice {
  id: number;
  text: string;
}

/** The page's polite region and its alert, each holding the latest notice. */
export const politeNotice = shallowRef<Notice | null>(null);
export const alertNotice = shallowRef<Notice | null>(null);

const notFound = 'Command announce not found';
let shellSpeaks: boolean | null = null;
let nextId = 1;

function intoRegion(text: string, urgent: boolean): void {
  const notice = { id: nextId++, text };
  if (urgent) alertNotice.value = notice;
  else politeNotice.value = notice;
}

/** Says text to a screen reader; urgent for errors, which interrupt. */
export function announce(text: string, urgent = false): void {
  if (!text) return;
  // A window closed to the tray keeps its page: its news would only interrupt.
  if (document.visibilityState === 'hidden') return;
  if (shellSpeaks === false) {
    intoRegion(text, urgent);
    return;
  }
  invoke<null>('announce', { text, urgent }).then(
    () => (shellSpeaks = true),
    (failure) => {
      const error = errorText(failure);
      if (error !== notFound) {
        void logError(`announcing failed: ${error}`);
        return;
      }
      shellSpeaks = false;
      intoRegion(text, urgent);
    },
  );
}

/** Forgets what the shell offers and the notices shown; for tests. */
export function resetAnnouncer(): void {
  shellSpeaks = null;
  politeNotice.value = null;
  alertNotice.value = null;
}
