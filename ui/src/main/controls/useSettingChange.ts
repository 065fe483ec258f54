import { computed, ref } from 'vue';
import { errorText, invoke, logError } from '../../bridge';
import { useSettings } from '../stores';
import type { Settings } from '../types';

export interface ChangeTexts {
  /** Names the change in the log line "{what} failed: {error}". */
  what: string;
  /** Starts the notice shown on failure; the error follows after a colon. */
  failure?: string;
}

/** How the native side answers a change that holds but couldn't be saved. */
export const unsavedChangePrefix = 'The change holds, but';

/** A page's busy flag and error notice around the settings setters. */
export function useSettingChange() {
  const settings = useSettings();
  const busy = ref(false);
  const error = ref('');
  const disabled = computed(() => busy.value || settings.value === null);

  async function change(command: string, args: Record<string, unknown>, texts: ChangeTexts): Promise<boolean> {
    busy.value = true;
    error.value = '';
    try {
      // The setter's answer is the whole new record; the store takes it at once.
      settings.value = await invoke<Settings>(command, args);
      return true;
    } catch (failure) {
      const text = errorText(failure);
      // An unsaved change did happen: "Couldn't change" would say otherwise.
      error.value = text.startsWith(unsavedChangePrefix)
        ? text
        : `${texts.failure ?? "Couldn't change the setting"}: ${text}`;
      void logError(`${texts.what} failed: ${text}`);
      return false;
    } finally {
      busy.value = false;
    }
  }

  return { settings, busy, error, disabled, change };
}
