import { onScopeDispose, watch, type Ref } from 'vue';
import { announce } from '../announce/announcer';
import type { DeviceState } from '../types';
import { batteryText, connectionText } from './statusText';

/** What a screen reader user last heard of Kestrov; null where nothing yet. */
export interface Heard {
  connection: string | null;
  batteryStep: number | null;
  charging: boolean;
}

export const nothingHeard = (): Heard => ({ connection: null, batteryStep: null, charging: false });

/** Battery news in steps of this many percent, not at every value. */
export const batteryStepPercent = 10;

/**
 * What is new since `heard`: a change of connection and a battery step or a
 * change of charging. The first values are only taken in: they are on screen
 * when the page opens, and a battery's first level comes with its connection.
 */
export function statusNews(heard: Heard, state: DeviceState): { texts: string[]; heard: Heard } {
  const texts: string[] = [];
  const connection = connectionText(state.connection);
  if (heard.connection !== null && connection !== heard.connection) texts.push(`Kestrov: ${connection}.`);

  const status = state.connection === 'connected' ? state.status : null;
  let batteryStep: number | null = null;
  let charging = false;
  if (status && status.battery >= 0) {
    batteryStep = Math.floor(status.battery / batteryStepPercent);
    charging = status.charging;
    if (heard.batteryStep !== null && (batteryStep !== heard.batteryStep || charging !== heard.charging))
      texts.push(`Battery ${batteryText(status)}.`);
  }
  return { texts, heard: { connection, batteryStep, charging } };
}

/**
 * Speaks Status news once the device state has rested for settleMs, so a
 * connection that drops and comes back at once, or values that come in a
 * burst, make one notice or none.
 */
export function useStatusNews(device: Ref<DeviceState>, settleMs = 1000): void {
  let heard = nothingHeard();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const speak = () => {
    timer = undefined;
    const news = statusNews(heard, device.value);
    heard = news.heard;
    if (news.texts.length) announce(news.texts.join(' '));
  };
  // What the page opens with is taken in at once, unspoken.
  heard = statusNews(heard, device.value).heard;
  watch(device, () => {
    clearTimeout(timer);
    timer = setTimeout(speak, settleMs);
  });
  onScopeDispose(() => clearTimeout(timer));
}
