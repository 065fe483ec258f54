/** How much of a range's track is filled at this value, for the --fill of the style sheet. */
export function rangeFill(value: number, min: number, max: number): string {
  if (!(max > min)) return '0%';
  const part = (Math.min(Math.max(value, min), max) - min) / (max - min);
  return `${Math.round(part * 1000) / 10}%`;
}
