import type { SettingItem } from '../types';

type Formattable = Pick<SettingItem, 'kind' | 'choices' | 'zero' | 'format' | 'decimals' | 'unit'>;

/** A value as the device means it to be read: On/Off, a choice, a time, a number with its unit. */
export function formatSetting(item: Formattable, value: number): string {
  if (item.kind === 'toggle') return value !== 0 ? 'On' : 'Off';
  if (item.kind === 'choice') return item.choices?.[value] ?? String(value);
  if (value === 0 && item.zero) return item.zero;
  let number: string;
  // Hours and minutes say they are: 1:30 alone could be minutes and seconds.
  let unit = item.unit;
  if (item.format === 'hm') {
    unit ||= 'h';
    const sign = value < 0 ? '-' : '';
    const minutes = Math.abs(value);
    number = `${sign}${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}`;
  } else if (item.decimals > 0) {
    number = (value / 10 ** item.decimals).toFixed(item.decimals);
  } else {
    number = String(value);
  }
  return unit ? `${number} ${unit}` : number;
}

/**
 * The device's value for a key, if it reported one. Keys are the device's
 * own words: "toString" must not find the object's method.
 */
export function deviceValue(values: Record<string, number>, key: string): number | undefined {
  return Object.hasOwn(values, key) ? values[key] : undefined;
}

/** A step of 0 or none moves by 1. */
export const stepOf = (item: Pick<SettingItem, 'step'>) => (item.step > 0 ? item.step : 1);

/** The pending value first, then the device's, then the default. */
export function settingValue(
  item: SettingItem,
  values: Record<string, number>,
  pending: ReadonlyMap<string, number>,
): number {
  return pending.get(item.key) ?? deviceValue(values, item.key) ?? item.default;
}

/** Shown unless its condition names a value the device doesn't hold right now; pending values don't count. */
export function isShown(item: SettingItem, values: Record<string, number>): boolean {
  return item.shownIf === null || item.shownIf === undefined || deviceValue(values, item.shownIf.k) === item.shownIf.v;
}

export interface SettingGroup {
  name: string;
  items: SettingItem[];
  /** Says which value brings the hidden settings of this group back, when one value does. */
  note: string | null;
}

function hiddenNote(hidden: SettingItem[], all: SettingItem[]): string | null {
  const condition = hidden[0]?.shownIf;
  if (!condition) return null;
  const controlling = all.find((item) => item.key === condition.k);
  if (!controlling) return null;
  if (!hidden.every((item) => item.shownIf?.k === condition.k && item.shownIf.v === condition.v)) return null;
  const count = hidden.length === 1 ? '1 more setting shows' : `${hidden.length} more settings show`;
  return `${count} when ${controlling.title} is ${formatSetting(controlling, condition.v)}.`;
}

/** One group per group name in order of first appearance, even when none of its items shows. */
export function groupSettings(items: SettingItem[], values: Record<string, number>): SettingGroup[] {
  const groups = new Map<string, { shown: SettingItem[]; hidden: SettingItem[] }>();
  for (const item of items) {
    let group = groups.get(item.group);
    if (!group) {
      group = { shown: [], hidden: [] };
      groups.set(item.group, group);
    }
    (isShown(item, values) ? group.shown : group.hidden).push(item);
  }
  return [...groups].map(([name, { shown, hidden }]) => ({ name, items: shown, note: hiddenNote(hidden, items) }));
}

/**
 * Pending values the device has answered: it reported the value asked for,
 * or another value for that key (which it then keeps).
 */
export function settledKeys(
  pending: ReadonlyMap<string, number>,
  before: Record<string, number>,
  after: Record<string, number>,
): string[] {
  return [...pending]
    .filter(([key, value]) => {
      const now = deviceValue(after, key);
      return now !== deviceValue(before, key) || now === value;
    })
    .map(([key]) => key);
}
