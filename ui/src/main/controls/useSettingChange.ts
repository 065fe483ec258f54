import { computed, ref } from 'vue';
import { errorText, invoke, logError } from '../../bridge';
import { useSettings } from '../stores';
import type { Settings } from '../types';

export interface ChangeTexts {
  /** Names the change in the log line "{what} failed: {error}". */
  what: string;
  /** The notice shown on failure; the system's reason goes behind its Details. */
  failure?: string;
}

/** How the native side answers a change that holds but couldn't be saved. */
export const unsavedChangePrefix = 'The change holds, but';

/**
 * A page's busy flag and error notice around the settings setters. The notice
 * names the change that failed (`errorFrom`, its `what`), so the page shows it
 * beside the control that made it.
 */
export function useSettingChange() {
  const settings = useSettings();
  const busy = ref(false);
  const error = ref('');
  const details = ref('');
  const errorFrom = ref('');
  const disabled = computed(() => busy.value || settings.value === null);

  async function change(command: string, args: Record<string, unknown>, texts: ChangeTexts): Promise<boolean> {
    busy.value = true;
    error.value = '';
    details.value = '';
    try {
      // The setter's answer is the whole new record; the store takes it at once.
      settings.value = await invoke<Settings>(command, args);
      return true;
    } catch (failure) {
      const text = errorText(failure);
      // An unsaved change did happen: "Couldn't change" would say otherwise.
      const unsaved = text.startsWith(unsavedChangePrefix);
      error.value = unsaved ? text : `${texts.failure ?? "Couldn't change the setting"}.`;
      details.value = unsaved ? '' : text;
      errorFrom.value = texts.what;
      void logError(`${texts.what} failed: ${text}`);
      return false;
    } finally {
      busy.value = false;
    }
  }

  return { settings, busy, error, details, errorFrom, disabled, change };
}
